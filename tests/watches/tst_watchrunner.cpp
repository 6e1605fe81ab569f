// The watch list's scheduler against a fixture market whose open orders change between polls:
// polls, alerts and their recording, the host gap and the two polls at once counted at the
// server, lateness, back-off with the failing and recovered notices, pause and removal.

#include "history/historystore.h"
#include "waitfor.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"
#include "watches/watchrunner.h"
#include "watchlistfixture.h"
#include "watchmarket.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tradetest;
using watchtest::Market;

namespace {

ts::Watch currencyWatch(const QString& name, const QString& server, double unitBelow) {
    ts::Watch w;
    w.name = name;
    w.game = QStringLiteral("幻想大陆");
    w.region = server == QStringLiteral("坏服") ? QStringLiteral("双线区")
               : (server == QStringLiteral("玄武") || server == QStringLiteral("麒麟"))
                   ? QStringLiteral("网通一区")
                   : QStringLiteral("电信一区");
    w.server = server;
    w.type = QStringLiteral("游戏币");
    w.bands.unitBelow = unitBelow;
    w.intervalSeconds = 5;
    w.notify = {QStringLiteral("hook")};
    return w;
}

ts::WatchList listOf(const QVector<ts::Watch>& watches) {
    return tstest::HookList(QStringLiteral("http://127.0.0.1:1/hook"), watches);
}

} // namespace

class TstWatchRunner : public QObject {
    Q_OBJECT

    // The market outlives the server: its handlers run on the server's threads until it stops.
    Market m_market;
    tstest::FixtureServer m_server;

    ts::WatchRunnerOptions options(int msPerSecond, int hostGapMs, const QString& history = {}) {
        ts::WatchRunnerOptions o;
        o.sites = orderSites(m_server.baseUrl());
        o.msPerSecond = msPerSecond;
        o.hostGapMs = hostGapMs;
        o.historyPath = history;
        o.timeoutMs = 5000;
        o.delivery.retryDelaysMs = {10, 10, 10};
        return o;
    }

private Q_SLOTS:
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        QVERIFY(m_server.start());
    }

    void init() {
        m_market.set("s1", {{"30.00", "0.0100"}, {"50.00", "0.0125"}});
        m_market.set("s2", {{"20.00", "0.0100"}});
        m_market.set("s3", {{"10.00", "0.0090"}});
        m_market.set("s4", {{"60.00", "0.0150"}});
        m_market.set("s5", {{"25.00", "0.0100"}});
        m_market.set("s7", {}, 500);
    }

    // A poll reads the 20 cheapest, takes the orders inside the bands, alerts once, records
    // the poll; a new cheaper order alerts again; the same orders do not.
    void pollsAlertsAndRecords() {
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        ts::WatchRunner runner(options(20, 0, history));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        runner.setList(listOf({currencyWatch("青龙便宜", "青龙", 0.011)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 1; }));
        QCOMPARE(failed.size(), 0);
        const auto first = polled.at(0).at(0).value<ts::WatchPollEvent>();
        QCOMPARE(first.ordersRead, 2);
        QCOMPARE(first.ordersInBand, 1);
        QCOMPARE(first.lowestUnitPrice, QStringLiteral("0.0100"));
        QCOMPARE(first.lowestPrice, QStringLiteral("30.00"));
        QCOMPARE(alerted.size(), 1);
        const auto alert = alerted.at(0).at(0).value<ts::WatchAlertEvent>();
        QCOMPARE(alert.orders.size(), 1);
        QCOMPARE(alert.orders.at(0).price, QStringLiteral("30.00"));
        QVERIFY(alert.text.startsWith(
            QStringLiteral("【Tallyscope】青龙便宜：幻想大陆/电信一区/青龙/游戏币")));
        QCOMPARE(m_market.requests("s1", "1000"), 0);

        // The same orders at the next poll: no alert.
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 2; }));
        QCOMPARE(alerted.size(), 1);
        // A cheaper order arrives (it takes the first place, and so the first address).
        m_market.set("s1", {{"9.00", "0.0050"}, {"30.00", "0.0100"}, {"50.00", "0.0125"}});
        QVERIFY(tstest::waitFor([&] { return alerted.size() >= 2; }));
        QCOMPARE(alerted.at(1).at(0).value<ts::WatchAlertEvent>().orders.size(), 2);
        const ts::WatchState s = runner.state("青龙便宜");
        QVERIFY(s.lastAlert.isValid());
        QCOMPARE(s.ordersInBand, 2);
        runner.stop();

        ts::HistoryStore store(history);
        QVERIFY(store.open());
        ts::HistoryQuery q;
        q.kind = ts::SnapshotKind::Polls;
        const QVector<ts::HistoryEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        q.entryKey = entries.at(0).key();
        QVERIFY(store.snapshots(q, false).size() >= 3);
    }

    // Eight watches polling at once: requests to the site start at least the host gap apart
    // and no more than two are answered at a time, counted at the server.
    void hostGapAndTwoAtOnce() {
        const int gapMs = 80;
        ts::WatchRunner runner(options(1000, gapMs));
        QVector<ts::Watch> watches;
        const QStringList servers = {"青龙", "白虎", "朱雀", "玄武"};
        for (int i = 0; i < 8; ++i)
            watches << currencyWatch(QStringLiteral("w%1").arg(i), servers[i % 4], 0.001);
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        const int before = m_market.allArrivals().size();
        runner.setList(listOf(watches));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 8; }, 20000));
        runner.stop();
        const QList<qint64> at = m_market.allArrivals().mid(before);
        QCOMPARE(at.size(), 8);
        // The gate spaces the starts; the arrivals jitter by the time a request takes to
        // reach the server, never by as much as half a gap, and never all in one direction.
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= gapMs / 2,
                     qPrintable(QStringLiteral("%1 ms apart").arg(at[i] - at[i - 1])));
        QVERIFY(at.last() - at.first() >= (at.size() - 1) * gapMs - gapMs / 2);
        QVERIFY(m_server.maxInFlight() <= 2);
        QVERIFY(runner.pollsRunning() == 0);
    }

    // One poll at a time and a gap longer than a (shortened) second: the watches due together
    // start late and say so.
    void latePollsSaySo() {
        ts::WatchRunnerOptions o = options(100, 250);
        o.maxPerHost = 1;
        ts::WatchRunner runner(o);
        QSignalSpy late(&runner, &ts::WatchRunner::late);
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(
            listOf({currencyWatch("a", "青龙", 0.001), currencyWatch("b", "白虎", 0.001),
                    currencyWatch("c", "朱雀", 0.001), currencyWatch("d", "玄武", 0.001)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 4; }, 20000));
        runner.stop();
        QVERIFY(late.size() >= 1);
        const QString lateWatch = late.at(0).at(0).toString();
        QVERIFY(late.at(0).at(1).toInt() >= 2);
        QVERIFY(lateWatch != QStringLiteral("a"));
    }

    // A failing watch waits longer after each failure, tells its channels once after five in a
    // row, and once more when it works again.
    void backoffAndNotices() {
        ts::WatchRunner runner(options(4, 0)); // a second lasts 4 ms: interval 20 ms
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy delivered(&runner, &ts::WatchRunner::delivered);
        runner.setList(listOf({currencyWatch("坏", "坏服", 0.001)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return failed.size() >= 6; }, 20000));
        const QList<qint64> at = m_market.arrivals("s7");
        QVERIFY(at.size() >= 6);
        // Waits of 2, 4, 8, 16 intervals: each clearly longer than the one before.
        for (int i = 2; i < 5; ++i)
            QVERIFY2(
                at[i + 1] - at[i] > (at[i] - at[i - 1]) * 3 / 2,
                qPrintable(
                    QStringLiteral("%1 then %2 ms").arg(at[i] - at[i - 1]).arg(at[i + 1] - at[i])));
        QCOMPARE(runner.state("坏").failuresInARow, int(failed.size()));
        QVERIFY(!runner.state("坏").lastError.isEmpty());
        auto kinds = [&] {
            QStringList k;
            for (const QList<QVariant>& d : delivered)
                k << d.at(0).value<ts::DeliveryResult>().kind;
            return k;
        };
        QVERIFY(tstest::waitFor([&] { return kinds().contains("failing"); }));
        QCOMPARE(kinds().count("failing"), 1);

        m_market.setStatus("s7", 200);
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 1; }, 20000));
        QVERIFY(tstest::waitFor([&] { return kinds().contains("recovered"); }));
        QCOMPARE(kinds().count("failing"), 1);
        QCOMPARE(runner.state("坏").failuresInARow, 0);
        runner.stop();
    }

    // A paused watch stops polling while another goes on; resuming polls at once; a removed
    // watch is gone.
    void pauseRemoveResume() {
        ts::WatchRunner runner(options(20, 0));
        ts::WatchList list =
            listOf({currencyWatch("a", "麒麟", 0.001), currencyWatch("clock", "玄武", 0.001)});
        runner.setList(list);
        runner.start();
        QVERIFY(tstest::waitFor([&] { return m_market.requests("s5", "20") >= 1; }));
        list.watches[0].enabled = false;
        runner.setList(list);
        // A poll under way finishes; then the watch rests.
        QVERIFY(tstest::waitFor(
            [&] { return runner.state("a").phase == ts::WatchState::Phase::Paused; }));
        QVERIFY(!runner.state("a").nextPoll.isValid());
        const int n = m_market.requests("s5", "20");
        // Three polls of the other watch: three intervals without a poll of the paused one.
        const int clock = m_market.requests("s4", "20");
        QVERIFY(tstest::waitFor([&] { return m_market.requests("s4", "20") >= clock + 3; }));
        QCOMPARE(m_market.requests("s5", "20"), n);
        list.watches[0].enabled = true;
        runner.setList(list);
        QVERIFY(tstest::waitFor([&] { return m_market.requests("s5", "20") > n; }));
        runner.setList(listOf({}));
        QCOMPARE(runner.states().size(), 0);
        QVERIFY(tstest::waitFor([&] { return runner.pollsRunning() == 0; }));
    }

    // Checks asked for by hand while the list is stopped all run, one after the other when
    // only one may poll at a time (they used to wait for a start that never came).
    void pollNowWhileStopped() {
        ts::WatchRunnerOptions o = options(20, 0);
        o.maxPerHost = 1;
        ts::WatchRunner runner(o);
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(listOf({currencyWatch("a", "青龙", 0.001), currencyWatch("b", "白虎", 0.001),
                               currencyWatch("c", "朱雀", 0.001)}));
        for (const char* name : {"a", "b", "c"})
            runner.pollNow(QString::fromLatin1(name));
        QVERIFY(tstest::waitFor([&] { return polled.size() == 3; }));
        QVERIFY(!runner.isRunning());
        QCOMPARE(runner.state("c").phase, ts::WatchState::Phase::Waiting);
    }

    // Four watches on one server, two lanes: each catalogue level is read once for the run
    // (the second lane waits for the first's read), counted at the server.
    void catalogueReadOncePerRun() {
        ts::WatchRunner runner(options(1000, 0));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        const int before = m_server.requestCount() - int(m_market.allArrivals().size());
        runner.setList(
            listOf({currencyWatch("a", "青龙", 0.001), currencyWatch("b", "青龙", 0.002),
                    currencyWatch("c", "青龙", 0.003), currencyWatch("d", "青龙", 0.004)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 4; }, 20000));
        runner.stop();
        // Games, product types, regions, servers.
        QCOMPARE(m_server.requestCount() - int(m_market.allArrivals().size()) - before, 4);
    }

    // A second runner over the same kept memory: what the first told is not told again within
    // the cooldown; an edit of the terms, or a cooldown that passed, alerts again.
    void memoryAcrossRunners_data() {
        QTest::addColumn<double>("unitBelowThen");
        QTest::addColumn<int>("daysAgo"); // when the first runner told it
        QTest::addColumn<int>("alertsThen");
        QTest::newRow("same terms") << 0.011 << 0 << 0;
        QTest::newRow("band edited") << 0.012 << 0 << 1;
        QTest::newRow("cooldown passed") << 0.011 << 2 << 1;
    }
    void memoryAcrossRunners() {
        QFETCH(double, unitBelowThen);
        QFETCH(int, daysAgo);
        QFETCH(int, alertsThen);
        QTemporaryDir dir;
        ts::WatchRunnerOptions o = options(1000, 0);
        o.memoryPath = dir.filePath("watches.json.memory");
        ts::Watch w = currencyWatch("青龙便宜", "青龙", 0.011);
        w.notify.clear();
        w.cooldownSeconds = 86400;
        {
            ts::WatchRunner runner(o);
            QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
            runner.setList(listOf({w}));
            runner.start();
            QVERIFY(tstest::waitFor([&] { return alerted.size() == 1; }));
        }
        if (daysAgo > 0) {
            ts::WatchMemoryRead kept = ts::ReadWatchMemory(o.memoryPath);
            QVERIFY(kept.ok);
            QCOMPARE(kept.memory.watches.size(), 1);
            for (auto& a : kept.memory.watches.begin()->alerted)
                a.at = a.at.addDays(-daysAgo);
            QCOMPARE(ts::WriteWatchMemory(o.memoryPath, kept.memory), QString());
        }
        w.bands.unitBelow = unitBelowThen;
        ts::WatchRunner runner(o);
        QVERIFY(runner.memoryError().isEmpty());
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        runner.setList(listOf({w}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 1; }));
        QCOMPARE(int(alerted.size()), alertsThen);
    }

    // Given its file, the runner is the one that follows it: an edit made elsewhere is run
    // within a check, a file that cannot be read leaves the list it runs (and says so), and a
    // `once` watch that alerted is paused in the file before watchFinished.
    void followsItsFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json");
        ts::Watch once = currencyWatch("一次", "青龙", 0.011);
        once.notify.clear();
        once.once = true;
        ts::Watch other = currencyWatch("别的", "白虎", 0.001);
        other.notify.clear();
        ts::WatchList list = listOf({other});
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        ts::WatchRunnerOptions o = options(20, 0);
        o.listPath = path;
        o.listCheckMs = 20;
        ts::WatchRunner runner(o);
        QSignalSpy finished(&runner, &ts::WatchRunner::watchFinished);
        QSignalSpy listFailed(&runner, &ts::WatchRunner::listFailed);
        runner.setList(list);
        runner.start();

        list.addWatch(once); // added elsewhere (the command line)
        QCOMPARE(ts::WriteWatchFile(path, list), QString());
        QVERIFY(tstest::waitFor([&] { return finished.size() == 1; }));
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("一次"));
        const ts::WatchFileRead read = ts::ReadWatchFile(path);
        QVERIFY(read.ok);
        QCOMPARE(read.list.watches.size(), 2);
        QVERIFY(!read.list.watches.at(1).enabled);
        QCOMPARE(runner.list(), read.list);
        QCOMPARE(listFailed.size(), 0);

        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{ not json");
        damaged.close();
        QVERIFY(tstest::waitFor([&] { return listFailed.size() == 1; }));
        QVERIFY(listFailed.at(0).at(0).toString().contains(QStringLiteral("继续运行原来的监控")));
        QCOMPARE(runner.list(), read.list);
        runner.stop();
    }

    // A channel's failed delivery stays in the watch's state through later good polls, until a
    // delivery to it succeeds.
    void channelFailureStaysVisible() {
        ts::WatchRunner runner(options(20, 0));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy delivered(&runner, &ts::WatchRunner::delivered);
        runner.setList(listOf({currencyWatch("青龙便宜", "青龙", 0.011)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return delivered.size() == 1; }));
        const int polls = int(polled.size());
        QVERIFY(tstest::waitFor([&] { return polled.size() >= polls + 2; }));
        const ts::WatchState s = runner.state("青龙便宜");
        QVERIFY(s.lastError.isEmpty()); // the polls themselves work
        QVERIFY(s.channelErrors.contains(QStringLiteral("hook")));
        QVERIFY(s.lastAlertText.startsWith(QStringLiteral("【Tallyscope】青龙便宜：")));
        QVERIFY(!s.lastAlertAddress.isEmpty());
        runner.stop();
    }

    // A watch whose server no longer exists fails with the name, and goes on trying.
    void unknownServerFails() {
        ts::WatchRunner runner(options(20, 0));
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        runner.setList(listOf({currencyWatch("x", "不存在", 0.001)}));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return failed.size() >= 1; }));
        QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("不存在")));
    }
};

QTEST_GUILESS_MAIN(TstWatchRunner)
#include "tst_watchrunner.moc"
