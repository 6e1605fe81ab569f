#pragma once
// WatchDialog: adds or edits one watch: its name, the catalogue entry (picked from the
// catalogue as on the third tab, or typed), the four bands, the title filter, the interval,
// the cooldown, "只提醒一次" and the channels to tell. A new-game watch has its own fields
// instead of the entry, bands, title, cooldown and "只提醒一次": the test-list pages and the
// volume bound. The kind is chosen when a watch is added; an edited watch keeps its kind. The
// dialog loads the catalogue itself (its own CatalogueController, in jobs); nothing it does waits
// for the network.
//
// A watch of the user's own orders (我的订单监控) has the entry, the orders (typed 交易地址, or
// brought from the third tab's open-order list), the undercut threshold 压价阈值 %, the interval
// and the channels; the bands, market rules, title, cooldown and "只提醒一次" are hidden for it.
//
// A 游戏币 watch also takes the market rules (低于中位 % over 基准天数, 新低, 最低单价升至, 近 1
// 小时成交超过; like the unit bands, off for other types). Beside them the dialog shows the
// baseline the watch would use now, read from the market history on a job whenever the entry
// or the days change; 回测 opens a ReplayDialog of the watch as the fields describe it.
//
// OK checks the watch (the bands as numbers, then the list's own checks through the check
// function); a refusal is shown in the dialog, which stays open, and goes once the fields are
// right. An interval below the kind's minimum is refused as it is typed, naming the minimum.

#include "watches/watch.h"
#include "web/sites.h"

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class ReplayDialog;

namespace ts {
class CatalogueController;
class JobRunner;
class LatestJob;
} // namespace ts

class WatchDialog : public QDialog {
    Q_OBJECT
public:
    // `channels`: the names offered to notify. `editing`: the watch to edit (null: a new one).
    WatchDialog(const ts::Sites& sites, const QStringList& channels, const ts::Watch* editing,
                QWidget* parent = nullptr);
    ~WatchDialog() override;

    // The market history the baseline and 回测 read (empty: none).
    void setHistoryPath(const QString& path);

    // The refusal of the watch as the list would take it (the empty text: fine).
    void setCheck(std::function<QString(const ts::Watch&)> check) { m_check = std::move(check); }

    // The watch the fields describe (bands that are not numbers are left out); after OK, the
    // watch to keep.
    ts::Watch watch() const;
    QString originalName() const { return m_original; }

    // Band boxes in the order 单价小于, 单价大于, 价格小于, 价格大于.
    QLineEdit* bandEdit(int i) const { return m_bands[i]; }
    // The kind: 0 价格监控, 1 新游戏监控, 2 我的订单监控 (fixed when editing); the new-game
    // fields.
    QComboBox* kindBox() const { return m_kind; }
    QSpinBox* pagesBox() const { return m_pages; }
    QLineEdit* volumeEdit() const { return m_volume; }
    QLineEdit* nameEdit() const { return m_name; }
    // The mine kind's fields: the orders, the address typed to add, 添加/删除, 压价阈值 %.
    QListWidget* orderList() const { return m_orders; }
    QLineEdit* orderEdit() const { return m_orderEdit; }
    QPushButton* addOrderButton() const { return m_addOrder; }
    QPushButton* removeOrderButton() const { return m_removeOrder; }
    QLineEdit* undercutEdit() const { return m_undercut; }
    // Adds the addresses to the orders (each once, as typed); switches a new watch to the mine
    // kind. With `entry` (game, type, region, server; empty: left as it is) the entry too.
    void addOrders(const QStringList& addresses, const QStringList& entry = {});
    // The catalogue levels' boxes (indexed by ts::Level: game, type, region, server).
    QComboBox* entryBox(int level) const { return m_entry[level]; }
    QLineEdit* titleEdit() const { return m_title; }
    QSpinBox* intervalBox() const { return m_interval; }
    QSpinBox* cooldownBox() const { return m_cooldown; }
    QCheckBox* onceBox() const { return m_once; }
    QListWidget* channelList() const { return m_channels; }
    QLabel* refusalLabel() const { return m_refusal; }
    // The market rules: 低于中位 %, 基准天数, 新低, 最低单价升至, 近 1 小时成交超过 (the box's
    // minimum, shown as 不提醒, is none); the baseline now; 回测 and the dialog it opened.
    QLineEdit* belowMedianEdit() const { return m_belowMedian; }
    QSpinBox* baselineDaysBox() const { return m_baselineDays; }
    QCheckBox* newLowBox() const { return m_newLow; }
    QLineEdit* lowestAboveEdit() const { return m_lowestAbove; }
    QSpinBox* salesAboveBox() const { return m_salesAbove; }
    QLabel* baselineLabel() const { return m_baseline; }
    bool readingBaseline() const;
    QPushButton* replayButton() const { return m_replay; }
    ReplayDialog* replayDialog() const;
    ReplayDialog* openReplay();
    ts::CatalogueController* catalogue() const { return m_catalogue.get(); }

public Q_SLOTS:
    void accept() override;

private:
    void showLevel(int level);
    void levelChosen(int level, int index);
    void updateUnitBands();
    // Shows the fields of the chosen kind.
    void showKind();
    bool newGames() const;
    bool mine() const;
    // The kind's default interval.
    int defaultInterval(int kind) const;
    // The orders typed in 订单地址 (several split at white space) into the list.
    void addTypedOrders();
    QString undercutRefusal(double* pct) const;
    QString bandRefusal(ts::WatchBands* bands) const;
    QString volumeRefusal(std::optional<double>* volume) const;
    // The typed market rules into the watch (nothing for other types); the refusal of one that
    // is no number.
    QString rulesRefusal(ts::Watch* watch) const;
    bool currency() const;
    // Reads the baseline of the entry and days as they stand, on a job.
    void readBaseline();
    // The watch the fields describe and its refusal (as OK would give it), or the empty text.
    QString refusal(ts::Watch* watch) const;
    // After a field changed: an interval below the minimum is refused at once; once OK was
    // refused, the refusal follows the fields (and goes when they are right).
    void recheck();

    std::unique_ptr<ts::CatalogueController> m_catalogue;
    std::function<QString(const ts::Watch&)> m_check;
    QString m_original;
    bool m_enabled = true;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QSpinBox* m_pages;
    QLineEdit* m_volume;
    QFormLayout* m_form;
    QLayout* m_entryGrid = nullptr;
    QLayout* m_bandGrid = nullptr;
    QLayout* m_rulesGrid = nullptr;
    QLayout* m_orderBox = nullptr;
    int m_shownKind = 0;
    QListWidget* m_orders;
    QLineEdit* m_orderEdit;
    QPushButton* m_addOrder;
    QPushButton* m_removeOrder;
    QLineEdit* m_undercut;
    std::array<QComboBox*, 4> m_entry{};
    std::array<QLineEdit*, 4> m_bands{};
    QLineEdit* m_title;
    QSpinBox* m_interval;
    QSpinBox* m_cooldown;
    QCheckBox* m_once;
    QListWidget* m_channels;
    QLabel* m_catalogueState;
    QLabel* m_refusal;
    QLineEdit* m_belowMedian;
    QSpinBox* m_baselineDays;
    QCheckBox* m_newLow;
    QLineEdit* m_lowestAbove;
    QSpinBox* m_salesAbove;
    QLabel* m_baseline;
    QPushButton* m_replay;
    QString m_historyPath;
    QPointer<ReplayDialog> m_replayDialog;
    std::unique_ptr<ts::JobRunner> m_jobs;
    std::unique_ptr<ts::LatestJob> m_baselineJob;
    ts::Watch m_accepted;
    bool m_okRefused = false; // OK was pressed and refused
};
