// tallyscope-cli and the market history, against the fixture site: what trades and orders
// record (and what a failure does not), processes writing at once, a history file that cannot
// be written, the history, replay and orders --buy documents, and history-info on either
// engine (historyfixture.h), with a server that refuses.

#include "history/historystore.h"
#include "historyfixture.h"
#include "orderpages.h"
#include "tradefixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tradetest;
using namespace ts;

namespace {

// The path the Site serves its two-order page at. The orders command for kOrders has to request
// exactly this path, or the query fails and the tests below find no snapshot for the key
// g1|r1|s1|yxb1.
const QByteArray kOrdersPath = "/list/g1-r1-s1-yxb1-0-0-0-1000-0-0-0-0-0-0-0-0.html";

// Result of one CLI run. The defaults (exit code -1, empty output) are what finish returns when
// the process does not end in time, so any check for exit code 0 or for rows then fails.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Fixture site for one test: a server with the catalogue and the order page, plus a temporary
// directory holding sites.ini and a default history path. Tests that run on an engine replace
// history with the fixture's location before calling global().
struct Site {
    tstest::FixtureServer server;
    QTemporaryDir dir;
    QString ini;
    QString history;
    // ordersStatus lets failedQueryRecordsNothing serve the order page with 500 so that the orders
    // query fails.
    explicit Site(int ordersStatus = 200) {
        serveCatalogue(server);
        // The order page and the ini both need server.baseUrl(), so the server is started before
        // either is built.
        server.start();
        // Two currency orders: the lowest unit price 0.0480, the lowest price 30.00.
        server.serve(kOrdersPath,
                     reply(ordersStatus,
                           tradetest::openOrderPage(orderSites(server.baseUrl()),
                                                    {{"30.00", "0.0600"}, {"96.00", "0.0480"}})));
        // The ini points dd373 at the fixture server and dd373_images at kImageHost. If the file
        // cannot be opened, nothing is written.
        ini = dir.filePath("sites.ini");
        QFile f(ini);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("[sites]\ndd373 = %1\ndd373_images = %2\n")
                        .arg(server.baseUrl(), kImageHost)
                        .toUtf8());
        // Only a path: no file exists here until a run creates one. That is why
        // failedQueryRecordsNothing checks whether the file exists before opening it.
        history = dir.filePath("history.sqlite");
    }
    // Options that every run passes first. global().mid(0, 2) is only "--sites ini", and mid(2) is
    // only "--history path", which lets a test swap the history option.
    QStringList global() const { return {"--sites", ini, "--history", history}; }
};

// Starts the CLI and returns without waiting, so several processes can run at once. The unique_ptr
// keeps each QProcess alive until finish is called on it.
std::unique_ptr<QProcess> startCli(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral(TS_CLI_PATH), args);
    return p;
}

// Waits up to 30 s. On a timeout it returns a default Run; otherwise it reads all of stdout and
// stderr after the process has exited.
Run finish(QProcess& p) {
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// The temporary unique_ptr lives until the end of the full expression, so finish completes before
// the QProcess is destroyed.
Run runCli(const QStringList& args) {
    return finish(*startCli(args));
}

// Copies the system environment and overrides one variable, used here for PGPASSWORD. An empty
// value still sets the variable, to an empty string, rather than leaving the inherited one.
Run runCliWith(const QStringList& args, const QString& name, const QString& value) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TS_CLI_PATH), args);
    return finish(p);
}

// One data row per engine with no other columns, for tests whose only parameter is the engine.
void addEngineRows() {
    tstest::AddEngineColumn();
    for (const char* engine : tstest::kEngines)
        tstest::EngineRow(engine);
}

// kOrders is the orders command with the entry in game, region, server, type order; kEntry is the
// same four words for history and replay.
const QStringList kOrders{"orders", "幻想大陆", "电信一区", "青龙", "游戏币"};
const QStringList kEntry{"幻想大陆", "电信一区", "青龙", "游戏币"};

} // namespace

// Each test runs the CLI binary at TS_CLI_PATH as a separate process and checks its exit code, its
// output and the store it leaves behind.
class TstCliHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ordersRecorded_data() { addEngineRows(); }
    // One orders run must leave exactly one Orders snapshot whose row count and min_unit_price
    // match the JSON that the same run printed.
    void ordersRecorded() {
        TS_HISTORY_FIXTURE(f);
        Site site;
        site.history = f.location();
        const Run r = runCli(site.global() + QStringList{"--json"} + kOrders);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const int shown = QJsonDocument::fromJson(r.out).object()["rows"].toArray().size();
        HistoryStore store(site.history);
        QVERIFY(store.open());
        const QVector<HistorySnapshot> s =
            store.snapshots({"g1|r1|s1|yxb1", SnapshotKind::Orders, {}, {}}, true);
        QCOMPARE(s.size(), 1);
        QCOMPARE(s[0].rows.size(), shown);
        QCOMPARE(s[0].entry.serverName, QStringLiteral("青龙"));
        QCOMPARE(s[0].summary.value("min_unit_price"), QJsonDocument::fromJson(r.out)
                                                           .object()["summary"]
                                                           .toObject()["min_unit_price"]
                                                           .toString());
    }

    // An empty extra column stands for the failing page; otherwise the extra options replace
    // --history.
    void failedQueryRecordsNothing_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("page fails") << QStringList{};
        QTest::newRow("no history asked for") << QStringList{"--no-history"};
    }
    // Page fails: status 500 with --history given, exit 1. No history: status 200 with
    // --no-history, exit 0. In both cases any history file that exists holds no snapshot.
    void failedQueryRecordsNothing() {
        QFETCH(QStringList, extra);
        const bool fails = extra.isEmpty();
        Site site(fails ? 500 : 200);
        const Run r =
            runCli(site.global().mid(0, 2) + (fails ? site.global().mid(2) : extra) + kOrders);
        QCOMPARE(r.exitCode, fails ? 1 : 0);
        if (QFile::exists(site.history)) {
            HistoryStore store(site.history);
            QVERIFY(store.open());
            QCOMPARE(store.snapshotCount(), 0);
        }
    }

    // Several programs record into one store at once: every snapshot and every row arrives,
    // once.
    void processesWritingAtOnce_data() {
        // Two and eight processes for each engine, so the row names read, for example, "8 at
        // once".
        tstest::AddEngineColumn();
        QTest::addColumn<int>("processes");
        for (const char* engine : tstest::kEngines)
            for (int runs : {2, 8})
                tstest::EngineRow(engine, qPrintable(QStringLiteral("%1 at once").arg(runs)))
                    << runs;
    }
    // All processes are started before any is waited on, so their writes overlap. Each must exit 0
    // with an empty stderr, and the store must then hold one snapshot per run and rowsEach rows
    // per snapshot. For example, 8 runs of a 2-row snapshot give 16 rows.
    void processesWritingAtOnce() {
        TS_HISTORY_FIXTURE(f);
        QFETCH(int, processes);
        Site site;
        site.history = f.location();
        const int kRuns = processes;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.push_back(startCli(site.global() + kOrders));
        // Set only after every process has finished, from the first snapshot the store returns.
        int rowsEach = -1;
        for (auto& p : runs) {
            const Run r = finish(*p);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        }
        HistoryStore store(site.history);
        QVERIFY(store.open());
        QCOMPARE(store.snapshotCount(), kRuns);
        rowsEach = store.snapshots({"g1|r1|s1|yxb1", {}, {}, {}}, true).value(0).rows.size();
        QVERIFY(rowsEach > 0);
        QCOMPARE(store.rowCount(), kRuns * rowsEach);
    }

    // A history that cannot be written (a file where its directory should be; a server
    // without the database): the query's output and exit code stay, stderr says why nothing
    // was kept (or, for a server, that the snapshot waits in the local spool), without the
    // password of the address.
    void unwritableHistory_data() { addEngineRows(); }
    // The history cannot be written. For a file, a plain file named "plain" stands where the
    // directory of plain/h.sqlite should be. For a server, the database name is suffixed with
    // _missing and a password is put into the address.
    void unwritableHistory() {
        TS_HISTORY_FIXTURE(f);
        Site site;
        QString history = site.dir.filePath("plain/h.sqlite");
        if (f.isPostgres()) {
            HistoryLocation l = f.server();
            l.database = f.databaseName() + "_missing";
            // display() gives the address without a password, and the replace inserts
            // ":Pa55word-x" after the user. The QVERIFY below confirms the insert took place,
            // without which the later absence check would prove nothing.
            history = l.display().replace("postgresql://" + l.user + "@",
                                          "postgresql://" + l.user + ":Pa55word-x@");
            QVERIFY(history.contains("Pa55word-x"));
        } else {
            QFile blocker(site.dir.filePath("plain"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        }
        const Run r = runCli({"--sites", site.ini, "--history", history, "--json", "orders",
                              "幻想大陆", "电信一区", "青龙", "游戏币"});
        // The failed history must not change the query itself: exit 0 and rows on stdout.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QJsonDocument::fromJson(r.out).object()["rows"].toArray().size() > 0);
        const QString err = QString::fromUtf8(r.err);
        // A file: nothing kept. A server: the snapshot waits in the local spool.
        const QString said = f.isPostgres() ? QStringLiteral("本次记录已暂存在本地")
                                            : QStringLiteral("历史记录未能保存");
        QVERIFY2(err.contains(said), r.err.constData());
        QVERIFY2(!err.contains("Pa55word"), r.err.constData());
        if (f.isPostgres()) {
            QVERIFY2(err.contains("历史记录服务器无法写入（"), r.err.constData());
            QVERIFY2(err.contains("数据库不存在"), r.err.constData());
        }
    }

    // A damaged history file is moved aside on every path that opens the store, and each says
    // so (the answer itself comes from the new, empty file).
    void damagedFileSaid_data() {
        // The text content is 100 copies of one line. The truncated-database row prepends the
        // 16-byte SQLite header, whose trailing NUL is why the explicit length is given.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("content");
        const QByteArray text = QByteArray("not a database at all\n").repeated(100);
        // history and replay exit 1 because they answer from the new, empty file. orders exits 0
        // because its answer comes from the page.
        QTest::newRow("history, a text file") << QStringList{"history"} + kEntry << 1 << text;
        QTest::newRow("replay, a text file")
            << QStringList{"replay"} + kEntry + QStringList{"--unit-below", "1"} << 1 << text;
        QTest::newRow("orders, a text file") << kOrders << 0 << text;
        QTest::newRow("history, a truncated database")
            << QStringList{"history"} + kEntry << 1 << QByteArray("SQLite format 3\0", 16) + text;
    }
    void damagedFileSaid() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, content);
        Site site;
        {
            // Scoped so that the file is closed and flushed before the CLI opens it.
            QFile f(site.history);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const Run r = runCli(site.global() + args);
        QCOMPARE(r.exitCode, exitCode);
        // The message names the full history path followed by ".corrupt-". The directory must then
        // hold exactly one file moved aside under that prefix.
        const QString said =
            QStringLiteral("历史文件已损坏，已改名为 %1.corrupt-").arg(site.history);
        QVERIFY2(QString::fromUtf8(r.err).contains(said), r.err.constData());
        const QStringList aside =
            QDir(site.dir.path()).entryList({"history.sqlite.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
    }

    // Two orders runs give two snapshots. QJsonObject keeps its keys sorted, which is why the
    // expected key lists are in alphabetical order.
    void historyAndReplayDocuments() {
        Site site;
        for (int i = 0; i < 2; ++i)
            QCOMPARE(runCli(site.global() + kOrders).exitCode, 0);
        const Run h = runCli(site.global() + QStringList{"--json", "history"} + kEntry);
        QVERIFY2(h.exitCode == 0, h.err.constData());
        const QJsonArray snapshots = QJsonDocument::fromJson(h.out).object()["snapshots"].toArray();
        QCOMPARE(snapshots.size(), 2);
        const QJsonObject first = snapshots[0].toObject();
        QCOMPARE(first.keys(),
                 (QStringList{"kind", "median_unit_price", "p10_unit_price", "p90_unit_price",
                              "rows", "summary", "time", "trimmed_mean_unit_price"}));
        QCOMPARE(first["kind"].toString(), QStringLiteral("orders"));
        QVERIFY(QDateTime::fromString(first["time"].toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(first["median_unit_price"].isDouble());
        QVERIFY(first["summary"].toObject().contains("min_unit_price"));
        // Times are compared as strings; with one ISO format, lexicographic order matches
        // chronological order.
        QVERIFY(snapshots[0].toObject()["time"].toString() <=
                snapshots[1].toObject()["time"].toString());

        // Trades were never recorded for this entry.
        const Run none =
            runCli(site.global() + QStringList{"--json", "history", "--kind", "trades"} + kEntry);
        QCOMPARE(QJsonDocument::fromJson(none.out).object()["snapshots"].toArray().size(), 0);

        // A bound equal to the recorded lowest unit price gives no alarm, because the bound is
        // exclusive. A bound of 1000 alarms on both snapshots, reporting 0.0480 and 30.00, which
        // are the lowest figures of two different orders.
        const QString lowest = first["summary"].toObject()["min_unit_price"].toString();
        const Run above = runCli(site.global() + QStringList{"--json", "replay"} + kEntry +
                                 QStringList{"--unit-below", lowest});
        QVERIFY2(above.exitCode == 0, above.err.constData());
        const QJsonObject quiet = QJsonDocument::fromJson(above.out).object();
        QCOMPARE(quiet["checked"].toInt(), 2);
        QCOMPARE(quiet["alarms"].toArray().size(), 0); // the bound is exclusive
        const Run below = runCli(site.global() + QStringList{"--json", "replay"} + kEntry +
                                 QStringList{"--unit-below", "1000"});
        const QJsonArray alarms = QJsonDocument::fromJson(below.out).object()["alarms"].toArray();
        QCOMPARE(alarms.size(), 2);
        QCOMPARE(alarms[0].toObject().keys(),
                 (QStringList{"lowest_price", "lowest_unit_price", "time"}));
        QCOMPARE(alarms[0].toObject()["lowest_unit_price"].toString(), QStringLiteral("0.0480"));
        QCOMPARE(alarms[0].toObject()["lowest_price"].toString(), QStringLiteral("30.00"));

        // An unknown server (白虎) gives exit 1, and stderr must name 青龙, the server the catalogue
        // does have.
        const Run unknown = runCli(
            site.global() + QStringList{"history", "幻想大陆", "电信一区", "白虎", "游戏币"});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY(QString::fromUtf8(unknown.err).contains(QStringLiteral("青龙")));
    }

    void historyInfo_data() { addEngineRows(); }
    // Three snapshots, 1 ms apart, and one ledger entry are written directly. The store is closed
    // by the end of its scope before the CLI opens the same location.
    void historyInfo() {
        TS_HISTORY_FIXTURE(f);
        {
            HistoryStore store(f.location());
            QVERIFY(store.open());
            for (int i = 0; i < 3; ++i) {
                HistorySnapshot s;
                s.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
                // Each snapshot gets a distinct time, i ms after the base.
                s.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i, Qt::UTC);
                QVERIFY(store.record(s));
            }
            LedgerEntry e;
            e.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
            e.game = e.region = e.server = e.type = QStringLiteral("幻想大陆");
            e.quantity = e.amount = 1;
            QVERIFY(store.recordLedgerEntry(e));
        }
        const Run json = runCli({"--history", f.location(), "--json", "history-info"});
        QVERIFY2(json.exitCode == 0, json.err.constData());
        QVERIFY2(json.err.isEmpty(), json.err.constData());
        const QJsonObject o = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(o.keys(), (QStringList{"engine", "ledger_entries", "location", "readable_from",
                                        "schema_version", "snapshots"}));
        QCOMPARE(o["ledger_entries"].toInt(), 1);
        QCOMPARE(o["engine"].toString(), f.isPostgres() ? "postgresql" : "sqlite");
        QCOMPARE(o["location"].toString(), f.location());
        QCOMPARE(o["schema_version"].toInt(), HistoryStore::kSchemaVersion);
        QCOMPARE(o["snapshots"].toInt(), 3);
        // The expected readable_from is read from the store itself, and must lie between 1 and
        // kSchemaVersion.
        int readableFrom = -1;
        {
            HistoryStore store(f.location());
            QVERIFY(store.open());
            readableFrom = store.readableFromVersion();
        }
        QVERIFY(readableFrom >= 1 && readableFrom <= HistoryStore::kSchemaVersion);
        QCOMPARE(o["readable_from"].toInt(), readableFrom);

        // The text form is given the command before --history, the reverse of the JSON run, so
        // both option orders are exercised.
        const Run text = runCli({"history-info", "--history", f.location()});
        QVERIFY2(text.exitCode == 0, text.err.constData());
        const QString out = QString::fromUtf8(text.out);
        QVERIFY2(out.contains(f.isPostgres() ? "存储：PostgreSQL" : "存储：SQLite"),
                 qPrintable(out));
        QVERIFY2(out.contains("位置：" + f.location() + "\n"), qPrintable(out));
        QVERIFY2(out.contains(QString("结构版本：%1\n").arg(HistoryStore::kSchemaVersion)),
                 qPrintable(out));
        QVERIFY2(out.contains("快照数：3\n账目数：1\n"), qPrintable(out));
        QVERIFY2(out.contains(QString("可读写的最早版本：%1\n").arg(readableFrom)),
                 qPrintable(out));
    }

    // A password in the address or in PGPASSWORD: a wrong one is refused with a message that
    // names the server but not the password; the right one from PGPASSWORD is used.
    void historyInfoPassword_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("accepted");
        tstest::EngineRow("postgresql", "wrong one in the address") << "wrong-Pa55word"
                                                                    << "" << false;
        tstest::EngineRow("postgresql", "wrong one in PGPASSWORD") << ""
                                                                   << "wrong-Pa55word" << false;
        tstest::EngineRow("postgresql", "right one in PGPASSWORD") << ""
                                                                   << "right-Pa55word" << true;
    }
    void historyInfoPassword() {
        QFETCH(QString, given);
        QFETCH(QString, environment);
        QFETCH(bool, accepted);
        TS_HISTORY_FIXTURE(f);
        // The role name is derived from the fixture's database name, and the role must log in with
        // right-Pa55word.
        const QString role = f.databaseName() + "_pw";
        // Members of ts_password_login must give their password (pg-test-cluster.sh).
        QVERIFY2(f.maintenance(QString("CREATE ROLE %1 LOGIN PASSWORD 'right-Pa55word'"
                                       " IN ROLE ts_password_login")
                                   .arg(role)),
                 qPrintable(f.error()));
        QVERIFY(
            f.maintenance(QString("GRANT ALL ON DATABASE %1 TO %2").arg(f.databaseName(), role)));
        QVERIFY(f.exec(QString("GRANT ALL ON SCHEMA public TO %1").arg(role)));
        f.closeRaw();
        HistoryLocation l = f.server();
        l.database = f.databaseName();
        l.user = role;
        QString address = l.display();
        // Rows that set a password in the address insert it after the role name; the other rows
        // put it only in PGPASSWORD, which stays empty for address rows.
        if (!given.isEmpty())
            address.replace(role + "@", role + ":" + given + "@");
        const Run r =
            runCliWith({"--json", "history-info", "--history", address}, "PGPASSWORD", environment);
        // The role is dropped before the checks, so a failing QCOMPARE, which returns at once,
        // does not leave it behind.
        f.maintenance("DROP OWNED BY " + role);
        f.maintenance("DROP ROLE " + role);
        QCOMPARE(r.exitCode, accepted ? 0 : 1);
        // Whether accepted or refused, neither stdout nor stderr may carry the password fragment.
        for (const QByteArray& said : {r.out, r.err})
            QVERIFY2(!said.contains("Pa55word"), said.constData());
        if (accepted) {
            // The location printed is the address without the password.
            QCOMPARE(QJsonDocument::fromJson(r.out).object()["location"].toString(), l.display());
        } else {
            const QString err = QString::fromUtf8(r.err);
            QVERIFY2(err.contains("登录被拒绝") && err.contains(l.display()), r.err.constData());
        }
    }

    void historyInfoUnknownDatabase_data() {
        QTest::addColumn<QString>("engine");
        tstest::EngineRow("postgresql");
    }
    // A missing database gives exit 1 and nothing on stdout, and stderr must say 数据库不存在 together
    // with the address.
    void historyInfoUnknownDatabase() {
        TS_HISTORY_FIXTURE(f);
        HistoryLocation l = f.server();
        l.database = f.databaseName() + "_missing";
        const Run r = runCli({"history-info", "--history", l.display()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains("数据库不存在") && err.contains(l.display()), r.err.constData());
    }

    // Buying one unit: wanted 1, one lot from one seller, cost 96.0. A negative amount exits 2,
    // apart from the exit code 1 that a failed query gives.
    void ordersBuy() {
        Site site;
        const Run r =
            runCli(site.global() + QStringList{"--json"} + kOrders + QStringList{"--buy", "1"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject buy = QJsonDocument::fromJson(r.out).object()["buy"].toObject();
        QCOMPARE(buy.keys(), (QStringList{"avg_unit_price", "cost", "enough", "lots", "sellers",
                                          "units", "wanted"}));
        QCOMPARE(buy["wanted"].toDouble(), 1.0);
        QCOMPARE(buy["lots"].toInt(), 1);
        QCOMPARE(buy["sellers"].toInt(), 1);
        QCOMPARE(buy["cost"].toDouble(), 96.0); // one lot of the cheaper unit price
        QVERIFY(buy["enough"].toBool());

        const Run bad = runCli(site.global() + kOrders + QStringList{"--buy", "-3"});
        QCOMPARE(bad.exitCode, 2);
    }
};

// The CLI tests use no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstCliHistory)
#include "tst_cli_history.moc"
