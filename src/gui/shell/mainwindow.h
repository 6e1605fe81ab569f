#pragma once
// MainWindow: the program's window: the tab pages in 选择夹1, the status bar 状态条1, and the
// two catalogue sets of the first and third pages. Owns the query busy flag and the catalogue
// (whose loads run as jobs; closing the window stops them).

#include "gui/market/webview.h"
#include "gui/widgets/messageprompt.h"
#include "trade/querybusy.h"
#include "web/sites.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class CatalogueSetWidget;
class CompletedTradePanel;
class HistoryPanel;
class LedgerTab;
class ReplayBuyBox;
class OpenOrderPanel;
class PaneStatusBar;
class RankingPanel;
class NewGameWindow;
class MarketWindow;
class MessageBoardPage;
class VolumeScanWindow;
class ServerSweepWindow;
class UpdateChecker;
class WatchListTab;
class QLabel;
class QTabWidget;
class QTimer;

namespace ts {
class CatalogueController;
class CatalogueWalk;
class HistoryRecorder;
struct CatalogueNames;
} // namespace ts

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // runDir: where the settings file and the alarm sound go (ts::ProgramDataDir).
    MainWindow(const ts::Sites& sites, const QString& runDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    ts::CatalogueController* catalogue() const { return m_catalogue.get(); }
    ts::QueryBusy& queryBusy() { return m_busy; }
    PaneStatusBar* paneStatusBar() const { return m_status; }
    CatalogueSetWidget* catalogueSetWidget(int set) const { return m_setWidgets[set]; }
    CompletedTradePanel* completedTradePanel() const { return m_panel; }
    // The free area of the third page, below the open-order catalogue set.
    QWidget* openOrderArea() const { return m_openOrderArea; }
    RankingPanel* rankingPanel() const { return m_rankings; } // the fourth tab's rankings
    OpenOrderPanel* openOrderPanel() const { return m_openOrders; }
    // The fourth tab's 17173新游戏交易量 and 5173游戏总交易量: not modal, deleted on close.
    NewGameWindow* openNewGameWindow();
    VolumeScanWindow* openVolumeScanWindow();
    // The fourth tab's 5173游戏币行情: not modal, one at a time (raised when already open).
    MarketWindow* openMarketWindow();
    // The third tab's 跨服比价 (the button 按钮_跨服比价): not modal, one at a time, deleted on
    // close. A row it chooses becomes the open-order set's choice.
    ServerSweepWindow* openServerSweepWindow();
    // Walks the open-order set to that entry (loading its lists), shows the third tab and
    // reads the entry's open orders as 获取未交易信息 does; the status bar says when an entry
    // is missing. Refused while the price monitor runs.
    void chooseOpenOrderEntry(const ts::CatalogueNames& names);
    MessageBoardPage* messageBoardPage() const { return m_messageBoard; } // the fifth tab
    // How the HTML views (fifth tab, MarketWindow) are made and loaded; set before they are
    // first shown (tests: a recorder instead of the browser engine).
    void setWebViewOps(const ts::gui::WebViewOps& ops);
    // Where the market history is kept: every query and full monitor poll that succeeded is
    // recorded there from now on. Empty (the start): nothing is recorded.
    void setHistoryPath(const QString& path);
    QString historyPath() const { return m_historyPath; }
    ts::HistoryRecorder* historyRecorder() const { return m_history; }
    HistoryPanel* historyPanel() const { return m_historyPanel; } // the seventh tab
    WatchListTab* watchListTab() const { return m_watchTab; }     // the eighth tab
    LedgerTab* ledgerTab() const { return m_ledgerTab; }          // the ninth tab
    // The watches file the eighth tab shows and, while this window holds its lock, runs.
    // Empty (the start): none.
    void setWatchFilePath(const QString& path);
    ReplayBuyBox* replayBuyBox() const { return m_replayBuy; } // under the open orders
    // The sixth tab's update check (自动更新, 手动更新 and the start-up check by 时钟1).
    UpdateChecker* updateChecker() const { return m_updates; }
    // Applies the skin data (the carried theme unless setSkinData gave other data) with this
    // tint, as the start-up and the sliders 滑块条1/滑块条2 do; a skin that cannot be used is
    // reported in the status bar and leaves the look as it was.
    void applySkin(int hue, int saturation);
    void setSkinData(const QByteArray& skinData);
    // The question before closing ends the watches this window runs (tests answer it).
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    // The enabled watches this window runs now (0 when it runs none).
    int runningWatchCount() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTradePage();
    QWidget* buildStatisticsPage();
    QWidget* buildMonitorPage();
    QWidget* buildRankingPage();
    QWidget* buildMessagePage();
    QWidget* buildAboutPage();
    QWidget* buildHistoryPage();
    QWidget* buildWatchPage();
    QWidget* buildLedgerPage();
    void connectSet(CatalogueSetWidget* widget);
    void showLevel(int set, int level);
    void catalogueStatus(const QString& text);
    void writeStartupFiles();

    ts::Sites m_sites;
    QString m_runDir;
    QByteArray m_skinData;
    QString m_skinProblem; // what applySkin last put into the status bar
    ts::QueryBusy m_busy;
    std::unique_ptr<ts::CatalogueController> m_catalogue;
    QTabWidget* m_tabs = nullptr;
    PaneStatusBar* m_status = nullptr;
    QLabel* m_stateLabel = nullptr;
    CompletedTradePanel* m_panel = nullptr;
    CatalogueSetWidget* m_setWidgets[2] = {nullptr, nullptr};
    QWidget* m_openOrderArea = nullptr;
    RankingPanel* m_rankings = nullptr;
    OpenOrderPanel* m_openOrders = nullptr;
    ts::HistoryRecorder* m_history = nullptr;
    HistoryPanel* m_historyPanel = nullptr;
    ReplayBuyBox* m_replayBuy = nullptr;
    WatchListTab* m_watchTab = nullptr;
    LedgerTab* m_ledgerTab = nullptr;
    UpdateChecker* m_updates = nullptr;
    QTimer* m_updateClock = nullptr; // 时钟1
    MessageBoardPage* m_messageBoard = nullptr;
    QPointer<MarketWindow> m_marketWindow;
    QPointer<NewGameWindow> m_newGameWindow;
    QPointer<VolumeScanWindow> m_scanWindow;
    QPointer<ServerSweepWindow> m_sweepWindow;
    ts::CatalogueWalk* m_walk = nullptr;
    QString m_historyPath;
    ts::gui::WebViewOps m_webOps;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    bool m_queryAfterWalk = false; // the walk under way ends in an open-order query
};
