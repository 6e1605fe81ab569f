#pragma once
// NewGameWindow ("Tallyscope-17173新游戏交易行情"): one page of the 17173 portal's list of new
// games in test, each game matched by name against the 5173 game list, and a look-up of each
// matched game's 5173 deal volume. The look-up is one job that pauses between requests (the
// button's caption is the switch) and stops before its next request; closing the window in any
// state cancels every job of it, and nothing is written into it afterwards.
//
// TestListPage is process-wide: the page shown, from 1.

#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "market/deals5173.h"
#include "tables/reportmodel.h"
#include "web/sites.h"

#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

    // The polite waits; the defaults are 1000 ms between pages and 2000 ms between games.
    void setDelays(int pageDelayMs, int gameDelayMs);
    // Opens an address in the user's browser (replaced in tests).
    void setOpenUrl(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

    ts::ReportModel* list() const { return m_list; }
    QString statusText(int part) const; // pane 0 or 1 of 状态条1
    QVector<ts::Game5173> games5173() const { return m_games->get(); }
    QMenu* rowMenu() const { return m_menu; }
    bool isLookingUp() const { return m_lookup.isRunning(); }
    bool isLoadingPage() const { return m_page.isRunning(); }

    void loadFirstPage();    // 超级按钮_获取17173列表
    void loadPreviousPage(); // 超级按钮_向上
    void loadNextPage();     // 超级按钮_向下
    void startLookup();      // 超级按钮_获取51数据
    void pauseOrGoOn();      // 超级按钮_暂停继续
    void stopLookup();       // 超级按钮_停止
    void exportList();       // 超级按钮_导出17173

private:
    enum class PageMove { First, Previous, Next };
    void loadGames();
    void loadPage(PageMove move);
    void pageShown(); // buttons of the page-shown and look-up-ended states
    void setUpButton();
    void onTitleClicked(int column);
    void openFromRow(int column, const QString& prefix, bool gift);
    int rowOfNumber(const QString& number) const;
    void whenRunning(std::function<void()> f);
    void setStatusText(int part, const QString& text);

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
    QElapsedTimer m_lookupClock; // for the estimate of the time left
    QElapsedTimer m_pausedSince;
    qint64 m_pausedMs = 0;
    int m_lookupDone = 0;
    int m_lookupCount = 0;
    std::vector<std::function<void()>> m_held; // deliveries that arrived while paused
    ts::JobRunner m_jobs{this};
    ts::JobHandle m_load;
    ts::JobHandle m_page;
    ts::JobHandle m_lookup;
};
