/*
 * Builds the program's main window: nine tabs, a status bar, the catalogue controller that drives
 * both game-choice sets, and single-instance side windows opened from buttons. The constructor
 * builds the pages in order, wires the catalogue and its walk to the set widgets, applies a random
 * skin, writes the startup files, loads the game list and starts the update clock. setHistoryPath
 * replaces the HistoryRecorder and rewires it to the query panels and the monitor each time the
 * location changes. Closing asks first when watches run, then cancels catalogue work, stops the
 * watches, closes other visible top-level windows and quits.
 */
#include "gui/shell/mainwindow.h"
#include "gui/history/historypanel.h"
#include "gui/ledger/ledgertab.h"
#include "gui/trade/replaybuybox.h"
#include "gui/widgets/singlewindow.h"
#include "history/historyrecording.h"

#include "catalogue/cataloguecontroller.h"
#include "catalogue/cataloguewalk.h"
#include "gui/catalogue/cataloguesetwidget.h"
#include "gui/market/marketwindow.h"
#include "gui/market/newgamewindow.h"
#include "gui/market/rankingpanel.h"
#include "gui/market/volumescanwindow.h"
#include "gui/shell/alarmplayer.h"
#include "gui/shell/messageboardpage.h"
#include "gui/shell/panestatusbar.h"
#include "gui/shell/skin.h"
#include "gui/shell/skintheme.h"
#include "gui/shell/updatechecker.h"
#include "gui/tables/exportaction.h"
#include "gui/trade/completedtradepanel.h"
#include "gui/trade/openorderpanel.h"
#include "gui/trade/serversweepwindow.h"
#include "gui/trade/statisticspage.h"
#include "gui/watches/watchlisttab.h"
#include "shell/startupfiles.h"
#include "tables/reportmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

// Shown on the about page numbered from "1）", one per line.
const char* const kFeatures[] = {
    "成交量信息查询", "计算最小单价总价",     "成交量统计",
    "未交易信息查询", "支持价格监控低价报警", "游戏交易排行榜",
    "游戏交易行情",   "17173新游戏交易行情",  "一键查询5173所有游戏交易量",
    "单独日期查询"};

// Joined with newlines into one word-wrapping label inside a scroll area.
const char* const kUsageNotes[] = {
    "①成交量查询：在“DD373成交量查询”页依次选择游戏、商品类型、游戏分区和游戏伺服"
    "（可用字母分类或游戏名关键字找游戏），点击“获取成交信息”，下方显示成交笔数、总金额和单价。",
    "②排序：点击列表的列标题按该列排序，再次点击同一列标题反向排序。",
    "③统计和交易页面：点击“添加统计信息”把当前结果加入“DD373成交量统计”页；"
    "在成交信息上点击鼠标右键，选择“查看当前订单”打开该笔交易的页面。",
    "④价格监控查询：在“DD373价格监控”页选择游戏、商品类型、游戏分区和游戏伺服，"
    "选好排序方式，点击“获取未交易信息”查看正在出售的订单。",
    "⑤监控报警：填好单价和价格范围，选择监控间隔和报警方式（弹窗报警或音乐报警），"
    "点击“开始监控”；出现范围内的订单时报警、标出该订单并停止监控。",
    "⑥排行榜：在“游戏币装备 排行榜 交易行情”页点击“获取最近一周排行榜信息”，"
    "查看最近一周的总排行、游戏币排行和装备排行。",
    "⑦历史排行：在“历史排行”列表中点选一周，查看当周的排行榜。",
    "⑧名次变化图：“各产品名次变化图表”显示热门游戏名次的变化，点击“点击查看大图”看大图。",
    "⑨5173统计：点击“5173游戏币行情”，选择游戏浏览它在5173的交易行情。",
    "⑩17173新游戏：点击“17173新游戏交易量”查看17173新游戏测试表及各游戏在5173的交易量；"
    "点击“5173游戏总交易量”一键查询5173所有游戏的交易量。",
    "⑪历史行情：每次成功的查询和价格监控都记入历史数据库；在“历史行情”页选择目录项和范围，"
    "查看单价走势图和历次记录，可导出Excel。",
    "⑫回测和买入花费：在“DD373价格监控”页的订单列表下点击“回测”，用当前价格区间回放历史中的"
    "未交易订单，看会报警几次；填入“买入数量”，显示按当前列表买入这么多要花多少钱。",
    "⑬跨服比价：在“DD373价格监控”页点击“跨服比价”，选择游戏和商品类型，点击“开始”读取各服务器"
    "的在售订单和成交，按最低单价（或买入花费）排列；双击一行获取该服务器的未交易信息。",
    "⑭新游戏跟踪：“17173新游戏交易量”每次获取的5173成交量都记入历史，“首次出现”是第一次查询的"
    "日期，“交易量变化”与至少20小时前的查询相比；选中一行，下方图表显示历次成交量。",
    "⑮监控列表：在“监控列表”页添加监控（服务器的价格区间，或新游戏），在“通知渠道”中添加桌面、"
    "邮件或机器人通知；本窗口按间隔检查并通知，关闭主窗口会停止这些监控并退出程序。"};

// A hidden label still holds text, so code can set and read it by object name without it being
// shown.
QLabel* hiddenLabel(const QString& name, const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

} // namespace

MainWindow::MainWindow(const ts::Sites& sites, const QString& runDir, QWidget* parent)
    : QMainWindow(parent), m_sites(sites), m_runDir(runDir), m_skinData(ts::gui::CarriedSkinData()),
      m_catalogue(std::make_unique<ts::CatalogueController>(sites)),
      m_webOps(ts::gui::DefaultWebViewOps()) {
    setWindowTitle(QStringLiteral("Orvenhal Tallyscope v1.000"));
    move(50, 50);
    resize(1000, 640);

    m_status = new PaneStatusBar(1000, this);
    m_status->setObjectName(QStringLiteral("状态条1"));
    setStatusBar(m_status);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("选择夹1"));
    // The order of the pages matters. buildTradePage creates m_panel for buildStatisticsPage,
    // buildWatchPage creates m_watchTab before buildLedgerPage connects to it, and buildAboutPage
    // creates m_updateClock, which is started at the end.
    m_tabs->addTab(buildTradePage(), QStringLiteral("DD373成交量查询"));
    m_tabs->addTab(buildStatisticsPage(), QStringLiteral("DD373成交量统计"));
    m_tabs->addTab(buildMonitorPage(), QStringLiteral("DD373价格监控"));
    m_tabs->addTab(buildRankingPage(), QStringLiteral("游戏币装备 排行榜 交易行情"));
    m_tabs->addTab(buildMessagePage(), QStringLiteral("留言口水"));
    m_tabs->addTab(buildAboutPage(), QStringLiteral("检查更新说明"));
    m_tabs->addTab(buildHistoryPage(), QStringLiteral("历史行情"));
    m_tabs->addTab(buildWatchPage(), QStringLiteral("监控列表"));
    m_tabs->addTab(buildLedgerPage(), QStringLiteral("账本"));
    setCentralWidget(m_tabs);
    // The export notice 分组框2 with 进度条1, hidden until an export of one of the lists runs.
    ExportAction::forWindow(this);

    connect(m_catalogue.get(), &ts::CatalogueController::levelChanged, this,
            &MainWindow::showLevel);
    connect(m_catalogue.get(), &ts::CatalogueController::statusText, this,
            &MainWindow::catalogueStatus);
    // Only the open-order set reacts; a game chosen in the completed-trade set leaves those lists
    // as they are.
    connect(m_catalogue.get(), &ts::CatalogueController::gameChosen, this, [this](int set) {
        if (set != ts::OpenOrderSet)
            return;
        // The open-order results belong to the game chosen before.
        m_openOrders->clearLists();
    });
    // m_setWidgets was filled by buildTradePage and buildMonitorPage, so both sets are wired here.
    for (CatalogueSetWidget* w : m_setWidgets)
        connectSet(w);
    // 跨服比价's rows choose the open-order set's entry, list by list.
    m_walk = new ts::CatalogueWalk(m_catalogue.get(), ts::OpenOrderSet, this);
    connect(m_walk, &ts::CatalogueWalk::chose, this, &MainWindow::showLevel);
    connect(m_walk, &ts::CatalogueWalk::narrowed, this, [this](int set, const QString& keyword) {
        m_setWidgets[set]->keywordEdit()->setText(keyword);
    });
    connect(m_walk, &ts::CatalogueWalk::finished, this, [this](bool ok, const QString& problem) {
        // A failure with an empty problem puts nothing on the bar.
        if (!ok && !problem.isEmpty())
            m_status->showMessage(QStringLiteral("无法选中服务器：") + problem, 15000);
        // std::exchange reads the flag and resets it in one step, so a walk started by
        // chooseOpenOrderEntry queries at most once and later walks do not.
        const bool query = std::exchange(m_queryAfterWalk, false);
        // The server is chosen: its open orders, as the button reads them.
        if (ok && query)
            m_openOrders->startQuery();
    });

    // A new tint at every start; the two sliders of the sixth tab change it afterwards.
    const ts::SkinTint tint = ts::DrawStartupTint(*QRandomGenerator::global());
    applySkin(tint.hue, tint.saturation);
    // This runs after applySkin, so a startup-file problem is appended to a skin problem already
    // in pane 0 instead of being overwritten by it.
    writeStartupFiles();
    m_catalogue->loadGameList();
    m_setWidgets[ts::CompletedTradeSet]->letterCombo()->setFocus();
    // The clock's 2000 ms interval delays the one quiet update check until after start-up.
    m_updateClock->start();
}

MainWindow::~MainWindow() {
    // Catalogue work is cancelled first, while the widgets it reports to still exist.
    m_catalogue->cancelAll();
    // The pages use m_busy: they go before the members do.
    delete takeCentralWidget();
}

QWidget* MainWindow::buildHistoryPage() {
    m_historyPanel =
        new HistoryPanel([this] { return m_catalogue->choice(ts::CompletedTradeSet); });
    connect(m_historyPanel, &HistoryPanel::historyLocationChosen, this,
            [this](const QString& location) {
                setHistoryPath(location);
                m_status->showMessage(QStringLiteral("市场历史记录改用 %1")
                                          .arg(ts::HistoryStore(location).displayLocation()),
                                      10000);
            });
    return m_historyPanel;
}

QWidget* MainWindow::buildWatchPage() {
    m_watchTab = new WatchListTab(m_sites);
    // The file is looked for in the run directory; MediaAlarmPlayer checks that it exists only
    // when it plays.
    m_watchTab->setAlarmPlayer(
        std::make_unique<MediaAlarmPlayer>(m_runDir + u'/' + ts::AlarmFileName()));
    connect(m_watchTab, &WatchListTab::statusMessage, this,
            [this](const QString& text, int timeoutMs) { m_status->showMessage(text, timeoutMs); });
    return m_watchTab;
}

QWidget* MainWindow::buildLedgerPage() {
    m_ledgerTab = new LedgerTab;
    connect(m_ledgerTab, &LedgerTab::statusMessage, this,
            [this](const QString& text, int timeoutMs) { m_status->showMessage(text, timeoutMs); });
    // A sale that a watch of one's own orders saw is in the ledger by the time it alerts: the
    // tab shown follows it (a hidden one reads the ledger when it is shown).
    connect(m_watchTab, &WatchListTab::alerted, this, [this](const ts::WatchAlertEvent& event) {
        // Only alerts on the user's own orders reload the ledger, and only while the ledger tab is
        // current.
        if (event.watch.isMine() && m_tabs->currentWidget() == m_ledgerTab)
            m_ledgerTab->reload();
    });
    return m_ledgerTab;
}

void MainWindow::setWatchFilePath(const QString& path) {
    m_watchTab->setWatchFilePath(path);
}

void MainWindow::setHistoryPath(const QString& path) {
    // The path is kept so that side windows opened later start with it.
    m_historyPath = path;
    m_watchTab->setHistoryPath(path);
    if (m_sweepWindow)
        m_sweepWindow->setHistoryPath(path); // from its next start
    if (m_newGameWindow)
        m_newGameWindow->setHistoryPath(path); // from its next look-up
    delete m_history;                          // waits for its writes
    m_history = nullptr;
    m_historyPanel->setHistoryPath(path);
    m_replayBuy->setHistoryPath(path);
    m_ledgerTab->setHistoryPath(path); // the ledger is kept in the market history
    // An empty path turns recording off: the old recorder is gone and no new one is made.
    if (path.isEmpty())
        return;
    m_history = new ts::HistoryRecorder(path, this);
    // The connections below use m_history as their context, so they are dropped when that recorder
    // is deleted by a later call.
    auto record = [this](const ts::HistorySnapshot& s) { m_history->record(s); };
    connect(m_panel, &CompletedTradePanel::querySucceeded, m_history, record);
    connect(m_openOrders, &OpenOrderPanel::querySucceeded, m_history, record);
    connect(m_openOrders->monitor(), &ts::PriceMonitor::pollFinished, m_history,
            [this](const ts::MonitorPoll& poll) {
                // Only full and successful polls are recorded.
                if (poll.full && poll.ok)
                    m_history->record(ts::PollSnapshot(poll));
            });
    // The query itself has ended as usual; the bar says that its record is missing.
    connect(m_history, &ts::HistoryRecorder::failed, this,
            [this](const QString& message) { m_status->showMessage(message, 15000); });
    // The history tab follows what is recorded while it is shown.
    connect(m_history, &ts::HistoryRecorder::recorded, this, [this] {
        if (m_tabs->currentWidget() == m_historyPanel)
            m_historyPanel->reloadEntries();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_tabs->currentWidget() == m_historyPanel)
            m_historyPanel->reloadEntries();
    });
}

QWidget* MainWindow::buildTradePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_setWidgets[ts::CompletedTradeSet] = new CatalogueSetWidget(ts::CompletedTradeSet, page);
    layout->addWidget(m_setWidgets[ts::CompletedTradeSet], 2);

    m_panel = new CompletedTradePanel(
        m_sites, m_busy, [this] { return m_catalogue->choice(ts::CompletedTradeSet); }, page);
    layout->addWidget(m_panel, 3);
    connect(m_panel, &CompletedTradePanel::stateText, this, &MainWindow::catalogueStatus);
    connect(m_panel, &CompletedTradePanel::statusPane, this,
            [this](int pane, const QString& text) { m_status->setPaneText(pane, text); });

    // This label receives every status text through catalogueStatus while staying hidden.
    m_stateLabel = hiddenLabel(QStringLiteral("状态"), QString(), page);
    // The hidden fallback is made only when the panel has no child of that name, so a lookup by
    // that name under the page always finds one.
    if (!m_panel->findChild<QLabel*>(QStringLiteral("透明标签_排序")))
        hiddenLabel(QStringLiteral("透明标签_排序"), QStringLiteral("降"), page);
    return page;
}

QWidget* MainWindow::buildStatisticsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StatisticsPage(m_panel, page));
    return page;
}

QWidget* MainWindow::buildMonitorPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    m_setWidgets[ts::OpenOrderSet] = new CatalogueSetWidget(ts::OpenOrderSet, page);
    layout->addWidget(m_setWidgets[ts::OpenOrderSet], 2);
    m_openOrderArea = new QWidget(page);
    // The area stacks the open-order panel above the replay box, without margins.
    m_openOrderArea->setLayout(new QVBoxLayout);
    m_openOrderArea->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_openOrderArea, 3);

    m_openOrders = new OpenOrderPanel(
        m_sites, m_busy, [this] { return m_catalogue->choice(ts::OpenOrderSet); }, m_openOrderArea);
    m_openOrderArea->layout()->addWidget(m_openOrders);
    auto* sweep = new QPushButton(QStringLiteral("跨服比价"), page);
    sweep->setObjectName(QStringLiteral("按钮_跨服比价"));
    sweep->setToolTip(QStringLiteral("这个游戏每个服务器的在售订单与成交，最便宜的在前"));
    QHBoxLayout* row = m_openOrders->queryRow();
    // The sweep button sits right after the sort combo in the panel's own query row.
    row->insertWidget(row->indexOf(m_openOrders->sortCombo()) + 1, sweep);
    connect(sweep, &QPushButton::clicked, this, &MainWindow::openServerSweepWindow);
    m_replayBuy = new ReplayBuyBox(
        m_openOrders, [this] { return m_catalogue->choice(ts::OpenOrderSet); }, m_openOrderArea);
    m_openOrderArea->layout()->addWidget(m_replayBuy);
    m_openOrders->setAlarmFile(m_runDir + u'/' + ts::AlarmFileName());
    connect(m_openOrders, &OpenOrderPanel::stateText, this, &MainWindow::catalogueStatus);
    // 这是我的订单: the orders go into a watch of the user's own orders on the eighth tab.
    connect(m_openOrders, &OpenOrderPanel::ownOrdersChosen, this,
            [this](const ts::CatalogueChoice& c, const QStringList& addresses) {
                // The tab switches first, so the watch being added is in view.
                m_tabs->setCurrentWidget(m_watchTab);
                m_watchTab->addOwnOrders({c.gameName, c.typeName, c.regionName, c.serverName},
                                         addresses);
            });
    connect(m_openOrders, &OpenOrderPanel::statusPane, this,
            [this](int pane, const QString& text) { m_status->setPaneText(pane, text); });
    return page;
}

QWidget* MainWindow::buildRankingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rankings = new RankingPanel(m_sites, page);
    layout->addWidget(m_rankings);
    // The three window buttons go after the ranking panel's own buttons in the same row.
    QHBoxLayout* buttons = m_rankings->buttonRow();
    auto* market = new QPushButton(QStringLiteral("5173游戏币行情"), page);
    market->setObjectName(QStringLiteral("超级按钮_打开5173交易行情"));
    connect(market, &QPushButton::clicked, this, &MainWindow::openMarketWindow);
    buttons->addWidget(market);
    auto* newGames = new QPushButton(QStringLiteral("17173新游戏交易量"), page);
    newGames->setObjectName(QStringLiteral("超级按钮_17173交易"));
    connect(newGames, &QPushButton::clicked, this, &MainWindow::openNewGameWindow);
    buttons->addWidget(newGames);
    auto* scan = new QPushButton(QStringLiteral("5173游戏总交易量"), page);
    scan->setObjectName(QStringLiteral("超级按钮_5173总排行"));
    connect(scan, &QPushButton::clicked, this, &MainWindow::openVolumeScanWindow);
    buttons->addWidget(scan);
    return page;
}

NewGameWindow* MainWindow::openNewGameWindow() {
    // One window: a second press brings the open one to the front.
    return ts::gui::ShowSingleWindow(m_newGameWindow, [this] {
        // The window starts with the current history path; later changes reach it through
        // setHistoryPath.
        auto* w = new NewGameWindow(m_sites, this);
        w->setHistoryPath(m_historyPath);
        return w;
    });
}

VolumeScanWindow* MainWindow::openVolumeScanWindow() {
    return ts::gui::ShowSingleWindow(m_scanWindow,
                                     [this] { return new VolumeScanWindow(m_sites, this); });
}

ServerSweepWindow* MainWindow::openServerSweepWindow() {
    return ts::gui::ShowSingleWindow(m_sweepWindow, [this] {
        auto* w = new ServerSweepWindow(m_sites, m_catalogue.get(), this);
        w->setHistoryPath(m_historyPath);
        // A server chosen in the sweep window is walked to in the open-order set through
        // chooseOpenOrderEntry.
        connect(w, &ServerSweepWindow::serverChosen, this, &MainWindow::chooseOpenOrderEntry);
        // The history tab follows what the sweep recorded while it is shown.
        connect(w, &ServerSweepWindow::sweepFinished, this, [this] {
            // Nothing is reloaded when history is off.
            if (!m_historyPath.isEmpty() && m_tabs->currentWidget() == m_historyPanel)
                m_historyPanel->reloadEntries();
        });
        return w;
    });
}

void MainWindow::chooseOpenOrderEntry(const ts::CatalogueNames& names) {
    // The set widget's parent is the page made in buildMonitorPage, so this shows the
    // price-monitor tab.
    m_tabs->setCurrentWidget(m_setWidgets[ts::OpenOrderSet]->parentWidget());
    raise();
    activateWindow();
    // The monitor reads the set at every poll: a new choice would quietly move a running
    // watch to another server.
    if (m_openOrders->monitor()->running()) {
        m_status->showMessage(QStringLiteral("价格监控运行中：停止监控后才能选中其他服务器"),
                              15000);
        return;
    }
    // The flag is read and reset by the walk's finished handler, which then starts the query.
    m_queryAfterWalk = true;
    m_walk->walkTo(names);
}

QWidget* MainWindow::buildMessagePage() {
    m_messageBoard = new MessageBoardPage(m_sites.maker);
    return m_messageBoard;
}

void MainWindow::setWebViewOps(const ts::gui::WebViewOps& ops) {
    // The ops are kept for market windows opened later; a market window already open keeps the ops
    // it was made with.
    m_webOps = ops;
    m_messageBoard->setWebViewOps(ops);
}

MarketWindow* MainWindow::openMarketWindow() {
    return ts::gui::ShowSingleWindow(
        m_marketWindow, [this] { return new MarketWindow(m_sites.maker, this, m_webOps); });
}

QWidget* MainWindow::buildAboutPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);

    QStringList features{QStringLiteral("Orvenhal Tallyscope v1.000")};
    int n = 0;
    for (const char* f : kFeatures)
        features << QStringLiteral("%1）").arg(++n) + QString::fromUtf8(f);
    features << QStringLiteral("Orvenhal网");
    auto* about = new QLabel(features.join(QLatin1Char('\n')), page);
    about->setObjectName(QStringLiteral("标签38"));
    about->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    QStringList notes{QStringLiteral("使用说明：")};
    for (const char* note : kUsageNotes)
        notes << QString::fromUtf8(note);
    auto* usage = new QLabel(notes.join(QLatin1Char('\n')), page);
    usage->setObjectName(QStringLiteral("标签39"));
    usage->setWordWrap(true);
    usage->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* usageScroll = new QScrollArea(page);
    usageScroll->setWidget(usage);
    usageScroll->setWidgetResizable(true);
    usageScroll->setFrameShape(QFrame::NoFrame);
    // The notes lie on the page itself, not on a box of their own.
    usageScroll->viewport()->setAutoFillBackground(false);
    usage->setAutoFillBackground(false);
    usage->setContentsMargins(0, 0, 8, 0);

    auto* side = new QVBoxLayout;
    side->addWidget(about);
    side->addStretch(1);
    // The checker is created here, so the buttons and the clock below can be connected to it.
    m_updates = new UpdateChecker(m_sites.maker, m_runDir, this);
    connect(m_updates, &UpdateChecker::statusMessage, this,
            [this](const QString& text) { m_status->showMessage(text, 15000); });
    auto* update = new QHBoxLayout;
    auto* checkButton = new QPushButton(QStringLiteral("自动更新"), page);
    checkButton->setObjectName(QStringLiteral("按钮_检查更新"));
    connect(checkButton, &QPushButton::clicked, m_updates, [this] { m_updates->check(true); });
    update->addWidget(checkButton);
    auto* pageButton = new QPushButton(QStringLiteral("手动更新"), page);
    pageButton->setObjectName(QStringLiteral("按钮_手动更新"));
    connect(pageButton, &QPushButton::clicked, m_updates, &UpdateChecker::openSoftwarePage);
    update->addWidget(pageButton);
    side->addLayout(update);
    side->addWidget(new QLabel(QStringLiteral("换肤功能[移动滑块条]"), page));
    // Positions 0 to 90: 滑块条1 turns the skin's hue by 0 to 180 degrees, 滑块条2 by 0 to -180.
    for (const int sign : {1, -1}) {
        auto* slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(sign > 0 ? QStringLiteral("滑块条1") : QStringLiteral("滑块条2"));
        slider->setRange(0, 90);
        connect(slider, &QSlider::valueChanged, this,
                [this, sign](int position) { applySkin(sign * 2 * position, 0); });
        side->addWidget(slider);
    }
    // Started at the end of start-up; its first tick stops it and checks once, quietly.
    m_updateClock = new QTimer(page);
    m_updateClock->setObjectName(QStringLiteral("时钟1"));
    m_updateClock->setInterval(2000);
    // The clock is stopped before the check, so only one check happens.
    connect(m_updateClock, &QTimer::timeout, m_updates, [this] {
        m_updateClock->stop();
        m_updates->check(false);
    });

    layout->addLayout(side, 2);
    layout->addWidget(usageScroll, 3);
    return page;
}

void MainWindow::connectSet(CatalogueSetWidget* w) {
    const int set = w->set();
    ts::CatalogueController* c = m_catalogue.get();
    // activated fires only on user choice, so the combo's contents can be refilled from code
    // without choosing a letter.
    connect(w->letterCombo(), &QComboBox::activated, this, [c, w, set](int index) {
        c->chooseLetterItem(set, w->letterCombo()->itemText(index));
    });
    connect(w->keywordButton(), &QPushButton::clicked, this,
            [c, w, set] { c->searchKeyword(set, w->keywordEdit()->text()); });
    connect(w->keywordEdit(), &QLineEdit::returnPressed, this, [w] {
        // Enter clicks only the default button, and eventFilter makes that the button of the box
        // that last got focus.
        if (w->keywordButton()->isDefault())
            w->keywordButton()->click();
    });
    // This window filters the box's events to see it gain focus.
    w->keywordEdit()->installEventFilter(this);

    using Choose = void (ts::CatalogueController::*)(int, int);
    // Indexed by level: 0 game, 1 product type, 2 region, 3 server, matching w->list(level).
    const Choose handlers[4] = {
        &ts::CatalogueController::chooseGame, &ts::CatalogueController::chooseProductType,
        &ts::CatalogueController::chooseRegion, &ts::CatalogueController::chooseServer};
    for (int level = 0; level < 4; ++level) {
        connect(w->list(level), &QListWidget::currentRowChanged, this,
                [c, set, h = handlers[level]](int row) {
                    // A row of -1, which comes when a list loses its current item, chooses
                    // nothing.
                    if (row >= 0)
                        (c->*h)(set, row);
                });
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The keyword box that gets the focus makes its own button the default one, so Enter
        // searches in the set being typed in.
        for (CatalogueSetWidget* w : m_setWidgets) {
            if (watched == w->keywordEdit()) {
                // Afterwards exactly one keyword button across all sets is the default.
                for (CatalogueSetWidget* other : m_setWidgets)
                    other->keywordButton()->setDefault(other == w);
            }
        }
    }
    // The event is never consumed here; it always goes on to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showLevel(int set, int level) {
    const ts::CatalogueLevel& data = m_catalogue->set(set).level(static_cast<ts::Level>(level));
    m_setWidgets[set]->showLevel(level, data.names(), data.current());
}

void MainWindow::catalogueStatus(const QString& text) {
    m_stateLabel->setText(text);
    // Pane 1 of the status bar mirrors the hidden state label.
    m_status->setPaneText(1, text);
}

void MainWindow::writeStartupFiles() {
    const QString problem = ts::WriteStartupFiles(m_runDir);
    if (problem.isEmpty())
        return;
    const QString before = m_status->paneText(0); // a skin problem of the same start
    m_status->setPaneText(0, before.isEmpty() ? problem : before + QStringLiteral("；") + problem);
}

void MainWindow::setSkinData(const QByteArray& skinData) {
    m_skinData = skinData;
}

void MainWindow::applySkin(int hue, int saturation) {
    const QString problem = ts::gui::ApplySkin(m_skinData, hue, saturation);
    // On success, pane 0 is cleared only if it still shows exactly the earlier skin problem, so a
    // startup-file problem appended after it is kept.
    if (!problem.isEmpty())
        m_status->setPaneText(0, problem);
    else if (!m_skinProblem.isEmpty() && m_status->paneText(0) == m_skinProblem)
        m_status->setPaneText(0, QString()); // the skin is there now
    // The problem is remembered even when empty, so the next success knows whether there is
    // anything to clear.
    m_skinProblem = problem;
}

int MainWindow::runningWatchCount() const {
    const ts::WatchRunner* runner = m_watchTab->runner();
    // A missing runner or a stopped one counts as no running watches.
    if (!runner || !runner->isRunning())
        return 0;
    int n = 0;
    // Only enabled watches count; for example, three watches with two enabled give 2.
    for (const ts::Watch& w : runner->list().watches)
        n += w.enabled ? 1 : 0;
    return n;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The program ends with this window: the watches it runs end too, so it asks first.
    if (const int watches = runningWatchCount(); watches > 0) {
        const QString text =
            QStringLiteral("本窗口正在运行 %1 个监控。关闭主窗口会退出程序并停止这些监控"
                           "（由后台服务运行的监控不受影响）。确定退出吗？")
                .arg(watches);
        // A No answer ignores the close, so the window stays and everything keeps running.
        if (!m_prompt(this, QStringLiteral("退出程序"), text, ts::gui::PromptButtons::YesNo)) {
            event->ignore();
            return;
        }
    }
    // Catalogue work and watches are stopped before the base close handling runs.
    m_catalogue->cancelAll();
    m_watchTab->stopRunning(); // the watches run by this window end with it
    QMainWindow::closeEvent(event);
    // No window of the program stays behind, unseen, with its work running: the new-game,
    // comparison and other windows close (and stop their look-ups) with this one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    // The program quits explicitly instead of relying on the last window closing.
    QCoreApplication::quit();
}
