// The open-order panel of the third tab against the fixture server: the whole query with its
// sort code, the checks in order, the busy guard, failed fetches and the row menu.

#include "fixtureserver.h"
#include "orderpages.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "gui/shell/alarmplayer.h"
#include "gui/tables/exportaction.h"
#include "gui/trade/openorderpanel.h"
#include "trade/listpage.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

using namespace ts;
using namespace tradetest;

namespace {

// Open-order list address for the fixture entry, with the page size 1000 and the sort code in the
// ninth field. For example, listPath("su") gives
// "/list/g1-r1-s1-yxb1-0-0-0-1000-su-0-0-0-0-0-0-0.html".
QByteArray listPath(const QString& sortCode) {
    return QStringLiteral("/list/g1-r1-s1-yxb1-0-0-0-1000-%1-0-0-0-0-0-0-0.html")
        .arg(sortCode)
        .toUtf8();
}

// The monitor's clock, ticked by hand; the alarm's pause passes at once.
struct FakeTimer : MonitorTimer {
    // Only records the period the monitor asks for; nothing ticks on its own, so each poll is
    // driven by the test.
    int periodMs = 0;
    void setPeriod(int ms) override { periodMs = ms; }
    int period() const override { return periodMs; }
    // Runs f at once inside the caller, so whatever follows the pause has happened before
    // singleShot returns.
    void singleShot(int, std::function<void()> f) override { f(); }
};

// Records what the sound did, and whether it played while the box was up.
struct FakePlayer : AlarmPlayer {
    // Points into Harness::sound, which the player does not own and which must outlive it. Each
    // play and stop appends to it, beside the "box" entries the prompt adds.
    QStringList* events;
    explicit FakePlayer(QStringList* e) : events(e) {}
    bool play() override {
        *events << "play";
        return true;
    }
    void stop() override { *events << "stop"; }
};

// Builds the panel inside its own window and swaps its prompt and URL opener for recorders. It
// also collects the panel's state texts and status panes, so each test can compare what the user
// would have seen.
struct Harness {
    // The panel changes this busy counter itself (busyRefusesSecondPress sees it at 1 during a
    // run), so tests read it and can take it to stand for the completed-trade query.
    QueryBusy busy;
    // Returned afresh each time the panel asks, so a field changed after construction affects the
    // next button press.
    CatalogueChoice choice = CurrencyEntryChoice();
    QStringList prompts; // "title|text"
    QStringList sound;   // play, box, stop in the order they came
    // Every stateText in the order it was emitted.
    QStringList states;
    // Last text shown in each status pane, keyed by pane index.
    QMap<int, QString> panes;
    QList<QUrl> opened;
    // Parent of the panel, so resetting it deletes the panel.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    OpenOrderPanel* panel;

    explicit Harness(const QString& site) {
        panel = new OpenOrderPanel(
            orderSites(site), busy, [this] { return choice; }, window.get());
        // Answers every box with true and logs "box" into sound, so the sound sequence shows
        // whether the box came between play and stop.
        panel->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
                prompts << title + "|" + text;
                sound << "box";
                return true;
            });
        panel->setUrlOpener([this](const QUrl& u) { opened << u; });
        QObject::connect(panel, &OpenOrderPanel::stateText,
                         [this](const QString& t) { states << t; });
        QObject::connect(panel, &OpenOrderPanel::statusPane,
                         [this](int p, const QString& t) { panes[p] = t; });
    }
    // The reset runs before any member is destroyed, so the panel, whose callbacks capture this,
    // goes while prompts, sound and busy still exist.
    ~Harness() { window.reset(); } // cancels a running query before the server goes

    // Looks the label up by its Qt object name; the names are the panel's own Chinese ones.
    QString label(const char* name) const {
        return panel->findChild<QLabel*>(QString::fromUtf8(name))->text();
    }
    QPushButton* button() const {
        return panel->findChild<QPushButton*>(QStringLiteral("未交易信息"));
    }
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the test emits it to act as one.
    void chooseSort(int index) {
        auto* combo = panel->findChild<QComboBox*>(QStringLiteral("组合框_搜索排序"));
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    QPushButton* monitorButton() const {
        return panel->findChild<QPushButton*>(QStringLiteral("超级按钮_监控"));
    }
    // Starts the watch with a hand-driven clock and waits for the first poll.
    bool startWatch(const QString& unitBelow) {
        panel->findChild<QLineEdit*>(QStringLiteral("编辑框_单价小于"))->setText(unitBelow);
        panel->monitor()->setTimer(std::make_unique<FakeTimer>());
        monitorButton()->click();
        return tstest::waitFor([this] { return !panel->monitor()->pollRunning(); });
    }
    bool runQuery() {
        // The spy exists before the click, so a finish that comes during the click is still
        // counted.
        QSignalSpy done(panel, &OpenOrderPanel::queryFinished);
        button()->click();
        // A generous deadline: the largest page's row limit, read under ThreadSanitizer beside
        // another test on two cores, takes more than 10 s.
        return done.wait(60000);
    }
};

} // namespace

class TstOpenOrderPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Defaults before any query: six sort items with "0" as the sort code, nine columns of fixed
    // widths, and "-" in all four summary labels.
    void controls() {
        Harness h(refusingAddress());
        auto* combo = h.panel->findChild<QComboBox*>(QStringLiteral("组合框_搜索排序"));
        QCOMPARE(combo->count(), 6);
        QCOMPARE(combo->itemText(5), QStringLiteral(" 按单价 从低到高"));
        QCOMPARE(combo->itemData(5).toInt(), 6);
        QCOMPARE(h.panel->sortCode(), QStringLiteral("0"));
        auto* view = h.panel->findChild<QTreeView*>(QStringLiteral("成交信息_未"));
        QVERIFY(view);
        QCOMPARE(view->model()->columnCount(), 9);
        const QList<int> widths = {40, 200, 100, 60, 50, 60, 80, 80, 200};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(view->header()->sectionSize(c), widths[c]);
        QCOMPARE(view->model()->headerData(8, Qt::Horizontal).toString(),
                 QStringLiteral("交易地址"));
        for (const char* name :
             {"标签_最低价_未", "标签_最高价_未", "标签_最低单价_未", "标签_最高单价_未"})
            QCOMPARE(h.label(name), QStringLiteral("-"));
        QCOMPARE(h.label("透明标签_排序1"), QStringLiteral("降"));
    }

    // The sort code in the address: "0" before any choice, the chosen item's code after.
    void wholeQuery_data() {
        // Index of the sort item chosen before the run; code is the sort field expected in the
        // list address.
        QTest::addColumn<int>("sortItem"); // -1: none chosen
        QTest::addColumn<QString>("code");
        QTest::newRow("no choice") << -1 << "0";
        QTest::newRow("by unit price, low to high") << 5 << "su";
        QTest::newRow("by publishing time") << 1 << "ct";
    }
    // The server starts before the harness so that its address is known, and the page is served at
    // the address carrying the expected sort code. A request to any other address finds no page,
    // so a single hit on that path proves the code. The summary labels take the lowest and highest
    // of the two offers: 48.00 and 50.00 by price, 0.0120 and 0.0125 by unit price.
    void wholeQuery() {
        QFETCH(int, sortItem);
        QFETCH(QString, code);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        Harness run(server.baseUrl());
        const Sites sites = orderSites(server.baseUrl());
        server.serve(listPath(code),
                     reply(200, openOrderPage(sites, {{"50.00", "0.0125", true},
                                                      {"48.00", "0.0120", false}})));
        if (sortItem >= 0)
            run.chooseSort(sortItem);
        QVERIFY(run.runQuery());
        QCOMPARE(server.requestCount(listPath(code)), 1);
        QCOMPARE(run.label("查询目标_未"), QStringLiteral("幻想大陆>>电信一区>>青龙>>游戏币"));
        QCOMPARE(run.states, (QStringList{"正在查询，请等待.....", "查询完毕！"}));
        ReportModel* m = run.panel->orders();
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(
            m->rowTexts(1),
            (QStringList{"2", "48.00元 金币", "幻想大陆/电信一区/青龙", "游戏币", "3", "48.00元",
                         "0.0120元/金", "1元=80.00金", server.baseUrl() + "/detail/502.html"}));
        // The price and unit-price texts of each row, kept in the page's order.
        QCOMPARE(run.panel->hiddenPrices(), (QStringList{"50.00", "48.00"}));
        QCOMPARE(run.panel->hiddenUnitPrices(), (QStringList{"0.0125", "0.0120"}));
        QCOMPARE(run.label("标签_最低价_未"), QStringLiteral("48.00"));
        QCOMPARE(run.label("标签_最高价_未"), QStringLiteral("50.00"));
        QCOMPARE(run.label("标签_最低单价_未"), QStringLiteral("0.0120"));
        QCOMPARE(run.label("标签_最高单价_未"), QStringLiteral("0.0125"));
        QCOMPARE(run.panes.value(0), QStringLiteral("幻想大陆 >> 电信一区 >> 青龙 >> 游戏币"));
        // Pane 2 holds a date, checked only by its 年.
        QVERIFY(run.panes.value(2).contains(u'年'));
        QCOMPARE(run.busy.value(), 0);

        // A second run starts from empty lists.
        QVERIFY(run.runQuery());
        // Two rows after the second run, not four, so each run empties the list and the price
        // lists first.
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(run.panel->hiddenPrices().size(), 2);
    }

    // The checks in the button's order; nothing is fetched after a refusal.
    void refusals_data() {
        // Which choice is withdrawn before the press; "game" also withdraws the type.
        QTest::addColumn<QString>("missing"); // game, type, region, server, or "" for none
        QTest::addColumn<bool>("monitorRunning");
        QTest::addColumn<QString>("message");
        QTest::newRow("no game, monitor running") << "game" << true << "请选择您要查询的游戏名！";
        QTest::newRow("no type") << "type" << false << "请选择您要查询的商品类型！";
        QTest::newRow("no region") << "region" << false << "请选择您要查询的游戏大区！";
        QTest::newRow("no server") << "server" << false << "请选择您要查询的游戏服务器！";
        QTest::newRow("monitor running") << "" << true << "正在监控订单中！";
    }
    // The optional watch starts with the unit threshold still empty and its poll page served at
    // the watch's own address (page size 20, sort su). After that poll the watch is still running
    // and the states are cleared, so only the press under test is seen. The button then gives
    // exactly one warning and fetches nothing.
    void refusals() {
        QFETCH(QString, missing);
        QFETCH(bool, monitorRunning);
        QFETCH(QString, message);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        if (monitorRunning) {
            // A watch whose first poll finds nothing keeps running.
            server.serve("/list/g1-r1-s1-yxb1-0-0-0-20-su-0-0-0-0-0-0-0.html",
                         reply(200, openOrderPage(orderSites(server.baseUrl()),
                                                  {{"50.00", "0.0125", false}})));
            h.panel->findChild<QPushButton*>(QStringLiteral("超级按钮_监控"))->click();
            QVERIFY(tstest::waitFor([&] { return !h.panel->monitor()->pollRunning(); }));
            QVERIFY(h.panel->monitor()->running());
            h.states.clear();
        }
        // Taken after the watch's poll, so only requests caused by the button press are compared.
        const int requestsBefore = server.requestCount();
        if (missing == "game")
            h.choice.gameChosen = false;
        // With "game" both flags are off while the game message is expected, so the game check
        // comes before the type check. The first data row also shows that the field checks come
        // before the running-monitor check.
        if (missing == "game" || missing == "type")
            h.choice.typeChosen = false;
        if (missing == "region")
            h.choice.regionChosen = false;
        if (missing == "server")
            h.choice.serverChosen = false;
        h.button()->click();
        QCOMPARE(h.prompts, QStringList{"警告|" + message});
        QVERIFY(h.states.isEmpty());
        QCOMPARE(h.busy.value(), 0);
        QVERIFY(!h.panel->queryRunning());
        QCOMPARE(server.requestCount(), requestsBefore);
    }

    // A second press while an open-order run is under way is refused; the running query's rows
    // are not mixed with a second run's.
    void busyRefusesSecondPress() {
        tstest::FixtureServer server;
        const QByteArray path = listPath("0");
        QVERIFY(server.start());
        // The extra 200 passed to reply stalls the answer, so the first query is still under way
        // at the second press.
        server.serve(
            path,
            reply(200, openOrderPage(orderSites(server.baseUrl()), {{"50.00", "0.0125", false}}),
                  200));
        Harness h(server.baseUrl());
        h.button()->click();
        // Waits until the first request has reached the server, so the second press meets a
        // running query.
        QVERIFY(tstest::waitFor([&] { return server.requestCount(path) == 1; }));
        const QStringList statesBefore = h.states;
        h.button()->click();
        QCOMPARE(h.prompts, QStringList{"警告|正在获取交易量中"});
        QCOMPARE(h.states, statesBefore);
        QCOMPARE(server.requestCount(path), 1);
        // Still held by the first query, which the harness's destructor cancels.
        QCOMPARE(h.busy.value(), 1);
    }

    // The open-order button does not look at the completed-trade query's busy flag: with that
    // query running the open orders are read all the same, and the flag stays up until the
    // completed-trade query ends too.
    void runsBesideCompletedTradeQuery() {
        tstest::FixtureServer server;
        const QByteArray path = listPath("0");
        QVERIFY(server.start());
        server.serve(path, reply(200, openOrderPage(orderSites(server.baseUrl()),
                                                    {{"50.00", "0.0125", false}})));
        Harness h(server.baseUrl());
        // Takes the busy counter to 1, as the completed-trade query would.
        QVERIFY(h.busy.tryStart()); // the completed-trade query
        h.button()->click();
        QVERIFY(h.prompts.isEmpty());
        QVERIFY(tstest::waitFor([&] { return !h.panel->queryRunning(); }));
        QCOMPARE(server.requestCount(path), 1);
        QCOMPARE(h.panel->orders()->rowCount(), 1);
        // The panel's run ends with the counter back at 1, not 0, so its end leaves the other
        // query's hold in place.
        QCOMPARE(h.busy.value(), 1);
        QVERIFY(!h.busy.tryStart()); // its button is still refused
        h.busy.finish();
        QCOMPARE(h.busy.value(), 0);
    }

    void failedFetchSaysWhatFailed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused") << 200 << QByteArray() << true << "连接被拒绝";
        QTest::newRow("http error") << 503 << QByteArray("x") << false << "HTTP 503";
        // A page served with status 200 but without the list block the reader looks for.
        QTest::newRow("no list block")
            << 200 << QByteArray("<html>维护中</html>") << false << NoListBlockFailure();
        // Rows shown while the page was read go again when it turns out to be unreadable.
        const Sites sites = orderSites(QString());
        // One more buy-button piece than a page may give. The data function has no server yet, so
        // the page is built against an empty site address.
        QTest::newRow("more rows than a page may give")
            << 200
            << openOrderPage(sites, {{"50.00", "0.0125"}},
                             buyButtonPieces(sites, kMaxRowsPerPage + 1))
            << false << "页面过大或格式异常";
    }
    // A row added by hand before the run must be gone after the failure. The four summary labels
    // end empty, not "-" as before any query, and the busy counter is free again.
    void failedFetchSaysWhatFailed() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QFETCH(QString, expected);
        tstest::FixtureServer server;
        // Serving before start is allowed here because the address is only read afterwards.
        server.serve(listPath("0"), reply(status, body));
        QVERIFY(server.start());
        // The refused row points the panel at an address that refuses connections, so the started
        // server is never asked.
        Harness h(refused ? refusingAddress() : server.baseUrl());
        h.panel->orders()->appendRow({"1", "old"});
        QVERIFY(h.runQuery());
        QCOMPARE(h.states.size(), 2);
        QVERIFY2(h.states.last().startsWith("查询失败："), qPrintable(h.states.last()));
        QVERIFY2(h.states.last().contains(expected), qPrintable(h.states.last()));
        QCOMPARE(h.panel->orders()->rowCount(), 0);
        for (const char* name :
             {"标签_最低价_未", "标签_最高价_未", "标签_最低单价_未", "标签_最高单价_未"})
            QCOMPARE(h.label(name), QString());
        QCOMPARE(h.busy.value(), 0);
    }

    // A row too large to read within the limits is left out and said so; the others are shown
    // and summarised.
    void unreadableRowIsReported() {
        tstest::FixtureServer server;
        QVERIFY(server.start());
        const Sites sites = orderSites(server.baseUrl());
        // The middle offer has a 6 MiB title. Only it is dropped, and its 0.0010 unit price is
        // left out of the summary.
        server.serve(
            listPath("0"),
            reply(200, openOrderPage(sites, {{"50.00", "0.0125"},
                                             {"5.00", "0.0010", false, QString(6 << 20, u'x')},
                                             {"48.00", "0.0120"}})));
        Harness h(server.baseUrl());
        QVERIFY(h.runQuery());
        QCOMPARE(
            h.states,
            (QStringList{"正在查询，请等待.....",
                         "查询完毕，但有 1 行无法读取（页面过大或格式异常），统计不含这些行"}));
        ReportModel* m = h.panel->orders();
        QCOMPARE(m->rowCount(), 2);
        // The row after the dropped one is numbered 2, so numbering counts only the rows that were
        // read.
        QCOMPARE(m->text(1, OrderNumber), QStringLiteral("2"));
        QCOMPARE(m->text(1, OrderPrice), QStringLiteral("48.00元"));
        QCOMPARE(h.panel->hiddenPrices(), (QStringList{"50.00", "48.00"}));
        QCOMPARE(h.label("标签_最低单价_未"), QStringLiteral("0.0120"));
        QCOMPARE(h.label("标签_最高价_未"), QStringLiteral("50.00"));
        QCOMPARE(h.busy.value(), 0);
    }

    // 查看当前未交易订单 opens column 8 of the current row, web addresses only.
    void rowMenu_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        // Only http and https addresses reach the opener; the other schemes and the empty address
        // are not passed on.
        QTest::newRow("http") << "http://www.example.test/detail/1.html" << true;
        QTest::newRow("https") << "https://www.example.test/detail/1.html" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }
    void rowMenu() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        Harness h(refusingAddress());
        // Nine cells with only the number and the address filled, the address in column 8.
        QStringList cells(9, QString());
        cells[0] = "1";
        cells[8] = address;
        h.panel->orders()->appendRow(cells);
        QTreeView* view = h.panel->orderView();
        // The current index is in column 1, yet the action reads column 8 of that row.
        view->setCurrentIndex(view->model()->index(0, 1));
        auto* menu = h.panel->findChild<QMenu*>(QStringLiteral("监控功能"));
        QVERIFY(menu);
        QAction* open = menu->findChild<QAction*>(QStringLiteral("查看当前未交易订单"));
        QVERIFY(open);
        open->trigger();
        QCOMPARE(h.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(h.opened.first().toString(), address);
        QAction* exportAction = h.panel->exportAction();
        QCOMPARE(exportAction->text(), QStringLiteral("未交易订单导出Excel"));
        QCOMPARE(menu->findChild<QAction*>(QStringLiteral("未交易订单导出Excel")), exportAction);
        // Enabled here with one row in the list.
        QVERIFY(exportAction->isEnabled());
    }

    // 这是我的订单: the selected rows' addresses (each once, in the list's order) with the entry
    // the list was read for, not the one chosen since; nothing without a selected order.
    void ownOrders_data() {
        // Rows selected in the view, in the order they are selected.
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("told"); // rows whose addresses are handed on
        QTest::newRow("one") << QList<int>{1} << QList<int>{1};
        // Rows 2 and 0 are selected in that order, but the addresses come in list order: 0, then
        // 2.
        QTest::newRow("several") << QList<int>{2, 0} << QList<int>{0, 2};
        QTest::newRow("none") << QList<int>{} << QList<int>{};
    }
    // Three orders are read for 青龙, then the chosen server changes. The signal must still carry
    // the entry the list was read for, with the selected rows' addresses from OrderAddress. With
    // nothing selected, the signal is not emitted at all.
    void ownOrders() {
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, told);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        const Sites sites = orderSites(server.baseUrl());
        server.serve(listPath("0"), reply(200, openOrderPage(sites, {{"50.00", "0.0125", true},
                                                                     {"48.00", "0.0120", false},
                                                                     {"45.00", "0.0110", false}})));
        QVERIFY(h.runQuery());
        QCOMPARE(h.panel->orders()->rowCount(), 3);
        // Another server chosen after the query: the list still shows 青龙's orders.
        h.choice.serverName = QStringLiteral("白虎");
        QTreeView* view = h.panel->orderView();
        for (int row : selected)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The first argument is the CatalogueChoice, the second the list of addresses.
        QSignalSpy chosen(h.panel, &OpenOrderPanel::ownOrdersChosen);
        QAction* own = h.panel->findChild<QMenu*>(QStringLiteral("监控功能"))
                           ->findChild<QAction*>(QStringLiteral("这是我的订单"));
        QVERIFY(own);
        QCOMPARE(own, h.panel->ownOrderAction());
        own->trigger();
        if (told.isEmpty()) {
            QCOMPARE(chosen.count(), 0);
            return;
        }
        QCOMPARE(chosen.count(), 1);
        const auto entry = chosen.first().at(0).value<CatalogueChoice>();
        QCOMPARE(entry.serverName, QStringLiteral("青龙"));
        QCOMPARE(entry.typeName, QStringLiteral("游戏币"));
        QStringList addresses;
        for (int row : told)
            addresses << h.panel->orders()->text(row, OrderAddress);
        QCOMPARE(chosen.first().at(1).toStringList(), addresses);
    }

    // 未交易订单导出Excel: the window's export, offering "未交易订单-" + the target with ">>" as
    // "-" + "-OrvenhalTallyscope" + the date and time, writing every column of 成交信息_未 in
    // its order; cancelling the dialog changes nothing.
    void exportOrders_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("csv") << false;
    }
    // The target label is set directly, so the offered file name can be traced: 问道>>电信区>>一区>>游戏币
    // becomes 问道-电信区-一区-游戏币 after the 未交易订单- prefix. An older file already sits at the chosen
    // path. A cancelled dialog must leave it untouched; a save must replace it.
    void exportOrders() {
        QFETCH(bool, cancel);
        Harness h(refusingAddress());
        h.panel->findChild<QLabel*>(QStringLiteral("查询目标_未"))
            ->setText(QStringLiteral("问道>>电信区>>一区>>游戏币"));
        const QStringList cells = {"1",
                                   "4000金 = 50元",
                                   "问道/电信区/一区",
                                   "游戏币",
                                   "3",
                                   "50.00元",
                                   "0.0125元/金",
                                   "1元=80.00金",
                                   "http://www.example.test/d/1.html"};
        h.panel->orders()->appendRow(cells);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("订单.csv"));
        const QByteArray old = "an older file\n";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        ExportAction* exporter = ExportAction::forWindow(h.panel);
        // Counts the save dialogs and keeps the name offered. An empty return stands for a
        // cancelled dialog.
        int shown = 0;
        QString defaultName;
        exporter->setSaveDialog(
            [&](QWidget*, const QString&, const QString& name, const QStringList&, QString*) {
                ++shown;
                defaultName = name;
                return cancel ? QString() : path;
            });
        QStringList prompts;
        exporter->setPrompt(
            [&](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
                prompts << title + "|" + text;
                return true;
            });
        QSignalSpy finished(exporter, &ExportAction::finished);
        h.window->show();

        h.panel->exportAction()->trigger();
        QCOMPARE(shown, 1);
        const QString prefix =
            QStringLiteral("未交易订单-问道-电信区-一区-游戏币-OrvenhalTallyscope");
        QVERIFY2(defaultName.startsWith(prefix), qPrintable(defaultName));
        // Only the date part after the prefix is checked, by its 年, since the time changes from
        // run to run.
        QVERIFY2(defaultName.mid(prefix.size()).contains(u'年'), qPrintable(defaultName));
        auto content = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        if (cancel) {
            QVERIFY(!exporter->isRunning());
            QCoreApplication::processEvents();
            QCOMPARE(finished.count(), 0);
            QVERIFY(prompts.isEmpty());
            QCOMPARE(content(), old);
        } else {
            QVERIFY(tstest::waitFor([&] { return finished.count() == 1; }));
            QCOMPARE(prompts, QStringList{"信息：|导出成功！"});
            // The UTF-8 byte order mark, the column titles, then the row, each line ending in
            // CRLF. A plain comma join is expected because no cell holds a comma or a quote.
            QCOMPARE(content(), "\xEF\xBB\xBF" + OpenOrderTitles().join(',').toUtf8() + "\r\n" +
                                    cells.join(',').toUtf8() + "\r\n");
        }
        // Afterwards the directory holds only the target file, so an export leaves no other file
        // behind in it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("订单.csv")});
    }

    // Defaults of the watch controls: no unit ceiling, a unit floor of 0, price bounds 0 and
    // 10000, a 10 s interval, the pop-up alarm, and an empty stop label.
    void monitorControls() {
        Harness h(refusingAddress());
        auto text = [&](const char* name) {
            return h.panel->findChild<QLineEdit*>(QString::fromUtf8(name))->text();
        };
        QCOMPARE(text("编辑框_单价小于"), QString());
        QCOMPARE(text("编辑框_单价大于"), QStringLiteral("0"));
        QCOMPARE(text("编辑框_价格小于"), QStringLiteral("10000"));
        QCOMPARE(text("编辑框_价格大于"), QStringLiteral("0"));
        auto combo = [&](const char* name) {
            return h.panel->findChild<QComboBox*>(QString::fromUtf8(name));
        };
        QCOMPARE(combo("组合框_监控时间")->count(), 6);
        QCOMPARE(combo("组合框_监控时间")->currentText(), QStringLiteral("间隔 10 秒监控"));
        QCOMPARE(combo("组合框_报警模式")->currentText(), QStringLiteral("弹窗报警"));
        QCOMPARE(h.monitorButton()->text(), QStringLiteral("开始监控"));
        QCOMPARE(h.label("透明标签1"), QString());
    }

    // After an alarm the price cell of row 0 is red on yellow and every other cell black on
    // the list's background; the mark stays on row 0 through a re-sort and a refill, and the
    // next press of either button takes it away before anything else.
    void alarmMarksPriceCell_data() {
        QTest::addColumn<QString>("clearingButton");
        QTest::newRow("未交易信息") << "未交易信息";
        QTest::newRow("超级按钮_监控") << "超级按钮_监控";
    }
    // The poll page holds a 0.048 offer under the 0.05 threshold, so the first poll raises the
    // alarm and the watch stops. The button reads 开始监控 again, and the separate list page serves
    // the refill when 未交易信息 is the clearing button.
    void alarmMarksPriceCell() {
        QFETCH(QString, clearingButton);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        const Sites sites = orderSites(server.baseUrl());
        server.serve(kPollPath, reply(200, openOrderPage(sites, {{"130.00", "0.07"},
                                                                 {"96.00", "0.048", true}})));
        server.serve(listPath("0"), reply(200, openOrderPage(sites, {{"50.00", "0.0125"}})));
        Harness h(server.baseUrl());
        QVERIFY(h.startWatch("0.05"));
        QCOMPARE(h.prompts, QStringList{"注意|发现新目标订单，单价为： 0.048"});
        QCOMPARE(h.monitorButton()->text(), QStringLiteral("开始监控"));
        QCOMPARE(h.label("透明标签1"), QStringLiteral("停止监控"));
        QCOMPARE(h.label("标签_最低单价_未"), QStringLiteral("0.048"));

        QTreeView* view = h.panel->orderView();
        QAbstractItemModel* model = view->model();
        const QColor base = view->palette().color(QPalette::Base);
        auto colours = [&](int r, int c) {
            const QModelIndex i = model->index(r, c);
            return qMakePair(model->data(i, Qt::ForegroundRole).value<QColor>(),
                             model->data(i, Qt::BackgroundRole).value<QColor>());
        };
        // Red on yellow at row 0, column 5; every other cell black on the view's Base colour.
        auto checkMarked = [&] {
            QCOMPARE(colours(0, 5), qMakePair(QColor(Qt::red), QColor(Qt::yellow)));
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c)
                    if (r != 0 || c != 5)
                        QCOMPARE(colours(r, c), qMakePair(QColor(Qt::black), base));
        };
        QCOMPARE(model->rowCount(), 2);
        checkMarked();

        // A re-sort moves the texts, not the mark; so does a refill.
        view->header()->sectionClicked(5);
        QCOMPARE(h.panel->orders()->text(0, 5), QStringLiteral("96.00元"));
        checkMarked();
        h.panel->clearLists();
        // Only six cells are given; the mark checks still cover every column.
        h.panel->orders()->appendRow({"1", "x", "", "", "", "1.00元"});
        checkMarked();

        h.prompts.clear();
        h.panel->findChild<QPushButton*>(clearingButton)->click();
        // The marks are gone right after the click, before any refill or poll has answered.
        QVERIFY(h.panel->cellMarks()->marks().isEmpty());
        if (clearingButton == "未交易信息") {
            // The refilled list draws as usual.
            QVERIFY(tstest::waitFor([&] { return !h.panel->queryRunning(); }));
            QCOMPARE(model->rowCount(), 1);
            for (int c = 0; c < model->columnCount(); ++c) {
                // An invalid role value means the view falls back to its default colours.
                QVERIFY(!model->data(model->index(0, c), Qt::ForegroundRole).isValid());
                QVERIFY(!model->data(model->index(0, c), Qt::BackgroundRole).isValid());
            }
        }
        // Waits until both the query and the poll are idle, so neither is still running when the
        // harness goes.
        QVERIFY(tstest::waitFor(
            [&] { return !h.panel->queryRunning() && !h.panel->monitor()->pollRunning(); }));
    }

    // Starting the watch while an open-order run fills the list drops that run: its rows never
    // mix with the poll's, and QueryBusy is free again.
    void monitorStartDropsRunningQuery() {
        tstest::FixtureServer server;
        QVERIFY(server.start());
        const Sites sites = orderSites(server.baseUrl());
        // The extra 200 passed to reply holds this answer back, so the query is still filling when
        // the watch starts.
        server.serve(listPath("0"),
                     reply(200, openOrderPage(sites, {{"50.00", "0.0125"}}), 200)); // stalls
        // A 0.07 unit price is above the 0.05 threshold, so the poll raises no alarm and no box
        // appears.
        server.serve(kPollPath, reply(200, openOrderPage(sites, {{"70.00", "0.07"}})));
        Harness h(server.baseUrl());
        h.button()->click();
        QVERIFY(tstest::waitFor([&] { return server.requestCount(listPath("0")) == 1; }));
        QVERIFY(h.panel->queryRunning());
        QVERIFY(h.startWatch("0.05"));
        // The open-order query is dropped by the start of the watch, which also frees the busy
        // counter. The single row left is the poll's 70.00 offer.
        QVERIFY(!h.panel->queryRunning());
        QCOMPARE(h.busy.value(), 0);
        QVERIFY(h.panel->monitor()->running());
        QCOMPARE(h.panel->orders()->rowCount(), 1);
        QCOMPARE(h.panel->orders()->text(0, 5), QStringLiteral("70.00元"));
        QVERIFY(h.prompts.isEmpty());
    }

    // "音乐报警": played once, stopped when the box closed. Without a sound device the box
    // still shows and the status bar says so.
    void soundAlarm_data() {
        QTest::addColumn<bool>("device");
        QTest::newRow("player") << true;
        QTest::newRow("no sound device") << false;
    }
    // With the fake player, the order play, box, stop shows that the sound starts before the box
    // and stops after it closes. A media player pointed at a missing file plays nothing: the box
    // still appears and pane 0 mentions the sound device.
    void soundAlarm() {
        QFETCH(bool, device);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        server.serve(kPollPath,
                     reply(200, openOrderPage(orderSites(server.baseUrl()), {{"96.00", "0.048"}})));
        Harness h(server.baseUrl());
        h.panel->findChild<QComboBox*>(QStringLiteral("组合框_报警模式"))
            ->setCurrentText(QStringLiteral("音乐报警"));
        if (device)
            h.panel->setAlarmPlayer(std::make_unique<FakePlayer>(&h.sound));
        else // a player that finds no device (or no file) plays nothing
            h.panel->setAlarmPlayer(
                std::make_unique<MediaAlarmPlayer>(QStringLiteral("/nonexistent/alarm.mp3")));
        QVERIFY(h.startWatch("0.05"));
        QCOMPARE(h.prompts, QStringList{"注意|发现新目标订单，单价为： 0.048"});
        if (device) {
            QCOMPARE(h.sound, (QStringList{"play", "box", "stop"}));
        } else {
            QCOMPARE(h.sound, QStringList{"box"});
            QVERIFY2(h.panes.value(0).contains("声音设备"), qPrintable(h.panes.value(0)));
        }
    }
};

QTEST_MAIN(TstOpenOrderPanel)
#include "tst_openorderpanel.moc"
