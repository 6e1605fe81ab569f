// The replay of a market watch over a market history filled through the store: each rule as
// it plays out across snapshots (bands, below the median with its five-snapshot floor and the
// snapshot's own figures left out, new lows, the cooldown, once, the lowest_above crossing),
// the window of --days, a watch whose entry the history never saw, `watches replay` on the
// command line (its JSON document, its lines, its errors), and a replay of the polls a live
// runner recorded against a fixture market that changes between polls, alert for alert.

#include "history/historystore.h"
#include "trade/openorders.h"
#include "waitfor.h"
#include "watches/marketrules.h"
#include "watches/watchfile.h"
#include "watches/watchreplay.h"
#include "watches/watchrunner.h"
#include "watchmarket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>

using namespace ts;

namespace {

const HistoryEntry kEntry{"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "t1"};
// The fixture market's 青龙 (tests/trade/sweepfixtures.h), by its ids.
const HistoryEntry kFixtureEntry{"幻想大陆", "g1", "电信一区", "r1",
                                 "青龙",     "s1", "游戏币",   "yxb1"};
const QDateTime kNow = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);

// One order of a snapshot: its address and unit price (its price is 100 × the unit price).
struct Order {
    QString address;
    QString unit;
};

// A snapshot `minutesAgo` before kNow holding the orders.
struct Snap {
    int minutesAgo = 0;
    QVector<Order> orders;
    SnapshotKind kind = SnapshotKind::Polls;
};

HistorySnapshot MakeSnapshot(const Snap& s, const QDateTime& now) {
    HistorySnapshot h;
    h.entry = kEntry;
    h.kind = s.kind;
    h.time = now.addSecs(-60LL * s.minutesAgo);
    h.sortCode = QStringLiteral("su");
    for (const Order& o : s.orders) {
        QStringList cells(OrderColumnCount, QString());
        cells[OrderTitle] = QStringLiteral("金币");
        cells[OrderStock] = QStringLiteral("1");
        cells[OrderAddress] = QStringLiteral("http://127.0.0.1/") + o.address;
        h.rows << cells;
        h.unitPrices << o.unit;
        h.prices << QString::number(o.unit.toDouble() * 100);
    }
    return h;
}

Watch GoldWatch() {
    Watch w;
    w.name = QStringLiteral("金币");
    w.game = kEntry.gameName;
    w.region = kEntry.regionName;
    w.server = kEntry.serverName;
    w.type = kEntry.typeName;
    w.notify = {QStringLiteral("hook")};
    return w;
}

// n snapshots, an hour apart, the last one `lastMinutesAgo` ago, each with one order at `unit`.
QVector<Snap> Flat(int n, int lastMinutesAgo, const QString& unit, const QString& prefix) {
    QVector<Snap> out;
    for (int i = 0; i < n; ++i) {
        const int ago = lastMinutesAgo + 60 * (n - 1 - i);
        out << Snap{ago, {{prefix + QString::number(i), unit}}};
    }
    return out;
}

// An alert expected: minutes before kNow, its reason, the orders it lists, the baseline shown.
struct Expected {
    int minutesAgo;
    QString reason;
    int orders;
    std::optional<double> baseline;
    bool operator==(const Expected&) const = default;
};

QString Describe(const QVector<Expected>& alerts) {
    QStringList parts;
    for (const Expected& e : alerts)
        parts << QStringLiteral("%1m %2 %3 %4")
                     .arg(e.minutesAgo)
                     .arg(e.reason)
                     .arg(e.orders)
                     .arg(e.baseline ? QString::number(*e.baseline) : QStringLiteral("null"));
    return parts.join(QStringLiteral("; "));
}

} // namespace

Q_DECLARE_METATYPE(Watch)
Q_DECLARE_METATYPE(QVector<Snap>)
Q_DECLARE_METATYPE(QVector<Expected>)
Q_DECLARE_METATYPE(QList<QList<tradetest::Offer>>)

class TstWatchReplay : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_files = 0;
    // The market outlives the server: its handlers run on the server's threads until it stops.
    watchtest::Market m_market;
    tstest::FixtureServer m_server;

    // A new history file holding the snapshots.
    QString Fill(const QVector<Snap>& snaps, const QDateTime& now,
                 const HistoryEntry& entry = kEntry) {
        const QString path = m_dir.filePath(QStringLiteral("h%1.sqlite").arg(++m_files));
        HistoryStore store(path);
        QString error;
        if (!store.open(&error))
            qFatal("history: %s", qPrintable(error));
        for (const Snap& s : snaps) {
            HistorySnapshot h = MakeSnapshot(s, now);
            h.entry = entry;
            if (!store.record(h, &error))
                qFatal("record: %s", qPrintable(error));
        }
        return path;
    }

private slots:
    void initTestCase() {
        tradetest::ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        QVERIFY(m_server.start());
    }

    void replay_data() {
        QTest::addColumn<Watch>("watch");
        QTest::addColumn<QVector<Snap>>("snaps");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("checked");
        QTest::addColumn<QVector<Expected>>("alerts");

        // Bands only: a new order alerts; the same one within the cooldown does not, cheaper it
        // does. Completed trades of the entry are no polls.
        Watch bands = GoldWatch();
        bands.bands.unitBelow = 0.01;
        QVector<Snap> bandSnaps{{240, {{"a", "0.012"}}},
                                {180, {{"a", "0.009"}}},
                                {170, {{"a", "0.0095"}}, SnapshotKind::Trades},
                                {160, {{"a", "0.009"}}, SnapshotKind::Orders},
                                {150, {{"a", "0.0089"}, {"b", "0.02"}}}};
        QTest::newRow("bands only")
            << bands << bandSnaps << 30 << 4
            << QVector<Expected>{{180, "band", 1, {}}, {150, "band", 1, {}}};

        // 20 % under a median of 0.01: 0.0081 is not, exactly 0.008 is. The baseline shown is
        // the median of the other snapshots (a low completed-trade list does not count).
        Watch median = GoldWatch();
        median.belowMedian = 20;
        QVector<Snap> medianSnaps = Flat(5, 120, "0.010", "m");
        medianSnaps << Snap{100, {{"t", "0.001"}}, SnapshotKind::Trades}
                    << Snap{60, {{"x", "0.0081"}}} << Snap{0, {{"y", "0.008"}, {"z", "0.0085"}}};
        QTest::newRow("below_median, exactly PCT under")
            << median << medianSnaps << 30 << 7 << QVector<Expected>{{0, "below_median", 1, 0.01}};

        // Four other snapshots are too few: the cheap snapshot's own figures are not the fifth.
        QVector<Snap> fewSnaps = Flat(4, 60, "0.010", "f");
        fewSnaps << Snap{0, {{"cheap", "0.005"}}};
        QTest::newRow("below_median, fewer than 5")
            << median << fewSnaps << 30 << 5 << QVector<Expected>{};

        // Snapshots just outside the baseline's days do not count; just inside they do.
        Watch week = median;
        week.baselineDays = 1;
        QVector<Snap> edge = Flat(4, 60, "0.010", "e");
        edge.prepend(Snap{24 * 60 + 1, {{"old", "0.010"}}});
        edge << Snap{0, {{"cheap", "0.005"}}};
        QTest::newRow("below_median, a snapshot just outside D days")
            << week << edge << 30 << 6 << QVector<Expected>{};
        edge[0].minutesAgo = 24 * 60;
        QTest::newRow("below_median, a snapshot at D days")
            << week << edge << 30 << 6 << QVector<Expected>{{0, "below_median", 1, 0.01}};

        // New lows: the first poll has nothing to be lower than; an equal low is none.
        Watch low = GoldWatch();
        low.newLow = true;
        QVector<Snap> lows{{180, {{"a", "0.010"}}},
                           {120, {{"b", "0.009"}}},
                           {60, {{"c", "0.009"}}},
                           {0, {{"d", "0.0085"}, {"e", "0.0095"}}}};
        QTest::newRow("new_low") << low << lows << 30 << 4
                                 << QVector<Expected>{{120, "new_low", 1, {}},
                                                      {0, "new_low", 1, {}}};
        // A snapshot with an unreadable unit price (the history's lowest of it reads 0) gives
        // no lowest: the others still bound the new low.
        QVector<Snap> unreadable{
            {180, {{"c", "0.0095"}}}, {120, {{"a", "0.010"}, {"u", ""}}}, {0, {{"b", "0.009"}}}};
        QTest::newRow("new_low past an unreadable unit price")
            << low << unreadable << 30 << 3 << QVector<Expected>{{0, "new_low", 1, {}}};
        // Both rules: the stronger reason is new_low, the median is the baseline shown.
        Watch both = median;
        both.newLow = true;
        QVector<Snap> bothSnaps = Flat(5, 60, "0.010", "b");
        bothSnaps << Snap{0, {{"n", "0.007"}}};
        QTest::newRow("new_low over below_median")
            << both << bothSnaps << 30 << 6 << QVector<Expected>{{0, "new_low", 1, 0.01}};

        // The cooldown: the same order again after 10 minutes is held back, after 31 it alerts.
        Watch cool = bands;
        cool.cooldownSeconds = 1800;
        QVector<Snap> coolSnaps{
            {41, {{"a", "0.009"}}}, {31, {{"a", "0.009"}}}, {0, {{"a", "0.009"}}}};
        QTest::newRow("cooldown") << cool << coolSnaps << 30 << 3
                                  << QVector<Expected>{{41, "band", 1, {}}, {0, "band", 1, {}}};
        // Once: the first alert ends the watch; no later snapshot is a poll of it.
        Watch once = cool;
        once.once = true;
        QTest::newRow("once") << once << coolSnaps << 30 << 1
                              << QVector<Expected>{{41, "band", 1, {}}};

        // A market alert does not end a `once` watch; its first order alert does.
        Watch onceAbove = bands;
        onceAbove.once = true;
        onceAbove.lowestAbove = 0.012;
        QVector<Snap> onceAboveSnaps{{60, {{"a", "0.013"}}},
                                     {30, {{"a", "0.013"}}},
                                     {10, {{"b", "0.009"}}},
                                     {0, {{"c", "0.0085"}}}};
        QTest::newRow("once after lowest_above")
            << onceAbove << onceAboveSnaps << 30 << 3
            << QVector<Expected>{{60, "lowest_above", 0, {}}, {10, "band", 1, {}}};

        // lowest_above as the only rule: a first poll above tells; staying above does not; back
        // at the bound arms it again; exactly at the bound is not above.
        Watch above = GoldWatch();
        above.lowestAbove = 0.012;
        QVector<Snap> aboveSnaps{{240, {{"a", "0.013"}, {"b", "0.02"}}},
                                 {180, {{"a", "0.0125"}}},
                                 {120, {{"a", "0.012"}}},
                                 {60, {{"a", "0.0121"}}},
                                 {30, {}},
                                 {0, {{"a", "0.0122"}}}};
        QTest::newRow("lowest_above crossing")
            << above << aboveSnaps << 30 << 6
            << QVector<Expected>{{240, "lowest_above", 0, {}}, {60, "lowest_above", 0, {}}};

        // --days: only the snapshots of the last N days are polls.
        QVector<Snap> daySnaps{{2 * 24 * 60, {{"a", "0.009"}}}, {120, {{"b", "0.009"}}}};
        QTest::newRow("--days 1") << bands << daySnaps << 1 << 1
                                  << QVector<Expected>{{120, "band", 1, {}}};
        QTest::newRow("--days 3") << bands << daySnaps << 3 << 2
                                  << QVector<Expected>{{2 * 24 * 60, "band", 1, {}},
                                                       {120, "band", 1, {}}};
    }

    void replay() {
        QFETCH(Watch, watch);
        QFETCH(QVector<Snap>, snaps);
        QFETCH(int, days);
        QFETCH(int, checked);
        QFETCH(QVector<Expected>, alerts);
        HistoryStore store(Fill(snaps, kNow));
        QVERIFY(store.open());
        const WatchReplayResult r = ReplayWatch(store, watch, kNow, days);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.checked, checked);
        QVector<Expected> got;
        for (const WatchReplayAlert& a : r.alerts)
            got << Expected{int(a.time.secsTo(kNow) / 60), a.reason, a.ordersInBand, a.baseline};
        QVERIFY2(got == alerts, qPrintable(QStringLiteral("got: ") + Describe(got) +
                                           QStringLiteral("\nwant: ") + Describe(alerts)));
        QCOMPARE(r.points.size(), checked);
    }

    void noEntry() {
        HistoryStore store(Fill({{0, {{"a", "0.009"}}}}, kNow));
        QVERIFY(store.open());
        Watch w = GoldWatch();
        w.bands.unitBelow = 0.01;
        w.server = QStringLiteral("白虎");
        const WatchReplayResult r = ReplayWatch(store, w, kNow, 30);
        QCOMPARE(r.error,
                 QStringLiteral(
                     "历史记录里没有 幻想大陆/电信一区/白虎/游戏币 的记录，无法回测监控 金币"));
        QCOMPARE(r.checked, 0);
        QVERIFY(r.alerts.isEmpty());
    }

    void salesAboveIsSkippedWithANote() {
        HistoryStore store(Fill({{0, {{"a", "0.013"}}}}, kNow));
        QVERIFY(store.open());
        Watch w = GoldWatch();
        w.salesAbove = 3;
        w.lowestAbove = 0.012;
        const WatchReplayResult r = ReplayWatch(store, w, kNow, 30);
        QCOMPARE(r.alerts.size(), 1);
        QCOMPARE(r.notes.size(), 1);
        QVERIFY(r.notes.first().contains(QStringLiteral("近 1 小时成交超过 3 笔")));
    }

    // A live run records its polls (after the snapshots `seed` the history held before it)
    // while the pages change between polls; the replay over them alerts where the run alerted,
    // listing as many orders.
    void equalsTheLiveRun_data() {
        QTest::addColumn<Watch>("watch");
        QTest::addColumn<QVector<Snap>>("seed");
        QTest::addColumn<QList<QList<tradetest::Offer>>>("pages");
        Watch bands = GoldWatch();
        bands.name = QStringLiteral("青龙便宜");
        bands.bands.unitBelow = 0.011;
        bands.intervalSeconds = 5;
        // A new order, the same orders, a cheaper one, none in band, an earlier one back.
        QTest::newRow("bands") << bands << QVector<Snap>{}
                               << QList<QList<tradetest::Offer>>{
                                      {{"30.00", "0.0100"}, {"50.00", "0.0125"}},
                                      {{"30.00", "0.0100"}, {"50.00", "0.0125"}},
                                      {{"9.00", "0.0050"},
                                       {"30.00", "0.0100"},
                                       {"50.00", "0.0125"}},
                                      {{"50.00", "0.0125"}},
                                      {{"9.00", "0.0050"}, {"50.00", "0.0125"}},
                                      {{"9.00", "0.0050"}, {"50.00", "0.0125"}}};
        // Under 20 % of the median of the days before the run (recorded more than a day ago, so
        // no poll of the replay's day) and of the run's own polls.
        Watch median = bands;
        median.bands = {};
        median.belowMedian = 20;
        QVector<Snap> weekAgo;
        for (int i = 0; i < 5; ++i)
            weekAgo << Snap{26 * 60 + 60 * i, {{QStringLiteral("w%1").arg(i), "0.010"}}};
        QTest::newRow("below_median")
            << median << weekAgo
            << QList<QList<tradetest::Offer>>{{{"30.00", "0.0100"}},
                                              {{"8.00", "0.0079"}, {"30.00", "0.0100"}},
                                              {{"8.00", "0.0079"}, {"30.00", "0.0100"}},
                                              {{"30.00", "0.0100"}},
                                              {{"7.00", "0.0070"}, {"30.00", "0.0100"}}};
        // New lows against the day before and the run's own polls.
        Watch low = median;
        low.belowMedian.reset();
        low.newLow = true;
        QTest::newRow("new_low") << low << weekAgo.mid(0, 1)
                                 << QList<QList<tradetest::Offer>>{{{"30.00", "0.0100"}},
                                                                   {{"29.00", "0.0095"}},
                                                                   {{"29.00", "0.0095"}},
                                                                   {{"28.00", "0.0090"}}};
        // The lowest rising above 0.012, falling back to it, rising again.
        Watch above = median;
        above.belowMedian.reset();
        above.lowestAbove = 0.012;
        QTest::newRow("lowest_above") << above << QVector<Snap>{}
                                      << QList<QList<tradetest::Offer>>{{{"50.00", "0.0125"}},
                                                                        {{"50.00", "0.0125"}},
                                                                        {{"30.00", "0.0100"}},
                                                                        {{"52.00", "0.0130"}},
                                                                        {{"52.00", "0.0130"}}};
    }

    void equalsTheLiveRun() {
        QFETCH(Watch, watch);
        QFETCH(QVector<Snap>, seed);
        QFETCH(QList<QList<tradetest::Offer>>, pages);
        // The fixture catalogue's ids: the run records under the same entry.
        const QString history = Fill(seed, QDateTime::currentDateTimeUtc(), kFixtureEntry);
        ts::WatchRunnerOptions o;
        o.sites = tradetest::orderSites(m_server.baseUrl());
        o.msPerSecond = 20;
        o.hostGapMs = 0;
        o.historyPath = history;
        o.timeoutMs = 5000;
        o.delivery.retryDelaysMs = {10, 10, 10};
        const Watch w = watch;
        WatchList list;
        Channel hook;
        hook.name = QStringLiteral("hook");
        hook.kind = ChannelKind::Webhook;
        hook.url = QStringLiteral("http://127.0.0.1:1/hook");
        list.channels << hook;
        list.watches << w;

        // Per alert: its reason, the orders it lists, the median it names.
        using Told = std::tuple<QString, int, std::optional<double>>;
        QVector<Told> live;
        int polls = 0;
        {
            ts::WatchRunner runner(o);
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
            m_market.set("s1", pages[0]);
            runner.setList(list);
            runner.start();
            for (qsizetype i = 0; i < pages.size(); ++i) {
                m_market.set("s1", pages[i]);
                const qsizetype before = polled.size();
                // A poll that started before the change may still read the old page: the next.
                QVERIFY(tstest::waitFor([&] { return polled.size() >= before + 2; }));
            }
            runner.stop();
            polls = int(polled.size());
            for (const QList<QVariant>& v : alerted) {
                const auto a = v.at(0).value<ts::WatchAlertEvent>();
                if (a.market)
                    live << Told{a.market->kind, 0, {}};
                else
                    live << Told{AlertReason(w), int(a.orders.size()), a.baseline.median};
            }
        }
        QVERIFY(live.size() >= 2);

        HistoryStore store(history);
        QVERIFY(store.open());
        // The seed and the run under one entry.
        QCOMPARE(store.entries(), QVector<HistoryEntry>{kFixtureEntry});
        const WatchReplayResult r = ReplayWatch(store, w, QDateTime::currentDateTimeUtc(), 1);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        // A poll recorded while the run stopped may not have been taken: the last is stable.
        QVERIFY2(r.checked == polls || r.checked == polls + 1,
                 qPrintable(QStringLiteral("%1 replayed, %2 polled").arg(r.checked).arg(polls)));
        QVector<Told> replayed;
        for (const WatchReplayAlert& a : r.alerts)
            replayed << (a.reason == QLatin1String("lowest_above")
                             ? Told{a.reason, 0, {}}
                             : Told{a.reason, a.ordersInBand, a.baseline});
        QCOMPARE(replayed, live);
    }

    // The command line: the document, the lines, the unknown entry and watch.
    void commandLine() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVector<Snap> snaps = Flat(5, 60, "0.010", "m");
        snaps << Snap{0, {{"y", "0.008"}, {"z", "0.0085"}}};
        const QString history = Fill(snaps, now);
        WatchList list;
        Channel hook;
        hook.name = QStringLiteral("hook");
        hook.kind = ChannelKind::Webhook;
        hook.url = QStringLiteral("http://127.0.0.1:9/hook");
        list.channels << hook;
        Watch w = GoldWatch();
        w.belowMedian = 20;
        list.watches << w;
        Watch elsewhere = w;
        elsewhere.name = QStringLiteral("别处");
        elsewhere.server = QStringLiteral("白虎");
        list.watches << elsewhere;
        const QString watches = m_dir.filePath(QStringLiteral("watches.json"));
        QCOMPARE(WriteWatchFile(watches, list), QString());

        auto run = [&](const QStringList& args, int* code, QByteArray* err = nullptr) {
            QProcess p;
            p.start(QStringLiteral(TS_CLI_PATH),
                    QStringList{"--history", history, "--watches", watches} + args);
            if (!p.waitForFinished(60000))
                qFatal("tallyscope-cli did not finish");
            *code = p.exitCode();
            if (err)
                *err = p.readAllStandardError();
            return p.readAllStandardOutput();
        };
        int code = -1;
        const QByteArray json = run({"watches", "replay", "金币", "--json"}, &code);
        QCOMPARE(code, 0);
        const QJsonObject doc = QJsonDocument::fromJson(json).object();
        QCOMPARE(doc.value("checked").toInt(), 6);
        const QJsonArray alerts = doc.value("alerts").toArray();
        QCOMPARE(alerts.size(), 1);
        const QJsonObject a = alerts.first().toObject();
        QCOMPARE(QStringList(a.keys()), (QStringList{"baseline", "lowest_unit_price",
                                                     "orders_in_band", "reason", "time"}));
        QCOMPARE(a.value("reason").toString(), QStringLiteral("below_median"));
        QCOMPARE(a.value("orders_in_band").toInt(), 1);
        QCOMPARE(a.value("lowest_unit_price").toDouble(), 0.008);
        QCOMPARE(a.value("baseline").toDouble(), 0.01);
        QCOMPARE(QDateTime::fromString(a.value("time").toString(), Qt::ISODate).toSecsSinceEpoch(),
                 now.toSecsSinceEpoch());

        const QString text = QString::fromUtf8(run({"watches", "replay", "金币"}, &code));
        QCOMPARE(code, 0);
        const QStringList lines = text.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("回测：6 次记录中 1 次会报警"));
        QCOMPARE(lines[1], now.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") +
                               QStringLiteral("  低于中位  1 单  最低单价 0.008  基准 0.01"));

        // --days 0 is no number of days; a day holds every snapshot.
        QByteArray err;
        run({"watches", "replay", "金币", "--days", "0"}, &code, &err);
        QCOMPARE(code, 2);
        const QJsonObject recent =
            QJsonDocument::fromJson(
                run({"watches", "replay", "金币", "--days", "1", "--json"}, &code))
                .object();
        QCOMPARE(code, 0);
        QCOMPARE(recent.value("checked").toInt(), 6);

        run({"watches", "replay", "别处"}, &code, &err);
        QCOMPARE(code, 1);
        QVERIFY2(QString::fromUtf8(err).contains(
                     QStringLiteral("历史记录里没有 幻想大陆/电信一区/白虎/游戏币 的记录")),
                 err.constData());
        run({"watches", "replay", "无此监控"}, &code, &err);
        QCOMPARE(code, 2);
    }
};

QTEST_GUILESS_MAIN(TstWatchReplay)
#include "tst_watchreplay.moc"
