// The band replay against the live monitor: each page is served to a running watch (one tick
// after a calm first poll) and recorded into a store; replaying the store with the same
// bands must raise the alarm exactly where the watch raised it, on either engine of the store.

#include "fixtureserver.h"
#include "historyfixture.h"
#include "orderpages.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "history/bandreplay.h"
#include "history/historystore.h"
#include "trade/pricemonitor.h"

#include <QTest>
#include <memory>
#include <mutex>

using namespace ts;
using namespace tradetest;

namespace {

struct ManualTimer : MonitorTimer {
    int periodMs = 0;
    void setPeriod(int ms) override { periodMs = ms; }
    int period() const override { return periodMs; }
    void singleShot(int, std::function<void()> f) override { f(); }
};

struct SilentAlarm : MonitorAlarm {
    bool startSound() override { return false; }
    void stopSound() override {}
    void showBox(const QString&) override {}
};

// Serves the calm page to the first poll, then the page under test to every later request.
struct Pages {
    std::mutex mutex;
    QByteArray first, later;
    int served = 0;
};

// Whether a running watch raises the alarm on `page`.
bool liveAlarm(const QList<Offer>& offers, const MonitorBandTexts& bands) {
    tstest::FixtureServer server;
    Pages pages;
    server.handle(kPollPath, [&pages](const tstest::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(pages.mutex);
        return reply(200, pages.served++ == 0 ? pages.first : pages.later);
    });
    server.start();
    const Sites s = orderSites(server.baseUrl());
    {
        std::lock_guard<std::mutex> lock(pages.mutex);
        pages.first = openOrderPage(s, {{"900.00", "0.9000"}});
        pages.later = openOrderPage(s, offers);
    }
    PriceMonitor::Inputs in;
    in.choice = [] { return CurrencyEntryChoice(); };
    in.bands = [&bands] { return bands; };
    in.interval = [] { return QStringLiteral("间隔 10 秒监控"); };
    in.alarmKind = [] { return QStringLiteral("弹窗报警"); };
    in.openOrderQueryBusy = [] { return false; };
    auto timer = std::make_unique<ManualTimer>();
    SilentAlarm alarm;
    PriceMonitor monitor(s, in, std::move(timer), &alarm);
    bool fired = false;
    QObject::connect(&monitor, &PriceMonitor::pollFinished,
                     [&fired](const MonitorPoll& p) { fired = fired || p.alarm; });
    if (!monitor.press().isEmpty() || !tstest::waitFor([&] { return !monitor.pollRunning(); }))
        return false;
    if (fired) // the calm page never fires
        return true;
    monitor.tick();
    tstest::waitFor([&] { return !monitor.pollRunning(); });
    return fired;
}

} // namespace

Q_DECLARE_METATYPE(QList<tradetest::Offer>)

class TstBandReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every case on both engines of the store (historyfixture.h).
    void sameAsLiveMonitor_data() {
        tstest::AddEngineColumn();
        QTest::addColumn<QList<Offer>>("offers");
        QTest::addColumn<QString>("unitBelow");
        QTest::addColumn<QString>("priceBelow");
        const QList<Offer> cheap = {{"30.00", "0.0600"}, {"96.00", "0.0480"}};
        for (const char* engine : tstest::kEngines) {
            auto row = [engine](const char* name) -> QTestData& {
                return tstest::EngineRow(engine, name);
            };
            row("inside both bands") << cheap << "0.05"
                                     << "10000";
            row("unit price on the bound (exclusive)") << cheap << "0.048"
                                                       << "10000";
            row("within 1e-7 above the bound") << cheap << "0.04800009"
                                               << "10000";
            row("just beyond the tolerance") << cheap << "0.0480002"
                                             << "10000";
            // The lowest price (30.00, another order's) is judged apart from the lowest unit
            // price.
            row("lowest price outside its band") << cheap << "0.05"
                                                 << "29";
            row("no order cheap enough") << cheap << "0.04"
                                         << "10000";
            row("empty page") << QList<Offer>{} << "0.05"
                              << "10000";
        }
    }
    void sameAsLiveMonitor() {
        QFETCH(QList<Offer>, offers);
        QFETCH(QString, unitBelow);
        QFETCH(QString, priceBelow);
        TS_HISTORY_FIXTURE(f);
        MonitorBandTexts bands;
        bands.unitBelow = unitBelow;
        bands.priceBelow = priceBelow;
        const Sites sites = orderSites(QStringLiteral("http://127.0.0.1:9"));
        const QByteArray page = openOrderPage(sites, offers);
        const bool live = liveAlarm(offers, bands);

        // The same page read as the open-order query reads it, recorded, replayed.
        const OpenOrders orders = parseOpenOrders(QString::fromUtf8(page), "游戏币", sites);
        QCOMPARE(orders.rows.size(), offers.size());
        HistoryStore store(f.location());
        QVERIFY(store.open());
        HistorySnapshot s;
        s.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
        s.kind = SnapshotKind::Polls;
        s.rows = orders.rows;
        s.prices = orders.prices;
        s.unitPrices = orders.unitPrices;
        QVERIFY(store.record(s));
        const ReplayResult r = ReplayBands(store.figures({s.entry.key(), {}, {}, {}}), bands);
        QCOMPARE(r.checked, 1);
        QCOMPARE(r.alarms.size() == 1, live);
    }

    // The expected decisions themselves, so that a monitor and a replay wrong in the same way
    // cannot pass together.
    void decisions_data() {
        QTest::addColumn<QString>("unitBelow");
        QTest::addColumn<bool>("alarm");
        QTest::newRow("inside") << "0.05" << true;
        QTest::newRow("on the bound") << "0.048" << false;
        QTest::newRow("within tolerance") << "0.04800009" << false;
        QTest::newRow("beyond tolerance") << "0.0480002" << true;
    }
    void decisions() {
        QFETCH(QString, unitBelow);
        QFETCH(bool, alarm);
        MonitorBandTexts bands;
        bands.unitBelow = unitBelow;
        SnapshotFigures poll;
        poll.kind = SnapshotKind::Polls;
        poll.lowestUnitPriceText = "0.0480";
        poll.lowestPriceText = "30.00";
        SnapshotFigures trades = poll;
        trades.kind = SnapshotKind::Trades; // completed trades are never replayed
        const ReplayResult r = ReplayBands({trades, poll}, bands);
        QCOMPARE(r.checked, 1);
        QCOMPARE(r.alarms.size(), alarm ? 1 : 0);
    }
};

QTEST_MAIN(TstBandReplay)
#include "tst_bandreplay.moc"
