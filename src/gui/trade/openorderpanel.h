#pragma once
// OpenOrderPanel: the open-order area of the third tab: the button 未交易信息 with
// 组合框_搜索排序, 查询目标_未, the four "_未" summary labels, the list 成交信息_未 with its row
// menu 监控功能, and the price monitor's controls that fill the same list. The menu's
// 这是我的订单 hands the selected orders' 交易地址 on with the entry the list was read for
// (the window puts them into a watch of the user's own orders).

#include "catalogue/cataloguechoice.h"
#include "gui/trade/cellmarkmodel.h"
#include "gui/widgets/messageprompt.h"
#include "history/historystore.h"
#include "jobs/job.h"
#include "tables/reportmodel.h"
#include "trade/openorders.h"
#include "trade/pricemonitor.h"
#include "trade/querybusy.h"
#include "web/sites.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class AlarmPlayer;
class QAction;
class QLineEdit;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class QVBoxLayout;

namespace ts {
struct OpenOrderOutcome;
} // namespace ts

class OpenOrderPanel : public QWidget, private ts::MonitorAlarm {
    Q_OBJECT
public:
    // choice reads the open-order catalogue set at the moment it is needed.
    OpenOrderPanel(const ts::Sites& sites, ts::QueryBusy& busy,
                   std::function<ts::CatalogueChoice()> choice, QWidget* parent = nullptr);
    ~OpenOrderPanel() override;

    ts::ReportModel* orders() const { return m_orders; } // 成交信息_未
    ts::CellMarkModel* cellMarks() const { return m_marks; }
    QTreeView* orderView() const { return m_view; }
    const QStringList& hiddenPrices() const { return m_prices; }         // 价格_隐_未
    const QStringList& hiddenUnitPrices() const { return m_unitPrices; } // 单价_隐_未
    ts::OpenOrderSummary summaryCaptions() const; // "-" before the first query
    QString sortCode() const { return m_sortCode; }
    // The row of 未交易信息 and 组合框_搜索排序, for the buttons the window adds beside them.
    QHBoxLayout* queryRow() const { return m_queryRow; }
    QComboBox* sortCombo() const { return m_sortCombo; }
    bool queryRunning() const { return m_queryRunning; }
    // The menu item 未交易订单导出Excel.
    QAction* exportAction() const { return m_exportAction; }
    // The menu item 这是我的订单 (enabled while a listed order is selected).
    QAction* ownOrderAction() const { return m_ownOrderAction; }
    // The catalogue entry the list shows (the last query's or the monitor's last poll's).
    ts::CatalogueChoice listChoice() const { return m_listChoice; }
    // The 交易地址 of the selected rows, in the list's order, each once.
    QStringList selectedAddresses() const;
    // Empties the list and its hidden lists (a new game was chosen).
    void clearLists();

    // Test hooks: message boxes, the system browser, the page request's time-out.
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The price monitor behind 超级按钮_监控; tests give it their own clock.
    ts::PriceMonitor* monitor() const { return m_monitor; }
    // The alarm sound (default: Qt Multimedia playing alarmFile).
    void setAlarmPlayer(std::unique_ptr<AlarmPlayer> player);
    void setAlarmFile(const QString& file);

public Q_SLOTS:
    void startQuery();       // the button 未交易信息
    void openCurrentOrder(); // the menu item 查看当前未交易订单
    void exportOrders();     // the menu item 未交易订单导出Excel (the window's ExportAction)
    void markOwnOrders();    // the menu item 这是我的订单
    void pressMonitor();     // the button 超级按钮_监控

Q_SIGNALS:
    void stateText(const QString& text);            // 状态 and pane 1 of 状态条1
    void statusPane(int pane, const QString& text); // pane 0 or 2 of 状态条1
    void queryFinished(bool ok);
    // A query that succeeded, as the history keeps it (the entry it was started for).
    void querySucceeded(const ts::HistorySnapshot& snapshot);
    // 这是我的订单: the user's orders among the listed ones, and the entry they are listed on.
    void ownOrdersChosen(const ts::CatalogueChoice& entry, const QStringList& addresses);

private:
    // The alarm's box and sound (ts::MonitorAlarm).
    bool startSound() override;
    void stopSound() override;
    void showBox(const QString& text) override;
    void buildMonitor(QVBoxLayout* layout);
    void onPoll(const ts::MonitorPoll& poll);
    ts::MonitorBandTexts bandTexts() const;
    void showSummary(const ts::OpenOrderSummary& s);
    void onRowRead(const QStringList& cells, const QString& price, const QString& unitPrice);
    void onFinished(const ts::OpenOrderOutcome& outcome);
    void onTitleClicked(int column);
    void warn(const QString& text);

    ts::Sites m_sites;
    ts::QueryBusy& m_busy;
    std::function<ts::CatalogueChoice()> m_choice;
    ts::ReportModel* m_orders = nullptr;
    ts::CellMarkModel* m_marks = nullptr;
    QStringList m_prices, m_unitPrices;
    bool m_currencyRun = false;
    ts::CatalogueChoice m_runChoice; // what the running query reads, for the history
    QString m_runSortCode;
    QString m_sortCode = ts::kDefaultOpenOrderSortCode;

    QPushButton* m_queryButton = nullptr;
    QHBoxLayout* m_queryRow = nullptr;
    QLabel* m_target = nullptr;
    QComboBox* m_sortCombo = nullptr;
    QLabel* m_sortLabel = nullptr;
    QLabel* m_minPrice = nullptr;
    QLabel* m_maxPrice = nullptr;
    QLabel* m_minUnit = nullptr;
    QLabel* m_maxUnit = nullptr;
    QTreeView* m_view = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_ownOrderAction = nullptr;
    ts::CatalogueChoice m_listChoice;

    QPushButton* m_monitorButton = nullptr;
    QComboBox* m_intervalCombo = nullptr;
    QComboBox* m_alarmCombo = nullptr;
    QLineEdit* m_unitBelow = nullptr;
    QLineEdit* m_unitAbove = nullptr;
    QLineEdit* m_priceBelow = nullptr;
    QLineEdit* m_priceAbove = nullptr;
    QLabel* m_monitorLabel = nullptr;
    QLabel* m_modeLabel = nullptr;
    ts::PriceMonitor* m_monitor = nullptr;
    std::unique_ptr<AlarmPlayer> m_player;
    bool m_noSound = false;

    bool m_queryRunning = false;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_query{m_jobs};
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    std::function<void(const QUrl&)> m_openUrl;
    int m_timeoutMs = 18000;
};
