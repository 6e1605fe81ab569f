// tallyscope-cli channels digest and watches digest against a watches file, a history filled
// through the store, the runner's memory file and a webhook of the fixture server. Apart from
// tst_watchdigest: a program started from a threaded test process is a fork ThreadSanitizer
// does not support, and that one runs under it.

#include "clirun.h"
#include "digestfixtures.h"
#include "fixtureserver.h"
#include "history/historystore.h"
#include "watches/watchdigest.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using digesttest::entryOf;
using digesttest::watchOf;

ts::Channel digestChannel(const QString& name, const QString& baseUrl) {
    ts::Channel c;
    c.name = name;
    c.kind = ts::ChannelKind::Webhook;
    c.url = baseUrl + QStringLiteral("/") + name;
    return c;
}

} // namespace

class TstCliWatchDigest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // channels digest: the time set, cleared, and the usage errors, in the file as written.
    void cliChannelsDigest_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("digestAt"); // in the file afterwards; empty: none
        QTest::newRow("set") << QStringList{"hook", "--at", "7:05"} << 0 << "07:05";
        QTest::newRow("off") << QStringList{"hook", "--off"} << 0 << "";
        QTest::newRow("not a time") << QStringList{"hook", "--at", "24:00"} << 2 << "21:30";
        QTest::newRow("both") << QStringList{"hook", "--at", "08:00", "--off"} << 2 << "21:30";
        QTest::newRow("neither") << QStringList{"hook"} << 2 << "21:30";
        QTest::newRow("unknown channel") << QStringList{"nope", "--off"} << 2 << "21:30";
    }
    void cliChannelsDigest() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, digestAt);
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        ts::WatchList list;
        ts::Channel c = digestChannel(QStringLiteral("hook"), QStringLiteral("http://127.0.0.1:1"));
        c.digestAt = QTime(21, 30);
        c.digestSent = QStringLiteral("2026-12-12");
        list.channels << c;
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        const tstest::CliRun run = tstest::RunCli(
            {}, QStringList{"--watches", path, "--no-history", "channels", "digest"} + args);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        const ts::WatchFileRead read = ts::ReadWatchFile(path);
        QVERIFY(read.ok);
        const ts::Channel& after = read.list.channels.first();
        QCOMPARE(after.digestAt.isValid() ? after.digestAt.toString("HH:mm") : QString(), digestAt);
        QCOMPARE(after.digestSent, QStringLiteral("2026-12-12")); // kept: no second digest today
    }

    // watches digest: the text and the body as the runner would send them now, and --send
    // delivering the body to the webhook (or failing, exit 1).
    void cliWatchesDigest() {
        tstest::FixtureServer server;
        server.serveText("/hook", QStringLiteral("ok"));
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        const QString historyPath = dir.filePath("history.sqlite");
        ts::WatchList list;
        list.channels << digestChannel(QStringLiteral("hook"), server.baseUrl());
        ts::Channel refusing = digestChannel(QStringLiteral("gone"), tstest::refusingAddress());
        list.channels << refusing;
        ts::Watch w = watchOf(QStringLiteral("看价"), QStringLiteral("游戏币"));
        w.notify = {QStringLiteral("hook"), QStringLiteral("gone")};
        list.watches << w;
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        const QDateTime now = QDateTime::currentDateTime();
        {
            ts::HistoryStore store(historyPath);
            QVERIFY(store.open());
            for (const auto& [ago, unit] : {std::pair{25 * 3600, "0.0100"}, {3600, "0.0120"}}) {
                ts::HistorySnapshot s;
                s.entry = entryOf(QStringLiteral("游戏币"));
                s.kind = ts::SnapshotKind::Polls;
                s.time = now.addSecs(-ago).toUTC();
                s.prices = {QStringLiteral("12.00")};
                s.unitPrices = {QString::fromLatin1(unit)};
                s.rows = {{QStringLiteral("标题")}};
                QVERIFY(store.record(s));
            }
        }
        ts::WatchMemory memory;
        ts::WatchMemoryEntry e;
        e.alerts = {now.addSecs(-600)};
        e.failures = {now.addSecs(-60), now.addSecs(-30)};
        memory.watches.insert(QStringLiteral("看价"), e);
        QCOMPARE(ts::WriteWatchMemory(ts::WatchMemoryPathFor(path), memory), QString());

        const QStringList base{"--watches", path, "--history", historyPath};
        const tstest::CliRun text =
            tstest::RunCli({}, base + QStringList{"watches", "digest", "--channel", "hook"});
        QVERIFY2(text.exitCode == 0, text.err.constData());
        QCOMPARE(
            QString::fromUtf8(text.out),
            ts::DigestSubject(now.date()) +
                QStringLiteral("\n看价：幻想大陆/电信一区/青龙/游戏币，最低单价 0.0120，24 小时 "
                               "+20%，7 日中位 无，提醒 1 次，检查失败 2 次\n"));

        const tstest::CliRun json = tstest::RunCli(
            {}, base + QStringList{"--json", "watches", "digest", "--channel", "hook", "--send"});
        QVERIFY2(json.exitCode == 0, json.err.constData());
        QCOMPARE(server.requestCount("/hook"), 1);
        const QByteArray sent = server.requests().first().body;
        QCOMPARE(QJsonDocument::fromJson(json.out).object(),
                 QJsonDocument::fromJson(sent).object());
        const QJsonObject line =
            QJsonDocument::fromJson(sent).object().value("watches").toArray().first().toObject();
        QCOMPARE(line.value("lowest_unit_price").toDouble(), 0.012);
        QCOMPARE(line.value("change_24h").toDouble(), 20.0);
        QVERIFY(line.value("median_7d").isNull());
        QCOMPARE(line.value("alerts_24h").toInt(), 1);
        QCOMPARE(line.value("failures_24h").toInt(), 2);

        const tstest::CliRun failed = tstest::RunCli(
            {}, base + QStringList{"watches", "digest", "--channel", "gone", "--send"});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY(failed.err.contains("每日摘要未能送达通知渠道 gone"));
        const tstest::CliRun unknown =
            tstest::RunCli({}, base + QStringList{"watches", "digest", "--channel", "nope"});
        QCOMPARE(unknown.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TstCliWatchDigest)
#include "tst_cli_watchdigest.moc"
