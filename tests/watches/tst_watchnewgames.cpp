// The new-game watch on the scheduler against a market whose test list and deal lists change
// between runs: the baseline, a new game alerted once, a volume crossing its bound once, a
// failed deal list, names in mixed case, the webhook's body, a run that fails as a whole, and a
// run under way cancelled by its removal. With and without a history (memory alone).

#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "newgamemarket.h"
#include "waitfor.h"
#include "watches/watchrunner.h"
#include "watchlistfixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using watchtest::NewGameMarket;

namespace {

const QString kDate = QStringLiteral("2026-12-20");

NewGameMarket::Listed listed(const QString& name, const QString& phase = QStringLiteral("内测")) {
    return {name, phase, kDate};
}

QStringList texts(const QSignalSpy& alerted, qsizetype from = 0) {
    QStringList out;
    for (qsizetype i = from; i < alerted.size(); ++i)
        out << alerted.at(i).at(0).value<ts::WatchAlertEvent>().text;
    return out;
}

} // namespace

class TstWatchNewGames : public QObject {
    Q_OBJECT

    // The market outlives the server: its handlers run on the server's threads until it stops.
    NewGameMarket m_market;
    tstest::FixtureServer m_server;
    qsizetype m_requestsBefore = 0; // the server's requests before the test

    ts::WatchRunnerOptions options(const QString& history) {
        ts::WatchRunnerOptions o;
        o.sites = ts::Sites::allAt(m_server.baseUrl());
        o.historyPath = history;
        o.timeoutMs = 5000;
        o.dealPageDelayMs = 0;
        o.gameDelayMs = 0;
        o.delivery.retryDelaysMs = {10, 10, 10};
        return o;
    }

    ts::WatchList listOf(const ts::Watch& w) {
        return tstest::HookList(m_server.baseUrl() + QStringLiteral("/hook"), {w});
    }

    static ts::Watch watch(std::optional<double> volumeAbove = std::nullopt) {
        ts::Watch w = ts::NewGameWatch(QStringLiteral("新游"));
        w.volumeAbove = volumeAbove;
        w.notify = {QStringLiteral("hook")};
        return w;
    }

    // Runs the watch once more by hand and waits for the run's end.
    static bool runOnce(ts::WatchRunner& runner, QSignalSpy& polled, QSignalSpy& failed) {
        const qsizetype before = polled.size() + failed.size();
        runner.pollNow(QStringLiteral("新游"));
        return tstest::waitFor([&] { return polled.size() + failed.size() > before; });
    }

    QList<QJsonObject> hookBodies() const {
        QList<QJsonObject> out;
        const QList<tstest::RecordedRequest> requests = m_server.requests();
        for (qsizetype i = m_requestsBefore; i < requests.size(); ++i)
            if (const tstest::RecordedRequest& r = requests[i]; r.path == "/hook")
                out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        m_market.serve(m_server);
        m_server.serve("/hook", tstest::FixtureReply{});
        QVERIFY(m_server.start());
    }

    void init() {
        m_market.setGames({{QStringLiteral("11"), QStringLiteral("Abc Online")},
                           {QStringLiteral("22"), QStringLiteral("星海")},
                           {QStringLiteral("33"), QStringLiteral("龙城")}});
        m_market.setDeals(QStringLiteral("11"), {QStringLiteral("300")});
        m_market.setDeals(QStringLiteral("22"), {QStringLiteral("50")});
        m_market.setDeals(QStringLiteral("33"), {});
        m_market.setPage(1, {listed(QStringLiteral("abc")), listed(QStringLiteral("无号游戏"))});
        m_market.setPage(2, {});
        m_requestsBefore = m_server.requests().size();
    }

    void cleanup() { m_market.releaseDeals(); }

    // The first run is the baseline: it records every game and alerts nothing. A game listed
    // later alerts once; the same game (in any ASCII case) does not again; a volume crossing the
    // bound alerts once; a failed deal list is recorded as a failure and is no volume.
    void alertsOncePerFact_data() {
        QTest::addColumn<bool>("history");
        QTest::newRow("history") << true;
        QTest::newRow("memory alone") << false;
    }
    void alertsOncePerFact() {
        QFETCH(bool, history);
        QTemporaryDir dir;
        const QString path = history ? dir.filePath(QStringLiteral("history.sqlite")) : QString();
        ts::WatchRunner runner(options(path));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        QSignalSpy historyFailed(&runner, &ts::WatchRunner::historyFailed);
        runner.setList(listOf(watch(1000)));
        runner.start();

        // Baseline: two games, 300 for abc; the one without a 5173 game reads as no deals.
        QVERIFY(tstest::waitFor([&] { return polled.size() == 1; }));
        const auto first = polled.at(0).at(0).value<ts::WatchPollEvent>();
        QVERIFY(first.newGames);
        QCOMPARE(first.games, 2);
        QCOMPARE(first.gamesFailed, 0);
        QCOMPARE(alerted.size(), 0);
        QCOMPARE(failed.size(), 0);

        // A new game, abc listed as ABC, and a row without a name: one alert, for the new game
        // only (a row without a name is no game). Its volume (50) is under the bound.
        m_market.setPage(1, {listed(QStringLiteral("ABC")), listed(QStringLiteral("无号游戏")),
                             listed(QString()),
                             listed(QStringLiteral("星海"), QStringLiteral("不删档测试"))});
        QVERIFY(runOnce(runner, polled, failed));
        QCOMPARE(polled.last().at(0).value<ts::WatchPollEvent>().games, 3);
        QCOMPARE(texts(alerted),
                 QStringList{QStringLiteral("新游戏进入测试：星海（不删档测试，2026-12-20）")});
        const auto fact = alerted.at(0).at(0).value<ts::WatchAlertEvent>().fact;
        QVERIFY(fact);
        QCOMPARE(fact->kind, QStringLiteral("new_game"));
        QCOMPARE(fact->volume, std::optional<double>(50));

        // Nothing changed: nothing more.
        QVERIFY(runOnce(runner, polled, failed));
        QCOMPARE(alerted.size(), 1);

        // ABC's deals go above 1,000 (1,235.5) while 星海's deal list fails: one volume alert;
        // the failure is counted, and no alert.
        m_market.setDeals(QStringLiteral("11"), {QStringLiteral("1,200"), QStringLiteral("35.5")});
        m_market.setDeals(QStringLiteral("22"), {QStringLiteral("5000")}, 500);
        QVERIFY(runOnce(runner, polled, failed));
        QCOMPARE(texts(alerted, 1), QStringList{QStringLiteral("ABC 的 5173 交易量超过 1000")});
        QCOMPARE(polled.last().at(0).value<ts::WatchPollEvent>().gamesFailed, 1);

        // Still above, and 星海 read again at 5,000: only 星海 crosses now.
        m_market.setDeals(QStringLiteral("22"), {QStringLiteral("5000")});
        QVERIFY(runOnce(runner, polled, failed));
        QCOMPARE(texts(alerted, 2), QStringList{QStringLiteral("星海 的 5173 交易量超过 1000")});
        QVERIFY(runOnce(runner, polled, failed));
        QCOMPARE(alerted.size(), 3);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(historyFailed.size(), 0);
        runner.stop();

        if (!history)
            return;
        // Every finished game recorded: the failed one with its error and no volume.
        ts::HistoryStore store(path);
        QVERIFY(store.open());
        QVector<ts::NewGameRecord> records;
        QVERIFY(ts::ReadNewGameHistory(store, {}, {}, &records, nullptr));
        QCOMPARE(records.size(), 3);
        const ts::NewGameRecord& star = records.at(2);
        QCOMPARE(star.name, QStringLiteral("星海"));
        QCOMPARE(star.points.size(), 5);
        QVERIFY(star.points.at(2).failed());
        QVERIFY(!star.points.at(2).volume);
        QCOMPARE(records.at(0).points.size(), 6); // abc and ABC: one game

        // The history makes it durable: another runner over it repeats nothing.
        ts::WatchRunner again(options(path));
        QSignalSpy againPolled(&again, &ts::WatchRunner::polled);
        QSignalSpy againAlerted(&again, &ts::WatchRunner::alerted);
        again.setList(listOf(watch(1000)));
        again.start();
        QVERIFY(tstest::waitFor([&] { return againPolled.size() == 1; }));
        QCOMPARE(againAlerted.size(), 0);
    }

    // A baseline stopped halfway records nothing, so the next run is the baseline again and
    // does not take the games it had not reached for new ones.
    void stoppedBaselineRecordsNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        ts::WatchRunner runner(options(path));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        // abc is read whole; the run stops while it reads 星海.
        m_market.setPage(1, {listed(QStringLiteral("abc")), listed(QStringLiteral("星海"))});
        m_market.holdDeals(QStringLiteral("22"));
        runner.setList(listOf(watch()));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return m_market.dealRequestsWaiting() == 1; }));
        runner.stop();
        m_market.releaseDeals();
        QVERIFY(tstest::waitFor([&] { return m_market.dealRequestsWaiting() == 0; }));
        {
            ts::HistoryStore store(path);
            QVERIFY(store.open());
            bool any = true;
            QVERIFY(ts::HasNewGameHistory(store, &any, nullptr));
            QVERIFY(!any);
        }

        m_market.setPage(1, {listed(QStringLiteral("abc")), listed(QStringLiteral("星海")),
                             listed(QStringLiteral("龙城"))});
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() == 1; }));
        QCOMPARE(alerted.size(), 0);
        ts::HistoryStore store(path);
        QVERIFY(store.open());
        QVector<ts::NewGameRecord> records;
        QVERIFY(ts::ReadNewGameHistory(store, {}, {}, &records, nullptr));
        QCOMPARE(records.size(), 3);
    }

    // What the webhook gets: exactly these keys, the volume a number or null.
    void webhookBody() {
        QTemporaryDir dir;
        ts::WatchRunner runner(options(dir.filePath(QStringLiteral("history.sqlite"))));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        QSignalSpy delivered(&runner, &ts::WatchRunner::delivered);
        runner.setList(listOf(watch(100)));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() == 1; }));
        m_market.setPage(1, {listed(QStringLiteral("abc")), listed(QStringLiteral("龙城")),
                             listed(QStringLiteral("星海"))});
        m_market.setDeals(QStringLiteral("22"), {}, 500);
        QVERIFY(runOnce(runner, polled, failed));
        QVERIFY(tstest::waitFor([&] { return delivered.size() == 2; }));
        const QList<QJsonObject> bodies = hookBodies();
        QCOMPARE(bodies.size(), 2);
        const QStringList keys{"date", "game", "kind", "phase", "text", "time", "volume", "watch"};
        for (const QJsonObject& body : bodies) {
            QCOMPARE(body.keys(), keys);
            QCOMPARE(body["watch"].toString(), QStringLiteral("新游"));
            QCOMPARE(body["kind"].toString(), QStringLiteral("new_game"));
            QCOMPARE(body["phase"].toString(), QStringLiteral("内测"));
            QCOMPARE(body["date"].toString(), kDate);
            QVERIFY(QDateTime::fromString(body["time"].toString(), Qt::ISODate).isValid());
        }
        QCOMPARE(bodies[0]["game"].toString(), QStringLiteral("龙城"));
        QCOMPARE(bodies[0]["volume"], QJsonValue(0)); // no deals
        QCOMPARE(bodies[0]["text"].toString(),
                 QStringLiteral("新游戏进入测试：龙城（内测，2026-12-20）"));
        QCOMPARE(bodies[1]["game"].toString(), QStringLiteral("星海"));
        QVERIFY(bodies[1]["volume"].isNull()); // its deal list failed
        QVERIFY(delivered.at(0).at(0).value<ts::DeliveryResult>().delivered);
    }

    // The test list or the game list unreadable: the run fails as a whole, nothing is recorded
    // or alerted; the next good run is no baseline when the history already had one.
    void runFailsAsAWhole_data() {
        QTest::addColumn<int>("gamesStatus");
        QTest::addColumn<int>("page2Status");
        QTest::addColumn<QString>("error");
        QTest::newRow("game list") << 500 << 200 << QStringLiteral("5173游戏列表载入失败");
        QTest::newRow("second page")
            << 200 << 503 << QStringLiteral("17173新游测试表第 2 页载入失败");
    }
    void runFailsAsAWhole() {
        QFETCH(int, gamesStatus);
        QFETCH(int, page2Status);
        QFETCH(QString, error);
        m_market.setPage(2, {listed(QStringLiteral("龙城"))}, page2Status);
        m_market.setGames({{QStringLiteral("11"), QStringLiteral("Abc Online")}}, gamesStatus);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        ts::WatchRunner runner(options(path));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        ts::Watch w = watch();
        w.pages = 2;
        runner.setList(listOf(w));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return failed.size() == 1; }));
        QVERIFY2(failed.at(0).at(1).toString().startsWith(error),
                 qPrintable(failed.at(0).at(1).toString()));
        QCOMPARE(polled.size(), 0);
        const ts::WatchState s = runner.state(QStringLiteral("新游"));
        QCOMPARE(s.failuresInARow, 1);
        QVERIFY(s.lastError.startsWith(error));
        // Back-off keeps at least the interval.
        QVERIFY(runner.now().secsTo(s.nextPoll) >= 3600 - 5);
        ts::HistoryStore store(path);
        QVERIFY(store.open());
        bool any = true;
        QVERIFY(ts::HasNewGameHistory(store, &any, nullptr));
        QVERIFY(!any);
    }

    // A run waits politely: after each deal page and between games.
    void waitsBetweenRequests() {
        ts::WatchRunnerOptions o = options(QString());
        o.dealPageDelayMs = 150;
        o.gameDelayMs = 300;
        ts::WatchRunner runner(o);
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        m_market.setPage(1, {listed(QStringLiteral("abc")), listed(QStringLiteral("星海"))});
        QElapsedTimer clock;
        clock.start();
        runner.setList(listOf(watch()));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() == 1; }));
        QVERIFY2(clock.elapsed() >= 150 + 300 + 150, qPrintable(QString::number(clock.elapsed())));
    }

    // Removing the watch, or stopping the runner, cancels the run under way: nothing of it is
    // reported, and the next run (the watch added again, the runner started again) is whole.
    void runCancelled_data() {
        QTest::addColumn<bool>("remove");
        QTest::newRow("removed") << true;
        QTest::newRow("stopped") << false;
    }
    void runCancelled() {
        QFETCH(bool, remove);
        ts::WatchRunner runner(options(QString()));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        m_market.holdDeals();
        runner.setList(listOf(watch()));
        runner.start();
        QVERIFY(tstest::waitFor([&] { return m_market.dealRequestsWaiting() == 1; }));
        QCOMPARE(runner.pollsRunning(), 1);
        if (remove) {
            ts::WatchList none = listOf(watch());
            none.watches.clear();
            runner.setList(none);
        } else {
            runner.stop();
        }
        QCOMPARE(runner.pollsRunning(), 0);
        m_market.releaseDeals();
        if (remove)
            runner.setList(listOf(watch()));
        else
            runner.start();
        QVERIFY(tstest::waitFor([&] { return polled.size() >= 1; }));
        QVERIFY(tstest::waitFor([&] { return runner.pollsRunning() == 0; }));
        QCOMPARE(polled.size(), 1);
        QCOMPARE(polled.at(0).at(0).value<ts::WatchPollEvent>().games, 2);
        QCOMPARE(alerted.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstWatchNewGames)
#include "tst_watchnewgames.moc"
