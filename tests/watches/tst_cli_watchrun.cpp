// `tallyscope-cli watches run` against the fixture market and a webhook on 127.0.0.1: the event
// stream (exact JSON keys), the alert posted to the webhook, one runner per file, the end by
// --max-seconds and by SIGTERM, and its usage errors.

#include "clirun.h"
#include "eventlines.h"
#include "history/historyspool.h"
#include "history/newgamehistory.h"
#include "market/newgames17173.h"
#include "newgamemarket.h"
#include "waitfor.h"
#include "watches/alertmessage.h"
#include "watches/watchfile.h"
#include "watchmarket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace tradetest;
using watchtest::Events;
using watchtest::Market;

namespace {

// Builds a price watch on the game 幻想大陆 and the type 游戏币 that polls every 5 seconds and notifies
// the channel named hook. It alerts on offers whose unit price is below unitBelow: at 0.011, of
// the two offers 0.0100 and 0.0125 only the first qualifies, which is why eventStream expects
// orders_in_band 1.
ts::Watch watchOn(const QString& name, const QString& region, const QString& server,
                  double unitBelow) {
    ts::Watch w;
    w.name = name;
    w.game = QStringLiteral("幻想大陆");
    w.region = region;
    w.server = server;
    w.type = QStringLiteral("游戏币");
    w.bands.unitBelow = unitBelow;
    w.intervalSeconds = 5;
    w.notify = {QStringLiteral("hook")};
    return w;
}

// Sorts the keys so that comparing them with an alphabetical list checks the exact key set: any
// extra or missing key fails the comparison, whatever order the object reports.
QStringList Keys(const QJsonObject& o) {
    QStringList k = o.keys();
    k.sort();
    return k;
}

} // namespace

// One fixture server, started once in initTestCase, serves every test. The server counts requests
// per path across all tests, so later tests compare against a count taken before their own run.
class TstCliWatchRun : public QObject {
    Q_OBJECT

    // The markets outlive the server: their handlers run on the server's threads until it stops.
    Market m_market;
    // Serves the new-game pages that newGameEvents fills in.
    watchtest::NewGameMarket m_newGames;
    tstest::FixtureServer m_server;
    // Holds the shared watches.json for the whole test run; m_watches is that file's path.
    QTemporaryDir m_dir;
    QString m_watches;

    // Site lines that point the CLI's sites at the fixture server, passed as site text to each
    // run.
    QString sites() const { return SweepSiteLines(m_server); }
    // The extra options come after "watches run", so they go to the subcommand; every run made
    // this way shares one watch file and skips history.
    QStringList runArgs(const QStringList& more) const {
        return QStringList{"--no-history", "--watches", m_watches, "--json", "watches", "run"} +
               more;
    }

private Q_SLOTS:
    // Routes are registered before start so that the first run already finds them; the watch file
    // is written last because it needs the server's URL for the hook.
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        m_newGames.serve(m_server);
        // The webhook accepts anything with an "ok" body, so the first delivery attempt succeeds.
        m_server.handle("/hook", [](const tstest::RecordedRequest&) {
            tstest::FixtureReply r;
            r.body = "ok";
            return r;
        });
        QVERIFY(m_server.start());
        // s1 gets two offers at 30.00 and 50.00, with unit prices 0.0100 and 0.0125.
        m_market.set("s1", {{"30.00", "0.0100"}, {"50.00", "0.0125"}});
        // s7 gets no offers and 500 as its third argument, matching the poll_failed event that
        // eventStream expects for 坏服.
        m_market.set("s7", {}, 500);

        ts::WatchList list;
        ts::Channel hook;
        hook.name = QStringLiteral("hook");
        hook.kind = ts::ChannelKind::Webhook;
        hook.url = m_server.url("/hook");
        list.channels << hook;
        // Both watches share the 0.011 threshold; only the server and region differ.
        list.watches << watchOn("青龙便宜", "电信一区", "青龙", 0.011)
                     << watchOn("坏服", "双线区", "坏服", 0.011);
        m_watches = m_dir.filePath("watches.json");
        // WriteWatchFile reports success as an empty error string.
        QCOMPARE(ts::WriteWatchFile(m_watches, list), QString());
    }

    // The first poll of each watch at once: a poll and an alert for the one, a failed poll for
    // the other, the alert posted to the webhook and its delivery reported; exit 0 at the end.
    void eventStream() {
        // --max-seconds 3 ends the runner on its own. The first poll of each watch happens at
        // once, so three seconds cover one round of polls and deliveries.
        const tstest::CliRun r =
            tstest::RunCli(sites(), runArgs({"--max-seconds", "3", "--host-gap", "0"}));
        QCOMPARE(r.exitCode, 0);
        const QList<QJsonObject> events = Events(r.out);
        // Returns the first event of that kind for that watch, or an empty object; a missing event
        // then fails at the Keys comparison.
        auto first = [&](const QString& kind, const QString& watch) {
            for (const QJsonObject& e : events)
                if (e.value("event").toString() == kind && e.value("watch").toString() == watch)
                    return e;
            return QJsonObject();
        };
        const QJsonObject poll = first("poll", "青龙便宜");
        QCOMPARE(Keys(poll), (QStringList{"baseline", "event", "lowest_price", "lowest_unit_price",
                                          "orders_in_band", "time", "watch"}));
        QVERIFY(poll.value("baseline").isNull()); // the watch asks for none
        QCOMPARE(poll.value("orders_in_band").toInt(), 1);
        QCOMPARE(poll.value("lowest_unit_price").toDouble(), 0.01);
        QCOMPARE(poll.value("lowest_price").toDouble(), 30.0);
        // The time must parse as ISO 8601 and end in an explicit offset or Z, not a bare local
        // time.
        QVERIFY(QDateTime::fromString(poll.value("time").toString(), Qt::ISODate).isValid());
        QVERIFY(
            poll.value("time").toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$|Z$")));

        const QJsonObject alert = first("alert", "青龙便宜");
        QCOMPARE(Keys(alert), (QStringList{"event", "orders", "time", "watch"}));
        const QJsonArray orders = alert.value("orders").toArray();
        QCOMPARE(orders.size(), 1);
        QCOMPARE(Keys(orders.at(0).toObject()),
                 (QStringList{"address", "price", "stock", "title", "unit_price"}));
        QCOMPARE(orders.at(0).toObject().value("price").toDouble(), 30.0);

        const QJsonObject failed = first("poll_failed", "坏服");
        QCOMPARE(Keys(failed), (QStringList{"error", "event", "watch"}));
        QVERIFY(!failed.value("error").toString().isEmpty());

        const QJsonObject delivered = first("delivered", "青龙便宜");
        QCOMPARE(Keys(delivered), (QStringList{"attempts", "channel", "event", "watch"}));
        QCOMPARE(delivered.value("channel").toString(), QStringLiteral("hook"));
        QCOMPARE(delivered.value("attempts").toInt(), 1);
        // Exactly one POST so far; this holds only because this test is the first to hit /hook.
        QCOMPARE(m_server.requestCount("/hook"), 1);
        // lastRequest is the alert payload this run posted to the webhook.
        const QJsonObject body = QJsonDocument::fromJson(m_server.lastRequest().body).object();
        QCOMPARE(body.value("watch").toString(), QStringLiteral("青龙便宜"));
        QVERIFY(
            body.value("text").toString().startsWith(QStringLiteral("【Tallyscope】青龙便宜：")));
    }

    // The phone kinds go through the runner's outbox and delivery like the robots: PushPlus
    // delivered with the watch's title, a Bark key refused by the server failed once, and no key
    // anywhere in what the runner prints.
    void phoneChannels() {
        // Routes added after start still take effect for the runs that follow.
        m_server.handle("/pp/send", [](const tstest::RecordedRequest&) {
            tstest::FixtureReply r;
            r.body = R"({"code":200,"msg":"请求成功"})";
            return r;
        });
        // Replies 400 and echoes the device key it received, so the runner's error text is where
        // masking of the key is checked.
        m_server.handle("/bark/push", [](const tstest::RecordedRequest& req) {
            tstest::FixtureReply r;
            r.status = 400;
            r.body =
                R"({"code":400,"message":"no device )" +
                QJsonDocument::fromJson(req.body).object().value("device_key").toString().toUtf8() +
                R"("})";
            return r;
        });
        ts::WatchList list;
        ts::Channel push;
        push.name = QStringLiteral("手机");
        push.kind = ts::ChannelKind::PushPlus;
        push.url = m_server.url("/pp/send");
        push.key = QStringLiteral("PPTOKEN-RUN-1");
        // Copies the PushPlus channel, including its URL and key, then overrides each one. The
        // base URL /bark is the one configured, while the request is counted on /bark/push below.
        ts::Channel bark = push;
        bark.name = QStringLiteral("苹果");
        bark.kind = ts::ChannelKind::Bark;
        bark.url = m_server.url("/bark");
        bark.key = QStringLiteral("BARKKEY-RUN-2");
        list.channels << push << bark;
        ts::Watch w = watchOn("青龙便宜", "电信一区", "青龙", 0.011);
        w.notify = {push.name, bark.name};
        list.watches << w;
        QTemporaryDir dir;
        const QString file = dir.filePath("watches.json");
        QCOMPARE(ts::WriteWatchFile(file, list), QString());

        // Taken before the run so the comparison counts only this run's PushPlus request.
        const int before = m_server.requestCount("/pp/send");
        const tstest::CliRun r =
            tstest::RunCli(sites(), {"--no-history", "--watches", file, "--json", "watches", "run",
                                     "--max-seconds", "3", "--host-gap", "0"});
        QCOMPARE(r.exitCode, 0);
        // Neither key suffix may appear on stdout or stderr, in events or in errors.
        QVERIFY(!r.out.contains("RUN-1") && !r.out.contains("RUN-2"));
        QVERIFY(!r.err.contains("RUN-1") && !r.err.contains("RUN-2"));
        QJsonObject delivered, failed;
        for (const QJsonObject& e : Events(r.out)) {
            if (e.value("event") == "delivered" && e.value("channel") == push.name)
                delivered = e;
            if (e.value("event") == "delivery_failed" && e.value("channel") == bark.name)
                failed = e;
        }
        QCOMPARE(delivered.value("attempts").toInt(), 1);
        // The server's echoed key comes back as ***, and the message keeps the HTTP status.
        QCOMPARE(failed.value("error").toString(),
                 QStringLiteral("Bark 拒绝了消息：HTTP 状态 400：no device ***"));
        QCOMPARE(m_server.requestCount("/pp/send"), before + 1);
        // One Bark request: the 400 ends in delivery_failed after a single attempt.
        QCOMPARE(m_server.requestCount("/bark/push"), 1);
    }

    // A new-game watch's run and alert in the event stream: the run's counts, the alert with the
    // webhook body's keys. The history already knows one game, so the run is no baseline.
    void newGameEvents() {
        // Game 11 is Abc Online with a deal volume of 300. Page 1 lists abc (内测) and 星海 (公测) on
        // the same date.
        m_newGames.setGames({{QStringLiteral("11"), QStringLiteral("Abc Online")}});
        m_newGames.setDeals(QStringLiteral("11"), {QStringLiteral("300")});
        const QString date = QStringLiteral("2026-12-20");
        m_newGames.setPage(1, {{QStringLiteral("abc"), QStringLiteral("内测"), date},
                               {QStringLiteral("星海"), QStringLiteral("公测"), date}});
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        // A history row with all test columns, naming ABC at volume 100, so the run compares
        // against it instead of building a baseline.
        QStringList known(ts::kTestColumnCount);
        known[ts::kTestGameName] = QStringLiteral("ABC");
        known[ts::kTestVolume] = QStringLiteral("100");
        QVERIFY(ts::WriteHistory(history,
                                 ts::NewGameSnapshot(known, {}, QDateTime::currentDateTimeUtc()))
                    .ok);
        const QString path = dir.filePath("watches.json");
        ts::WatchList list;
        ts::Channel hook;
        hook.name = QStringLiteral("hook");
        hook.kind = ts::ChannelKind::Webhook;
        hook.url = m_server.url("/hook");
        list.channels << hook;
        ts::Watch w = ts::NewGameWatch(QStringLiteral("新游"));
        // Volume 100 in the history and 300 now cross 200, giving abc's alert; 星海 is absent from
        // the history, giving the new-game alert.
        w.volumeAbove = 200;
        w.notify = {QStringLiteral("hook")};
        list.watches << w;
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        const int hooksBefore = m_server.requestCount("/hook");

        // Points the three extra sites at the same fixture server as the rest, and sets both
        // delays to 0 so paging fits in three seconds.
        const tstest::CliRun r = tstest::RunCli(
            sites() + QStringLiteral("data_5173 = %1\ntrading_5173 = %1\nnewgame_17173 = %1\n")
                          .arg(m_server.baseUrl()),
            {"--history", history, "--watches", path, "--json", "watches", "run", "--max-seconds",
             "3", "--page-delay", "0", "--game-delay", "0"});
        QCOMPARE(r.exitCode, 0);
        QList<QJsonObject> polls, alerts;
        for (const QJsonObject& e : Events(r.out))
            (e.value("event") == QStringLiteral("poll") ? polls : alerts) << e;
        QCOMPARE(polls.size(), 1);
        QCOMPARE(Keys(polls[0]), (QStringList{"event", "games", "games_failed", "time", "watch"}));
        QCOMPARE(polls[0].value("games").toInt(), 2);
        // abc crosses 200 (it had 100); 星海 is new. Then their two deliveries.
        QStringList texts;
        for (const QJsonObject& e : std::as_const(alerts))
            if (e.value("event") == QStringLiteral("alert")) {
                QCOMPARE(Keys(e), (QStringList{"date", "event", "game", "kind", "phase", "text",
                                               "time", "volume", "watch"}));
                texts << e.value("text").toString();
            }
        QCOMPARE(texts, (QStringList{QStringLiteral("abc 的 5173 交易量超过 200"),
                                     QStringLiteral("新游戏进入测试：星海（公测，2026-12-20）")}));
        // Polls the server until both webhook posts from this run have arrived, one per alert.
        QVERIFY(tstest::waitFor([&] { return m_server.requestCount("/hook") == hooksBefore + 2; }));
    }

    // One runner per file: a second refuses, naming the running process; SIGTERM ends the
    // first with exit 0.
    void oneRunnerAndTerminate() {
        // QProcess starts the binary directly, so the site lines go into an ini file under a
        // [sites] header instead of through RunCli.
        QTemporaryDir dir;
        const QString ini = dir.filePath("sites.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[sites]\n" + sites().toUtf8());
        f.close();
        QProcess first;
        // No --max-seconds, so this runner keeps going until the SIGTERM below.
        first.start(QStringLiteral(TS_CLI_PATH), QStringList{"--sites", ini} + runArgs({}));
        QVERIFY(first.waitForStarted());
        // Running once its first event is out.
        QVERIFY(tstest::waitFor(
            [&] { return first.canReadLine() || first.state() != QProcess::Running; }, 20000));
        QCOMPARE(first.state(), QProcess::Running);

        // Same watch file as the first runner, so it must refuse.
        const tstest::CliRun second = tstest::RunCli(sites(), runArgs({"--max-seconds", "1"}));
        QCOMPARE(second.exitCode, 1);
        // The refusal on stderr names the first runner's process id; stderr is printed if it does
        // not.
        QVERIFY2(QString::fromUtf8(second.err).contains(QString::number(first.processId())),
                 second.err.constData());

        ::kill(pid_t(first.processId()), SIGTERM);
        // A signal-killed process would give CrashExit; the checks require a normal exit with code
        // 0.
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    // A watch that alerts only once ends with its alert and is paused in the file, so a
    // restarted runner does not alert again.
    void oncePausedInFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        ts::WatchList list;
        // once with no channels: the run still emits its alert and then disables the watch in the
        // file.
        ts::Watch w = watchOn("一次", "电信一区", "青龙", 0.011);
        w.once = true;
        w.notify.clear();
        list.watches << w;
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        const tstest::CliRun r =
            tstest::RunCli(sites(), {"--no-history", "--watches", path, "--json", "watches", "run",
                                     "--max-seconds", "3", "--host-gap", "0"});
        QCOMPARE(r.exitCode, 0);
        // Counts raw occurrences in the compact JSON lines: exactly one alert in three seconds,
        // though every poll still sees the cheap offer.
        QCOMPARE(r.out.count("\"event\":\"alert\""), 1);
        const ts::WatchFileRead read = ts::ReadWatchFile(path);
        QVERIFY(read.ok);
        // The runner wrote enabled = false back to the file.
        QVERIFY(!read.list.watches.at(0).enabled);
    }

    // Each row is one bad option value or shape: zero, negative, non-numeric, unknown, or missing
    // its value.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("max-seconds 0") << QStringList{"--max-seconds", "0"};
        QTest::newRow("max-seconds text") << QStringList{"--max-seconds", "abc"};
        QTest::newRow("host-gap negative") << QStringList{"--host-gap", "-1"};
        QTest::newRow("unknown option") << QStringList{"--fast"};
        QTest::newRow("missing value") << QStringList{"--host-gap"};
        QTest::newRow("page-delay negative") << QStringList{"--page-delay", "-5"};
        QTest::newRow("game-delay text") << QStringList{"--game-delay", "soon"};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        const tstest::CliRun r = tstest::RunCli(sites(), runArgs(args));
        // Usage errors exit 2 before any event is printed.
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
    }

    // A file that cannot be read: exit 1 with the reader's message, the file untouched.
    void unreadableFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Version 99 makes the reader refuse the file.
        f.write("{\"version\": 99, \"channels\": [], \"watches\": []}");
        f.close();
        // Without --json; the error still goes to stderr.
        const tstest::CliRun r = tstest::RunCli(
            sites(), {"--no-history", "--watches", path, "watches", "run", "--max-seconds", "1"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(QString::fromUtf8(r.err).contains(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes match what was written, so the failed read left the file as it was.
        QCOMPARE(f.readAll(), QByteArray("{\"version\": 99, \"channels\": [], \"watches\": []}"));
    }
};

// No GUI application, since the tests only need an event loop, child processes and the fixture
// server.
QTEST_GUILESS_MAIN(TstCliWatchRun)
#include "tst_cli_watchrun.moc"
