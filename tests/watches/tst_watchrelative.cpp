// The market-relative rules of a watch on the scheduler, against a fixture market whose pages
// change between polls and a history filled by the test through the store: the baseline's
// boundaries (exactly PCT % below, 4 and 5 snapshots, snapshots just inside and outside the
// days, the poll's own snapshot), the new low, the crossing alerts firing once and arming again,
// the sales counted across a restart, the strongest reason and the exact webhook bodies.
// Every poll is asked for by hand (pollNow on a runner that is not started): the market is set
// before each one.

#include "history/historystore.h"
#include "trade/completedtrades.h"
#include "waitfor.h"
#include "watches/watchevents.h"
#include "watches/watchmemory.h"
#include "watches/watchrunner.h"
#include "watchlistfixture.h"
#include "watchmarket.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace tradetest;
using watchtest::Market;

namespace {

const QString kWatch = QStringLiteral("青龙相对");

ts::HistoryEntry qinglong() {
    return {QStringLiteral("幻想大陆"), QStringLiteral("g1"),   QStringLiteral("电信一区"),
            QStringLiteral("r1"),       QStringLiteral("青龙"), QStringLiteral("s1"),
            QStringLiteral("游戏币"),   QStringLiteral("yxb1")};
}

ts::Watch relativeWatch() {
    ts::Watch w;
    w.name = kWatch;
    w.game = QStringLiteral("幻想大陆");
    w.region = QStringLiteral("电信一区");
    w.server = QStringLiteral("青龙");
    w.type = QStringLiteral("游戏币");
    w.cooldownSeconds = 86400;
    w.notify = {QStringLiteral("hook")};
    return w;
}

} // namespace

namespace relativetest {

// One snapshot of 青龙's game currency `secondsAgo`, with these unit prices (orders) or these
// trade addresses (trades).
struct Seed {
    qint64 secondsAgo = 0;
    QStringList unitPrices;
    ts::SnapshotKind kind = ts::SnapshotKind::Orders;
    QStringList addresses;
};

} // namespace relativetest

Q_DECLARE_METATYPE(QVector<relativetest::Seed>)

using relativetest::Seed;

namespace {

QString fill(const QString& history, const QVector<Seed>& seeds) {
    ts::HistoryStore store(history);
    QString error;
    if (!store.open(&error))
        return error;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Seed& seed : seeds) {
        ts::HistorySnapshot s;
        s.entry = qinglong();
        s.kind = seed.kind;
        s.time = now.addSecs(-seed.secondsAgo);
        s.sortCode =
            seed.kind == ts::SnapshotKind::Trades ? QStringLiteral("0") : QStringLiteral("su");
        for (const QString& unit : seed.unitPrices) {
            s.rows << QStringList(ts::TradeColumnCount);
            s.prices << QStringLiteral("10.00");
            s.unitPrices << unit;
        }
        for (const QString& address : seed.addresses) {
            QStringList row(ts::TradeColumnCount);
            row[ts::TradeAddress] = address;
            s.rows << row;
            s.prices << QStringLiteral("10.00");
            s.unitPrices << QStringLiteral("0.0100");
        }
        if (!store.record(s, &error))
            return error;
    }
    return {};
}

// Snapshots of one unit price each, these many hours ago.
QVector<Seed> hourly(int count, const QString& unit = QStringLiteral("0.0100"),
                     ts::SnapshotKind kind = ts::SnapshotKind::Orders) {
    QVector<Seed> seeds;
    for (int i = 1; i <= count; ++i)
        seeds << Seed{i * 3600LL, {unit}, kind, {}};
    return seeds;
}

} // namespace

class TstWatchRelative : public QObject {
    Q_OBJECT

    // The market, the trades and the hook's bodies outlive the server: handlers run on its
    // threads.
    Market m_market;
    std::mutex m_mutex;
    QStringList m_trades; // the paths of 青龙's completed trades, newest first
    QList<QByteArray> m_bodies;
    tstest::FixtureServer m_server;

    void setTrades(const QStringList& ids) {
        std::lock_guard lock(m_mutex);
        m_trades = ids;
    }
    QList<QByteArray> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    QString address(const QString& id) const {
        return m_server.url(QStringLiteral("/detail/%1.html").arg(id));
    }

    ts::WatchRunnerOptions options(const QString& history, const QString& memory = {}) {
        ts::WatchRunnerOptions o;
        o.sites = orderSites(m_server.baseUrl());
        o.hostGapMs = 0;
        o.historyPath = history;
        o.memoryPath = memory;
        o.timeoutMs = 5000;
        o.delivery.retryDelaysMs = {10, 10, 10};
        return o;
    }

    ts::WatchList listOf(const ts::Watch& w) {
        return tstest::HookList(m_server.url(QStringLiteral("/hook")), {w});
    }

    // One poll asked for by hand; the event of a successful one.
    static ts::WatchPollEvent pollOnce(ts::WatchRunner& runner, QSignalSpy& polled) {
        return tstest::PollOnce(runner, polled, kWatch);
    }

private Q_SLOTS:
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        const ts::Sites sites = orderSites(m_server.baseUrl());
        m_server.handle(
            SweepListPath(SweepServers().at(0), "yxb1", "0"),
            [this, sites](const tstest::RecordedRequest&) {
                QStringList pieces;
                std::lock_guard lock(m_mutex);
                for (const QString& id : std::as_const(m_trades)) {
                    ts::DemoTradeRow r;
                    r.kind = ts::DemoTradeRow::CurrencyWithoutVoucher;
                    r.path = QStringLiteral("/detail/%1.html").arg(id);
                    r.title = QStringLiteral("10.00元 金币");
                    r.linkText = QStringLiteral("金币");
                    r.credit = QStringLiteral("3级");
                    r.type = QStringLiteral("游戏币");
                    r.server = QStringLiteral("幻想大陆/电信一区/青龙");
                    r.price = QStringLiteral("10.00元");
                    r.perYuan = QStringLiteral("1元=100.00金");
                    r.unitPrice = QStringLiteral("0.0100元/金");
                    pieces << ts::DemoTradeRowPiece(r, sites);
                }
                return reply(200, ts::DemoListPage(pieces, QStringLiteral("\r\n<tr class=\"pager\">"
                                                                          "<td>1</td>"))
                                      .toUtf8());
            });
        m_server.handle("/hook", [this](const tstest::RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            m_bodies << request.body;
            tstest::FixtureReply r;
            r.body = "ok";
            return r;
        });
        QVERIFY(m_server.start());
    }

    void init() {
        m_market.set("s1", {{"8.00", "0.0080"}, {"8.10", "0.0081"}});
        setTrades({});
        std::lock_guard lock(m_mutex);
        m_bodies.clear();
    }

    // --below-median 20: an order at exactly 20 % under the median is in band, one a little
    // dearer is not; the median needs 5 open-order snapshots inside the days (either kind;
    // completed-trade snapshots do not count); without it nothing is in band and the poll says
    // why.
    void belowMedianBoundaries_data() {
        QTest::addColumn<QVector<Seed>>("seeds");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("inBand");
        QTest::addColumn<QString>("note");
        const QString four = QStringLiteral("只有 4 次挂单记录，不足 5 次，没有中位基准");
        QVector<Seed> mixed = hourly(3);
        mixed << hourly(5, QStringLiteral("0.0100"), ts::SnapshotKind::Polls).mid(3);
        QTest::newRow("five snapshots: exactly 20 % under") << hourly(5) << 7 << 1 << QString();
        QTest::newRow("orders and polls both count") << mixed << 7 << 1 << QString();
        QTest::newRow("four snapshots") << hourly(4) << 7 << 0 << (QStringLiteral("7 日内") + four);
        QVector<Seed> trades = hourly(4);
        trades << Seed{5 * 3600, {}, ts::SnapshotKind::Trades, {QStringLiteral("x")}};
        QTest::newRow("a completed-trade snapshot does not count")
            << trades << 7 << 0 << (QStringLiteral("7 日内") + four);
        QVector<Seed> inside = hourly(4), outside = hourly(4);
        inside << Seed{86400 - 300, {QStringLiteral("0.0100")}, ts::SnapshotKind::Orders, {}};
        outside << Seed{86400 + 300, {QStringLiteral("0.0100")}, ts::SnapshotKind::Orders, {}};
        QTest::newRow("the fifth just inside 1 day") << inside << 1 << 1 << QString();
        QTest::newRow("the fifth just outside 1 day")
            << outside << 1 << 0 << (QStringLiteral("1 日内") + four);
    }
    void belowMedianBoundaries() {
        QFETCH(QVector<Seed>, seeds);
        QFETCH(int, days);
        QFETCH(int, inBand);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        QCOMPARE(fill(history, seeds), QString());
        ts::Watch w = relativeWatch();
        w.belowMedian = 20;
        w.baselineDays = days;
        ts::WatchRunner runner(options(history));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        runner.setList(listOf(w));
        const ts::WatchPollEvent e = pollOnce(runner, polled);
        QCOMPARE(e.watch, kWatch);
        QCOMPARE(e.ordersInBand, inBand);
        QCOMPARE(e.baselineNote, note);
        QCOMPARE(e.baseline.has_value(), note.isEmpty());
        if (e.baseline)
            QCOMPARE(*e.baseline, 0.01);
        QCOMPARE(runner.state(kWatch).baseline, e.baseline);
        QCOMPARE(runner.state(kWatch).baselineNote, note);
        QCOMPARE(int(alerted.size()), inBand > 0 ? 1 : 0);
        if (!note.isEmpty())
            QVERIFY2(ts::PollEventLine(e).contains(note), qPrintable(ts::PollEventLine(e)));
        else
            QVERIFY2(ts::PollEventLine(e).contains(QStringLiteral("中位基准 0.01")),
                     qPrintable(ts::PollEventLine(e)));
    }

    // The poll's own snapshot is not in its baseline: with four snapshots before it, the first
    // poll has none; the second counts the first one's.
    void ownSnapshotLeftOut() {
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        QCOMPARE(fill(history, hourly(4)), QString());
        ts::Watch w = relativeWatch();
        w.belowMedian = 20;
        ts::WatchRunner runner(options(history));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(listOf(w));
        const ts::WatchPollEvent first = pollOnce(runner, polled);
        QVERIFY(!first.baseline);
        QCOMPARE(first.ordersInBand, 0);
        const ts::WatchPollEvent second = pollOnce(runner, polled);
        QCOMPARE(second.baseline, std::optional<double>(0.01));
        QCOMPARE(second.ordersInBand, 1);
    }

    // Without a history there is no baseline, and the poll says why.
    void noHistoryNoBaseline() {
        ts::Watch w = relativeWatch();
        w.newLow = true;
        ts::WatchRunner runner(options({}));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(listOf(w));
        const ts::WatchPollEvent e = pollOnce(runner, polled);
        QCOMPARE(e.ordersInBand, 0);
        QVERIFY2(e.baselineNote.contains(QStringLiteral("--no-history")),
                 qPrintable(e.baselineNote));
        QVERIFY(ts::PollEventJson(e).value("baseline").isNull());
    }

    // --new-low: under the lowest unit price of every snapshot inside the days; the lowest
    // itself is no new low.
    void newLowBoundaries_data() {
        QTest::addColumn<QVector<Seed>>("seeds");
        QTest::addColumn<int>("inBand");
        QTest::addColumn<QString>("note");
        QTest::newRow("no snapshot")
            << QVector<Seed>{} << 0 << QStringLiteral("1 日内没有挂单记录，无法判断新低");
        const auto at = [](qint64 secondsAgo, const QStringList& units) {
            Seed seed;
            seed.secondsAgo = secondsAgo;
            seed.unitPrices = units;
            return seed;
        };
        QTest::newRow("equal to the lowest")
            << QVector<Seed>{at(3600, {"0.0080", "0.0120"})} << 0 << QString();
        QTest::newRow("under the lowest")
            << QVector<Seed>{at(3600, {"0.0081"}), at(7200, {"0.0090"})} << 1 << QString();
        QTest::newRow("a lower one just outside the day")
            << QVector<Seed>{at(86400 + 300, {"0.0070"}), at(3600, {"0.0085"})} << 2 << QString();
    }
    void newLowBoundaries() {
        QFETCH(QVector<Seed>, seeds);
        QFETCH(int, inBand);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        QCOMPARE(fill(history, seeds), QString());
        ts::Watch w = relativeWatch();
        w.newLow = true;
        w.baselineDays = 1;
        ts::WatchRunner runner(options(history));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(listOf(w));
        const ts::WatchPollEvent e = pollOnce(runner, polled);
        QCOMPARE(e.ordersInBand, inBand);
        QCOMPARE(e.baselineNote, note);
    }

    // The strongest reason that holds names the alert: its text, the webhook's exact body and
    // the alert event. The bands and the relative rules must all hold.
    void reasonsAndBodies_data() {
        QTest::addColumn<bool>("belowMedian");
        QTest::addColumn<bool>("newLow");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reasonText");
        QTest::newRow("below median")
            << true << false << "below_median" << QStringLiteral("（低于 7 日中位 0.01 的 20%）");
        QTest::newRow("new low") << false << true << "new_low" << QStringLiteral("（7 日新低）");
        QTest::newRow("both: the new low")
            << true << true << "new_low" << QStringLiteral("（7 日新低）");
    }
    void reasonsAndBodies() {
        QFETCH(bool, belowMedian);
        QFETCH(bool, newLow);
        QFETCH(QString, reason);
        QFETCH(QString, reasonText);
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        QCOMPARE(fill(history, hourly(5, QStringLiteral("0.0100"))), QString());
        m_market.set("s1", {{"8.00", "0.0080"}, {"9.50", "0.0095"}});
        ts::Watch w = relativeWatch();
        if (belowMedian)
            w.belowMedian = 20;
        w.newLow = newLow;
        w.bands.unitBelow = 0.009; // the 0.0095 order is a new low, but outside the band
        ts::WatchRunner runner(options(history));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        runner.setList(listOf(w));
        QCOMPARE(pollOnce(runner, polled).ordersInBand, 1);
        QVERIFY(tstest::waitFor([&] { return bodies().size() == 1; }));
        QCOMPARE(alerted.size(), 1);
        const auto alert = alerted.at(0).at(0).value<ts::WatchAlertEvent>();
        const QString text =
            kWatch +
            QStringLiteral("：幻想大陆/电信一区/青龙/游戏币，发现 1 个订单在价格区间"
                           "内，最低单价 0.0080（价格 8.00，库存 3）") +
            reasonText + address("501");
        QCOMPARE(alert.text, QStringLiteral("【Tallyscope】") + text);
        const QByteArray body =
            "{\"baseline\":0.01,\"game\":\"幻想大陆\",\"orders\":[{\"address\":\"" +
            address("501").toUtf8() +
            "\",\"price\":8,\"stock\":3,\"title\":\"8.00元 金币\",\"unit_price\":0.008}],"
            "\"reason\":\"" +
            reason.toUtf8() +
            "\",\"region\":\"电信一区\",\"server\":\"青龙\",\"text\":\"【Tallyscope】" +
            text.toUtf8() + "\",\"time\":\"" + ts::WatchTimeText(alert.time).toUtf8() +
            "\",\"type\":\"游戏币\",\"watch\":\"" + kWatch.toUtf8() + "\"}";
        QCOMPARE(bodies().at(0), body);
        const QJsonObject event = ts::AlertEventJson(alert);
        QCOMPARE(event.value("reason").toString(), reason);
        QCOMPARE(event.value("baseline").toDouble(), 0.01);
    }

    // --lowest-above 0.011: told when the lowest unit price rises above it, once per crossing:
    // again only after a poll at or under it; a poll that reads no order changes nothing.
    // Each poll's lowest ("" for no order) and whether it tells.
    void lowestAboveCrossings_data() {
        QTest::addColumn<QStringList>("lowest");
        QTest::addColumn<QString>("tells");
        QTest::newRow("first poll above tells, once")
            << QStringList{"0.0120", "0.0125", "0.0120"} << "100";
        QTest::newRow("armed again at exactly the bound")
            << QStringList{"0.0120", "0.0110", "0.0120"} << "101";
        QTest::newRow("under, then over")
            << QStringList{"0.0100", "0.0115", "0.0090", "0.0111"} << "0101";
        QTest::newRow("exactly the bound is not above") << QStringList{"0.0110", "0.0110"} << "00";
        QTest::newRow("no order read keeps the crossing")
            << QStringList{"0.0120", "", "0.0120"} << "100";
    }
    void lowestAboveCrossings() {
        QFETCH(QStringList, lowest);
        QFETCH(QString, tells);
        QTemporaryDir dir;
        const QString memory = dir.filePath("watches.json.memory");
        ts::Watch w = relativeWatch();
        w.lowestAbove = 0.011;
        int told = 0;
        {
            ts::WatchRunner runner(options({}, memory));
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
            runner.setList(listOf(w));
            for (int i = 0; i < lowest.size(); ++i) {
                QList<Offer> offers;
                if (!lowest[i].isEmpty())
                    offers << Offer{QStringLiteral("20.00"), lowest[i]}
                           << Offer{QStringLiteral("30.00"), QStringLiteral("0.0200")};
                m_market.set("s1", offers);
                const auto before = alerted.size();
                const ts::WatchPollEvent e = pollOnce(runner, polled);
                QCOMPARE(e.watch, kWatch);
                QCOMPARE(e.ordersInBand, 0); // a market alert alone alerts on no order
                QCOMPARE(int(alerted.size() - before), tells[i] == u'1' ? 1 : 0);
                if (tells[i] == u'1') {
                    ++told;
                    const auto a = alerted.constLast().at(0).value<ts::WatchAlertEvent>();
                    QCOMPARE(a.text, QStringLiteral("【Tallyscope】") + kWatch +
                                         QStringLiteral("：幻想大陆/电信一区/青龙/游戏币，最低单价"
                                                        "已升至 ") +
                                         lowest[i] + QStringLiteral("（高于 0.011）"));
                }
            }
            QVERIFY(tstest::waitFor([&] { return bodies().size() == told; }));
            // A failed poll is kept with its time.
            m_market.setStatus("s1", 500);
            QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
            runner.pollNow(kWatch);
            QVERIFY(tstest::waitFor([&] { return failed.size() == 1; }));
            m_market.setStatus("s1", 200);
        }
        // What the digest reads: the time of every alert sent, and of the failed poll.
        const ts::WatchMemoryRead read = ts::ReadWatchMemory(memory);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(int(read.memory.watches.value(kWatch).alerts.size()), told);
        QCOMPARE(read.memory.watches.value(kWatch).failures.size(), 1);
    }

    // The exact webhook body of a lowest_above alert.
    void lowestAboveBody() {
        ts::Watch w = relativeWatch();
        w.lowestAbove = 0.011;
        m_market.set("s1", {{"24.00", "0.0120"}});
        ts::WatchRunner runner(options({}));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        runner.setList(listOf(w));
        const ts::WatchPollEvent e = pollOnce(runner, polled);
        QVERIFY(ts::PollEventJson(e).value("baseline").isNull()); // not asked for
        QVERIFY(!ts::PollEventJson(e).contains("sales_last_hour"));
        QVERIFY(tstest::waitFor([&] { return bodies().size() == 1; }));
        const auto alert = alerted.at(0).at(0).value<ts::WatchAlertEvent>();
        const QByteArray text =
            "【Tallyscope】" + kWatch.toUtf8() +
            "：幻想大陆/电信一区/青龙/游戏币，最低单价已升至 0.0120（高于 0.011）";
        const QByteArray body =
            "{\"game\":\"幻想大陆\",\"kind\":\"lowest_above\",\"region\":"
            "\"电信一区\",\"server\":\"青龙\",\"text\":\"" +
            text + "\",\"threshold\":0.011,\"time\":\"" + ts::WatchTimeText(alert.time).toUtf8() +
            "\",\"type\":\"游戏币\",\"value\":0.012,\"watch\":\"" + kWatch.toUtf8() + "\"}";
        QCOMPARE(bodies().at(0), body);
        QJsonObject event = ts::AlertEventJson(alert);
        QCOMPARE(event.take("event").toString(), QStringLiteral("alert"));
        QCOMPARE(QJsonDocument(event).toJson(QJsonDocument::Compact), body);
    }

    // --sales-above 2: the completed trades whose address was not seen before, counted over the
    // last hour across a restart of the runner (the same memory file), told once when more
    // than 2. The history's last completed-trade snapshot counts as seen; without one, the
    // first poll only learns the list.
    void salesAcrossRestart_data() {
        QTest::addColumn<bool>("historyHolds");
        QTest::addColumn<qint64>("age"); // of the completed list in the history, in seconds
        QTest::newRow("the history holds a completed list") << true << qint64(600);
        QTest::newRow("the history holds one two days old") << true << qint64(2 * 86400);
        QTest::newRow("the history holds none") << false << qint64(0);
    }
    void salesAcrossRestart() {
        QFETCH(bool, historyHolds);
        QFETCH(qint64, age);
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        const QString memory = dir.filePath("watches.json.memory");
        if (historyHolds)
            QCOMPARE(fill(history, {{age, {}, ts::SnapshotKind::Trades, {address("t1")}}}),
                     QString());
        ts::Watch w = relativeWatch();
        w.salesAbove = 2;
        // Per poll: the list, the count of the last hour, whether it tells; the runner is
        // made again before the third poll.
        const QVector<QStringList> lists = {{"t2", "t1"},
                                            {"t4", "t3", "t2", "t1"},
                                            {"t5", "t4", "t3", "t2", "t1"},
                                            {"t6", "t5", "t4", "t3"}};
        const QVector<int> counts =
            historyHolds ? QVector<int>{1, 3, 4, 5} : QVector<int>{0, 2, 3, 4};
        const QString tells = historyHolds ? "0100" : "0010";
        int told = 0;
        for (int run = 0; run < 2; ++run) {
            ts::WatchRunner runner(options(history, memory));
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
            runner.setList(listOf(w));
            for (int i = run * 2; i < run * 2 + 2; ++i) {
                setTrades(lists[i]);
                const ts::WatchPollEvent e = pollOnce(runner, polled);
                QCOMPARE(e.watch, kWatch);
                QCOMPARE(e.salesLastHour, std::optional<int>(counts[i]));
                QCOMPARE(ts::PollEventJson(e).value("sales_last_hour").toInt(), counts[i]);
                QCOMPARE(int(alerted.size()), tells.mid(run * 2, i - run * 2 + 1).count(u'1'));
                if (tells[i] == u'1') {
                    ++told;
                    const auto a = alerted.constLast().at(0).value<ts::WatchAlertEvent>();
                    QCOMPARE(a.market->kind, QStringLiteral("sales_above"));
                    QCOMPARE(a.text, QStringLiteral("【Tallyscope】") + kWatch +
                                         QStringLiteral("：幻想大陆/电信一区/青龙/游戏币，近 1 "
                                                        "小时成交 %1 笔（超过 2）")
                                             .arg(counts[i]));
                    QVERIFY(tstest::waitFor([&] { return bodies().size() == told; }));
                    const QJsonObject body = QJsonDocument::fromJson(bodies().constLast()).object();
                    QCOMPARE(body.value("kind").toString(), QStringLiteral("sales_above"));
                    QCOMPARE(body.value("value").toInt(), counts[i]);
                    QCOMPARE(body.value("threshold").toInt(), 2);
                }
            }
        }
        QCOMPARE(told, 1);
        // Each list read is in the history as a completed-trade snapshot.
        ts::HistoryStore store(history);
        QVERIFY(store.open());
        ts::HistoryQuery q;
        q.entryKey = qinglong().key();
        q.kind = ts::SnapshotKind::Trades;
        QCOMPARE(int(store.snapshots(q, false).size()), 4 + (historyHolds ? 1 : 0));
    }

    // A completed list that cannot be read fails the poll.
    void salesListFails() {
        ts::Watch w = relativeWatch();
        w.salesAbove = 2;
        w.region = QStringLiteral("网通一区");
        w.server = QStringLiteral("玄武"); // its completed list is not served: HTTP 404
        m_market.set("s4", {{"60.00", "0.0150"}});
        ts::WatchRunner runner(options({}));
        QSignalSpy failed(&runner, &ts::WatchRunner::pollFailed);
        runner.setList(listOf(w));
        runner.pollNow(kWatch);
        QVERIFY(tstest::waitFor([&] { return failed.size() == 1; }));
        QVERIFY2(failed.at(0).at(1).toString().startsWith(QStringLiteral("成交记录")),
                 qPrintable(failed.at(0).at(1).toString()));
    }
};

QTEST_GUILESS_MAIN(TstWatchRelative)
#include "tst_watchrelative.moc"
