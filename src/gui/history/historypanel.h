#pragma once
// HistoryPanel: the seventh tab 历史行情. One recorded catalogue entry (历史目录项, or the entry
// chosen on the first tab) over a range of time (历史范围): a chart (历史图表) of the lowest,
// median and average unit price of its completed trades and the lowest unit price of its open
// orders and polls, with the number of trades of each query as bars on a second axis; the
// snapshots as a sortable table (历史记录列表) with an export (历史记录导出Excel).
//
// The store is read on a worker (jobs/job.h); a newer load supersedes an older one.

#include "catalogue/cataloguechoice.h"
#include "history/historystore.h"
#include "jobs/job.h"
#include "tables/reportmodel.h"

#include <QDateTime>
#include <QVector>
#include <QWidget>
#include <functional>

namespace ts {
class HistoryListener;
}
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    // firstTabChoice reads the completed-trade set when 使用第一页的目录项 is pressed.
    HistoryPanel(std::function<ts::CatalogueChoice()> firstTabChoice, QWidget* parent = nullptr);
    ~HistoryPanel() override;

    // The store to read (empty: none). Reloads the list of entries.
    void setHistoryPath(const QString& path);
    QString historyPath() const { return m_path; }

    // The range items in order: 24 hours, 7 days, 30 days, everything.
    static QStringList rangeItems();
    // The start of the range `index` ends at now (invalid for everything).
    static QDateTime rangeStart(int index, const QDateTime& now);

    QComboBox* entryBox() const { return m_entries; }
    QComboBox* rangeBox() const { return m_range; }
    QChartView* chartView() const { return m_chartView; }
    QChart* chart() const { return m_chart; }
    ts::ReportModel* snapshots() const { return m_table; }
    QTreeView* snapshotView() const { return m_view; }
    QLabel* stateLabel() const { return m_state; }
    // 历史数据库: where the window keeps its history when no option says; 使用 applies it.
    QLineEdit* locationEdit() const { return m_location; }
    QPushButton* locationButton() const { return m_useLocation; }
    bool loading() const { return m_load.isRunning(); }
    // The entry shown (or asked for) right now.
    ts::HistoryEntry currentEntry() const { return m_current; }
    // Hears records made elsewhere in a server history (the shown entry then reloads).
    ts::HistoryListener* listener() const { return m_listener; }

    // Series names of the chart.
    static QString tradeLowestName() { return QStringLiteral("成交最低单价"); }
    static QString tradeMedianName() { return QStringLiteral("成交单价中位数"); }
    static QString tradeAverageName() { return QStringLiteral("成交平均单价"); }
    static QString orderLowestName() { return QStringLiteral("未交易最低单价"); }
    static QString tradeCountName() { return QStringLiteral("成交笔数"); }

public Q_SLOTS:
    void reloadEntries();
    void useFirstTabEntry(); // 使用第一页的目录项
    void load();             // the chosen entry over the chosen range
    void exportSnapshots();  // the menu item 历史记录导出Excel
    void applyLocation();    // the button 使用 beside 历史数据库

Q_SIGNALS:
    void entriesLoaded();
    void loaded(); // the chart and the table show the last load
    // The user chose another history in 历史数据库 (kept in the settings): the window records
    // and reads there from now on.
    void historyLocationChosen(const QString& location);

private:
    void showEntries(const QVector<ts::HistoryEntry>& entries, const QString& error);
    void showFigures(const QVector<ts::SnapshotFigures>& figures, const QString& error);
    void onEntryChosen(int index);

    std::function<ts::CatalogueChoice()> m_firstTabChoice;
    ts::HistoryListener* m_listener = nullptr;
    QLineEdit* m_location = nullptr;
    QPushButton* m_useLocation = nullptr;
    QTimer* m_liveReload = nullptr; // one reload for a burst of records
    QString m_path;
    QString m_openNotice; // the store's word on a damaged file it moved aside
    QVector<ts::HistoryEntry> m_known;
    ts::HistoryEntry m_current;
    QComboBox* m_entries = nullptr;
    QComboBox* m_range = nullptr;
    QPushButton* m_useFirstTab = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_state = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_chartView = nullptr;
    ts::ReportModel* m_table = nullptr;
    QTreeView* m_view = nullptr;
    QString m_sortLabel = QStringLiteral("降");
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_load{m_jobs};
    ts::LatestJob m_entryJob{m_jobs};
};
