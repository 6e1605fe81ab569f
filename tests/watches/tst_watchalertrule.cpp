// Which orders a watch takes (bands for currency and goods, title_has) and when it alerts:
// a poll sequence per row, each poll the orders inside the bands and the minutes since the
// start, with the alerts expected.

#include "watches/alertrule.h"

#include <QTest>
#include <QTimeZone>

using namespace ts;

namespace {

// Only the type varies between watches; game, region and server are fixed.
Watch watchOf(const QString& type) {
    Watch w;
    w.name = QStringLiteral("w");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = type;
    return w;
}

// The band text is "name=value"; any name other than unitBelow, unitAbove or priceBelow sets
// priceAbove.
Watch watchWithBand(const QString& type, const QString& band, const QString& titleHas) {
    Watch w = watchOf(type);
    w.titleHas = titleHas;
    const QStringList nv = band.split(u'=');
    // A band text without '=' would index past the end of nv.
    const double v = nv[1].toDouble();
    if (nv[0] == u"unitBelow")
        w.bands.unitBelow = v;
    else if (nv[0] == u"unitAbove")
        w.bands.unitAbove = v;
    else if (nv[0] == u"priceBelow")
        w.bands.priceBelow = v;
    else
        w.bands.priceAbove = v;
    return w;
}

// "a:95" is order a at price 95 (unit price price/100).
WatchOrder order(const QString& form) {
    // The address is just the id, so listed() can spell an alert's order as letters; "a:95" gives
    // title "商品a", unit price "0.95", price "95" and stock "1".
    const QStringList parts = form.split(u':');
    const double price = parts[1].toDouble();
    return {parts[0], QStringLiteral("商品") + parts[0], QString::number(price / 100), parts[1],
            QStringLiteral("1")};
}

// One poll: "minute|a:95 b:80". The orders are given in page order.
struct Poll {
    int minute;
    QVector<WatchOrder> orders;
};
// "1|" is a poll with no orders at minute 1; a form without '|' would index past the end of
// halves.
QVector<Poll> polls(const QStringList& forms) {
    QVector<Poll> out;
    for (const QString& form : forms) {
        const QStringList halves = form.split(u'|');
        Poll p{halves[0].toInt(), {}};
        for (const QString& o : halves[1].split(u' ', Qt::SkipEmptyParts))
            p.orders << order(o);
        out << p;
    }
    return out;
}

// "ba" when the poll alerted listing b then a; "-" for no alert.
QString listed(const AlertDecision& d) {
    // Addresses are concatenated in the order the decision lists them, so "ba" means b came first.
    if (!d.alert)
        return QStringLiteral("-");
    QString s;
    for (const WatchOrder& o : d.orders)
        s += o.address;
    return s;
}

} // namespace

class TstWatchAlertRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the polls, the cooldown in minutes, whether the rule stops after one alert,
    // and the expected listing or "-" for each poll.
    void rule_data() {
        QTest::addColumn<QStringList>("polls");
        QTest::addColumn<int>("cooldownMinutes");
        QTest::addColumn<bool>("once");
        QTest::addColumn<QStringList>("alerts"); // per poll

        QTest::newRow("new order alerts once") << QStringList{"0|a:95", "1|a:95", "2|a:95"} << 30
                                               << false << QStringList{"a", "-", "-"};
        // Poll 1 alerts for the new b and lists both, b at 80 before a at 95; poll 2 only reorders
        // the page and stays quiet.
        QTest::newRow("a new order alerts at once, listing all cheapest first")
            << QStringList{"0|a:95", "1|a:95 b:80", "2|b:80 a:95"} << 30 << false
            << QStringList{"a", "ba", "-"};
        // 95 to 90 alerts, the rise to 99 does not, 92 is not below the 90 already alerted on, and
        // 89.5 is.
        QTest::newRow("price drop alerts again, a rise does not")
            << QStringList{"0|a:95", "1|a:90", "2|a:99", "3|a:92", "4|a:89.5"} << 30 << false
            << QStringList{"a", "a", "-", "-", "a"};
        // With 30 minutes, minute 29 is quiet and minute 30 alerts, so a cooldown that has fully
        // elapsed counts as passed; the alert at 30 starts a new cooldown, so 31 is quiet and 60
        // alerts.
        QTest::newRow("cooldown passed while still on offer")
            << QStringList{"0|a:95", "29|a:95", "30|a:95", "31|a:95", "60|a:95"} << 30 << false
            << QStringList{"a", "-", "a", "-", "a"};
        // a vanishes at minute 1 and returns at 2 within its cooldown without an alert; the new c
        // at 3 alerts and the listing still includes a.
        QTest::newRow("relisted within the cooldown stays quiet, a new address does not")
            << QStringList{"0|a:95", "1|", "2|a:95", "3|a:95 c:95"} << 30 << false
            << QStringList{"a", "-", "-", "ac"};
        QTest::newRow("back after the cooldown alerts")
            << QStringList{"0|a:95", "5|", "40|a:95"} << 30 << false << QStringList{"a", "-", "a"};
        // b's arrival at 20 alerts and lists a too, restarting a's cooldown, so at 35 neither
        // alerts; at 50, 30 minutes after 20, both do.
        QTest::newRow("an alert restarts the cooldown of every order it lists")
            << QStringList{"0|a:95", "20|a:95 b:99", "35|a:95 b:99", "50|a:95 b:99"} << 30 << false
            << QStringList{"a", "ab", "-", "ab"};
        // After the alert at minute 1, neither the new cheaper b nor a's drop to 5 alerts.
        QTest::newRow("once stops after the first alert")
            << QStringList{"0|", "1|a:95", "2|b:10", "40|a:5"} << 30 << true
            << QStringList{"-", "a", "-", "-"};
        QTest::newRow("cooldown 0 alerts at every poll")
            << QStringList{"0|a:95", "1|a:95"} << 0 << false << QStringList{"a", "a"};
    }
    void rule() {
        QFETCH(QStringList, polls);
        QFETCH(int, cooldownMinutes);
        QFETCH(bool, once);
        QFETCH(QStringList, alerts);
        // The first argument chooses currency sorting (unit price) over goods sorting (price), as
        // goodsSortByPrice shows; the cooldown is given in seconds.
        AlertRule rule(true, cooldownMinutes * 60, once);
        // A fixed UTC start keeps the run independent of the clock; each poll is at its minute
        // offset from it.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1765600000, QTimeZone::utc());
        QStringList got;
        // ::polls reaches the helper function, which the local QStringList named polls hides.
        for (const Poll& p : ::polls(polls))
            got << listed(rule.poll(p.orders, start.addSecs(p.minute * 60)));
        QCOMPARE(got, alerts);
        // finished() is true only for a once-rule that alerted; QStringList::contains matches
        // whole entries, so this checks for an entry equal to "a".
        QCOMPARE(rule.finished(), once && alerts.contains(QStringLiteral("a")));
    }

    // An order is the same order whatever host and port it was read through (the sample
    // market moves to a new port at each start), and another when its path or query differs.
    void orderIdentity_data() {
        // Each row gives the address the same order is read through on the second poll and whether
        // that poll alerts.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("alerts");
        QTest::newRow("another port") << "http://127.0.0.1:2000/detail/1.html?x=1" << false;
        QTest::newRow("another host") << "https://example.com/detail/1.html?x=1" << false;
        QTest::newRow("another order") << "http://127.0.0.1:1000/detail/2.html?x=1" << true;
        QTest::newRow("another query") << "http://127.0.0.1:1000/detail/1.html?x=2" << true;
    }
    void orderIdentity() {
        QFETCH(QString, then);
        QFETCH(bool, alerts);
        // A goods rule with a 60-minute cooldown, so the second poll, one minute later, is well
        // inside it.
        AlertRule rule(false, 3600, false);
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
        WatchOrder o = order(QStringLiteral("a:95"));
        o.address = QStringLiteral("http://127.0.0.1:1000/detail/1.html?x=1");
        // The first sight of the order always alerts.
        QVERIFY(rule.poll({o}, t0).alert);
        o.address = then;
        // A new host or port keeps the order's identity and stays quiet in its cooldown; another
        // path or query is a new order and alerts.
        QCOMPARE(rule.poll({o}, t0.addSecs(60)).alert, alerts);
    }

    // The memory holds only orders that can still hold an alert back.
    void forgetsCooledOrders() {
        // A 60-second cooldown on a goods rule.
        AlertRule rule(false, 60, false);
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
        QVector<WatchOrder> many;
        for (int i = 0; i < 100; ++i)
            many << order(QStringLiteral("o%1:%2").arg(i).arg(10 + i));
        QVERIFY(rule.poll(many, t0).alert);
        // After one alert all 100 listed orders are remembered, each with its own cooldown.
        QCOMPARE(rule.remembered(), 100);
        // At 59 seconds the orders are gone from the page but still inside their cooldown, so they
        // are kept.
        QVERIFY(!rule.poll({}, t0.addSecs(59)).alert);
        QCOMPARE(rule.remembered(), 100);
        // At exactly 60 seconds the cooldowns have passed and every entry is dropped, matching the
        // cooldown boundary of the "cooldown passed" row.
        QVERIFY(!rule.poll({}, t0.addSecs(60)).alert);
        QCOMPARE(rule.remembered(), 0);
    }

    // a has unit price 1 and price 300, b unit price 9 and price 120.
    void goodsSortByPrice() {
        // Unit prices that would order them the other way.
        WatchOrder a{QStringLiteral("a"), QStringLiteral("剑"), QStringLiteral("1"),
                     QStringLiteral("300"), QStringLiteral("1")};
        WatchOrder b{QStringLiteral("b"), QStringLiteral("刀"), QStringLiteral("9"),
                     QStringLiteral("120"), QStringLiteral("1")};
        // Goods sort by price: b at 120 is listed before a at 300.
        AlertRule goods(false, 60, false);
        QCOMPARE(listed(goods.poll({a, b}, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()))),
                 QStringLiteral("ba"));
        // Currency sorts by unit price: a at 1 comes before b at 9, although b is given first.
        AlertRule currency(true, 60, false);
        QCOMPARE(listed(currency.poll({b, a}, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()))),
                 QStringLiteral("ab"));
    }

    // One order against one band (and title_has): why it is outside, or "inside".
    void bands_data() {
        // The last field is the expected miss: inside, over, under or title.
        QTest::addColumn<QStringList>("row"); // type, band "name=value", title_has, title,
                                              // unit price, price, expected miss
        const auto row = [](const char* name, const QStringList& r) { QTest::newRow(name) << r; };
        row("unit below, inside", {"游戏币", "unitBelow=1", "", "金", "0.9", "90", "inside"});
        // A bound is exclusive: a unit price equal to unitBelow is over.
        row("unit below, on the bound", {"游戏币", "unitBelow=1", "", "金", "1", "90", "over"});
        // 0.99999999 is 1e-8 from the bound and is taken as equal to it, hence over; 0.9999998,
        // 2e-7 away, counts as below.
        row("unit below, within the tolerance",
            {"游戏币", "unitBelow=1", "", "金", "0.99999999", "90", "over"});
        row("unit below, just outside the tolerance",
            {"游戏币", "unitBelow=1", "", "金", "0.9999998", "90", "inside"});
        row("unit above, inside", {"游戏币", "unitAbove=1", "", "金", "1.5", "90", "inside"});
        row("unit above, under", {"游戏币", "unitAbove=1", "", "金", "0.5", "90", "under"});
        // Price bands apply to currency watches too; 100 with priceBelow=100 is on the bound and
        // so over.
        row("price below on currency", {"游戏币", "priceBelow=100", "", "金", "5", "100", "over"});
        row("price above on currency",
            {"游戏币", "priceAbove=100", "", "金", "5", "101", "inside"});
        row("goods, price below", {"装备", "priceBelow=500", "", "剑", "", "499", "inside"});
        row("goods, price over", {"装备", "priceBelow=500", "", "剑", "", "501", "over"});
        // For goods only the price decides; the unit price 9999 is not looked at.
        row("goods ignore the unit price text",
            {"装备", "priceBelow=500", "", "剑", "9999", "10", "inside"});
        row("title holds the text",
            {"装备", "priceBelow=500", "屠龙", "屠龙刀+7", "", "10", "inside"});
        row("title lacks the text",
            {"装备", "priceBelow=500", "屠龙", "倚天剑", "", "10", "title"});
        // When both price and title miss, the price miss is reported.
        row("a price miss comes before the title",
            {"装备", "priceBelow=500", "屠龙", "倚天剑", "", "600", "over"});
        row("currency title lacks the text",
            {"游戏币", "unitBelow=1", "万金", "金币", "0.5", "10", "title"});
        // Full-width digits are read as the number 499.
        row("full-width price", {"装备", "priceBelow=500", "", "剑", "", "４９９", "inside"});
        // A price that is not a number reads as 0, which is under priceAbove=1.
        row("price not a number reads 0", {"装备", "priceAbove=1", "", "剑", "", "面议", "under"});
    }
    void bands() {
        QFETCH(QStringList, row);
        // The row holds type, band, title_has, title, unit price, price and expected miss in that
        // order.
        const Watch w = watchWithBand(row[0], row[1], row[2]);
        const WatchOrder o{QStringLiteral("x"), row[3], row[4], row[5], QStringLiteral("1")};
        const QHash<BandMiss, QString> names{{BandMiss::Inside, "inside"},
                                             {BandMiss::OverUpperBound, "over"},
                                             {BandMiss::UnderLowerBound, "under"},
                                             {BandMiss::Title, "title"}};
        // A miss missing from names would give an empty string and fail the comparison.
        QCOMPARE(names.value(WhyOutsideBands(o, w)), row[6]);
        const bool inside = row[6] == u"inside";
        // The single-order check and the list filter must agree with WhyOutsideBands.
        QCOMPARE(OrderInsideBands(o, w), inside);
        QCOMPARE(OrdersInsideBands({o}, w).size(), inside ? 1 : 0);
    }

    // The light read of 20 orders, each given by its miss; whether the page is read again.
    void fullPage_data() {
        // Each row splits a page of orders by their miss and says whether the page should be read
        // again in full.
        QTest::addColumn<int>("under");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("over");
        QTest::addColumn<int>("inside");
        QTest::addColumn<bool>("readsAgain");
        // A page is read again only when all 20 orders miss by being under a lower bound or
        // lacking the title.
        QTest::newRow("all under the lower bound") << 20 << 0 << 0 << 0 << true;
        QTest::newRow("all lack the title") << 0 << 20 << 0 << 0 << true;
        QTest::newRow("under or lacking the title") << 12 << 8 << 0 << 0 << true;
        QTest::newRow("one over an upper bound") << 19 << 0 << 1 << 0 << false;
        QTest::newRow("one inside") << 10 << 9 << 0 << 1 << false;
        // 19 orders are fewer than a full page, so it is not read again.
        QTest::newRow("a short page") << 19 << 0 << 0 << 0 << false;
    }
    // One row's counts sum to the page length that WatchReadsFullPage sees.
    void fullPage() {
        QFETCH(int, under);
        QFETCH(int, title);
        QFETCH(int, over);
        QFETCH(int, inside);
        QFETCH(bool, readsAgain);
        // Price above 100 and below 200, title 屠龙.
        Watch w = watchWithBand(QStringLiteral("装备"), QStringLiteral("priceAbove=100"),
                                QStringLiteral("屠龙"));
        w.bands.priceBelow = 200;
        QVector<WatchOrder> read;
        // The address is the running index, so every added order is a distinct order.
        const auto add = [&read](int n, const char* title, const char* price) {
            for (int i = 0; i < n; ++i)
                read << WatchOrder{QString::number(read.size()),
                                   QString::fromUtf8(title),
                                   {},
                                   QString::fromUtf8(price),
                                   QStringLiteral("1")};
        };
        // 50 is under priceAbove=100, 倚天剑 at 150 lacks 屠龙, 屠龙刀 at 150 is inside, and 250 is over
        // priceBelow=200.
        add(under, "屠龙刀", "50");
        add(title, "倚天剑", "150");
        add(inside, "屠龙刀", "150");
        add(over, "屠龙刀", "250");
        QCOMPARE(WatchReadsFullPage(read, w), readsAgain);
        // This watch's sort code is the same for every row.
        QCOMPARE(WatchSortCode(w), QStringLiteral("pu"));
    }
};

QTEST_GUILESS_MAIN(TstWatchAlertRule)
#include "tst_watchalertrule.moc"
