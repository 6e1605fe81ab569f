#pragma once
// NewGameWindow ("Tallyscope-17173新游戏交易行情"): one page of the 17173 portal's list of new
// games in test, each game matched by name against the 5173 game list, and a look-up of each
// matched game's 5173 deal volume. The look-up is one job that pauses between requests (the
// button's caption is the switch) and stops before its next request; paused or stopped, the row
// being read and the status line say so (a stopped row shows what it showed before). Closing
// the window in any state cancels every job of it, and nothing is written into it afterwards.
//
// With a history (setHistoryPath), every row whose look-up finished is recorded as a new-game
// snapshot of its game, and two columns after the thirteen of the list show what the history
// knows of each game: 首次出现 (the day of its first snapshot) and 交易量变化 (the volume of the
// last snapshot minus that of the latest one at least 20 hours older, NewGameRecord::change). The
// page's games are read from the history when the page is shown; below the list, a chart
// (新游成交量图表) draws the selected game's volume over time. A stopped row is not recorded; a
// look-up that failed is recorded as a failure.
//
// TestListPage is process-wide: the page shown, from 1.

#include "gui/widgets/messageprompt.h"
#include "gui/widgets/pausablerun.h"
#include "history/newgamehistory.h"
#include "jobs/job.h"
#include "market/deals5173.h"
#include "market/newgames17173.h"
#include "tables/reportmodel.h"
#include "web/sites.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class QStatusBar;

class NewGameWindow : public QWidget {
    Q_OBJECT
public:
    explicit NewGameWindow(const ts::Sites& sites, QWidget* parent = nullptr);
    ~NewGameWindow() override;

    static int testListPage();

    // The two history columns after the thirteen of the test list.
    static constexpr int kFirstSeenColumn = ts::kTestColumnCount;
    static constexpr int kVolumeChangeColumn = ts::kTestColumnCount + 1;
    static QStringList historyColumnTitles() {
        return {QStringLiteral("首次出现"), QStringLiteral("交易量变化")};
    }

    // Where the market history is kept (empty: none, nothing is recorded). Applies to the next
    // look-up; the page shown is read again from there.
    void setHistoryPath(const QString& path);
    QString historyPath() const { return m_historyPath; }
    bool isReadingHistory() const { return m_historyRead.isRunning(); }
    // What the history holds of the game of this name (none when nothing).
    const ts::NewGameRecord* historyOf(const QString& name) const;
    QChart* chart() const { return m_chart; }
    QChartView* chartView() const { return m_chartView; }

    // The polite waits; the defaults are 1000 ms between pages and 2000 ms between games.
    void setDelays(int pageDelayMs, int gameDelayMs);
    // Opens an address in the user's browser (replaced in tests).
    void setOpenUrl(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

    ts::ReportModel* list() const { return m_list; }
    QString statusText(int part) const; // pane 0 or 1 of 状态条1
    QVector<ts::Game5173> games5173() const { return m_games->get(); }
    QMenu* rowMenu() const { return m_menu; }
    bool isLookingUp() const { return m_lookup.job().isRunning(); }
    bool isLoadingPage() const { return m_page.isRunning(); }

    void loadFirstPage();    // 超级按钮_获取17173列表
    void loadPreviousPage(); // 超级按钮_向上
    void loadNextPage();     // 超级按钮_向下
    void startLookup();      // 超级按钮_获取51数据
    void pauseOrGoOn();      // 超级按钮_暂停继续
    void stopLookup();       // 超级按钮_停止
    void exportList();       // 超级按钮_导出17173

Q_SIGNALS:
    void historyShown();                  // the page's history columns are filled
    void rowRecorded(int row);            // a finished row was recorded and its columns updated
    void chartShown(const QString& name); // the chart draws this game ("" for none)

private:
    enum class PageMove { First, Previous, Next };
    void loadGames();
    void loadPage(PageMove move);
    void pageShown(); // buttons of the page-shown and look-up-ended states
    void setUpButton();
    void onTitleClicked(int column);
    void openFromRow(int column, const QString& prefix, bool gift);
    int rowOfNumber(const QString& number) const;
    void setStatusText(int part, const QString& text);
    void readPageHistory();
    void showHistory(int row, const ts::NewGameRecord& record);
    void gameRecorded(const QString& number, const ts::NewGameRecord& record, bool read);
    void historyNote(const QString& message);
    void showChart();
    void setComputingText(const QString& text); // the volume cell of the row being read

    ts::Sites m_sites;
    ts::ReportModel* m_list;
    // The 5173 game list (超级列表框_5173游戏列表) as it stands: written when it arrives, read
    // when a row's 5173 id is looked up, on the window's thread or the look-up's.
    class Games5173 {
    public:
        void set(QVector<ts::Game5173> games, QString failure) {
            std::lock_guard lock(m_mutex);
            m_games = std::move(games);
            m_failure = std::move(failure);
        }
        QVector<ts::Game5173> get() const {
            std::lock_guard lock(m_mutex);
            return m_games;
        }
        QString failure() const {
            std::lock_guard lock(m_mutex);
            return m_failure;
        }

    private:
        mutable std::mutex m_mutex;
        QVector<ts::Game5173> m_games;
        QString m_failure; // why the list could not be read
    };
    std::shared_ptr<Games5173> m_games = std::make_shared<Games5173>();
    QStringList m_failures; // "game：why" of each game not read whole
    QTreeView* m_view;
    QLabel* m_sortLabel;
    QPushButton* m_getList;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_start;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QPushButton* m_export;
    QStatusBar* m_status;
    QLabel* m_parts[2] = {};
    QMenu* m_menu;
    std::function<void(const QUrl&)> m_openUrl;
    int m_pageDelayMs = 1000;
    int m_gameDelayMs = 2000;
    int m_lookupDone = 0;
    int m_lookupCount = 0;
    QString m_computingNumber; // the row shown as being read ("" for none)
    QString m_computingBefore; // what its volume cell showed before
    QString m_historyPath;
    // The history of the page's games by folded name: the page's reading, then each row's
    // record as the look-up makes it.
    QHash<QString, ts::NewGameRecord> m_records;
    QSet<QString> m_recordedNumbers; // rows recorded since the page was shown
    QStringList m_historyNotes;      // why a record could not be made during a look-up
    QChart* m_chart = nullptr;
    QChartView* m_chartView = nullptr;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_historyRead{m_jobs};
    ts::JobHandle m_load;
    ts::JobHandle m_page;
    ts::gui::PausableRun m_lookup; // what it delivers while paused is held
};
