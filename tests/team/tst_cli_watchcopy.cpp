// `watches copy` between a watches file and a team's list on the test server (and back), each
// watch's alert memory going with it; the `channels`/`watches` commands on the server's list;
// `watches runners`; and what is refused. Skipped without TS_TEST_POSTGRES.

#include "clirun.h"
#include "historyfixture.h"
#include "team/teamwatchstore.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Output that isn't a JSON object gives an empty object, so bad output fails the comparisons that
// follow rather than stopping here.
QJsonObject Json(const QByteArray& out) {
    return QJsonDocument::fromJson(out).object();
}

// Takes each item's "name" in array order; an item without one gives an empty string.
QStringList Names(const QJsonArray& items) {
    QStringList names;
    for (const QJsonValue& v : items)
        names << v.toObject().value("name").toString();
    return names;
}

QJsonArray Strings(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

// Every command uses this 60-second form except those that need the sample market.
tstest::CliRun Cli(const QStringList& args) {
    return tstest::RunCli(QString(), args, 60000);
}

// Against the sample market, whose catalogue checks the entries of `watches add`.
tstest::CliRun Demo(const QStringList& args) {
    // If the process doesn't finish within 60 seconds, this returns a default CliRun and reads
    // none of its output.
    QProcess p;
    // --demo and --no-history come before the test's own arguments.
    p.start(QStringLiteral(TS_CLI_PATH), QStringList{"--demo", "--no-history"} + args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

class TstCliWatchCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip() {
        // Needs a PostgreSQL server from the fixture, and is skipped without one. The fixture's
        // location() is passed wherever a watches file path would go.
        tstest::HistoryFixture server(QStringLiteral("postgresql"));
        if (!server.skipReason().isEmpty())
            QSKIP(qPrintable(server.skipReason()));
        QVERIFY(server.isReady());
        QTemporaryDir dir;
        const QString file = dir.filePath("watches.json");
        const QString team = server.location();

        // A list with a channel, a market watch and a mine watch, and what the market watch told.
        for (const QStringList& args :
             {QStringList{"channels", "add", "群", "--kind", "webhook", "--url",
                          "http://127.0.0.1:9/hook"},
              QStringList{"watches", "add", "金币", "暗夜纪元", "电信一区", "永夜城", "游戏币",
                          "--unit-below", "0.008", "--notify", "群"},
              QStringList{"watches", "add-mine", "我的", "暗夜纪元", "电信一区", "星落谷", "游戏币",
                          "--order", "700001-mine", "--notify", "群"}}) {
            // Each command adds to the same file, so the channel exists before both watches name
            // it in --notify.
            const tstest::CliRun r = Demo(QStringList{"--watches", file} + args);
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
        const ts::WatchFileRead source = ts::ReadWatchFile(file);
        QVERIFY(source.ok);
        // The memory entry holds the watch's terms as JSON plus one alerted link with its price
        // and time. It is written beside the file at WatchMemoryPathFor(file), and an empty
        // returned string means the write succeeded.
        ts::WatchMemory memory;
        ts::WatchMemoryEntry told;
        told.terms = ts::WatchToJson(*source.list.watch("金币"));
        told.alerted.insert("http://127.0.0.1:9/detail/1-s1.html",
                            {0.0071, QDateTime::fromString("2026-12-14T02:00:00Z", Qt::ISODate)});
        memory.watches.insert("金币", told);
        QCOMPARE(ts::WriteWatchMemory(ts::WatchMemoryPathFor(file), memory), QString());

        // Into the server, then again: everything is there already.
        tstest::CliRun r = Cli({"--json", "watches", "copy", "--from", file, "--to", team});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The first copy reports both watches and the channel as copied, in list order, with
        // nothing skipped.
        QCOMPARE(Json(r.out),
                 (QJsonObject{{"copied", QJsonObject{{"channels", Strings({"群"})},
                                                     {"watches", Strings({"金币", "我的"})}}},
                              {"skipped", QJsonObject{{"channels", QJsonArray()},
                                                      {"watches", QJsonArray()}}}}));
        // A second identical copy skips both watches by name and copies none, so copying twice
        // adds no duplicates.
        r = Cli({"--json", "watches", "copy", "--from", file, "--to", team});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(Json(r.out)["skipped"].toObject()["watches"].toArray(), Strings({"金币", "我的"}));
        QCOMPARE(Json(r.out)["copied"].toObject()["watches"].toArray(), QJsonArray());

        // The commands work on the server's list as on a file.
        r = Cli({"--watches", team, "watches", "pause", "金币"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The pause made through --watches on the team's location shows in its list: 金币 is
        // disabled, and 我的 keeps kind "mine".
        r = Cli({"--watches", team, "--json", "watches", "list"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray listed = Json(r.out)["watches"].toArray();
        QCOMPARE(Names(listed), (QStringList{"金币", "我的"}));
        QVERIFY(!listed[0].toObject()["enabled"].toBool());
        QCOMPARE(listed[1].toObject()["kind"].toString(), QStringLiteral("mine"));

        // And back into a new file, with the pause and the memory.
        const QString back = dir.filePath("back.json");
        // Copying from the team to a new path creates the file. The channels, the pause and the
        // unchanged mine watch all come back, and the alerted map arrives in the memory file for
        // back.json.
        r = Cli({"watches", "copy", "--from", team, "--to", back});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const ts::WatchFileRead copied = ts::ReadWatchFile(back);
        QVERIFY(copied.ok);
        QCOMPARE(copied.list.channels, source.list.channels);
        QCOMPARE(copied.list.watches.size(), 2);
        QVERIFY(!copied.list.watch("金币")->enabled);
        QCOMPARE(*copied.list.watch("我的"), *source.list.watch("我的"));
        const ts::WatchMemoryRead kept = ts::ReadWatchMemory(ts::WatchMemoryPathFor(back));
        QVERIFY2(kept.ok, qPrintable(kept.error));
        QCOMPARE(kept.memory.watches.value("金币").alerted, told.alerted);
    }

    void runners() {
        tstest::HistoryFixture server(QStringLiteral("postgresql"));
        if (!server.skipReason().isEmpty())
            QSKIP(qPrintable(server.skipReason()));
        QVERIFY(server.isReady());
        const QString team = server.location();
        // A new team list reports no runners.
        tstest::CliRun r = Cli({"--watches", team, "--json", "watches", "runners"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(Json(r.out), (QJsonObject{{"runners", QJsonArray()}}));

        // Registers a runner directly through the store; registerRunner returns the new id, or an
        // empty one with error set.
        ts::TeamWatchStore store(team);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        const QString id = store.registerRunner("机器甲", 4242, &error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        r = Cli({"--watches", team, "--json", "watches", "runners"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray runners = Json(r.out)["runners"].toArray();
        QCOMPARE(runners.size(), 1);
        const QJsonObject runner = runners[0].toObject();
        // keys() comes back sorted, so this checks the exact set of fields, not their order in the
        // output.
        QCOMPARE(runner.keys(),
                 (QStringList{"heartbeat", "host", "id", "pid", "started", "watches"}));
        QCOMPARE(runner["id"].toString(), id);
        QCOMPARE(runner["host"].toString(), QStringLiteral("机器甲"));
        QCOMPARE(runner["pid"].toInteger(), 4242);
        // A runner that was only registered counts no watches.
        QCOMPARE(runner["watches"].toInt(), 0);
        // With the offset: an ISO 8601 time that names its zone.
        const QString started = runner["started"].toString();
        QVERIFY2(started.endsWith('Z') ||
                     started.contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")),
                 qPrintable(started));
        // Parsing with Qt::ISODate checks that the whole string is a valid time, not just its
        // ending.
        QVERIFY(QDateTime::fromString(started, Qt::ISODate).isValid());
    }

    // Refused as usage errors (2) or failures (1), the target untouched.
    void refusals_data() {
        QTest::addColumn<QStringList>("args"); // FILE and TEAM stand for the two lists
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // RUNNING is replaced by a file whose runner lock the test holds.
        QTest::newRow("runners of a file") << QStringList{"--watches", "FILE", "watches", "runners"}
                                           << 2 << QStringLiteral("只用于团队监控列表");
        QTest::newRow("running a team's list")
            << QStringList{"--watches", "TEAM", "watches", "run", "--max-seconds", "1"} << 2
            << QStringLiteral("watches copy");
        QTest::newRow("copy onto itself")
            << QStringList{"watches", "copy", "--from", "FILE", "--to", "FILE"} << 2
            << QStringLiteral("同一个");
        QTest::newRow("copy without --to")
            << QStringList{"watches", "copy", "--from", "FILE"} << 2 << QStringLiteral("--to");
        // The exit code is 1 rather than 2: the arguments are valid, but the test holds the file's
        // runner lock.
        QTest::newRow("copy into a file being run")
            << QStringList{"watches", "copy", "--from", "TEAM", "--to", "RUNNING"} << 1
            << QStringLiteral("进程");
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        tstest::HistoryFixture server(QStringLiteral("postgresql"));
        if (!server.skipReason().isEmpty())
            QSKIP(qPrintable(server.skipReason()));
        QVERIFY(server.isReady());
        QTemporaryDir dir;
        const QString file = dir.filePath("watches.json");
        const QString running = dir.filePath("running.json");
        // The lock is taken in the test process and held until the test ends, so the command sees
        // running.json as being run.
        ts::WatchRunnerLock lock(running);
        QString refusal;
        QVERIFY2(lock.tryLock(&refusal), qPrintable(refusal));
        // Names are replaced in place, through the reference, before the command runs.
        for (QString& a : args)
            a = a == "FILE" ? file : a == "TEAM" ? server.location() : a == "RUNNING" ? running : a;
        const tstest::CliRun r = Cli(args);
        QCOMPARE(r.exitCode, exitCode);
        // The expected text need only appear somewhere in stderr.
        QVERIFY2(QString::fromUtf8(r.err).contains(says), r.err.constData());
        // running.json must not exist: holding the lock doesn't create it, and no refused command
        // wrote it.
        QVERIFY(!QFile::exists(running));
    }
};

QTEST_GUILESS_MAIN(TstCliWatchCopy)
#include "tst_cli_watchcopy.moc"
