// The sample watch list of --demo: on the sample market's own pages one watch has orders inside
// its bands at its first poll and the other none; the demo's file is made, pointed at the current
// market and keeps the user's edits.

#include "demo/demodata.h"
#include "demo/demohistory.h"
#include "demo/demomarket.h"
#include "demo/demotradepages.h"
#include "demo/demowatches.h"
#include "trade/completedtradequery.h"
#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "trade/openorders.h"
#include "waitfor.h"
#include "watches/alertrule.h"
#include "watches/delivery.h"
#include "watches/marketrules.h"
#include "watches/minerule.h"
#include "web/pagerequest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace ts;

namespace {

// The sample catalogue's identifiers of a watch's entry; empty when a name is unknown.
QStringList EntryIds(const Watch& w) {
    for (const DemoGame& g : DemoGames()) {
        if (g.entry.name != w.game)
            continue;
        QString type;
        for (const DemoEntry& t : g.types)
            if (t.name == w.type)
                type = t.id;
        for (const DemoRegion& r : g.regions) {
            if (r.entry.name != w.region)
                continue;
            for (const DemoEntry& s : r.servers)
                if (s.name == w.server && !type.isEmpty())
                    return {g.entry.id, r.entry.id, s.id, type};
        }
    }
    return {};
}

// What a poll's light read finds on the sample market: the cheapest orders, as the runner
// reads them (kWatchLightPollOrders rows sorted by WatchSortCode).
QVector<WatchOrder> LightRead(const DemoMarket& market, const Watch& w) {
    const QStringList ids = EntryIds(w);
    if (ids.isEmpty())
        return {};
    const Sites sites = market.sites();
    const QString page =
        PageRequest(ListPageAddress(sites, ids[0], ids[1], ids[2], ids[3],
                                    QString::number(kWatchLightPollOrders), WatchSortCode(w)));
    const OpenOrders orders = parseOpenOrders(page, w.type, sites);
    QVector<WatchOrder> read;
    for (const QStringList& cells : orders.rows)
        read << WatchOrder{cells[OrderAddress], cells[OrderTitle], cells[OrderUnit],
                           cells[OrderPrice], cells[OrderStock]};
    return read;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstDemoWatches : public QObject {
    Q_OBJECT
    DemoMarket m_market;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_market.start()); }

    // One webhook channel at the market's inbox, and with apprise a second one reaching it
    // through json://; every watch passes its checks and notifies the webhook, the alerting one
    // apprise too.
    void sampleList_data() {
        QTest::addColumn<bool>("withApprise");
        QTest::newRow("webhook only") << false;
        QTest::newRow("with apprise") << true;
    }
    void sampleList() {
        QFETCH(bool, withApprise);
        const WatchList list = DemoWatchList(m_market.baseUrl(), withApprise);
        QCOMPARE(list.channels.size(), withApprise ? 2 : 1);
        QCOMPARE(list.channels[0].name, QStringLiteral("示例Webhook"));
        QCOMPARE(list.channels[0].kind, ChannelKind::Webhook);
        QCOMPARE(list.channels[0].url, m_market.baseUrl() + "/webhook");
        for (const Channel& c : list.channels)
            QVERIFY2(ChannelRefusal(c).isEmpty(), qPrintable(ChannelRefusal(c)));
        if (withApprise) {
            QCOMPARE(list.channels[1].name, QStringLiteral("示例Apprise"));
            QCOMPARE(list.channels[1].kind, ChannelKind::Apprise);
            QCOMPARE(list.channels[1].urls,
                     QStringList{QStringLiteral("json://127.0.0.1:%1/webhook")
                                     .arg(QUrl(m_market.baseUrl()).port())});
        }
        QCOMPARE(list.channels[0].digestAt, QTime(9, 0));
        QCOMPARE(list.watches.size(), 4);
        QCOMPARE(list.watches[0].notify, withApprise ? QStringList({"示例Webhook", "示例Apprise"})
                                                     : QStringList{"示例Webhook"});
        QCOMPARE(list.watches[1].notify, QStringList{"示例Webhook"});
        QCOMPARE(list.watches[2].notify, QStringList{"示例Webhook"});
        QCOMPARE(list.watches[2].belowMedian, std::optional<double>(15));
        QCOMPARE(list.watches[3].kind, WatchKind::Mine);
        QCOMPARE(list.watches[3].orders, QStringList{kDemoSellerOrder});
        QCOMPARE(list.watches[3].notify, QStringList{"示例Webhook"});
        for (const Watch& w : list.watches) {
            QVERIFY2(WatchRefusal(w, list.channels).isEmpty(),
                     qPrintable(WatchRefusal(w, list.channels)));
            QCOMPARE(w.intervalSeconds, 30);
            QVERIFY(w.enabled);
            QVERIFY2(!EntryIds(w).isEmpty(), qPrintable(w.entryText()));
        }
    }

    // The sample user's order on 星落谷, polled as its watch polls it (the unit-price page, then
    // the completed list): undercut at the third poll, part of it sold at the fourth, the rest at
    // the sixth, each told once.
    void sellerOrderUndercutThenSold() {
        DemoMarket market; // its own: the seller's entry counts the polls per market
        QVERIFY(market.start());
        const Watch w = DemoWatchList(market.baseUrl()).watches[3];
        const QStringList ids = EntryIds(w);
        QVERIFY(!ids.isEmpty());
        const Sites sites = market.sites();
        MineRule rule(w.orders, w.undercutBy, true);
        QStringList told;
        for (int poll = 1; poll <= 7; ++poll) {
            const OpenOrders open = parseOpenOrders(
                PageRequest(ListPageAddress(sites, ids[0], ids[1], ids[2], ids[3],
                                            QStringLiteral("1000"), QStringLiteral("su"))),
                w.type, sites);
            QVector<WatchOrder> orders;
            for (const QStringList& cells : open.rows)
                orders << WatchOrder{cells[OrderAddress], cells[OrderTitle], cells[OrderUnit],
                                     cells[OrderPrice], cells[OrderStock]};
            const CompletedTrades trades = parseCompletedTrades(
                PageRequest(CompletedTradeListAddress(sites, ids[0], ids[1], ids[2], ids[3])),
                w.type, sites);
            QVector<MineCompletedTrade> completed;
            for (qsizetype i = 0; i < trades.rows.size(); ++i)
                completed << MineCompletedTrade{trades.rows[i].value(TradeAddress),
                                                trades.prices.value(i)};
            QStringList facts;
            for (const MineFact& f : rule.poll(orders, completed))
                facts << f.kind + u' ' +
                             OrderAddressKey(f.other ? f.other->address : f.mine.address);
            told << QStringLiteral("%1: %2").arg(poll).arg(facts.join(u','));
        }
        QCOMPARE(told,
                 (QStringList{"1: ", "2: ", "3: undercut 700002-rival",
                              "4: partly_sold 700001-mine", "5: ", "6: sold 700001-mine", "7: "}));
    }

    // At the first poll 永夜城金币 has orders inside its bands (it alerts) and 永夜城装备 none, and
    // its light read has an order over its upper bound (nothing further down fits: no full read).
    void oneWatchAlertsAtItsFirstPoll() {
        const WatchList list = DemoWatchList(m_market.baseUrl());
        const QVector<WatchOrder> gold = LightRead(m_market, list.watches[0]);
        QVERIFY(!gold.isEmpty());
        const QVector<WatchOrder> inside = OrdersInsideBands(gold, list.watches[0]);
        QVERIFY(!inside.isEmpty());
        QCOMPARE(inside.first().unitPrice, QStringLiteral("0.0075元/金"));
        AlertRule rule(list.watches[0]);
        QVERIFY(rule.poll(inside, QDateTime::currentDateTime()).alert);

        const QVector<WatchOrder> gear = LightRead(m_market, list.watches[1]);
        QVERIFY(!gear.isEmpty());
        QVERIFY(OrdersInsideBands(gear, list.watches[1]).isEmpty());
        QVERIFY(!WatchReadsFullPage(gear, list.watches[1]));
        // The same at a later poll: the sample pages do not change.
        QCOMPARE(LightRead(m_market, list.watches[1]), gear);
    }

    // The relative sample watch against the sample history: a week's median from its snapshots,
    // and the live orders far enough under it to alert.
    void relativeWatchAlertsOnSampleHistory() {
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QString error;
        QVERIFY2(FillDemoHistory(history, now, 4, &error), qPrintable(error));
        const Watch cheap = DemoWatchList(m_market.baseUrl()).watches[2];
        HistoryStore store(history);
        QVERIFY(store.open());
        const WatchBaseline b =
            ReadBaseline(store, EntryIds(cheap).join(u'|'), now, cheap.baselineDays);
        QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
        QVERIFY(b.snapshots >= kMinBaselineSnapshots);
        QVERIFY(b.median && *b.median > 0.0105 && *b.median < 0.0145);
        const QVector<WatchOrder> in = OrdersInBand(LightRead(m_market, cheap), cheap, b);
        QVERIFY(!in.isEmpty());
        QCOMPARE(in.first().unitPrice, QStringLiteral("0.0075元/金"));
    }

    // The sample apprise channel, run for real, lands in the market's inbox.
    void appriseReachesInbox() {
        if (!DemoHasApprise())
            QSKIP("apprise is not installed (scripts/deps.sh installs it)");
        QVERIFY(DemoAppriseNote().isEmpty());
        const WatchList list = DemoWatchList(m_market.baseUrl(), true);
        ChannelDelivery delivery;
        QVector<DeliveryResult> results;
        QObject::connect(&delivery, &ChannelDelivery::finished,
                         [&results](const DeliveryResult& r) { results << r; });
        OutgoingMessage m = TestOutgoing(list.channels[1], QDateTime::currentDateTime());
        m.text = QStringLiteral("经由 Apprise 的示例提醒");
        delivery.send(list.channels[1], m);
        QVERIFY(tstest::waitFor([&] { return !results.isEmpty(); }, 60000));
        QVERIFY2(results[0].delivered, qPrintable(results[0].error));
        QVERIFY(PageRequest(m_market.baseUrl() + "/webhook").contains(m.text));
    }

    void filePath() {
        QTemporaryDir cache;
        const QByteArray saved = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const QString path = DemoWatchFilePath();
        qputenv("XDG_CACHE_HOME", saved);
        QCOMPARE(path, cache.filePath("tallyscope/demo/watches.json"));
    }

    // Missing: the sample. Readable: only 示例Webhook's address follows the market; every other
    // edit stays. Unreadable: the sample again.
    void prepareFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("demo/watches.json");
        QVERIFY(PrepareDemoWatchFile(path, "http://127.0.0.1:1111").isEmpty());
        QCOMPARE(ReadWatchFile(path).list, DemoWatchList("http://127.0.0.1:1111"));

        WatchList edited = ReadWatchFile(path).list;
        edited.watches[1].enabled = false;
        edited.watches.removeFirst();
        Channel mine;
        mine.name = "mine";
        mine.kind = ChannelKind::Webhook;
        mine.url = "http://127.0.0.1:1111/webhook";
        edited.channels << mine;
        QVERIFY(WriteWatchFile(path, edited).isEmpty());

        QVERIFY(PrepareDemoWatchFile(path, "http://127.0.0.1:2222").isEmpty());
        WatchList expected = edited;
        expected.channels[0].url = "http://127.0.0.1:2222/webhook";
        for (Channel& c : expected.channels)
            if (c.kind == ChannelKind::Apprise) // the sample's, when apprise is installed
                c.urls = QStringList{"json://127.0.0.1:2222/webhook"};
        QCOMPARE(ReadWatchFile(path).list, expected);

        // The same market again: nothing to write.
        const QByteArray bytes = readAll(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(PrepareDemoWatchFile(path, "http://127.0.0.1:2222").isEmpty());
        QCOMPARE(readAll(path), bytes);

        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{\"version\": 7}");
        f.close();
        QVERIFY(PrepareDemoWatchFile(path, "http://127.0.0.1:3333").isEmpty());
        QCOMPARE(ReadWatchFile(path).list, DemoWatchList("http://127.0.0.1:3333"));
    }
};

QTEST_GUILESS_MAIN(TstDemoWatches)
#include "tst_demowatches.moc"
