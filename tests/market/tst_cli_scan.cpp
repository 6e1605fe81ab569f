// tallyscope-cli scan and newgames against the fixture server with zero delays: the rows and
// columns of the JSON document, the requests made, --limit and --page, the failures, and Ctrl-C
// in the middle of a scan.

#include "demo/demo5173.h"
#include "fixtureserver.h"
#include "market/deals5173.h"
#include "market/newgames17173.h"
#include "waitfor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <csignal>

using namespace ts;
using tstest::FixtureReply;
using tstest::FixtureServer;
using tstest::RecordedRequest;

namespace {

// exitCode stays -1 when runCli gives up on a process that did not finish; out and err are the raw
// UTF-8 bytes.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Game 11: one page (1,200 + 35.5); game 22: three pages; game 33: no deals.
void serveMarket(FixtureServer& server) {
    // Game 11's one page holds 1,200 and 35.5, for a volume of 1235.5 over 2 deals; game 22's page
    // pg holds pg × 100, so pages 1 to 3 add up to 600 over 3 deals; game 33 has none.
    server.serveText("/ajax.axd",
                     GameListReplyText({{QStringLiteral("11"), QStringLiteral("天龙八部")},
                                        {QStringLiteral("22"), QStringLiteral("Eternal Saga")},
                                        {QStringLiteral("33"), QStringLiteral("诛仙")}}));
    // The gm and pg query items choose the reply; a missing pg reads as 0 through toInt.
    const auto deals = [](const RecordedRequest& r) {
        const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
        const QString id = query.queryItemValue(QStringLiteral("gm"));
        const int pg = query.queryItemValue(QStringLiteral("pg")).toInt();
        FixtureReply out;
        if (id == QLatin1String("11"))
            out.body =
                DealListPageText({QStringLiteral("1,200"), QStringLiteral("35.5")}, 2, 1).toUtf8();
        else if (id == QLatin1String("22"))
            out.body = DealListPageText({QString::number(pg * 100)}, 3, 3).toUtf8();
        else
            out.body = DealListPageText({}, 0, 0).toUtf8();
        return out;
    };
    // The same handler is registered under both spellings of the path, so a request under either
    // one gets the same deal pages.
    server.handle("/list/viewlastestdeallist.aspx", deals);
    server.handle("/list/ViewLastestDealList.aspx", deals);
    server.handle("/testing-list.html", [](const RecordedRequest& r) {
        const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
        const int page = query.queryItemValue(QStringLiteral("page")).toInt();
        QVector<TestListEntry> entries;
        const auto entry = [](const QString& name) {
            return TestListEntry{QStringLiteral("2013-01-15"),
                                 QStringLiteral("/game/x.html"),
                                 name,
                                 QStringLiteral("内测"),
                                 QStringLiteral("是"),
                                 QStringLiteral("http://d/"),
                                 QStringLiteral("D"),
                                 QStringLiteral("http://o/"),
                                 QStringLiteral("O")};
        };
        // Page 1 has a named row, a row with an empty name and a row the game list does not hold;
        // any other page number gets the single row "天龙". In the expected data, "eternal" matches
        // game 22 and "天龙" matches game 11.
        if (page == 1)
            entries = {entry(QStringLiteral("eternal")), entry(QString()),
                       entry(QStringLiteral("剑灵"))};
        else
            entries = {entry(QStringLiteral("天龙"))};
        FixtureReply out;
        out.body = TestListPageText(entries).toUtf8();
        return out;
    });
}

// All three sites point at the one fixture server; an open failure returns an empty path, and that
// empty path is then what --sites receives.
QString writeSites(const QTemporaryDir& dir, const QString& base) {
    const QString ini = dir.filePath("sites.ini");
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(QStringLiteral("[sites]\ndata_5173 = %1\ntrading_5173 = %1\nnewgame_17173 = %1\n")
                .arg(base)
                .toUtf8());
    return ini;
}

// The temporary directory, and with it sites.ini, is removed when this returns, after the process
// has ended; a run past 30 s returns the default Run with exit code -1.
Run runCli(const QString& base, const QStringList& args) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(TS_CLI_PATH), QStringList{"--sites", writeSites(dir, base)} + args);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QJsonArray row(const QStringList& cells) {
    return QJsonArray::fromStringList(cells);
}

// Without these options the CLI would wait between deal pages and between games.
const QStringList kZeroDelays = {"--page-delay", "0", "--game-delay", "0"};

// Hostile or failing answers of the 5173 and 17173 hosts, one per case.
enum class Hostile {
    Game22Page2Fails,  // HTTP 500 for page 2 of game 22's deal list
    Game11Claims2e31,  // game 11's deal list claims 2^31 pages of one deal of 1
    Game11HugeAmount,  // game 11's one page holds the amounts "1e309" and "7"
    GbkWithoutCharset, // the game list and the deal pages in GBK, no charset declared
    GameListPastLimit, // the game list's first line runs on for millions of characters
    TestListPastLimit, // a pathological row before the real rows of the test list
};

// Takes out the UTF-8 declaration and encodes the rest as GBK, so only the bytes themselves carry
// the encoding.
QByteArray withoutCharset(const QString& page) {
    QString text = page;
    text.remove(QStringLiteral("<meta charset=\"utf-8\">"));
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

// Called after serveMarket, these routes take the place of the market's routes for the same paths,
// as the expected rows in hostile_data show.
void serveHostile(FixtureServer& server, Hostile hostile) {
    // Wraps f(gm, pg) as a route under both spellings of the deal-list path; f is copied into the
    // route, so it outlives this call.
    const auto dealsWith = [&server](std::function<FixtureReply(const QString&, int)> f) {
        const auto route = [f](const RecordedRequest& r) {
            const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
            return f(query.queryItemValue(QStringLiteral("gm")),
                     query.queryItemValue(QStringLiteral("pg")).toInt());
        };
        server.handle("/list/viewlastestdeallist.aspx", route);
        server.handle("/list/ViewLastestDealList.aspx", route);
    };
    const auto page = [](const QStringList& amounts, int deals, int pages) {
        FixtureReply out;
        out.body = DealListPageText(amounts, deals, pages).toUtf8();
        return out;
    };
    switch (hostile) {
    case Hostile::Game22Page2Fails:
        // Only game 22 claims three pages, and its page 2 answers 500; every other game claims
        // zero pages and so reads as 暂无交易.
        dealsWith([page](const QString& id, int pg) {
            FixtureReply out = page({QString::number(pg * 100)}, 3, id == "22" ? 3 : 0);
            if (id == "22" && pg == 2)
                out.status = 500;
            return out;
        });
        break;
    case Hostile::Game11Claims2e31:
        // Every page claims 2147483647 pages holding one deal of 1, so reading stops at
        // kMaxDealPages: 1000 pages of 1 gives the volume 1000, and the request count is 1 +
        // kMaxDealPages.
        dealsWith([page](const QString&, int) { return page({"1"}, 5, 2147483647); });
        break;
    case Hostile::Game11HugeAmount:
        // 1e309 is larger than any double, so it is counted as unreadable; only the 7 goes into
        // the volume, and the row is marked incomplete.
        dealsWith([page](const QString&, int) { return page({"1e309", "7"}, 2, 1); });
        break;
    case Hostile::GbkWithoutCharset: {
        FixtureReply list;
        // Neither reply declares a charset: text/plain for the game list and text/html for the
        // deal page, with no charset parameter.
        list.contentType = "text/plain";
        list.body = withoutCharset(GameListReplyText({{"11", "天龙八部"}}));
        server.serve("/ajax.axd", list);
        dealsWith([](const QString&, int) {
            FixtureReply out;
            out.contentType = "text/html";
            out.body = withoutCharset(DealListPageText({"1,200", "35.5"}, 2, 1));
            return out;
        });
        break;
    }
    case Hostile::GameListPastLimit:
        // A six-million-character first line must make the game-list load fail, so no deal page is
        // requested (dealRequests 0).
        server.serveText("/ajax.axd", "callgame([id:'" + QString(6'000'000, u'x') +
                                          "\n{id:'1',name:'x'}]},{name:'WEBG',list:[]}])");
        break;
    case Hostile::TestListPastLimit: {
        // b16 is the line break, tab and 16 spaces placed between the cells of the inserted row.
        const QString b16 = "\r\n\t" + QString(16, u' ');
        QString text = TestListPageText({{"2013-01-15", "/game/x.html", "天龙", "内测", "是",
                                          "http://d/", "D", "http://o/", "O"}});
        // A row whose title attribute repeats a closing fragment 20,000 times is put in front of
        // the first real row, pushing the test-list parse past its work limit.
        text.insert(text.indexOf("<tr>"), "<tr>" + b16 + "<td >1</td>" + b16 +
                                              "<td><a href=\"/g\" target=\"_blank\" title=\"" +
                                              QStringLiteral("\">x</a></td>").repeated(20000) +
                                              "\r\n");
        server.serveText("/testing-list.html", text);
        break;
    }
    }
}

} // namespace

// Needed so that QTest::addColumn<Hostile> and QFETCH can carry the enum through the data table.
Q_DECLARE_METATYPE(Hostile)

class TstCliScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_server = std::make_unique<FixtureServer>();
        // The routes are registered before start, and hostile cases replace some of them
        // afterwards.
        serveMarket(*m_server);
        QVERIFY(m_server->start());
    }
    void cleanup() { m_server.reset(); }

    void scanJson_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<int>("requests"); // game list + deal pages

        const QJsonArray all = {row({"1", "天龙八部", "11", "1235.5", "2", "完成"}),
                                row({"2", "Eternal Saga", "22", "600", "3", "完成"}),
                                row({"3", "诛仙", "33", "暂无交易", "", "完成"})};
        // The expected counts spend four requests on game 22's three pages; with the game list and
        // one page each for games 11 and 33, that makes 7.
        QTest::newRow("every game: 1 + 4 + 1 deal pages") << QStringList() << all << 1 + 1 + 4 + 1;
        QTest::newRow("--limit 2")
            << QStringList{"--limit", "2"} << QJsonArray{all[0], all[1]} << 1 + 1 + 4;
        // The --limit=0 form still asks for the game list, but for no deal page.
        QTest::newRow("--limit=0") << QStringList{"--limit=0"} << QJsonArray() << 1;
    }
    void scanJson() {
        QFETCH(QStringList, args);
        QFETCH(QJsonArray, rows);
        QFETCH(int, requests);
        const Run r =
            runCli(m_server->baseUrl(), QStringList{"--json", "scan"} + kZeroDelays + args);
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["columns"].toArray(), QJsonArray::fromStringList(ScanColumns()));
        QCOMPARE(doc["rows"].toArray(), rows);
        QCOMPARE(m_server->requestCount(), requests);
    }

    void newGamesJson_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<QStringList>("deals");
        QTest::addColumn<int>("dealRequests");

        // Without --volumes only names and ids are filled, and no deal page is asked for.
        QTest::newRow("page 1, ids only")
            << QStringList() << QStringList{"eternal", "", "剑灵"} << QStringList{"22", "", ""}
            << QStringList{"", "", ""} << QStringList{"", "", ""} << 0;
        // Only "eternal" has an id, so only game 22's pages are requested (4, as in the scan
        // counts); the rows without an id show 暂无交易 and an empty deal count.
        QTest::newRow("page 1 with volumes: an empty id asks nothing")
            << QStringList{"--volumes"} << QStringList{"eternal", "", "剑灵"}
            << QStringList{"22", "", ""} << QStringList{"600", "暂无交易", "暂无交易"}
            << QStringList{"3", "", ""} << 4;
        QTest::newRow("page 2 with volumes")
            << QStringList{"--page", "2", "--volumes"} << QStringList{"天龙"} << QStringList{"11"}
            << QStringList{"1235.5"} << QStringList{"2"} << 1;
    }
    void newGamesJson() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, names);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, deals);
        QFETCH(int, dealRequests);
        const Run r =
            runCli(m_server->baseUrl(), QStringList{"--json", "newgames"} + kZeroDelays + args);
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["columns"].toArray(), QJsonArray::fromStringList(TestListColumns()));
        const QJsonArray rows = doc["rows"].toArray();
        QCOMPARE(rows.size(), names.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonArray cells = rows[i].toArray();
            QCOMPARE(cells.size(), int(kTestColumnCount));
            // Numbering restarts on each page: page 2's single row is number 1.
            QCOMPARE(cells[kTestNumber].toString(), QString::number(i + 1));
            QCOMPARE(cells[kTestGameName].toString(), names[i]);
            QCOMPARE(cells[kTestGameId].toString(), ids[i]);
            QCOMPARE(cells[kTestVolume].toString(), volumes[i]);
            QCOMPARE(cells[kTestDeals].toString(), deals[i]);
        }
        // Deal requests are summed over both spellings of the path, since either one may be used.
        QCOMPARE(m_server->requestCount("/list/viewlastestdeallist.aspx") +
                     m_server->requestCount("/list/ViewLastestDealList.aspx"),
                 dealRequests);
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("failPath");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("scan: game list fails")
            << QStringList{"scan"} << QByteArray("/ajax.axd") << 1;
        QTest::newRow("newgames: test list fails")
            << QStringList{"newgames"} << QByteArray("/testing-list.html") << 1;
        // Even with the game list broken, newgames still prints the three test-list rows (checked
        // below) and exits 1.
        QTest::newRow("newgames: game list fails, rows still printed")
            << QStringList{"newgames"} << QByteArray("/ajax.axd") << 1;
        QTest::newRow("--limit negative")
            << QStringList{"scan", "--limit", "-1"} << QByteArray() << 2;
        QTest::newRow("--page 0") << QStringList{"newgames", "--page", "0"} << QByteArray() << 2;
        // --volumes belongs to newgames only, so on scan it is a usage error.
        QTest::newRow("--volumes on scan") << QStringList{"scan", "--volumes"} << QByteArray() << 2;
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, failPath);
        QFETCH(int, exitCode);
        // Rows with no failPath test option checking alone; the others replace one route with a
        // bare HTTP 500.
        if (!failPath.isEmpty()) {
            FixtureReply broken;
            broken.status = 500;
            m_server->serve(failPath, broken);
        }
        const Run r = runCli(m_server->baseUrl(), QStringList{"--json"} + args);
        QCOMPARE(r.exitCode, exitCode);
        // Every row, failure or usage error alike, must leave a message on stderr.
        QVERIFY(!r.err.isEmpty());
        if (failPath == "/ajax.axd" && args.first() == QLatin1String("newgames"))
            QCOMPARE(QJsonDocument::fromJson(r.out).object()["rows"].toArray().size(), 3);
    }

    // A deal list that fails, claims absurd figures or is sent as the site sends it, and list
    // pages past the work limit: the rows say what happened, stderr names the games, and a
    // failure is never exit 0.
    void hostile_data() {
        QTest::addColumn<Hostile>("hostile");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QJsonArray>("rows");     // scan rows; empty: not compared
        QTest::addColumn<QStringList>("volumes"); // newgames volume cells; empty: not compared
        QTest::addColumn<QString>("stderr");      // a part of what stderr says
        QTest::addColumn<int>("dealRequests");    // -1: not counted

        // Games 11 and 33 claim zero pages and read as 暂无交易, while game 22's failed page marks
        // both its volume and its status as 查询失败, not as no deals.
        QTest::newRow("scan: a failed deal list is no 暂无交易")
            << Hostile::Game22Page2Fails << QStringList{"scan"} << 1
            << QJsonArray{row({"1", "天龙八部", "11", "暂无交易", "", "完成"}),
                          row({"2", "Eternal Saga", "22", "查询失败", "", "查询失败"}),
                          row({"3", "诛仙", "33", "暂无交易", "", "完成"})}
            << QStringList() << QStringLiteral("查询失败 Eternal Saga：127.0.0.1 返回 HTTP 500")
            << -1;
        // Only "eternal" has an id, so its volume alone fails; the rows without an id stay 暂无交易.
        QTest::newRow("newgames --volumes: a failed deal list is no 暂无交易")
            << Hostile::Game22Page2Fails << QStringList{"newgames", "--volumes"} << 1
            << QJsonArray() << QStringList{"查询失败", "暂无交易", "暂无交易"}
            << QStringLiteral("查询失败 eternal：127.0.0.1 返回 HTTP 500") << -1;
        QTest::newRow("scan: 2^31 pages claimed, 1,000 read and the cut said")
            << Hostile::Game11Claims2e31 << QStringList{"scan", "--limit", "1"} << 1
            << QJsonArray{row({"1", "天龙八部", "11", "1000", "5", "完成（不完整）"})}
            << QStringList()
            << QStringLiteral("天龙八部：成交列表称有 2147483647 页，只读取了前 1000 页")
            << 1 + kMaxDealPages;
        QTest::newRow("scan: an amount of 1e309 is unreadable, never inf")
            << Hostile::Game11HugeAmount << QStringList{"scan", "--limit", "1"} << 1
            << QJsonArray{row({"1", "天龙八部", "11", "7", "2", "完成（不完整）"})} << QStringList()
            << QStringLiteral("1 笔成交金额无法读取") << 1;
        // An empty stderr fragment is contained in any text, so stderr is not checked in this row.
        QTest::newRow("scan: GBK pages without a charset")
            << Hostile::GbkWithoutCharset << QStringList{"scan"} << 0
            << QJsonArray{row({"1", "天龙八部", "11", "1235.5", "2", "完成"})} << QStringList()
            << QString() << 1;
        QTest::newRow("scan: game list past the work limit")
            << Hostile::GameListPastLimit << QStringList{"scan"} << 1 << QJsonArray()
            << QStringList() << QStringLiteral("5173游戏列表载入失败：页面过大或格式异常") << 0;
        QTest::newRow("newgames: test list past the work limit")
            << Hostile::TestListPastLimit << QStringList{"newgames"} << 1 << QJsonArray()
            << QStringList() << QStringLiteral("17173新游测试表载入失败：页面过大或格式异常") << 0;
    }
    void hostile() {
        QFETCH(Hostile, hostile);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QJsonArray, rows);
        QFETCH(QStringList, volumes);
        QFETCH(QString, stderr);
        QFETCH(int, dealRequests);
        serveHostile(*m_server, hostile);
        // kZeroDelays comes after the subcommand's own arguments here, so option order is
        // exercised as well.
        const Run r = runCli(m_server->baseUrl(), QStringList{"--json"} + args + kZeroDelays);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(stderr), r.err.constData());
        const QJsonArray read = QJsonDocument::fromJson(r.out).object()["rows"].toArray();
        if (!rows.isEmpty())
            QCOMPARE(read, rows);
        // Volume cells are only compared for newgames rows; for scan rows the volumes list is
        // empty.
        for (int i = 0; i < volumes.size(); ++i)
            QCOMPARE(read[i].toArray()[kTestVolume].toString(), volumes[i]);
        if (dealRequests >= 0)
            QCOMPARE(m_server->requestCount("/list/viewlastestdeallist.aspx") +
                         m_server->requestCount("/list/ViewLastestDealList.aspx"),
                     dealRequests);
    }

    // Look-ups with --volumes leave their rows in the history; newgames-history reads them
    // back per game. Each expected game: "NAME ID VOLUMES", ID "-" when none, each volume the
    // figure or "failed".
    void newGamesHistory_data() {
        QTest::addColumn<bool>("page2Fails");
        QTest::addColumn<QList<QStringList>>("runs"); // newgames arguments, one run each
        QTest::addColumn<QStringList>("query");       // newgames-history arguments
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("games");

        const QStringList v = {"--volumes"};
        // The row with an empty name is never recorded; "剑灵" has no id, is shown as "-", and each
        // look-up stores it as a volume of 0.
        QTest::newRow("two look-ups, oldest first")
            << false << QList<QStringList>{v, v} << QStringList() << 0
            << QStringList{"eternal 22 600,600", "剑灵 - 0,0"};
        // Games come in the order they were first seen, so the page 2 game "天龙" comes last.
        QTest::newRow("pages 1 and 2")
            << false << QList<QStringList>{v, {"--page", "2", "--volumes"}} << QStringList() << 0
            << QStringList{"eternal 22 600", "剑灵 - 0", "天龙 11 1235.5"};
        QTest::newRow("NAME whole, ASCII case folded")
            << false << QList<QStringList>{v} << QStringList{"ETERNAL"} << 0
            << QStringList{"eternal 22 600"};
        // NAME must match a whole name; a prefix finds no game, and the exit code is 1.
        QTest::newRow("a part of a name is no game")
            << false << QList<QStringList>{v} << QStringList{"etern"} << 1 << QStringList();
        // A run without --volumes records nothing, so the history is empty and the exit code is
        // still 0.
        QTest::newRow("ids only: nothing recorded")
            << false << QList<QStringList>{{}} << QStringList() << 0 << QStringList();
        QTest::newRow("--since tomorrow")
            << false << QList<QStringList>{v}
            << QStringList{"--since", QDate::currentDate().addDays(1).toString(Qt::ISODate)} << 0
            << QStringList();
        // The failed look-up is stored with an error and no volume, printed as "failed", while
        // 剑灵's 0 is a real reading.
        QTest::newRow("a failed deal list is recorded as a failure, not as no deals")
            << true << QList<QStringList>{v} << QStringList() << 0
            << QStringList{"eternal 22 failed", "剑灵 - 0"};
        QTest::newRow("--since without a date")
            << false << QList<QStringList>{v} << QStringList{"--since", "soon"} << 2
            << QStringList();
    }
    void newGamesHistory() {
        QFETCH(bool, page2Fails);
        QFETCH(QList<QStringList>, runs);
        QFETCH(QStringList, query);
        QFETCH(int, exitCode);
        QFETCH(QStringList, games);
        // Game 22's page 2 fails for all the runs of this row.
        if (page2Fails)
            serveHostile(*m_server, Hostile::Game22Page2Fails);
        QTemporaryDir dir;
        // One history database in the temporary directory is shared by all the runs and the query
        // of this row.
        const QStringList history = {"--history", dir.filePath("history.sqlite")};
        // The runs only have to finish, since a failing deal list makes a run exit 1; -1 would
        // mean a timeout.
        for (const QStringList& run : runs)
            QVERIFY(runCli(m_server->baseUrl(),
                           history + QStringList{"--json", "newgames"} + kZeroDelays + run)
                        .exitCode >= 0);
        const Run r = runCli(m_server->baseUrl(),
                             history + QStringList{"--json", "newgames-history"} + query);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY(!r.err.isEmpty());
            return;
        }
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.keys(), QStringList{"games"});
        QStringList read;
        for (const QJsonValue& g : doc["games"].toArray()) {
            const QJsonObject game = g.toObject();
            // QJsonObject keeps its keys sorted, so the expected key lists are written in
            // alphabetical order.
            QCOMPARE(game.keys(),
                     (QStringList{"first_seen", "id_5173", "name", "phase", "snapshots"}));
            QCOMPARE(game["phase"].toString(), QStringLiteral("内测"));
            const QJsonArray snapshots = game["snapshots"].toArray();
            // Snapshots are oldest first, so the first one's time is the game's first-seen time.
            QCOMPARE(game["first_seen"], snapshots.first().toObject()["time"]);
            QStringList volumes;
            for (const QJsonValue& s : snapshots) {
                const QJsonObject o = s.toObject();
                QCOMPARE(o.keys(), (QStringList{"deals", "error", "time", "volume"}));
                // A failure carries its reason and no figure; a reading carries no error.
                QCOMPARE(o["error"].isNull(), !o["volume"].isNull());
                QCOMPARE(o["deals"].isNull(), o["volume"].isNull());
                // QString::number turns 600.0 into "600" and 1235.5 into "1235.5", which is the
                // form the expected strings use.
                volumes << (o["volume"].isNull() ? QStringLiteral("failed")
                                                 : QString::number(o["volume"].toDouble()));
            }
            read << QStringList{game["name"].toString(),
                                game["id_5173"].isNull() ? QStringLiteral("-")
                                                         : game["id_5173"].toString(),
                                volumes.join(u',')}
                        .join(u' ');
        }
        QCOMPARE(read, games);
    }

    // The text form: one block per game with its first seen time and its look-ups.
    void newGamesHistoryText() {
        QTemporaryDir dir;
        const QStringList history = {"--history", dir.filePath("history.sqlite")};
        // Before any look-up, the text form prints only the empty-history notice.
        QCOMPARE(runCli(m_server->baseUrl(), history + QStringList{"newgames-history"}).out,
                 QByteArray("历史记录中还没有新游戏（新游戏测试表查询成交量后会记录）\n"));
        QCOMPARE(runCli(m_server->baseUrl(),
                        history + QStringList{"newgames", "--volumes"} + kZeroDelays)
                     .exitCode,
                 0);
        const Run r = runCli(m_server->baseUrl(), history + QStringList{"newgames-history"});
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        // Blocks use full-width spaces between their fields; the first block is the first game
        // seen, "eternal".
        QVERIFY2(out.startsWith(QStringLiteral("eternal　首次出现：")), r.out.constData());
        QVERIFY2(out.contains(QStringLiteral("测试阶段：内测　5173游戏ID：22")), r.out.constData());
        QVERIFY2(out.contains(QStringLiteral("\n剑灵　首次出现：")), r.out.constData());
        // A game without a 5173 id shows "—" in place of the id.
        QVERIFY2(out.contains(QStringLiteral("5173游戏ID：—")), r.out.constData());
        QVERIFY2(out.contains(QStringLiteral("暂无交易")), r.out.constData());
    }

    // Ctrl-C during the wait after the first game: the scan ends there and prints that game.
    void interrupted() {
        QTemporaryDir dir;
        QProcess p;
        // A ten-minute game delay keeps the process waiting after game 11, so the signal always
        // arrives during that wait.
        p.start(QStringLiteral(TS_CLI_PATH),
                QStringList{"--sites", writeSites(dir, m_server->baseUrl()), "--json", "scan",
                            "--page-delay", "0", "--game-delay", "600000"});
        QVERIFY(p.waitForStarted());
        // Two requests are the game list and game 11's single deal page.
        QVERIFY(tstest::waitFor([this] { return m_server->requestCount() >= 2; }, 20000));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(20000));
        // An interrupted scan exits 1, yet stdout still holds a JSON document with the rows
        // finished so far.
        QCOMPARE(p.exitCode(), 1);
        const QJsonArray rows =
            QJsonDocument::fromJson(p.readAllStandardOutput()).object()["rows"].toArray();
        QCOMPARE(rows, (QJsonArray{row({"1", "天龙八部", "11", "1235.5", "2", "完成"})}));
        // After SIGINT no further request is made, so game 22 and game 33 are never fetched.
        QCOMPARE(m_server->requestCount(), 2);
    }

private:
    // Rebuilt with the market routes in init and destroyed in cleanup for each test function.
    std::unique_ptr<FixtureServer> m_server;
};

QTEST_GUILESS_MAIN(TstCliScan)
#include "tst_cli_scan.moc"
