// The 5173 unit: the game list, the figures of a deal-list page, and the deal-volume reading of
// both address schemes against the fixture server, with the requests it makes counted.

#include "demo/demo5173.h"
#include "fixtureserver.h"
#include "market/dealjob.h"
#include "market/deals5173.h"
#include "market/newgames17173.h"
#include "web/pagerequest.h"

#include <QStringEncoder>
#include <QTest>
#include <QUrlQuery>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;
using tstest::RecordedRequest;

// Lets the enum serve as a QTest column type, so volume_data can add a DealListForm column and
// volume can QFETCH it.
Q_DECLARE_METATYPE(ts::DealListForm)

namespace {

// One game's deal list as the trading host serves it: pages[p-1] are the amounts of page p;
// the paging element says `deals` deals on `pageCount` pages (-1: no paging element).
struct DealList {
    // Entry p-1 holds the amounts of page p; a requested page past the end of the vector is served
    // with no amounts, but it still carries the same paging figures.
    QVector<QStringList> pages;
    // The deal count that the paging element states on every page, whatever amounts that page
    // holds.
    int deals = 0;
    // The page count stated by the paging element; -1 is passed through to DealListPageText to
    // leave the element out.
    int pageCount = 0;
};

// failAt: the request (counted from 0) that is answered with HTTP 500; -1: none.
void serveDeals(FixtureServer& server, const DealList& list, int failAt = -1) {
    // One shared counter, because the reply lambda is copied into two handlers and failAt must
    // count requests across both spellings of the path.
    auto served = std::make_shared<std::atomic_int>(0);
    // The list is captured by value so the handler still works after serveDeals returns and its
    // argument is gone.
    const auto reply = [list, failAt, served](const RecordedRequest& r) {
        const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
        // A missing or non-numeric pg gives 0 from toInt, which falls outside 1..pages.size() and
        // is served as an empty page.
        const int pg = query.queryItemValue(QStringLiteral("pg")).toInt();
        FixtureReply out;
        // fetch_add returns the count before the increment, so failAt 0 fails the first request.
        // The failed request still takes its number, so the requests after it keep their own
        // numbers; with -1 no request matches.
        if (served->fetch_add(1) == failAt) {
            out.status = 500;
            return out;
        }
        // For example, with three pages a request for pg=4 (or pg=0) gets an empty amount list
        // under the same deals/pageCount figures.
        const QStringList amounts =
            pg >= 1 && pg <= list.pages.size() ? list.pages[pg - 1] : QStringList();
        out.body = DealListPageText(amounts, list.deals, list.pageCount).toUtf8();
        return out;
    };
    // The addresses test shows that the look-up form asks for its first page at the capitalised
    // path and for all other pages at this lowercase one, so both spellings are served.
    server.handle("/list/viewlastestdeallist.aspx", reply);
    server.handle("/list/ViewLastestDealList.aspx", reply);
}

// A reading that goes over real HTTP to the fixture server, with no hooks beyond fetching.
DealReading plainReading() {
    DealReading reading;
    reading.fetch = [](const QString& address, QString* failure) {
        PageRequestArgs args;
        const PageReply reply = PageRequestEx(address, args);
        *failure = reply.outcome.describe();
        return reply.text;
    };
    // No pause between pages, so the multi-page rows run without waiting.
    reading.pageDelayMs = 0;
    return reading;
}

} // namespace

class TstDeals5173 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Round-trips a two-game reply built by GameListReplyText through the reader, including a game
    // id that is not numeric.
    void gameList() {
        const QVector<Game5173> games = {{QStringLiteral("11"), QStringLiteral("梦幻西游")},
                                         {QStringLiteral("2a"), QStringLiteral("Eternal Saga")}};
        const QVector<Game5173> read = ReadGameList5173(GameListReplyText(games));
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].id, QStringLiteral("11"));
        QCOMPARE(read[1].name, QStringLiteral("Eternal Saga"));
        // Without the closing marker nothing is cut, so nothing is listed.
        QVERIFY(ReadGameList5173(QStringLiteral("callgame([{id:'1',name:'x'}")).isEmpty());
    }

    // The readers stop at the page's work limit and say so instead of listing nothing as if
    // that were the whole page.
    void workLimits_data() {
        // True picks ReadTestListPage; false picks ReadGameList5173.
        QTest::addColumn<bool>("testList"); // else the 5173 game list
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("rows");

        const QVector<Game5173> games = {{QStringLiteral("11"), QStringLiteral("梦幻西游")}};
        QString gameList = GameListReplyText(games);
        QTest::newRow("game list: ordinary") << false << gameList << true << 1;
        // A first line that opens an entry and runs on for millions of characters.
        gameList.insert(gameList.indexOf(QStringLiteral("{id:")),
                        QStringLiteral("id:'") + QString(6'000'000, u'x') + QStringLiteral("\n"));
        // Six million characters on the line before the first entry are expected to leave the
        // reader incomplete with no games, not with a silently empty list.
        QTest::newRow("game list: first line past the work limit")
            << false << gameList << false << 0;

        const QVector<TestListEntry> entries = {
            {QStringLiteral("2013-01-15"), QStringLiteral("/game/a.html"), QStringLiteral("天龙"),
             QStringLiteral("内测"), QStringLiteral("是"), QStringLiteral("http://d/1"),
             QStringLiteral("D"), QStringLiteral("http://o/1"), QStringLiteral("O")}};
        QString testList = TestListPageText(entries);
        QTest::newRow("test list: ordinary") << true << testList << true << 1;
        // One row whose title runs on through thousands of closing marks before the real rows.
        const QString b16 = QStringLiteral("\r\n\t") + QString(16, QLatin1Char(' '));
        // The injected row goes before the first real row. Its title attribute repeats the closing
        // "</a></td>" 20000 times, so the reader hits its limit before it reaches the ordinary
        // entry.
        testList.insert(testList.indexOf(QStringLiteral("<tr>")),
                        QStringLiteral("<tr>") + b16 + QStringLiteral("<td >1</td>") + b16 +
                            QStringLiteral("<td><a href=\"/g\" target=\"_blank\" title=\"") +
                            QStringLiteral("\">x</a></td>").repeated(20000) +
                            QStringLiteral("\r\n"));
        QTest::newRow("test list: a pathological row first") << true << testList << false << 0;
    }
    void workLimits() {
        QFETCH(bool, testList);
        QFETCH(QString, page);
        QFETCH(bool, complete);
        QFETCH(int, rows);
        // The flag starts opposite to the expected value, so the comparison proves the reader set
        // it rather than left it alone.
        bool read = !complete;
        const int count = testList ? int(ReadTestListPage(page, &read).size())
                                   : int(ReadGameList5173(page, &read).size());
        QCOMPARE(read, complete);
        QCOMPARE(count, rows);
    }

    // The 5173 game list as the windows and the command line load it: a reply that declares no
    // charset is GBK; a failed or unreadable list is a failure in words.
    void fetchGameList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name"); // of the one game; empty: none read
        QTest::addColumn<QString>("failure");

        const QString reply =
            GameListReplyText({{QStringLiteral("11"), QStringLiteral("梦幻西游")}});
        // The same reply encoded as GBK and served as text/plain with no charset, so only a GBK
        // default decodes 梦幻西游 correctly.
        QStringEncoder gbk("GBK");
        const QByteArray gbkReply = gbk.encode(reply);
        QTest::newRow("GBK, no charset declared") << gbkReply << QByteArray("text/plain") << 200
                                                  << QStringLiteral("梦幻西游") << QString();
        QTest::newRow("UTF-8 declared") << reply.toUtf8() << QByteArray("text/plain; charset=utf-8")
                                        << 200 << QStringLiteral("梦幻西游") << QString();
        // A failed status is reported with the host and the status code, and no games.
        QTest::newRow("HTTP 503") << QByteArray() << QByteArray("text/plain") << 503 << QString()
                                  << QStringLiteral(
                                         "5173游戏列表载入失败：127.0.0.1 返回 HTTP 503");
        // The body opens an entry on a six-million-character line. It must end in the "too large
        // or malformed" failure, even though a valid entry follows.
        QTest::newRow("past the work limit")
            << QByteArray("callgame([id:'") + QByteArray(6'000'000, 'x') +
                   QByteArray("\n{id:'1',name:'x'}]},{name:'WEBG',list:[]}])")
            << QByteArray("text/plain") << 200 << QString()
            << QStringLiteral("5173游戏列表载入失败：页面过大或格式异常");
    }
    void fetchGameList() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        FixtureServer server;
        FixtureReply reply;
        reply.status = status;
        reply.body = body;
        reply.contentType = contentType;
        // FetchGameList5173 is given only the base URL, so the list must be asked for at /ajax.axd
        // under it.
        server.serve("/ajax.axd", reply);
        QVERIFY(server.start());
        const GameList5173 list = FetchGameList5173(server.baseUrl());
        QCOMPARE(list.failure, failure);
        QCOMPARE(list.games.isEmpty() ? QString() : list.games.first().name, name);
    }

    void pageFigures_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<QString>("deals");

        // "1,200" is read as 1200: the thousands separator is dropped, while "35.5" keeps its
        // decimal.
        QTest::newRow("two deals, one page")
            << DealListPageText({QStringLiteral("1,200"), QStringLiteral("35.5")}, 2, 1) << 1
            << QStringList{QStringLiteral("1200"), QStringLiteral("35.5")} << QStringLiteral("2");
        // Blanks on either side of the numbers are tolerated: 170 deals on 3 pages, and no
        // amounts, because the page holds no deal rows.
        QTest::newRow("blanks around the page count")
            << QStringLiteral("<li class=\"yeshu\">共 170 单，共  3  页</li>") << 3 << QStringList()
            << QStringLiteral("170");
        // Without a paging element, the page count is 0 and the deal count is empty rather than
        // "0".
        QTest::newRow("no paging element")
            << DealListPageText({}, 0, -1) << 0 << QStringList() << QString();
        QTest::newRow("page count not a number")
            << QStringLiteral("单，共 x 页") << 0 << QStringList() << QString();
        // Removing the 元 marker from the second deal keeps its row as an empty amount, so the list
        // still has two entries in order.
        QTest::newRow("a deal without an amount stays as an empty row")
            << DealListPageText({QStringLiteral("7"), QString()}, 2, 1)
                   .replace(QStringLiteral("<li class=\"orange\">元</li>"), QString())
            << 1 << QStringList{QStringLiteral("7"), QString()} << QStringLiteral("2");
    }
    void pageFigures() {
        QFETCH(QString, page);
        QFETCH(int, pageCount);
        QFETCH(QStringList, amounts);
        QFETCH(QString, deals);
        QCOMPARE(ReadDealPageCount(page), pageCount);
        QCOMPARE(ReadDealAmounts(page), amounts);
        QCOMPARE(ReadDealCount(page), deals);
    }

    // The scan form sorts its first page by LastRefresh_DESC and later pages by -1. The look-up
    // form asks its first page at the capitalised path with ts=consignment and sort=-1. Its later
    // pages have the same shape as a scan first page. Every page asks for 80 deals.
    void addresses() {
        const QString id = QStringLiteral("77");
        QCOMPARE(
            DealFirstPagePath(DealListForm::Scan, id),
            QStringLiteral("/list/viewlastestdeallist.aspx?ts=-1&offerid=&gm=77&raceid=-1&ga=-1"
                           "&gs=-1&bt=-1&sort=LastRefresh_DESC&section=-1_-1&pg=1&ps=80"));
        QCOMPARE(
            DealPagePath(DealListForm::Scan, id, 3),
            QStringLiteral("/list/viewlastestdeallist.aspx?ts=-1&offerid=&gm=77&raceid=-1&ga=-1"
                           "&gs=-1&bt=-1&sort=-1&section=-1_-1&pg=3&ps=80"));
        QCOMPARE(DealFirstPagePath(DealListForm::Lookup, id),
                 QStringLiteral("/list/ViewLastestDealList.aspx?ts=consignment&offerid=&gm=77"
                                "&raceid=-1&ga=-1&gs=-1&bt=-1&sort=-1&section=-1_-1&pg=1&ps=80"));
        QCOMPARE(
            DealPagePath(DealListForm::Lookup, id, 2),
            QStringLiteral("/list/viewlastestdeallist.aspx?ts=-1&offerid=&gm=77&raceid=-1&ga=-1"
                           "&gs=-1&bt=-1&sort=LastRefresh_DESC&section=-1_-1&pg=2&ps=80"));
    }

    void volume_data() {
        QTest::addColumn<DealListForm>("form");
        QTest::addColumn<QVector<QStringList>>("pages");
        QTest::addColumn<int>("deals");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<int>("failAt"); // the request answered with HTTP 500; -1: none
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("dealCount");
        QTest::addColumn<QStringList>("paths"); // requested, in order
        QTest::addColumn<QString>("state");     // DealStateText()

        // Expected total 1200 + 35.5 = 1235.5.
        const QVector<QStringList> onePage = {{QStringLiteral("1,200"), QStringLiteral("35.5")}};
        // Expected total 10 + 2000 + 0.5 + 4 = 2014.5. The row still ends as 完成, so "abc" adds
        // nothing and does not mark the reading incomplete.
        const QVector<QStringList> threePages = {{QStringLiteral("10"), QStringLiteral("2,000")},
                                                 {QStringLiteral("0.5")},
                                                 {QStringLiteral("abc"), QStringLiteral("4")}};
        // Both forms share every expectation except the requested paths.
        for (const DealListForm form : {DealListForm::Scan, DealListForm::Lookup}) {
            const QString tag =
                form == DealListForm::Scan ? QStringLiteral("scan: ") : QStringLiteral("look-up: ");
            // A multi-page reading first asks for the first page, then pages 1 to 3 again through
            // DealPagePath, making four requests in all.
            const QString first = DealFirstPagePath(form, QStringLiteral("9"));
            const QStringList threePaths = {first, DealPagePath(form, QStringLiteral("9"), 1),
                                            DealPagePath(form, QStringLiteral("9"), 2),
                                            DealPagePath(form, QStringLiteral("9"), 3)};
            // 完成 is a full reading; 完成（不完整） is a finished reading whose figures leave something
            // out.
            const QString done = QStringLiteral("完成");
            const QString partly = QStringLiteral("完成（不完整）");
            QTest::newRow(qPrintable(tag + "one page: one request, the first page serves"))
                << form << onePage << 2 << 1 << -1 << QStringLiteral("1235.5")
                << QStringLiteral("2") << QStringList{first} << done;
            QTest::newRow(qPrintable(tag + "three pages: four requests, count from page 3"))
                << form << threePages << 5 << 3 << -1 << QStringLiteral("2014.5")
                << QStringLiteral("5") << threePaths << done;
            // With no deals, only the first page is asked; the total is NoDealsText and the deal
            // count stays empty.
            QTest::newRow(qPrintable(tag + "no deals: no page count, no page read"))
                << form << QVector<QStringList>{} << 0 << 0 << -1 << NoDealsText() << QString()
                << QStringList{first} << done;
            // 0 plus the unreadable "x" adds up to zero, which is shown as no deals even though
            // the paging element states 2 deals.
            QTest::newRow(qPrintable(tag + "amounts adding up to 0"))
                << form << QVector<QStringList>{{QStringLiteral("0"), QStringLiteral("x")}} << 2
                << 1 << -1 << NoDealsText() << QString() << QStringList{first} << done;
            // A failed request is no "no deals": the reading ends there and says so.
            QTest::newRow(qPrintable(tag + "failed first page"))
                << form << onePage << 2 << 1 << 0 << DealFailedText() << QString()
                << QStringList{first} << DealFailedText();
            // failAt 2 is the third request (first page, page 1, page 2), so exactly the first
            // three paths are asked. The amounts already read give no partial total.
            QTest::newRow(qPrintable(tag + "failed page 2 of 3: no total of the pages read"))
                << form << threePages << 5 << 3 << 2 << DealFailedText() << QString()
                << threePaths.mid(0, 3) << DealFailedText();
            // Amounts beyond any real number are left out of the total and reported.
            QTest::newRow(qPrintable(tag + "huge amount first"))
                << form << QVector<QStringList>{{QStringLiteral("1e309"), QStringLiteral("7")}} << 2
                << 1 << -1 << QStringLiteral("7") << QStringLiteral("2") << QStringList{first}
                << partly;
            // 1e309 is beyond the largest double, so it is left out: the total is 7, the deal
            // count stays 2, and the state is incomplete.
            QTest::newRow(qPrintable(tag + "huge amount last"))
                << form << QVector<QStringList>{{QStringLiteral("7"), QStringLiteral("1e309")}} << 2
                << 1 << -1 << QStringLiteral("7") << QStringLiteral("2") << QStringList{first}
                << partly;
            // 1e308 + 1e308 would overflow, so the sum stays at 1e+308 and is marked incomplete;
            // adding 5 cannot change a double of that size.
            QTest::newRow(qPrintable(tag + "a sum past the largest number"))
                << form
                << QVector<QStringList>{{QStringLiteral("1e308"), QStringLiteral("1e308"),
                                         QStringLiteral("5")}}
                << 3 << 1 << -1 << QStringLiteral("1e+308") << QStringLiteral("3")
                << QStringList{first} << partly;
            // A list claiming 2^31 pages is read up to the bound (3 here), and the cut reported.
            QTest::newRow(qPrintable(tag + "claims 2^31 pages: read to the bound"))
                << form << threePages << 5 << 2147483647 << -1 << QStringLiteral("2014.5")
                << QStringLiteral("5") << threePaths << partly;
        }
    }
    void volume() {
        QFETCH(DealListForm, form);
        QFETCH(QVector<QStringList>, pages);
        QFETCH(int, deals);
        QFETCH(int, pageCount);
        QFETCH(int, failAt);
        QFETCH(QString, total);
        QFETCH(QString, dealCount);
        QFETCH(QStringList, paths);
        QFETCH(QString, state);

        FixtureServer server;
        // Builds the DealList from the row's pages, deal count and page count, and arms the
        // failure at failAt.
        serveDeals(server, {pages, deals, pageCount}, failAt);
        QVERIFY(server.start());
        DealReading reading = plainReading();
        // The page bound of 3 is what cuts the row claiming 2147483647 pages down to the same four
        // requests as an honest three-page list.
        reading.maxPages = 3;
        const DealVolume v = ReadDealVolume(server.baseUrl(), form, QStringLiteral("9"), reading);
        QCOMPARE(v.total, total);
        QCOMPARE(v.deals, dealCount);
        QVERIFY(!v.stopped);
        QCOMPARE(DealStateText(v), state);
        // A reading fails exactly when a request was answered with HTTP 500; every other outcome,
        // even an incomplete one, is not a failure.
        QCOMPARE(v.failed(), failAt >= 0);
        if (v.failed())
            QCOMPARE(v.failure, QStringLiteral("127.0.0.1 返回 HTTP 500"));
        // What the figures leave out is said, never silently dropped.
        QCOMPARE(DealToolTip(v).isEmpty(), state == QStringLiteral("完成"));
        // The reading's own request count must match what the server recorded, path by path and in
        // order.
        QCOMPARE(v.requests, paths.size());
        QStringList requested;
        for (const RecordedRequest& r : server.requests())
            requested << QString::fromUtf8(r.path);
        QCOMPARE(requested, paths);
    }

    // A reading told to stop sends no further request and reports itself stopped.
    void stopBetweenRequests() {
        FixtureServer server;
        // Three pages, 3 deals, a page count of 3: left alone, this reading would make four
        // requests.
        serveDeals(server,
                   {{{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}}, 3, 3});
        QVERIFY(server.start());
        DealReading reading = plainReading();
        int asked = 0;
        // Proceed is true for its first two calls only. Exactly two requests then reach the
        // server, and the volume is marked stopped.
        reading.proceed = [&asked] { return ++asked <= 2; };
        const DealVolume v =
            ReadDealVolume(server.baseUrl(), DealListForm::Scan, QStringLiteral("9"), reading);
        QVERIFY(v.stopped);
        QCOMPARE(server.requestCount(), 2);
    }

    void timeLeft_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("left");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        // With nothing done, no rate is known, so no estimate is shown.
        QTest::newRow("nothing done yet") << 0 << 10 << qint64(5000) << QString();
        // Three games in 6000 ms is 2 s a game; 30 games left make 60 s, shown as 1分00秒.
        QTest::newRow("2 s a game, 30 left")
            << 3 << 30 << qint64(6000) << QStringLiteral("预计剩余 1分00秒");
        // One game in 90 s; 50 games left make 4500 s = 75 min, shown in hours and minutes as
        // 1时15分 with no seconds.
        QTest::newRow("over an hour")
            << 1 << 50 << qint64(90000) << QStringLiteral("预计剩余 1时15分");
    }
    void timeLeft() {
        QFETCH(int, done);
        QFETCH(int, left);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(TimeLeftText(done, left, elapsedMs), text);
    }

    void testListRows() {
        const QVector<TestListEntry> entries = {
            {QStringLiteral("2013-01-15"), QStringLiteral("/game/a.html"),
             QStringLiteral("天龙八部"), QStringLiteral("内测"), QStringLiteral("是"),
             QStringLiteral("http://d/1"), QStringLiteral("畅游"), QStringLiteral("http://o/1"),
             QStringLiteral("畅游网络")},
            {QStringLiteral("2013-01-16"), QStringLiteral("/game/b.html"), QString(),
             QStringLiteral("公测"), QStringLiteral("否"), QStringLiteral("http://d/2"),
             QStringLiteral("X"), QStringLiteral("http://o/2"), QStringLiteral("Y")}};
        const QVector<QStringList> rows = ReadTestListPage(TestListPageText(entries));
        QCOMPARE(rows.size(), 2);
        // Each row starts with its running number from 1, then the nine entry fields, then three
        // empty cells: 13 cells in all.
        QCOMPARE(rows[0], (QStringList{QStringLiteral("1"), QStringLiteral("2013-01-15"),
                                       QStringLiteral("/game/a.html"), QStringLiteral("天龙八部"),
                                       QStringLiteral("内测"), QStringLiteral("是"),
                                       QStringLiteral("http://d/1"), QStringLiteral("畅游"),
                                       QStringLiteral("http://o/1"), QStringLiteral("畅游网络"),
                                       QString(), QString(), QString()}));
        QCOMPARE(rows[1][0], QStringLiteral("2"));
        // An entry without a name still yields a row, with an empty name cell.
        QCOMPARE(rows[1][3], QString());
        // Twelve blanks end a row: a row whose last break holds fewer is no row.
        QString shifted = TestListPageText(entries.mid(0, 1));
        // The break before </tr> shrinks from twelve spaces to eight, and the one entry must then
        // no longer be recognised as a row.
        shifted.replace(QStringLiteral("</a></td>\r\n\t            </tr>"),
                        QStringLiteral("</a></td>\r\n\t        </tr>"));
        QVERIFY(ReadTestListPage(shifted).isEmpty());
    }

    void findGame_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("part of a longer name") << QStringLiteral("西游") << QStringLiteral("1");
        // "eternal" is part of both ids 2 and 3 when case is ignored; the earlier entry in the
        // list, id 2, is returned.
        QTest::newRow("ASCII in any case, first match wins")
            << QStringLiteral("eternal") << QStringLiteral("2");
        // Only id 3 contains "online", so the upper-case name still finds it alone.
        QTest::newRow("exact") << QStringLiteral("ETERNAL SAGA ONLINE") << QStringLiteral("3");
        QTest::newRow("no match") << QStringLiteral("剑灵") << QString();
        // An empty name is part of every name, yet it must match nothing.
        QTest::newRow("empty name matches nothing") << QString() << QString();
        // Full-width letters are not folded to ASCII, so they match no game.
        QTest::newRow("full-width letters do not fold")
            << QStringLiteral("ＥＴＥＲＮＡＬ") << QString();
    }
    void findGame() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        const QVector<Game5173> games = {
            {QStringLiteral("1"), QStringLiteral("大话西游2")},
            {QStringLiteral("2"), QStringLiteral("Eternal Saga")},
            {QStringLiteral("3"), QStringLiteral("eternal saga online")}};
        QCOMPARE(FindGame5173(name, games), id);
        // An empty game list always gives an empty id.
        QCOMPARE(FindGame5173(name, {}), QString());
    }

    // The lowercase "game" in both the folder and the file name becomes "sche"; a path with a
    // capitalised /Game/ folder comes back unchanged.
    void giftPath() {
        QCOMPARE(GiftPath(QStringLiteral("/game/gamebox.html")),
                 QStringLiteral("/sche/schebox.html"));
        QCOMPARE(GiftPath(QStringLiteral("/Game/x.html")), QStringLiteral("/Game/x.html"));
    }
};

// Runs the test class with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstDeals5173)
#include "tst_deals5173.moc"
