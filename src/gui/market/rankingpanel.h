#pragma once
// RankingPanel: the weekly rankings on the fourth tab: the fetch button 超级按钮2, the week
// labels, the three ranking lists with their rank badges, the parallel history lists, the
// rank-change chart and the button that opens RankingWindow. Both fetches run as jobs of one
// LatestJob: a newer fetch supersedes an older one, whose results are dropped.

#include "gui/market/rankingchart.h"
#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "market/rankings.h"
#include "tables/reportmodel.h"
#include "web/sites.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;
class RankingWindow;

namespace ts {
struct RankingReply;
}

class RankingPanel : public QWidget {
    Q_OBJECT
public:
    RankingPanel(const ts::Sites& sites, QWidget* parent = nullptr);
    ~RankingPanel() override; // cancels a running fetch and waits for it

    // The row of the fetch button, where the tab's other buttons go too.
    QHBoxLayout* buttonRow() const { return m_buttonRow; }

    ts::ReportModel* list(ts::RankingList which) const { return m_lists[int(which)]; }
    QTreeView* listView(ts::RankingList which) const { return m_views[int(which)]; }
    const RankingChartBoxes& chart() const { return m_chart; }
    QString pageText() const { return m_pageText; }         // the page fetched last
    QString chartAddress() const { return m_chartAddress; } // the chart of that page
    QString stateLine() const;
    bool fetchRunning() const { return m_fetch.isRunning() || m_jobs.running() > 0; }

    // Test hooks: message boxes and the requests' time-out.
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    void setRequestTimeoutMs(int ms) { m_timeoutMs = ms; }

public Q_SLOTS:
    void fetchLatestWeek();             // 超级按钮2
    void fetchHistoryWeek(int index);   // an item of 列表框_历史排行_显 chosen
    RankingWindow* openRankingWindow(); // 超级按钮_点击查看大图

Q_SIGNALS:
    // A fetch ended: its last effect is on screen (ok: nothing failed).
    void fetchFinished(bool ok);

private:
    void setState(const QString& text, bool failed = false);
    void finish(const QString& failures); // the state line and fetchFinished
    void applyRows(ts::RankingList which, const QList<ts::RankingRowWrite>& writes);
    void fillHistory(const QList<ts::RankingWeek>& weeks);
    void clearHistory();

    ts::Sites m_sites;
    QString m_pageText;     // RankingPageText
    QString m_chartAddress; // ChartAddress

    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_fetchButton = nullptr;
    QLabel* m_weekLabel = nullptr;          // 标签_本周排行
    QLabel* m_historyLabel = nullptr;       // 标签_历史排行
    QLabel* m_chartTitle = nullptr;         // 标签_变化图标
    QLabel* m_state = nullptr;              // 标签_排行状态
    QListWidget* m_historyShown = nullptr;  // 列表框_历史排行_显
    QListWidget* m_historyHidden = nullptr; // 列表框_历史排行_隐
    ts::ReportModel* m_lists[3] = {nullptr, nullptr, nullptr};
    QTreeView* m_views[3] = {nullptr, nullptr, nullptr};
    QWidget* m_chartArea = nullptr;
    RankingChartBoxes m_chart;

    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    int m_timeoutMs = 18000;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_fetch{m_jobs};
};
