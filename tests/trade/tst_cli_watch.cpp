// tallyscope-cli watch against a fixture site whose page changes from poll to poll, and
// against the sample market: one line per poll, the alarm's rows, the exit codes.

#include "fixtureserver.h"
#include "orderpages.h"
#include "tradefixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace tradetest;

namespace {

// Game, region, server and type, passed as the positional arguments after "watch". The refused
// rows spell these out by hand so that a single one of them can be changed or left empty.
const QStringList kEntry = {"幻想大陆", "电信一区", "青龙", "游戏币"};

// Result of one run. runCli returns it default-built (exit code -1, both outputs empty) when the
// sites file cannot be written or the program has not finished within 60 s, so such a run fails
// every exit-code comparison.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
    // Reads stdout as one JSON object per line, skipping empty lines such as the one after the
    // final newline. A line that does not parse as a JSON object comes back as an empty object, so
    // checks on its fields fail instead of shifting the indexes of later lines.
    QList<QJsonObject> lines() const {
        QList<QJsonObject> objects;
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty())
                objects << QJsonDocument::fromJson(line).object();
        return objects;
    }
};

// Runs the program against `site` (or the sample market when empty).
Run runCli(const QString& site, const QStringList& args) {
    QTemporaryDir dir;
    // With no site the program uses the sample market. With a site, --sites replaces --demo rather
    // than being added beside it.
    QStringList global{"--demo"};
    if (!site.isEmpty()) {
        const QString ini = dir.filePath("sites.ini");
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // Maps dd373 to the given site and dd373_images to kImageHost in the INI file that --sites
        // names.
        f.write(QStringLiteral("[sites]\ndd373 = %1\ndd373_images = %2\n")
                    .arg(site, kImageHost)
                    .toUtf8());
        f.close();
        global = QStringList{"--sites", ini};
    }
    QProcess p;
    p.start(QStringLiteral(TS_CLI_PATH), global + args);
    // A run still going after 60 s returns a default Run, so exit code -1 fails the caller's
    // comparison.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// The catalogue and a poll page that walks through `pages`, the last one repeating.
struct Site {
    tstest::FixtureServer server;
    // Guards pages and served, which both the request handler and serve() touch; serve() may add
    // pages after the server has started.
    std::mutex mutex;
    QList<QByteArray> pages;
    // Counts requests to the poll path. For example, with three pages, requests 1 to 3 get pages 0
    // to 2 and every later request gets page 2. With no pages, the index is -1 and QList::value
    // gives an empty body.
    int served = 0;
    Site() {
        serveCatalogue(server);
        server.handle(kPollPath, [this](const tstest::RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            return reply(200, pages.value(std::min(served++, int(pages.size()) - 1)));
        });
        server.start();
    }
    // Each inner list becomes one poll page built against this server's own address, appended
    // after any pages already queued.
    void serve(const QList<QList<Offer>>& offers) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QList<Offer>& o : offers)
            pages << openOrderPage(orderSites(server.baseUrl()), o);
    }
};

} // namespace

class TstCliWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Unit prices 0.0600, 0.0600, then 0.048 against a 0.05 threshold: polls 1 and 2 stay quiet
    // and poll 3 raises the alarm. The watch then ends with exit code 0, and only that alarm line
    // carries the page's rows.
    void alarmEndsTheWatch() {
        Site site;
        site.serve({{{"120.00", "0.0600"}},
                    {{"120.00", "0.0600"}},
                    {{"130.00", "0.07"}, {"96.00", "0.048", true}}});
        const Run r = runCli(site.server.baseUrl(),
                             QStringList{"--json", "watch"} + kEntry +
                                 QStringList{"--unit-below", "0.05", "--interval", "0.05"});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = r.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0]["poll"].toInt(), 1);
        QCOMPARE(lines[0]["lowest_unit_price"].toString(), QStringLiteral("0.0600"));
        QCOMPARE(lines[0]["alarm"].toBool(), false);
        QVERIFY(!lines[0].contains("rows"));
        QCOMPARE(lines[2]["poll"].toInt(), 3);
        QCOMPARE(lines[2]["alarm"].toBool(), true);
        QCOMPARE(lines[2]["lowest_unit_price"].toString(), QStringLiteral("0.048"));
        QCOMPARE(lines[2]["lowest_price"].toString(), QStringLiteral("96.00"));
        const QJsonArray rows = lines[2]["rows"].toArray();
        QCOMPARE(rows.size(), 2);
        // Column 5 of the second row, the 96.00 offer, holds its price with the 元 suffix.
        QCOMPARE(rows[1].toArray()[5].toString(), QStringLiteral("96.00元"));
        // first full poll, two light polls, the full poll behind the last one
        QCOMPARE(site.server.requestCount(kPollPath), 4);
    }

    void maxPollsWithoutAlarm_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("json") << true;
        QTest::newRow("text") << false;
    }
    // A single page at 0.0600 repeats for every poll, so no alarm ever fires and --max-polls 3
    // ends the run with exit code 3. Both output modes print one line per poll. The "=" form of
    // --unit-below is covered here.
    void maxPollsWithoutAlarm() {
        QFETCH(bool, json);
        Site site;
        site.serve({{{"120.00", "0.0600"}}});
        QStringList args =
            QStringList{"watch"} + kEntry +
            QStringList{"--unit-below=0.05", "--interval", "0.05", "--max-polls", "3"};
        if (json)
            args.prepend("--json");
        const Run r = runCli(site.server.baseUrl(), args);
        QCOMPARE(r.exitCode, 3);
        // Counts output lines without parsing them, so the same check serves the text mode.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        if (json) {
            QCOMPARE(r.lines()[2]["poll"].toInt(), 3);
            QCOMPARE(r.lines()[2]["alarm"].toBool(), false);
        } else {
            QVERIFY2(QString::fromUtf8(lines[2]).contains("第 3 次"), lines[2].constData());
            QVERIFY(QString::fromUtf8(lines[2]).contains("0.0600"));
        }
    }

    // Each row breaks one rule, and message is a substring expected on stderr: a type other than
    // 游戏币, an empty server, no --unit-below, a value that is not a number, and an interval of 0.
    void refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("goods") << QStringList{"watch", "幻想大陆",     "电信一区", "青龙",
                                              "装备",  "--unit-below", "0.05"}
                               << "价格监控只能选择 游戏币 ！";
        QTest::newRow("no server")
            << QStringList{"watch", "幻想大陆", "电信一区", "", "游戏币", "--unit-below", "0.05"}
            << "请选择您要监控的游戏服务器！";
        QTest::newRow("no unit band")
            << QStringList{"watch", "幻想大陆", "电信一区", "青龙", "游戏币"} << "--unit-below";
        QTest::newRow("not a number") << QStringList{"watch",  "幻想大陆",     "电信一区", "青龙",
                                                     "游戏币", "--unit-below", "cheap"}
                                      << "cheap";
        QTest::newRow("interval zero")
            << QStringList{"watch",        "幻想大陆", "电信一区",   "青龙", "游戏币",
                           "--unit-below", "0.05",     "--interval", "0"}
            << "--interval";
    }
    // A refused command exits with 2, prints nothing on stdout and sends no request at all to the
    // server, not even for the catalogue.
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        Site site;
        site.serve({{{"96.00", "0.048"}}});
        const Run r = runCli(site.server.baseUrl(), args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(site.server.requestCount(), 0);
    }

    // The sample market's entry whose lowest unit price falls after a few polls.
    void demoFires() {
        // The bound of 10 polls keeps the run finite. At least two lines are required, with the
        // first quiet and the last raising the alarm, so the price has to fall during the watch
        // rather than be low from the first poll.
        const Run r =
            runCli(QString(), {"--json", "watch", "传世群英", "双线区", "天元", "游戏币",
                               "--unit-below", "0.005", "--interval", "0.05", "--max-polls", "10"});
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> lines = r.lines();
        QVERIFY(lines.size() > 1);
        QCOMPARE(lines.first()["alarm"].toBool(), false);
        QCOMPARE(lines.last()["alarm"].toBool(), true);
        QVERIFY(lines.last()["lowest_unit_price"].toString().toDouble() < 0.005);
    }
};

QTEST_MAIN(TstCliWatch)
#include "tst_cli_watch.moc"
