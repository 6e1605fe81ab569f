// The completed-trade panel and the statistics page against the fixture server: the whole
// query, the busy guard, failed fetches, the row menu, column sorting and the statistics table.

#include "fixtureserver.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "gui/trade/completedtradepanel.h"
#include "gui/trade/statisticspage.h"
#include "trade/completedtradequery.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <memory>

using namespace ts;
using namespace tradetest;

namespace {

// The one list page that every query here requests for the choice made by currencyChoice; the
// tests serve the fixture page under this path and count the requests made to it.
const QByteArray kListPath = "/list/g1-0-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";

// Gives a complete currency choice with both the game and the server marked as chosen, so the
// query runs unless a test clears one of those flags afterwards.
CatalogueChoice currencyChoice() {
    CatalogueChoice c;
    c.gameName = "幻想大陆";
    c.serverName = "青龙";
    c.typeName = "游戏币";
    c.gameChosen = c.serverChosen = true;
    c.gameId = "g1";
    c.regionId = "0";
    c.serverId = "s1";
    c.typeId = "yxb1";
    return c;
}

// Stands in for the modal prompt: each call records "title|text" in seen and returns answer, so a
// test can accept or decline a question without a dialog ever showing.
struct Prompts {
    QStringList seen; // "title|text"
    bool answer = true;
    // The lambda captures this, so the Prompts object must outlive every widget it is given to;
    // inside Harness it does, because window is destroyed before the members declared ahead of it.
    gui::PromptFn fn() {
        return [this](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
            seen << title + "|" + text;
            return answer;
        };
    }
};

// One panel and statistics page over a site address, with recorded prompts and panes.
struct Harness {
    // The busy guard is shared between queries: it reads 0 when idle and 1 while a query, or a
    // test calling tryStart, holds it.
    QueryBusy busy;
    CatalogueChoice choice = currencyChoice();
    Prompts prompts;
    // Every stateText emission is kept in order, so a test can check both the start text and the
    // final text.
    QStringList states;
    // Only the last text sent to each status pane index is kept.
    QMap<int, QString> panes;
    QList<QUrl> opened;
    // The window owns the panel and the statistics page as Qt children; holding it in a unique_ptr
    // lets the destructor drop it before the server and the recorders go.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CompletedTradePanel* panel;
    StatisticsPage* stats;

    explicit Harness(const QString& site) {
        Sites sites;
        sites.dd373 = site;
        sites.dd373_images = kImageHost;
        // The choice supplier reads h.choice when a query starts, not when the harness is built,
        // so a test can change the flags after construction.
        panel = new CompletedTradePanel(
            sites, busy, [this] { return choice; }, window.get());
        // The statistics page is built over the panel; the panel's "加入统计" button feeds rows into
        // its table.
        stats = new StatisticsPage(panel, window.get());
        panel->setPrompt(prompts.fn());
        stats->setPrompt(prompts.fn());
        panel->setUrlOpener([this](const QUrl& u) { opened << u; });
        QObject::connect(panel, &CompletedTradePanel::stateText,
                         [this](const QString& t) { states << t; });
        QObject::connect(panel, &CompletedTradePanel::statusPane,
                         [this](int p, const QString& t) { panes[p] = t; });
    }
    ~Harness() { window.reset(); } // cancels a running query before the server goes

    // Looks up a label by its object name and returns its current text.
    QString label(const char* name) const {
        return panel->findChild<QLabel*>(QString::fromUtf8(name))->text();
    }
    QPushButton* button(QWidget* w, const char* name) const {
        return w->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    // The spy is created before the click so that a query finishing quickly is still caught; the
    // function returns false if queryFinished never arrives before the deadline.
    bool runQuery() {
        QSignalSpy done(panel, &CompletedTradePanel::queryFinished);
        button(panel, "成交量")->click();
        // A generous deadline: the largest page's row limit, read under ThreadSanitizer beside
        // another test on two cores, takes more than 10 s.
        return done.wait(60000);
    }
};

} // namespace

class TstTradePanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before the first query every summary label shows "-" and the sort label shows "降". One query
    // makes exactly one request to the list path.
    void wholeQuery() {
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        for (const char* name : {"标签_交易笔数", "标签_交易总金额", "标签_最低价", "标签_最高价",
                                 "标签_最低单价", "标签_最高单价", "标签_平均单价"})
            QCOMPARE(h.label(name), QStringLiteral("-"));
        QCOMPARE(h.label("透明标签_排序"), QStringLiteral("降"));

        QVERIFY(h.runQuery());
        QCOMPARE(server.requestCount(kListPath), 1);
        QCOMPARE(h.label("查询目标"), QStringLiteral("幻想大陆>>>>青龙>>游戏币"));
        // Exactly two state texts are emitted: the start message and the completion message.
        QCOMPARE(h.states, (QStringList{"正在查询，请等待.....", "查询完毕！"}));

        // The model pointer is kept across both runs; a second run still counts 4 rows, not 8,
        // which shows the rows are cleared before refilling.
        ReportModel* m = h.panel->trades();
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(m->rowTexts(1), (QStringList{"2", "500金", "幻想大陆/电信一区/青龙", "游戏币",
                                              "5.50元", "0.0127元/金", "1元=78.74金",
                                              server.baseUrl() + "/detail/1002.html"}));
        // One hidden price is kept per row, and two rows have none; the total 35.5 is 30.00 +
        // 5.50, and the lowest-price label comes out empty rather than "-".
        QCOMPARE(h.panel->hiddenPrices(), (QStringList{"30.00", "5.50", "", ""}));
        QCOMPARE(h.label("标签_交易笔数"), QStringLiteral("4笔"));
        QCOMPARE(h.label("标签_交易总金额"), QStringLiteral("35.5 元"));
        QCOMPARE(h.label("标签_最低价"), QString());
        QCOMPARE(h.label("标签_最高价"), QStringLiteral("30.00"));
        QCOMPARE(h.label("标签_最高单价"), QStringLiteral("0.0127"));
        QCOMPARE(h.label("标签_平均单价"), QStringLiteral("0.006"));
        QCOMPARE(h.panes.value(0),
                 QStringLiteral("幻想大陆 >>  >> 青龙 >> 游戏币   4笔 定单     统计交易额为：  "
                                "35.5  元"));
        // Pane 2 is only checked for the year character, not matched exactly.
        QVERIFY(h.panes.value(2).contains(u'年'));
        // A finished query gives the busy guard back.
        QCOMPARE(h.busy.value(), 0);

        // A second run starts from empty lists.
        QVERIFY(h.runQuery());
        QCOMPARE(m->rowCount(), 4);
    }

    // Covers two cases: the panel's own query running, and another holder of the shared guard.
    void busyRefusesSecondPress_data() {
        QTest::addColumn<bool>("otherQueryHoldsBusy");
        QTest::newRow("own query running") << false;
        QTest::newRow("open-order query running") << true;
    }
    // The reply stalls after 200 bytes, so the first query stays in flight. A second press must
    // only prompt: no new state text, no further request, and the guard stays held.
    void busyRefusesSecondPress() {
        QFETCH(bool, otherQueryHoldsBusy);
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage(), 200));
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        if (otherQueryHoldsBusy) {
            QVERIFY(h.busy.tryStart());
        } else {
            h.button(h.panel, "成交量")->click();
            // The test waits until the server has seen the request, so the first query is surely
            // running before the second press.
            QVERIFY(tstest::waitFor([&] { return server.requestCount(kListPath) == 1; }));
        }
        const QStringList statesBefore = h.states;
        h.button(h.panel, "成交量")->click();
        QCOMPARE(h.prompts.seen, QStringList{"警告|正在获取交易量中"});
        QCOMPARE(h.states, statesBefore);
        QCOMPARE(server.requestCount(kListPath), otherQueryHoldsBusy ? 0 : 1);
        QCOMPARE(h.busy.value(), 1);
    }

    // expected only has to appear somewhere in the failure state text. The 300-byte stall outlasts
    // the 400 ms timeout set in the test, and the refused case points the panel at an address that
    // refuses connections.
    void failedFetchSaysWhatFailed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("stallAfter");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("expected"); // part of the state text
        QTest::newRow("refused") << 200 << QByteArray() << qint64(-1) << true << "连接被拒绝";
        QTest::newRow("time-out") << 200 << fixturePage() << qint64(300) << false << "超时";
        QTest::newRow("http error, page holds a list")
            << 500 << fixturePage() << qint64(-1) << false << "HTTP 500";
        QTest::newRow("no list block") << 200 << QByteArray("<html>维护中</html>") << qint64(-1)
                                       << false << NoListBlockFailure();
        // Rows shown while the page was read go again when it turns out to be unreadable.
        const QByteArray marked = kImageHost.toUtf8() + "/Content/styles/images/buyfinsh.jpg</tr>";
        // The page repeats the marked row one time more than kMaxRowsPerPage allows.
        QTest::newRow("more rows than a page may give")
            << 200
            << "<div class=\"SLItem\">" + marked.repeated(kMaxRowsPerPage + 1) +
                   "<tr></tr>DD373寄售交易，快速发货"
            << qint64(-1) << false << "页面过大或格式异常";
    }
    // A failed fetch emits just two states: the start text and a text beginning "查询失败：". The row
    // seeded beforehand is cleared, the count and total labels reset to zero, the average label is
    // emptied, and the guard is released.
    void failedFetchSaysWhatFailed() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, stallAfter);
        QFETCH(bool, refused);
        QFETCH(QString, expected);
        tstest::FixtureServer server;
        server.serve(kListPath, reply(status, body, stallAfter));
        QVERIFY(server.start());
        QString site = server.baseUrl();
        if (refused) {
            site = refusingAddress();
        }
        Harness h(site);
        // A previous successful query's rows are not left behind.
        h.panel->trades()->appendRow({"1", "old"});
        h.panel->setRequestTimeoutMs(400);
        QVERIFY(h.runQuery());
        QCOMPARE(h.states.size(), 2);
        const QString state = h.states.last();
        QVERIFY2(state.startsWith("查询失败："), qPrintable(state));
        QVERIFY2(state.contains(expected), qPrintable(state));
        QCOMPARE(h.panel->trades()->rowCount(), 0);
        QCOMPARE(h.label("标签_交易笔数"), QStringLiteral("0笔"));
        QCOMPARE(h.label("标签_交易总金额"), QStringLiteral("0 元"));
        QCOMPARE(h.label("标签_平均单价"), QString());
        QCOMPARE(h.busy.value(), 0);
    }

    // The server flag is always cleared, and the game flag decides which warning is expected.
    void missingChoiceStopsWithMessage_data() {
        QTest::addColumn<bool>("game");
        QTest::addColumn<QString>("message");
        QTest::newRow("no game") << false << "警告|请选择你们要查询的游戏！";
        QTest::newRow("no server") << true << "警告|请选择你们要查询的游戏服务器！";
    }
    // A missing choice stops the query after the start text and before any request: requestCount()
    // with no path counts requests to every path. Unlike a failed fetch, the seeded row survives.
    void missingChoiceStopsWithMessage() {
        QFETCH(bool, game);
        QFETCH(QString, message);
        tstest::FixtureServer server;
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        h.panel->trades()->appendRow({"1", "kept"});
        h.choice.gameChosen = game;
        h.choice.serverChosen = false;
        h.button(h.panel, "成交量")->click();
        QCOMPARE(h.prompts.seen, QStringList{message});
        QCOMPARE(h.states, QStringList{"正在查询，请等待....."});
        QCOMPARE(h.panel->trades()->rowCount(), 1);
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(h.busy.value(), 0);
    }

    // The window is resized and shown so that header sections have viewport positions; each click
    // lands 5 px inside the section's left edge.
    void columnTitleSorts() {
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        QVERIFY(h.runQuery());
        h.window->resize(1000, 500);
        h.window->show();
        QHeaderView* header = h.panel->tradeView()->header();
        auto click = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, 5));
        };
        // Joins the column 0 numbers in row order, so "4123" means row 4 comes first.
        auto numbers = [&] {
            QString s;
            for (int r = 0; r < h.panel->trades()->rowCount(); ++r)
                s += h.panel->trades()->text(r, 0);
            return s;
        };
        // Clicking the address column sets the label to "升" but leaves the order unchanged.
        click(7); // 交易地址: no rule
        QCOMPARE(h.label("透明标签_排序"), QStringLiteral("升"));
        QCOMPARE(numbers(), QStringLiteral("1234"));
        click(4); // 价格, descending: 100.00, 30.00元, 5.50元, then the empty price
        QCOMPARE(h.label("透明标签_排序"), QStringLiteral("降"));
        QCOMPARE(numbers(), QStringLiteral("4123"));
    }

    // Only http and https addresses open, and the scheme match ignores case, as the upper-case
    // HTTPS row shows.
    void rowMenuOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://www.example.test/detail/1.html" << true;
        QTest::newRow("https") << "HTTPS://www.example.test/detail/1.html" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void rowMenuOpensOnlyWebAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        // The site address is never contacted here, because rows are added directly to the model.
        Harness h("http://127.0.0.1:1");
        h.panel->trades()->appendRow({"1", "", "", "", "", "", "", address});
        auto* menu = h.panel->findChild<QMenu*>("功能");
        QVERIFY(menu);
        QAction* open = menu->findChild<QAction*>("查看当前订单");
        QVERIFY(open);
        open->trigger(); // no current row: nothing
        QVERIFY(h.opened.isEmpty());
        h.panel->tradeView()->setCurrentIndex(h.panel->trades()->index(0, 0));
        open->trigger();
        QCOMPARE(h.opened.size(), opens ? 1 : 0);
        // With a row present, the export action is enabled.
        QVERIFY(menu->findChild<QAction*>("成交信息导出Excel")->isEnabled());
    }

    // New statistics rows go on top, so row 0 carries the highest number. An addition made before
    // any query copies the labels' "-" values, and column 10 is only checked for the year
    // character.
    void statisticsTable() {
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        ReportModel* stats = h.stats->statistics();
        QPushButton* add = h.button(h.panel, "加入统计");
        QPushButton* del = h.button(h.stats, "按钮_删除单条");
        QPushButton* clear = h.button(h.stats, "按钮_清空统计");

        add->click(); // before any query: the labels' "-"
        QCOMPARE(h.prompts.seen.last(),
                 QStringLiteral("Marketloom 提醒您！|你确定要将当前信息添加到成交量统计吗？"));
        QCOMPARE(stats->rowTexts(0).mid(0, 10),
                 (QStringList{"1", "", "", "-", "-", "-", "-", "-", "", ""}));
        QVERIFY(stats->text(0, 10).contains(u'年'));

        QVERIFY(h.runQuery());
        add->click();
        QCOMPARE(stats->rowCount(), 2);
        QCOMPARE(stats->rowTexts(0).mid(0, 10),
                 (QStringList{"2", "幻想大陆/电信一区/青龙", "游戏币", "", "30.00", "", "0.0127",
                              "0.006", "4", "35.5 "}));
        QCOMPARE(stats->text(1, 0), QStringLiteral("1"));

        // No changes nothing.
        h.prompts.answer = false;
        add->click();
        clear->click();
        h.stats->statisticsView()->setCurrentIndex(stats->index(0, 0));
        del->click();
        QCOMPARE(stats->rowCount(), 2);
        h.prompts.answer = true;

        // Delete without a selection deletes nothing.
        h.stats->statisticsView()->selectionModel()->clear();
        del->click();
        QCOMPARE(h.prompts.seen.last(),
                 QStringLiteral("Marketloom 提醒您！|你确定 删除当前选项数据吗？"));
        QCOMPARE(stats->rowCount(), 2);

        // Rows 3, 2, 1; deleting 2 makes the next addition 3 again.
        add->click();
        QCOMPARE(stats->text(0, 0), QStringLiteral("3"));
        h.stats->statisticsView()->selectionModel()->select(
            stats->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        del->click();
        QCOMPARE(stats->rowCount(), 2);
        add->click();
        QCOMPARE(stats->text(0, 0) + stats->text(1, 0) + stats->text(2, 0), QStringLiteral("331"));

        // Title click: ascending by number.
        h.window->resize(1200, 400);
        h.window->show();
        QHeaderView* header = h.stats->statisticsView()->header();
        // Clicking the number title sorts ascending: 3, 3, 1 becomes 1, 3, 3.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(stats->text(0, 0) + stats->text(1, 0) + stats->text(2, 0), QStringLiteral("133"));

        // Clear asks first, then empties the table.
        clear->click();
        QCOMPARE(h.prompts.seen.last(),
                 QStringLiteral("Marketloom 提醒您！|你确定 清空当前统计数据吗？"));
        QCOMPARE(stats->rowCount(), 0);
    }

    // The robust figures of the unit prices: labels of their own under the summary, and four
    // columns at the right end of the statistics table after the eleven of the summary. The
    // two rows without a readable unit price are left out of them.
    void robustFigures() {
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        Harness h(server.baseUrl());
        const char* labels[] = {"标签_单价中位数", "标签_截尾平均单价", "标签_单价P10",
                                "标签_单价P90"};
        for (const char* name : labels)
            QCOMPARE(h.label(name), QStringLiteral("-"));
        // With only the two readable unit prices, 0.0123 and 0.0127, the median and the trimmed
        // mean both come out at 0.0125, P10 at 0.0123 and P90 at 0.0127.
        QVERIFY(h.runQuery());
        QCOMPARE(h.panel->hiddenUnitPrices(), (QStringList{"0.0123", "0.0127", "", ""}));
        const QStringList expected{"0.0125", "0.0125", "0.0123", "0.0127"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(h.label(labels[i]), expected[i]);

        h.button(h.panel, "加入统计")->click();
        ReportModel* stats = h.stats->statistics();
        // The table has 15 columns: the eleven summary columns (index 10 is the time column)
        // followed by four robust columns starting at index 11.
        QCOMPARE(stats->columnCount(), 15);
        QCOMPARE(stats->headerData(10, Qt::Horizontal).toString(), QStringLiteral("统计时间"));
        QCOMPARE(stats->headerData(11, Qt::Horizontal).toString(), QStringLiteral("单价中位数"));
        QCOMPARE(stats->rowTexts(0).mid(0, 10),
                 (QStringList{"1", "幻想大陆/电信一区/青龙", "游戏币", "", "30.00", "", "0.0127",
                              "0.006", "4", "35.5 "}));
        QCOMPARE(stats->rowTexts(0).mid(11), expected);
    }

    // A deletion leaves no row selected, so pressing again deletes nothing more.
    void deleteLeavesNoSelection() {
        // The rows carry only column 0. setCurrentIndex with the row flags both makes row "2"
        // current and selects it; the prompt answer defaults to true.
        Harness h("http://127.0.0.1:1");
        ReportModel* stats = h.stats->statistics();
        for (const char* n : {"3", "2", "1"})
            stats->appendRow({QString::fromLatin1(n)});
        QTreeView* view = h.stats->statisticsView();
        view->selectionModel()->setCurrentIndex(
            stats->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QPushButton* del = h.button(h.stats, "按钮_删除单条");
        del->click();
        QCOMPARE(stats->text(0, 0) + stats->text(1, 0), QStringLiteral("31"));
        // The first deletion left nothing selected, so the second press removes nothing.
        del->click();
        QCOMPARE(stats->rowCount(), 2);
    }

    // Closing the window mid-query cancels the job; nothing arrives afterwards.
    void closingCancelsRunningQuery() {
        // The reply stalls, so the query is still running when the harness is destroyed. Resetting
        // it destroys the window, which must cancel the query well within 5 s.
        tstest::FixtureServer server;
        server.serve(kListPath, reply(200, fixturePage(), 200));
        QVERIFY(server.start());
        auto h = std::make_unique<Harness>(server.baseUrl());
        h->button(h->panel, "成交量")->click();
        QVERIFY(tstest::waitFor([&] { return server.requestCount(kListPath) == 1; }));
        QElapsedTimer t;
        t.start();
        h.reset();
        QVERIFY(t.elapsed() < 5000);
        // Flushes any queued events, so nothing from the cancelled job can reach the destroyed
        // widgets unnoticed before the test ends.
        QCoreApplication::processEvents();
    }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test.
QTEST_MAIN(TstTradePanel)
#include "tst_tradepanel.moc"
