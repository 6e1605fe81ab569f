// tallyscope-cli orders against the fixture site and the sample market: the JSON document, the
// table, the sort code in the address and the exit codes.

#include "demo/demodata.h"
#include "tradefixtures.h"
#include "web/textrules.h"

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

namespace {

// Returns an empty QByteArray when the fixture cannot be opened, so this helper never fails on its
// own; a missing fixture shows up as a failing CLI run instead.
QByteArray openOrderPage() {
    QFile f(QStringLiteral(TS_TRADE_FIXTURES "/open_orders.html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the list-page address the CLI is expected to request. The type code fills the fourth
// dash-separated field and the sort code the ninth, and the rest is fixed. For example,
// listPath("yxb1", "pd") gives "/list/g1-r1-s1-yxb1-0-0-0-1000-pd-0-0-0-0-0-0-0.html". The result
// is converted to UTF-8 bytes because server.serve and requestCount take byte paths.
QByteArray listPath(const char* type, const QString& sortCode) {
    return QStringLiteral("/list/g1-r1-s1-%1-0-0-0-1000-%2-0-0-0-0-0-0-0.html")
        .arg(QLatin1String(type), sortCode)
        .toUtf8();
}

// exitCode stays -1 when runCli returns early, either because the sites file could not be written
// or because the process did not finish within 30 s. Any test expecting 0, 1 or 2 then fails.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the program with a sites file that points the site at `site` (or with --demo when
// `site` is empty). childSetup, when given, runs in the child before the program starts.
Run runCli(const QString& site, const QStringList& args,
           const std::function<void()>& childSetup = {}) {
    // The temporary directory and its sites.ini are removed when runCli returns, which is only
    // after the child has finished or timed out.
    QTemporaryDir dir;
    QStringList global{"--demo"};
    if (!site.isEmpty()) {
        const QString ini = dir.filePath("sites.ini");
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The sites file maps the site key to the fixture server's base URL and the image key to
        // kImageHost.
        f.write(QStringLiteral("[sites]\ndd373 = %1\ndd373_images = %2\n")
                    .arg(site, kImageHost)
                    .toUtf8());
        f.close();
        global = QStringList{"--sites", ini};
    }
    QProcess p;
    // The modifier runs in the child after fork and before exec, so a resource limit it sets
    // applies only to the CLI process and not to the test runner.
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    p.start(QStringLiteral(TS_CLI_PATH), global + args);
    // The process gets 30 s. On timeout the default Run with exitCode -1 is returned.
    if (!p.waitForFinished(30000))
        return {};
    // stdout and stderr are read separately so the tests can check that error text goes only to
    // stderr and the listing only to stdout.
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

// Each slot starts its own fixture server, registers the catalogue and one list page, runs the CLI
// as a separate process and inspects its exit code, stdout and stderr.
class TstCliOrders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A server name with terminal control sequences (ESC "[31m", DEL) reaches the table output
    // only as placeholders, also in the "查询目标" line above the table.
    void controlCharactersInTheTarget() {
        // ESC sits between the two name characters and DEL follows the second. serveCatalogue
        // receives the same name, so the CLI can only match it by the exact bytes.
        const QString name = QStringLiteral("青\x1b[31m龙\x7f");
        tstest::FixtureServer server;
        serveCatalogue(server, name);
        server.serve(listPath("yxb1", "0"), reply(200, openOrderPage()));
        QVERIFY(server.start());
        // The raw name, control characters included, is passed as the SERVER argument. It must
        // match the catalogue entry for the query to reach the list page.
        const Run r = runCli(server.baseUrl(), {"orders", "幻想大陆", "电信一区", name, "游戏币"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString text = QString::fromUtf8(r.out);
        // Only newline and printable characters may appear. Anything below space except \n fails,
        // and so do DEL (0x7f) and the C1 range 0x80–0x9f. For example, ESC (0x1b) fails the c >=
        // ' ' test.
        for (const QChar c : text)
            QVERIFY2(c == u'\n' || (c >= u' ' && (c < u'\x7f' || c > u'\x9f')),
                     qPrintable(QStringLiteral("control character U+%1")
                                    .arg(c.unicode(), 4, 16, QLatin1Char('0'))));
        // ESC and DEL each become U+FFFD while the printable "[31m" stays as text. This shows that
        // control characters are replaced one by one rather than whole sequences being dropped.
        QVERIFY2(text.contains(QStringLiteral("查询目标：")) &&
                     text.contains(QStringLiteral("青\uFFFD[31m龙\uFFFD")),
                 qPrintable(text));
    }

    // The labels' captions as the summary: the unmatched order's empty price sorts first.
    void jsonDocument() {
        // Default type code yxb1 and sort code 0: the server only answers that exact list address.
        tstest::FixtureServer server;
        serveCatalogue(server);
        server.serve(listPath("yxb1", "0"), reply(200, openOrderPage()));
        QVERIFY(server.start());
        const Run r = runCli(server.baseUrl(),
                             {"--json", "orders", "幻想大陆", "电信一区", "青龙", "游戏币"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Invalid JSON yields an empty object, so the key check below fails instead of crashing.
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        // QJsonObject::keys() is sorted, so the expected list is alphabetical. Exact equality also
        // rules out any extra key.
        QCOMPARE(doc.keys(), (QStringList{"columns", "rows", "summary", "target"}));
        QCOMPARE(doc["target"].toString(), QStringLiteral("幻想大陆>>电信一区>>青龙>>游戏币"));
        const QJsonArray columns = doc["columns"].toArray();
        // Nine columns. Index 4 is the stock column 库存, which the trades document does not have.
        QCOMPARE(columns.size(), 9);
        QCOMPARE(columns[4].toString(), QStringLiteral("库存"));
        const QJsonArray rows = doc["rows"].toArray();
        QCOMPARE(rows.size(), 3);
        // All nine cells are strings. As a worked check, 48 / 3840 gives the unit price 0.0125,
        // and 3840 / 48 gives 80.00 per yuan. The detail address is built on the fixture's base
        // URL.
        QCOMPARE(
            rows[1].toArray().toVariantList(),
            (QVariantList{"2", "3840金 = 48元", "幻想大陆/电信一区/青龙", "游戏币", "12", "48.00元",
                          "0.0125元/金", "1元=80.00金", server.baseUrl() + "/detail/3002.html"}));
        const QJsonObject s = doc["summary"].toObject();
        // The maximum price 50.00 comes from the "4000金 = 50元" row. Its unit price, 50 / 4000 =
        // 0.0125, equals the 48-yuan row's, so max_unit_price is 0.0125. Summary values carry no
        // unit suffix.
        QCOMPARE(s.toVariantMap(), (QVariantMap{{"min_price", ""},
                                                {"max_price", "50.00"},
                                                {"min_unit_price", ""},
                                                {"max_unit_price", "0.0125"}}));
    }

    // Type 装备 must map to code zb1, and --sort pd must reach the address. Only listPath("zb1",
    // "pd") is served.
    void table() {
        tstest::FixtureServer server;
        serveCatalogue(server);
        server.serve(listPath("zb1", "pd"), reply(200, openOrderPage()));
        QVERIFY(server.start());
        const Run r = runCli(server.baseUrl(),
                             {"orders", "幻想大陆", "电信一区", "青龙", "装备", "--sort", "pd"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        // The output begins with the target line, then a blank line, then the header row, which
        // starts with 序号.
        QVERIFY(out.startsWith(QStringLiteral("查询目标：幻想大陆>>电信一区>>青龙>>装备\n\n序号")));
        QVERIFY(out.contains(QStringLiteral("屠龙刀 +12")));
        // The summary closes the output with one line per value. A missing value is printed as an
        // empty text after the colon rather than the line being dropped.
        QVERIFY(out.endsWith(QStringLiteral("最低金额：\n最高金额：188.00\n"
                                            "最低单价：\n最高单价：\n")));
    }

    // --export FILE: the open orders with their nine columns in the list's order, through the
    // same writer as the windows; the usual output is still printed. A failed export exits 1
    // with the reason and leaves an existing file as it was.
    void exportFile_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("fileStart"); // empty: the old file stays
        QTest::addColumn<QString>("message");
        // Expected CSV prefix: the leading bytes, the nine column captions, a CRLF line ending,
        // and the start of the first data row. The first row is the 50-yuan order, which matches
        // the list's order.
        const QByteArray csvStart = "\xEF\xBB\xBF序号,商品名称,游戏区服,商品类型,库存,价格,单价,"
                                    "1元单价,交易地址\r\n1,4000金 = 50元,";
        QTest::newRow("csv") << QStringList{"--export", "FILE"} << "订单.csv" << false << 0
                             << csvStart << "";
        // This row uses the --export=FILE form, placed before --json, to check both the option
        // spelling and the argument order.
        QTest::newRow("json and csv, option first")
            << QStringList{"--export=FILE", "--json"} << "订单.csv" << false << 0 << csvStart << "";
        // For .xls only the file's first eight bytes are compared.
        QTest::newRow("xls") << QStringList{"--export", "FILE"} << "订单.xls" << false << 0
                             << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << "";
        // The disk-full case uses .xlsx, so this row also checks a format that no success row
        // covers.
        QTest::newRow("disk full") << QStringList{"--export", "FILE"} << "订单.xlsx" << true << 1
                                   << QByteArray() << "导出失败：写入";
        // An unsupported ending is a usage error: exit 2, and the message lists the accepted
        // endings.
        QTest::newRow("unknown ending") << QStringList{"--export", "FILE"} << "订单.txt" << false
                                        << 2 << QByteArray() << ".xls、.xlsx 或 .csv";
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
        server.serve(listPath("yxb1", "0"), reply(200, openOrderPage()));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // Failure and usage rows must leave this content byte for byte.
        const QByteArray old = "an older file\n";
        {
            // The inner scope closes the QFile, so the old content is on disk before the CLI
            // starts.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QStringList args = {"orders", "幻想大陆", "电信一区", "青龙", "游戏币"};
        // "FILE" is replaced both as a separate argument and inside "--export=FILE".
        for (const QString& o : options)
            args << QString(o).replace("FILE", path);
        // A file size limit of one byte stands in for a full disk (the writes fail with EFBIG).
        const auto full = [] {
            ::signal(SIGXFSZ, SIG_IGN);
            // Both the soft and hard limits are set to one byte. SIGXFSZ is ignored because
            // exceeding RLIMIT_FSIZE otherwise sends that signal, whose default action terminates
            // the process, and the row expects exit 1 with a message.
            const rlimit one{1, 1};
            ::setrlimit(RLIMIT_FSIZE, &one);
        };
        // Only the disk-full row installs the modifier. An empty std::function makes runCli skip
        // setChildProcessModifier.
        const Run r = runCli(server.baseUrl(), args,
                             diskFull ? std::function<void()>(full) : std::function<void()>());
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        // For rows with an empty message, contains("") always holds, so only the exit code is
        // checked.
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        if (exitCode != 2) // the list is printed either way
            QVERIFY2(r.out.contains("48.00元"), r.out.constData());
        // With --json, stdout must still parse as one document with all three rows, so export
        // messages must not be mixed into stdout.
        if (options.contains("--json"))
            QCOMPARE(QJsonDocument::fromJson(r.out).object()["rows"].toArray().size(), 3);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        // An empty fileStart means the run must not have touched the file, whether the export
        // failed or was refused.
        if (fileStart.isEmpty())
            QCOMPARE(written, old);
        else
            QVERIFY2(written.startsWith(fileStart), written.left(120).constData());
        // Exactly one file, hidden ones included, may remain, so no temporary or partial sibling
        // is left beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Each code reaches the site in the sort place of the address.
    void sortCodes_data() {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<QString>("code");
        // Without --sort, the code in the address is "0".
        QTest::newRow("none") << QStringList{} << "0";
        for (const char* code : {"0", "ct", "pd", "pu", "sd"})
            QTest::newRow(code) << QStringList{"--sort", code} << code;
        QTest::newRow("--sort=su") << QStringList{"--sort=su"} << "su";
    }
    void sortCodes() {
        QFETCH(QStringList, option);
        QFETCH(QString, code);
        tstest::FixtureServer server;
        serveCatalogue(server);
        // Only the address with this row's code is served, so a wrong code makes the run fail.
        server.serve(listPath("yxb1", code), reply(200, openOrderPage()));
        QVERIFY(server.start());
        const Run r = runCli(
            server.baseUrl(),
            QStringList{"--json", "orders", "幻想大陆", "电信一区", "青龙", "游戏币"} + option);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The CLI must request the expected address exactly once.
        QCOMPARE(server.requestCount(listPath("yxb1", code)), 1);
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QByteArray page = openOrderPage();
        const QStringList ok = {"orders", "幻想大陆", "电信一区", "青龙", "游戏币"};
        // "up" is not among the codes accepted in sortCodes_data, so the run ends with usage exit
        // 2.
        QTest::newRow("unknown sort code") << ok + QStringList{"--sort", "up"} << 200 << page
                                           << false << 2 << "未知的排序代码“up”";
        QTest::newRow("--sort without code")
            << ok + QStringList{"--sort"} << 200 << page << false << 2 << "--sort 需要一个排序代码";
        QTest::newRow("three names") << QStringList{"orders", "幻想大陆", "电信一区", "青龙"} << 200
                                     << page << false << 2 << "用法：tallyscope-cli orders";
        QTest::newRow("no game") << QStringList{"orders", "", "电信一区", "青龙", "游戏币"} << 200
                                 << page << false << 2 << "请选择您要查询的游戏名！";
        // With both region and type empty, the type message is the one shown, so the type check
        // comes before the region check.
        QTest::newRow("no type before no region")
            << QStringList{"orders", "幻想大陆", "", "青龙", ""} << 200 << page << false << 2
            << "请选择您要查询的商品类型！";
        QTest::newRow("no region") << QStringList{"orders", "幻想大陆", "", "青龙", "游戏币"} << 200
                                   << page << false << 2 << "请选择您要查询的游戏大区！";
        QTest::newRow("no server") << QStringList{"orders", "幻想大陆", "电信一区", "", "游戏币"}
                                   << 200 << page << false << 2 << "请选择您要查询的游戏服务器！";
        // An unknown game ends with exit 1, and the message lists the known games joined by 、.
        QTest::newRow("unknown game lists the games")
            << QStringList{"orders", "无此游戏", "电信一区", "青龙", "游戏币"} << 200 << page
            << false << 1 << "暗夜纪元、幻想大陆";
        QTest::newRow("unknown server")
            << QStringList{"orders", "幻想大陆", "电信一区", "白虎", "游戏币"} << 200 << page
            << false << 1 << "现有的服务器：青龙";
        // An HTTP 500 on the list page is reported with the 查询失败 prefix.
        QTest::newRow("http error") << ok << 500 << page << false << 1 << "查询失败：";
        // A page without the expected list block is a query failure, not an empty result.
        QTest::newRow("no list block") << ok << 200 << QByteArray("<html></html>") << false << 1
                                       << "查询失败：页面中没有成交列表";
        // The whole site points at refusingAddress, so the first request, loading the game list,
        // already fails.
        QTest::newRow("refused") << ok << 200 << page << true << 1 << "游戏列表载入失败：无法连接";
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
        // Every row serves the sort-0 list page with its own status and body.
        server.serve(listPath("yxb1", "0"), reply(listStatus, listBody));
        QVERIFY(server.start());
        const Run r = runCli(refused ? refusingAddress() : server.baseUrl(), args);
        QCOMPARE(r.exitCode, exitCode);
        // No row may print anything to stdout, even after partial progress.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    }

    // The sample market: the lowest unit price of a page sorted by unit price is the first
    // row's.
    void sampleMarket() {
        // No site is passed, so runCli uses --demo. The first demo game, region, server and type
        // are queried sorted by unit price (su).
        const ts::DemoGame& game = ts::DemoGames().first();
        const ts::DemoRegion& region = game.regions.first();
        const Run r = runCli(QString(), {"--json", "orders", game.entry.name, region.entry.name,
                                         region.servers.first().name, game.types.first().name,
                                         "--sort", "su"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        const QJsonArray rows = doc["rows"].toArray();
        QVERIFY(rows.size() >= 5);
        const QJsonObject s = doc["summary"].toObject();
        // Column 6 is the unit price. Cutting it at 元 turns a value like "0.0125元/金" into the
        // unit-free form the summary uses.
        QCOMPARE(s["min_unit_price"].toString(),
                 ts::TextBetween(rows[0].toArray()[6].toString(), QString(), "元"));
        QVERIFY(!s["max_price"].toString().isEmpty());
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TstCliOrders)
#include "tst_cli_orders.moc"
