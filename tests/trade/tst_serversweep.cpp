// The sweep over a game's servers against the fixture site (sweepfixtures.h): the figures per
// server, the order, the bound on requests in flight, connections kept, pause, stop and
// cancel, and the history it leaves.

#include "gate.h"
#include "history/historyspool.h"
#include "history/historystore.h"
#include "historyfixture.h"
#include "silentserver.h"
#include "sweepfixtures.h"
#include "trade/serversweep.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace tradetest;
using ts::ServerSweep;
using ts::SweepOptions;
using ts::SweepPlan;
using ts::SweepServerResult;

namespace {

using Figure = std::optional<double>;

// Joins the server names of a sweep's results with single spaces in the order the sweep returned
// them, so a whole ranking compares as one string against the expected columns of order_data. An
// empty vector gives an empty string.
QString names(const QVector<SweepServerResult>& results) {
    QStringList n;
    for (const SweepServerResult& r : results)
        n << r.serverName;
    return n.join(u' ');
}

} // namespace

// The plan, figures, order, buy and history-server cases share one fixture server, started once in
// initTestCase. Tests that must hold back or rewrite replies start their own server with a handler
// of their own.
class TstServerSweep : public QObject {
    Q_OBJECT

    tstest::FixtureServer m_server;

    // Points every site at the shared fixture server, so the catalogue and the order pages are
    // both read from it.
    ts::Sites sites() const { return orderSites(m_server.baseUrl()); }

    // Loads the plan for the fixture game, with one region when region is non-empty and every
    // region otherwise. On any result but Found it only logs the error and still returns the
    // load's plan, so the caller's size or name checks are what fail the test.
    SweepPlan plan(const QString& type, const QString& region = QString()) {
        const ts::SweepPlanLoad load =
            ts::LoadSweepPlan(sites(), QStringLiteral("幻想大陆"), type, region);
        if (load.result != ts::SweepPlanLoad::Found)
            qWarning() << load.error;
        return load.plan;
    }

    // Runs a sweep to its end.
    QVector<SweepServerResult> sweep(const SweepPlan& p, const SweepOptions& options) {
        ServerSweep s;
        QSignalSpy finished(&s, &ServerSweep::finished);
        // Returns an empty vector when start refuses the plan or finished does not arrive within
        // 20 s, so callers fail on their size checks instead of hanging. The spy is connected
        // before start, so no emission is lost.
        if (!s.start(p, options) || !finished.wait(20000))
            return {};
        return s.results();
    }

    // Counts the snapshots waiting in the local spool of a history location. It gives 0 when no
    // spool file exists, -1 when the file exists but will not open, and otherwise the store's
    // snapshot count.
    static qint64 spooled(const QString& location) {
        const QString path = ts::HistorySpoolPath(location);
        if (!QFileInfo::exists(path))
            return 0;
        ts::HistoryStore spool(path);
        return spool.open() ? spool.snapshotCount() : -1;
    }

private Q_SLOTS:
    // Every other test depends on these routes. A failure to listen here fails the whole run
    // before any sweep starts.
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        ServeSweepPages(m_server);
        QVERIFY(m_server.start());
    }

    // The plan lists the servers region by region; an unknown name is told apart from a
    // catalogue that could not be loaded.
    void plan_data() {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("region");
        // result holds the SweepPlanLoad result as an int; servers holds the expected names joined
        // by spaces, in plan order.
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("servers");
        // With no region, all seven fixture servers are listed region by region, including the
        // empty and the failing server.
        QTest::newRow("every region")
            << "幻想大陆"
            << "游戏币"
            << "" << int(ts::SweepPlanLoad::Found) << "青龙 白虎 朱雀 玄武 麒麟 无货 坏服";
        QTest::newRow("one region") << "幻想大陆"
                                    << "装备"
                                    << "网通一区" << int(ts::SweepPlanLoad::Found) << "玄武 麒麟";
        QTest::newRow("unknown game") << "无此游戏"
                                      << "游戏币"
                                      << "" << int(ts::SweepPlanLoad::UnknownName) << "";
        QTest::newRow("unknown type") << "幻想大陆"
                                      << "点券"
                                      << "" << int(ts::SweepPlanLoad::UnknownName) << "";
        QTest::newRow("unknown region") << "幻想大陆"
                                        << "游戏币"
                                        << "华南区" << int(ts::SweepPlanLoad::UnknownName) << "";
    }
    // Checks each row twice. First the query's own result, where an UnknownName error must list
    // what exists. Then the same query against a dead catalogue, which must give LoadFailed even
    // for an unknown name; this is how the two cases are told apart.
    void plan() {
        QFETCH(QString, game);
        QFETCH(QString, type);
        QFETCH(QString, region);
        QFETCH(int, result);
        QFETCH(QString, servers);
        const ts::SweepPlanLoad load = ts::LoadSweepPlan(sites(), game, type, region);
        QCOMPARE(int(load.result), result);
        QStringList n;
        for (const ts::SweepServer& s : load.plan.servers)
            n << s.serverName;
        QCOMPARE(n.join(u' '), servers);
        if (result == ts::SweepPlanLoad::UnknownName)
            QVERIFY2(load.error.contains(QStringLiteral("现有的")), qPrintable(load.error));

        // Only the dd373 site is moved to an address that refuses connections, which is where the
        // catalogue comes from.
        ts::Sites down = sites();
        down.dd373 = tstest::refusingAddress();
        QCOMPARE(int(ts::LoadSweepPlan(down, game, type, region).result),
                 int(ts::SweepPlanLoad::LoadFailed));
    }

    // The figures of a server.
    void figures_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("orders");
        QTest::addColumn<qint64>("stock");
        // Figure is std::optional<double>: an absent figure is disengaged rather than zero, and
        // QCOMPARE checks presence as well as value.
        QTest::addColumn<Figure>("lowestUnit");
        QTest::addColumn<Figure>("lowestPrice");
        QTest::addColumn<int>("trades");
        QTest::addColumn<double>("total");
        QTest::addColumn<Figure>("average");
        QTest::addColumn<Figure>("median");
        QTest::addColumn<bool>("failed");
        // Used wherever the figure must be absent: no orders, no trades, a failed read, or unit
        // prices for goods.
        const Figure none;
        QTest::newRow("orders and trades") << "游戏币"
                                           << "青龙" << 2 << qint64(6) << Figure(0.01) << Figure(30)
                                           << 3 << 160.0 << Figure(0.012) << Figure(0.012) << false;
        QTest::newRow("no trades") << "游戏币"
                                   << "白虎" << 1 << qint64(3) << Figure(0.01) << Figure(20) << 0
                                   << 0.0 << none << none << false;
        QTest::newRow("even count median") << "游戏币"
                                           << "无货" << 0 << qint64(0) << none << none << 2 << 60.0
                                           << Figure(0.015) << Figure(0.015) << false;
        // The failing server still yields a result row, with zero counts, absent figures and an
        // error.
        QTest::newRow("failed") << "游戏币"
                                << "坏服" << 0 << qint64(0) << none << none << 0 << 0.0 << none
                                << none << true;
        // For goods the lowest price is kept, but there is no unit price at all.
        QTest::newRow("goods: no unit prices")
            << "装备"
            << "青龙" << 2 << qint64(2) << none << Figure(80) << 0 << 0.0 << none << none << false;
    }
    void figures() {
        QFETCH(QString, type);
        QFETCH(QString, server);
        QFETCH(int, orders);
        QFETCH(qint64, stock);
        QFETCH(Figure, lowestUnit);
        QFETCH(Figure, lowestPrice);
        QFETCH(int, trades);
        QFETCH(double, total);
        QFETCH(Figure, average);
        QFETCH(Figure, median);
        QFETCH(bool, failed);
        // Sweeps every region with default options. Each row expects all seven servers back, so a
        // failed server must not drop out of the results.
        const QVector<SweepServerResult> results = sweep(plan(type), {});
        QCOMPARE(results.size(), 7);
        const auto it =
            std::find_if(results.begin(), results.end(),
                         [&](const SweepServerResult& r) { return r.serverName == server; });
        QVERIFY(it != results.end());
        const SweepServerResult& r = *it;
        QCOMPARE(r.failed(), failed);
        // The failing server's error text has to carry the HTTP status the fixture sends.
        if (failed)
            QVERIFY2(r.error.contains(QStringLiteral("500")), qPrintable(r.error));
        QCOMPARE(r.orders, orders);
        QCOMPARE(r.stock, stock);
        QCOMPARE(r.lowestUnitPrice, lowestUnit);
        QCOMPARE(r.lowestPrice, lowestPrice);
        QCOMPARE(r.trades, trades);
        QCOMPARE(r.tradeTotal, total);
        // Averages and medians are computed in floating point, so they are checked for presence
        // and then to within 1e-9. The other figures must match exactly.
        QCOMPARE(r.avgUnitPrice.has_value(), average.has_value());
        if (average)
            QVERIFY(qAbs(*r.avgUnitPrice - *average) < 1e-9);
        QCOMPARE(r.medianUnitPrice.has_value(), median.has_value());
        if (median)
            QVERIFY(qAbs(*r.medianUnitPrice - *median) < 1e-9);
        // Every row, including the failed server's, must carry a valid read time in UTC.
        QVERIFY(r.readAt.isValid());
        QCOMPARE(r.readAt.timeSpec(), Qt::UTC);
    }

    // The ranking: ties keep the catalogue's order; without orders, then failed, last.
    void order_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("region");
        // A row with buy 0 leaves SweepOptions::buy unset, so it tests the plain ranking.
        QTest::addColumn<double>("buy"); // 0: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("unit price, ties") << "游戏币"
                                          << "" << 0.0 << "朱雀 青龙 白虎 麒麟 玄武 无货 坏服";
        QTest::newRow("one region") << "游戏币"
                                    << "网通一区" << 0.0 << "麒麟 玄武";
        // 5000 units: 麒麟 50, 青龙 60, 白虎 60, 玄武 120; 朱雀 has 3333 units only.
        QTest::newRow("buy, enough first") << "游戏币"
                                           << "" << 5000.0 << "麒麟 青龙 白虎 玄武 朱雀 无货 坏服";
        // Nobody has 100000: most units first.
        QTest::newRow("buy, none enough") << "游戏币"
                                          << "" << 100000.0 << "青龙 玄武 麒麟 白虎 朱雀 无货 坏服";
        // Goods have no unit price, so the three servers of this region rank by price.
        QTest::newRow("goods by price") << "装备"
                                        << "电信一区" << 0.0 << "青龙 白虎 朱雀";
    }
    void order() {
        QFETCH(QString, type);
        QFETCH(QString, region);
        QFETCH(double, buy);
        QFETCH(QString, expected);
        SweepOptions options;
        // Only a positive amount sets buy; an unset option is not the same as asking for zero
        // units.
        if (buy > 0)
            options.buy = buy;
        QCOMPARE(names(sweep(plan(type, region), options)), expected);
    }

    // What buying reports: enough, not enough (everything on offer), no orders.
    void buyFigures() {
        SweepOptions options;
        options.buy = 5000;
        const QVector<SweepServerResult> r = sweep(plan(QStringLiteral("游戏币")), options);
        QCOMPARE(r.size(), 7);
        // With 5000 units asked, the top server buys all 5000 for 50 and reports enough.
        QCOMPARE(r[0].serverName, QStringLiteral("麒麟"));
        QCOMPARE(r[0].buyCost, Figure(50));
        QCOMPARE(r[0].buyUnits, 5000.0);
        QVERIFY(r[0].buyEnough);
        // This server cannot supply 5000 units, so its cost is the sum of all three lots it has
        // (30), and enough stays false.
        QCOMPARE(r[4].serverName, QStringLiteral("朱雀"));
        QVERIFY(!r[4].buyEnough);
        QCOMPARE(r[4].buyCost, Figure(30)); // all three lots
        // A server without orders still records that a purchase was asked for, but it has no cost.
        QCOMPARE(r[5].serverName, QStringLiteral("无货"));
        QVERIFY(r[5].buyAsked);
        QCOMPARE(r[5].buyCost, Figure());
        QVERIFY(!r[5].buyEnough);
    }

    // The fixture holds every reply until K requests are in flight at once: the sweep gets
    // there and never beyond. All its pages come over K connections.
    void concurrencyBound_data() {
        QTest::addColumn<int>("k");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("4") << 4;
    }
    void concurrencyBound() {
        QFETCH(int, k);
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        tstest::Gate gate;
        // Every page reply blocks on the gate until some request sees at least k requests in
        // flight; that request opens the gate for all of them. If the sweep never reaches k at
        // once, every reply hangs and the 20 s wait fails. Comparing maxInFlight with k then shows
        // it never went beyond.
        ServeSweepPages(server, [&](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            if (server.inFlight() >= k)
                gate.open();
            gate.wait();
            return r;
        });
        QVERIFY(server.start());
        const ts::SweepPlanLoad load = ts::LoadSweepPlan(
            orderSites(server.baseUrl()), QStringLiteral("幻想大陆"), QStringLiteral("游戏币"), {});
        QCOMPARE(load.plan.servers.size(), 7);
        // The requests LoadSweepPlan made for the catalogue are counted first, so only the sweep's
        // page requests are counted after it.
        const int catalogueRequests = server.requestCount();
        SweepOptions options;
        options.concurrency = k;
        const QVector<SweepServerResult> results = sweep(load.plan, options);
        QCOMPARE(results.size(), 7);
        QCOMPARE(server.maxInFlight(), k);
        const int pages = server.requestCount() - catalogueRequests;
        // Six servers read two pages each; the failing server stops after one, so 6 × 2 + 1 = 13.
        QCOMPARE(pages, 13); // two per server, one for the server that fails
        // Each worker keeps one connection for all its pages.
        QSet<int> ports;
        const QList<tstest::RecordedRequest> requests = server.requests();
        // Records the client port of each page request. Since each worker keeps one connection, at
        // most k distinct ports may appear.
        for (int i = catalogueRequests; i < requests.size(); ++i)
            ports.insert(requests[i].remotePort);
        QVERIFY2(ports.size() <= k, qPrintable(QString::number(ports.size())));
    }

    // Paused, the sweep asks for nothing new; resumed, it goes on to the end.
    void pauseAndResume() {
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        tstest::Gate gate;
        ServeSweepPages(server, [&](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            gate.wait();
            return r;
        });
        QVERIFY(server.start());
        const SweepPlan p =
            ts::LoadSweepPlan(orderSites(server.baseUrl()), QStringLiteral("幻想大陆"),
                              QStringLiteral("游戏币"), {})
                .plan;
        const int before = server.requestCount();
        ServerSweep s;
        QSignalSpy finished(&s, &ServerSweep::finished);
        QSignalSpy progress(&s, &ServerSweep::progress);
        SweepOptions options;
        // With a single worker only one page can be in flight, so the request count shows exactly
        // what was asked for while paused.
        options.concurrency = 1;
        QVERIFY(s.start(p, options));
        QVERIFY(tstest::waitFor([&] { return server.inFlight() == 1; }));
        // The sweep is paused while its first reply is still held by the gate; the gate opens only
        // afterwards.
        s.pause();
        QVERIFY(s.isPaused());
        gate.open();
        QVERIFY(tstest::waitFor([&] { return server.inFlight() == 0; }));
        // The reply under way was taken; no further page is asked for while paused.
        QVERIFY(!tstest::waitFor([&] { return server.requestCount() > before + 1; }, 300));
        QCOMPARE(finished.size(), 0);
        s.resume();
        QVERIFY(finished.wait(20000));
        // After resuming, the sweep ends normally with finished(true). Seven servers are done, one
        // of them failed, and there is one progress signal per server; the last one carries 7, 7
        // and 1.
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(s.done(), 7);
        QCOMPARE(s.failures(), 1);
        QCOMPARE(progress.size(), 7);
        QCOMPARE(progress.last(), (QList<QVariant>{7, 7, 1}));
    }

    // Stop: the requests in flight finish, nothing new starts, finished(false). A server
    // whose second page was not asked for is left out.
    void stopMidSweep() {
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        tstest::Gate gate;
        ServeSweepPages(server, [&](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            gate.wait();
            return r;
        });
        QVERIFY(server.start());
        const SweepPlan p =
            ts::LoadSweepPlan(orderSites(server.baseUrl()), QStringLiteral("幻想大陆"),
                              QStringLiteral("游戏币"), {})
                .plan;
        const int before = server.requestCount();
        ServerSweep s;
        QSignalSpy finished(&s, &ServerSweep::finished);
        SweepOptions options;
        // Two workers put two first-page requests in flight, and the gate holds both.
        options.concurrency = 2;
        QVERIFY(s.start(p, options));
        QVERIFY(tstest::waitFor([&] { return server.inFlight() == 2; }));
        // The sweep is paused first, to show that stop still ends a sweep that is paused.
        s.pause(); // stop also ends a paused sweep
        s.stop();
        gate.open();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toBool(), false);
        // Only the two requests already in flight were ever made. Neither server got its second
        // page, so done() stays 0.
        QCOMPARE(server.requestCount(), before + 2);
        QCOMPARE(s.done(), 0);
        QVERIFY(!s.isRunning());
    }

    // Destroying a running sweep ends its transfers at once (the fixture still holds the
    // replies) and nothing is delivered afterwards.
    void cancelOnDestruction() {
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        tstest::Gate gate;
        ServeSweepPages(server, [&](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            gate.wait();
            return r;
        });
        QVERIFY(server.start());
        const SweepPlan p =
            ts::LoadSweepPlan(orderSites(server.baseUrl()), QStringLiteral("幻想大陆"),
                              QStringLiteral("游戏币"), {})
                .plan;
        // Allocated on the heap so it can be deleted while two transfers are still held by the
        // closed gate.
        auto* s = new ServerSweep;
        int delivered = 0;
        // Counts every serverRead emission. Any delivery after the delete would show up here.
        connect(s, &ServerSweep::serverRead, this, [&] { ++delivered; });
        QVERIFY(s->start(p, {}));
        QVERIFY(tstest::waitFor([&] { return server.inFlight() == 2; }));
        QElapsedTimer timer;
        timer.start();
        delete s;
        // The delete must return within 5 s even though the fixture has not answered yet.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        gate.open();
        // Opening the gate and then running queued events gives any late reply a chance to arrive;
        // no serverRead may follow.
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    // Each server's two pages are recorded; the next sweep sees the figures of the last one.
    void history() {
        QTemporaryDir dir;
        // The history goes to an SQLite file inside a temporary directory, removed when the test
        // ends.
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        tstest::FixtureServer server;
        ServeSweepCatalogue(server);
        // Atomic, because the page handler runs on the server's side while the test thread sets
        // the flag between sweeps.
        std::atomic_bool cheaper{false};
        ServeSweepPages(server, [&](const tstest::RecordedRequest& req, tstest::FixtureReply r) {
            // Once set, requests whose paths contain both these pieces get a page offering 0.0080
            // instead of their usual page.
            if (cheaper.load() && req.path.contains("-s3-yxb1-") && req.path.contains("-su-"))
                r.body = openOrderPage(orderSites(server.baseUrl()), {{"10.00", "0.0080"}});
            return r;
        });
        QVERIFY(server.start());
        const SweepPlan p =
            ts::LoadSweepPlan(orderSites(server.baseUrl()), QStringLiteral("幻想大陆"),
                              QStringLiteral("游戏币"), QStringLiteral("电信一区"))
                .plan;
        SweepOptions options;
        options.historyPath = path;
        QVector<SweepServerResult> first = sweep(p, options);
        // This region holds three servers, and none of them has history in the first sweep.
        QCOMPARE(first.size(), 3);
        for (const SweepServerResult& r : first) {
            QVERIFY(!r.previous);
            QVERIFY2(r.historyError.isEmpty(), qPrintable(r.historyError));
        }

        ts::HistoryStore store(path);
        QVERIFY(store.open());
        const QVector<ts::HistoryEntry> entries = store.entries();
        // One entry per server, each with two snapshots in order: the orders page sorted by su,
        // then the trades page.
        QCOMPARE(entries.size(), 3);
        for (const ts::HistoryEntry& e : entries) {
            ts::HistoryQuery q;
            q.entryKey = e.key();
            const QVector<ts::HistorySnapshot> snaps = store.snapshots(q, false);
            QCOMPARE(snaps.size(), 2);
            QCOMPARE(snaps[0].kind, ts::SnapshotKind::Orders);
            QCOMPARE(snaps[0].sortCode, QStringLiteral("su"));
            QCOMPARE(snaps[1].kind, ts::SnapshotKind::Trades);
            QCOMPARE(e.gameName, QStringLiteral("幻想大陆"));
            QCOMPARE(e.typeName, QStringLiteral("游戏币"));
        }

        cheaper.store(true);
        const QVector<SweepServerResult> second = sweep(p, options);
        // In the second sweep 朱雀 ranks first. Its earlier lowest unit price was 0.009, so the
        // change is 0.008 − 0.009 = −0.001; the next server's change is 0.
        QCOMPARE(second.first().serverName, QStringLiteral("朱雀"));
        QVERIFY(second.first().previous);
        QCOMPARE(second.first().previous->lowestUnitPrice, Figure(0.009));
        const Figure change = ts::ChangeSinceLastSweep(second.first(), true);
        QVERIFY(change && qAbs(*change - (0.008 - 0.009)) < 1e-9);
        QCOMPARE(ts::ChangeSinceLastSweep(second[1], true), Figure(0.0));
    }

    // A history server that takes the connection and never answers (a listening socket nobody
    // accepts from): the first worker waits for it once; the rest of the sweep goes to the
    // spool with its reason, no worker asking again.
    void historyServerAwayWaitedForOnce() {
        tstest::SilentServer server;
        QVERIFY(server.isListening());
        const QString location = server.location();
        // Removes any spool left by an earlier run, so the count below reflects this sweep alone.
        QFile::remove(ts::HistorySpoolPath(location));

        SweepOptions options;
        options.historyPath = location;
        options.concurrency = 3;
        const QVector<SweepServerResult> results =
            sweep(plan(QStringLiteral("游戏币"), QStringLiteral("电信一区")), options);
        QCOMPARE(results.size(), 3);
        for (const SweepServerResult& r : results) {
            QVERIFY(!r.failed());
            // Each server is still read in full. Its history error says the snapshots were saved
            // locally.
            QVERIFY2(r.historyError.contains(QStringLiteral("已暂存在本地")),
                     qPrintable(r.historyError));
        }
        // Three servers with two snapshots each gives six spooled snapshots.
        QCOMPARE(spooled(location), 6);

        // A single connection attempt shows that no other worker tried the silent server again.
        QCOMPARE(server.attempts(), 1);
        QFile::remove(ts::HistorySpoolPath(location));
    }

    // What waits in the spool of the history server goes there before the sweep's snapshots.
    void historySpoolSentFirst() {
        tstest::HistoryFixture f(QStringLiteral("postgresql"));
        // The test is skipped where no PostgreSQL server is available to the fixture.
        if (!f.skipReason().isEmpty())
            QSKIP(qPrintable(f.skipReason()));
        QVERIFY2(f.isReady(), qPrintable(f.error()));
        QFile::remove(ts::HistorySpoolPath(f.location()));
        ts::HistorySnapshot waiting;
        waiting.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
        waiting.kind = ts::SnapshotKind::Orders;
        waiting.time = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (int i = 0; i < 2; ++i) {
            // The two waiting snapshots are an hour old and 1 ms apart, so each is distinct.
            waiting.time = waiting.time.addMSecs(1);
            QVERIFY(ts::SpoolHistory(f.location(), waiting, QStringLiteral("away")).spooled);
        }
        QCOMPARE(spooled(f.location()), 2);

        SweepOptions options;
        options.historyPath = f.location();
        options.concurrency = 3;
        const QVector<SweepServerResult> results =
            sweep(plan(QStringLiteral("游戏币"), QStringLiteral("电信一区")), options);
        QCOMPARE(results.size(), 3);
        for (const SweepServerResult& r : results)
            QVERIFY2(r.historyError.isEmpty(), qPrintable(r.historyError));
        // Afterwards the spool is empty, and the store holds the two waiting snapshots plus the
        // sweep's six.
        QCOMPARE(spooled(f.location()), 0);
        ts::HistoryStore store(f.location());
        QVERIFY(store.open());
        QCOMPARE(store.snapshotCount(), 2 + 6);
        QFile::remove(ts::HistorySpoolPath(f.location()));
    }
};

// Runs on a core application with no GUI, since the sweep needs only an event loop and the
// network.
QTEST_GUILESS_MAIN(TstServerSweep)
#include "tst_serversweep.moc"
