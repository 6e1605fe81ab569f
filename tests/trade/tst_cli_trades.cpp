// tallyscope-cli trades against the fixture site: the JSON document and the exit codes.

#include "tradefixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace tradetest;

// Unlike the orders test, runCli here always writes a sites file, so every run goes against a
// fixture address and never the demo market.
class TstCliTrades : public QObject {
    Q_OBJECT

    struct Run {
        // This default of -1 is returned when the sites file cannot be written or the run times
        // out.
        int exitCode = -1;
        QByteArray out, err;
    };

    Run runCli(const QString& site, const QStringList& args,
               const std::function<void()>& childSetup = {}) {
        QTemporaryDir dir;
        const QString ini = dir.filePath("sites.ini");
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QStringLiteral("[sites]\ndd373 = %1\ndd373_images = %2\n")
                    .arg(site, kImageHost)
                    .toUtf8());
        f.close();
        QProcess p;
        if (childSetup)
            p.setChildProcessModifier(childSetup);
        // --sites and the ini path always precede the subcommand arguments.
        p.start(QStringLiteral(TS_CLI_PATH), QStringList{"--sites", ini} + args);
        if (!p.waitForFinished(30000))
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private Q_SLOTS:
    void jsonDocument() {
        tstest::FixtureServer server;
        serveCatalogue(server);
        // kCurrencyListPath is the list address for the default query with type 游戏币.
        server.serve(kCurrencyListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        const Run r = runCli(server.baseUrl(),
                             {"--json", "trades", "幻想大陆", "电信一区", "青龙", "游戏币"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc["target"].toString(), QStringLiteral("幻想大陆>>电信一区>>青龙>>游戏币"));
        // Trades have eight columns, one fewer than orders, which also show 库存.
        QCOMPARE(doc["columns"].toArray().size(), 8);
        QCOMPARE(doc["rows"].toArray().size(), 4);
        // Index 4 is the price column here.
        QCOMPARE(doc["rows"].toArray()[0].toArray()[4].toString(), QStringLiteral("30.00元"));
        const QJsonObject s = doc["summary"].toObject();
        // Summary values are strings. count carries the 笔 suffix and total carries " 元" with a
        // space; max_price and avg_unit_price have no unit.
        QCOMPARE(s["count"].toString(), QStringLiteral("4笔"));
        QCOMPARE(s["total"].toString(), QStringLiteral("35.5 元"));
        QCOMPARE(s["max_price"].toString(), QStringLiteral("30.00"));
        QCOMPARE(s["avg_unit_price"].toString(), QStringLiteral("0.006"));
    }

    // An empty REGION or TYPE is "none chosen": "0" in the list-page address. Without a region
    // the server is found by name among the servers of all the game's regions.
    void noneChosen_data() {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("listPath");
        QTest::addColumn<int>("rows"); // without a type the page is read as goods: 3 rows
        // With no region, the second address field becomes 0, while server s1 is still resolved
        // from the name 青龙.
        QTest::newRow("no region")
            << ""
            << "游戏币" << QByteArray("/list/g1-0-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html") << 4;
        // With no type, the fourth address field becomes 0.
        QTest::newRow("no type") << "电信一区"
                                 << ""
                                 << QByteArray("/list/g1-r1-s1-0-0-0-0-1000-0-0-0-0-0-0-0-0.html")
                                 << 3;
        QTest::newRow("neither") << ""
                                 << ""
                                 << QByteArray("/list/g1-0-s1-0-0-0-0-1000-0-0-0-0-0-0-0-0.html")
                                 << 3;
    }
    void noneChosen() {
        QFETCH(QString, region);
        QFETCH(QString, type);
        QFETCH(QByteArray, listPath);
        QFETCH(int, rows);
        tstest::FixtureServer server;
        serveCatalogue(server);
        server.serve(listPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        const Run r =
            runCli(server.baseUrl(), {"--json", "trades", "幻想大陆", region, "青龙", type});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The expected address is requested exactly once.
        QCOMPARE(server.requestCount(listPath), 1);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        // Empty parts stay in the target, so no region gives "幻想大陆>>>>青龙>>…".
        QCOMPARE(doc["target"].toString(), "幻想大陆>>" + region + ">>青龙>>" + type);
        QCOMPARE(doc["rows"].toArray().size(), rows);
        // count follows the row count, for example "3笔" for the goods reading.
        QCOMPARE(doc["summary"].toObject()["count"].toString(), QStringLiteral("%1笔").arg(rows));
    }

    // Without a region, a server name that two regions use for different servers is refused
    // with the regions named; nothing is queried.
    void noRegionAmbiguousServer() {
        tstest::FixtureServer server;
        // A custom handler replaces serveCatalogue. It answers gCase=1 with the one game, gCase=2
        // with two regions R1 and R2, and gCase=3 by parent ID with one server each. Both servers
        // are named 一服 but have different identifiers.
        server.handle("/sell/GetGame", [](const tstest::RecordedRequest& req) {
            const QByteArray path = req.path;
            QByteArray entries;
            // Builds one JSON object as text. GameShort and NameShort are fixed to "x" and
            // ParentID to "0".
            auto entry = [](const QByteArray& guid, const QByteArray& name, const QByteArray& id) {
                return "{\"GUID\":\"" + guid + "\",\"GameName\":\"" + name +
                       "\",\"GameShort\":\"x\",\"NameShort\":\"x\",\"GameIdentify\":\"" + id +
                       "\",\"ParentID\":\"0\"}";
            };
            // Each check is a substring test on the path, so gCase=3&pID=… only matches when the
            // parameters appear in that order. An unmatched request gets "[]".
            if (path.contains("gCase=1"))
                entries = entry("G1", "幻想大陆", "g1");
            else if (path.contains("gCase=2"))
                entries = entry("R1", "电信一区", "r1") + "," + entry("R2", "网通一区", "r2");
            else if (path.contains("gCase=3&pID=R1"))
                entries = entry("S1", "一服", "s1");
            else if (path.contains("gCase=3&pID=R2"))
                entries = entry("S2", "一服", "s2");
            tstest::FixtureReply r;
            r.body = "[" + entries + "]";
            r.contentType = "application/json; charset=utf-8";
            return r;
        });
        QVERIFY(server.start());
        // Region and type are empty and the server name 一服 exists in both regions.
        const Run r = runCli(server.baseUrl(), {"trades", "幻想大陆", "", "一服", ""});
        QCOMPARE(r.exitCode, 1);
        // The message names both regions in catalogue order.
        QVERIFY2(QString::fromUtf8(r.err).contains(
                     QStringLiteral("服务器“一服”在多个游戏分区中都有（电信一区、网通一区）")),
                 r.err.constData());
        // No list page may be requested, so the refusal happens before any query.
        for (const tstest::RecordedRequest& req : server.requests())
            QVERIFY2(!req.path.startsWith("/list/"), req.path.constData());
    }

    // Table output: the target, the rows and the summary, all on stdout.
    void tableOutput() {
        tstest::FixtureServer server;
        serveCatalogue(server);
        // No region is given, so the region field of the address is 0.
        const QByteArray listPath = "/list/g1-0-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";
        server.serve(listPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        const Run r = runCli(server.baseUrl(), {"trades", "幻想大陆", "", "青龙", "游戏币"});
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        // The empty region shows up as ">>>>" in the target line.
        QVERIFY2(out.startsWith(QStringLiteral("查询目标：幻想大陆>>>>青龙>>游戏币\n")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("交易量：4笔\n")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("30.00元")), qPrintable(out));
    }

    // --export FILE: the same writer as the windows, chosen by the ending; the usual output is
    // still printed. A failed export exits 1 with the reason and leaves an existing file as it
    // was; a file name without a known ending is a usage error.
    void exportFile_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("fileStart"); // empty: the old file stays
        QTest::addColumn<QString>("message");
        // CSV header with the eight trade captions (no 库存), ending in CRLF.
        const QByteArray csvStart =
            "\xEF\xBB\xBF序号,商品名称,游戏区服,商品类型,价格,单价,1元单价,交易地址\r\n";
        QTest::newRow("xls") << QStringList{"--export", "FILE"} << "成交.xls" << false << 0
                             << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << "";
        // The ending check ignores case, since .XLSX is accepted. Only the first four bytes are
        // compared.
        QTest::newRow("xlsx, option first") << QStringList{"--export=FILE"} << "成交.XLSX" << false
                                            << 0 << QByteArray("PK\x03\x04") << "";
        QTest::newRow("csv") << QStringList{"--export", "FILE"} << "成交.csv" << false << 0
                             << csvStart << "";
        // --json comes before --export, the opposite order from the orders test.
        QTest::newRow("json and csv") << QStringList{"--json", "--export", "FILE"} << "成交.csv"
                                      << false << 0 << csvStart << "";
        // Here the disk-full case uses .xls.
        QTest::newRow("disk full") << QStringList{"--export", "FILE"} << "成交.xls" << true << 1
                                   << QByteArray() << "导出失败：写入";
        QTest::newRow("unknown ending") << QStringList{"--export", "FILE"} << "成交.txt" << false
                                        << 2 << QByteArray() << ".xls、.xlsx 或 .csv";
        // --export as the last argument has no file name: exit 2. The empty name also means no old
        // file is created.
        QTest::newRow("no file name") << QStringList{"--export"} << "" << false << 2 << QByteArray()
                                      << "--export 需要一个文件名";
    }
    void exportFile() {
        QFETCH(QStringList, options);
        QFETCH(QString, name);
        QFETCH(bool, diskFull);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, fileStart);
        QFETCH(QString, message);
        tstest::FixtureServer server;
        serveCatalogue(server);
        server.serve(kCurrencyListPath, reply(200, fixturePage()));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray old = "an older file\n";
        // With an empty name, path is the directory itself, so nothing is written.
        if (!name.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QStringList args = {"trades", "幻想大陆", "电信一区", "青龙", "游戏币"};
        // "FILE" is replaced both as a separate argument and inside "--export=FILE".
        for (const QString& o : options)
            args << QString(o).replace("FILE", path);
        // A file size limit of one byte stands in for a full disk (the writes fail with EFBIG).
        const auto full = [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // One byte for both limits. SIGXFSZ is ignored so an oversized write fails with an
            // error instead of the signal ending the process.
            const rlimit one{1, 1};
            ::setrlimit(RLIMIT_FSIZE, &one);
        };
        const Run r = runCli(server.baseUrl(), args,
                             diskFull ? std::function<void()>(full) : std::function<void()>());
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        if (exitCode != 2) {
            // The list is printed either way.
            QVERIFY2(r.out.contains("30.00元"), r.out.constData());
        }
        // With --json, stdout must still parse as one document with all four rows.
        if (options.contains("--json"))
            QCOMPARE(QJsonDocument::fromJson(r.out).object()["rows"].toArray().size(), 4);
        // The no-name row has no file to inspect.
        if (name.isEmpty())
            return;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        if (fileStart.isEmpty())
            QCOMPARE(written, old);
        else
            QVERIFY2(written.startsWith(fileStart), written.left(80).toHex().constData());
        // Only the target file may remain in the directory, hidden files included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QStringList ok = {"trades", "幻想大陆", "电信一区", "青龙", "游戏币"};
        QTest::newRow("unknown game lists the games")
            << QStringList{"trades", "无此游戏", "电信一区", "青龙", "游戏币"} << 200
            << fixturePage() << false << 1 << "暗夜纪元、幻想大陆";
        // An unknown type ends with exit 1 and lists the known types.
        QTest::newRow("unknown type") << QStringList{"trades", "幻想大陆", "电信一区", "青龙", "x"}
                                      << 200 << fixturePage() << false << 1 << "游戏币、装备";
        // The window's refusals: a query needs a game and a server.
        QTest::newRow("no game") << QStringList{"trades", "", "电信一区", "青龙", "游戏币"} << 200
                                 << fixturePage() << false << 1 << "请选择你们要查询的游戏！";
        // A missing server exits 1 here, while the orders command exits 2 for a missing name.
        QTest::newRow("no server")
            << QStringList{"trades", "幻想大陆", "电信一区", "", "游戏币"} << 200 << fixturePage()
            << false << 1 << "请选择你们要查询的游戏服务器！";
        // With both region and server empty, the server message is the one reported.
        QTest::newRow("no region and no server")
            << QStringList{"trades", "幻想大陆", "", "", ""} << 200 << fixturePage() << false << 1
            << "请选择你们要查询的游戏服务器！";
        // Without a region, an unknown server's message lists the servers of all the game's
        // regions.
        QTest::newRow("no region, unknown server lists the game's servers")
            << QStringList{"trades", "幻想大陆", "", "白虎", "游戏币"} << 200 << fixturePage()
            << false << 1 << "没有名为“白虎”的服务器。现有的服务器：青龙";
        QTest::newRow("http error") << ok << 500 << fixturePage() << false << 1 << "查询失败：";
        QTest::newRow("no list block") << ok << 200 << QByteArray("<html></html>") << false << 1
                                       << "查询失败：页面中没有成交列表";
        // The message is empty, so any stderr text passes and only exit 1 and empty stdout are
        // checked.
        QTest::newRow("refused") << ok << 200 << fixturePage() << true << 1 << "";
        // Too few arguments is a usage error with exit 2.
        QTest::newRow("usage") << QStringList{"trades", "幻想大陆"} << 200 << fixturePage() << false
                               << 2 << "用法：tallyscope-cli trades GAME REGION SERVER TYPE";
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(int, listStatus);
        QFETCH(QByteArray, listBody);
        QFETCH(bool, refused);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        tstest::FixtureServer server;
        serveCatalogue(server);
        // Every row serves the default list address with its own status and body.
        server.serve(kCurrencyListPath, reply(listStatus, listBody));
        QVERIFY(server.start());
        QString site = server.baseUrl();
        // The site address is replaced, so the started fixture server is never contacted.
        if (refused) {
            site = refusingAddress();
        }
        const Run r = runCli(site, args);
        QCOMPARE(r.exitCode, exitCode);
        // Failures print nothing to stdout.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TstCliTrades)
#include "tst_cli_trades.moc"
