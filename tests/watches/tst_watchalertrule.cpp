// Which orders a watch takes (bands for currency and goods, title_has) and when it alerts:
// a poll sequence per row, each poll the orders inside the bands and the minutes since the
// start, with the alerts expected.

#include "watches/alertrule.h"

#include <QTest>
#include <QTimeZone>

using namespace ts;

namespace {

Watch watchOf(const QString& type) {
    Watch w;
    w.name = QStringLiteral("w");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = type;
    return w;
}

// "a:95" is order a at price 95 (unit price price/100).
WatchOrder order(const QString& spec) {
    const QStringList parts = spec.split(u':');
    const double price = parts[1].toDouble();
    return {parts[0], QStringLiteral("商品") + parts[0], QString::number(price / 100), parts[1],
            QStringLiteral("1")};
}

// One poll: "minute|a:95 b:80". The orders are given in page order.
struct Poll {
    int minute;
    QVector<WatchOrder> orders;
};
QVector<Poll> polls(const QStringList& specs) {
    QVector<Poll> out;
    for (const QString& spec : specs) {
        const QStringList halves = spec.split(u'|');
        Poll p{halves[0].toInt(), {}};
        for (const QString& o : halves[1].split(u' ', Qt::SkipEmptyParts))
            p.orders << order(o);
        out << p;
    }
    return out;
}

// "ba" when the poll alerted listing b then a; "-" for no alert.
QString listed(const AlertDecision& d) {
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
    void rule_data() {
        QTest::addColumn<QStringList>("polls");
        QTest::addColumn<int>("cooldownMinutes");
        QTest::addColumn<bool>("once");
        QTest::addColumn<QStringList>("alerts"); // per poll

        QTest::newRow("new order alerts once") << QStringList{"0|a:95", "1|a:95", "2|a:95"} << 30
                                               << false << QStringList{"a", "-", "-"};
        QTest::newRow("a new order alerts at once, listing all cheapest first")
            << QStringList{"0|a:95", "1|a:95 b:80", "2|b:80 a:95"} << 30 << false
            << QStringList{"a", "ba", "-"};
        QTest::newRow("price drop alerts again, a rise does not")
            << QStringList{"0|a:95", "1|a:90", "2|a:99", "3|a:92", "4|a:89.5"} << 30 << false
            << QStringList{"a", "a", "-", "-", "a"};
        QTest::newRow("cooldown passed while still on offer")
            << QStringList{"0|a:95", "29|a:95", "30|a:95", "31|a:95", "60|a:95"} << 30 << false
            << QStringList{"a", "-", "a", "-", "a"};
        QTest::newRow("relisted within the cooldown stays quiet, a new address does not")
            << QStringList{"0|a:95", "1|", "2|a:95", "3|a:95 c:95"} << 30 << false
            << QStringList{"a", "-", "-", "ac"};
        QTest::newRow("back after the cooldown alerts")
            << QStringList{"0|a:95", "5|", "40|a:95"} << 30 << false << QStringList{"a", "-", "a"};
        QTest::newRow("an alert restarts the cooldown of every order it lists")
            << QStringList{"0|a:95", "20|a:95 b:99", "35|a:95 b:99", "50|a:95 b:99"} << 30 << false
            << QStringList{"a", "ab", "-", "ab"};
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
        AlertRule rule(true, cooldownMinutes * 60, once);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1765600000, QTimeZone::utc());
        QStringList got;
        for (const Poll& p : ::polls(polls))
            got << listed(rule.poll(p.orders, start.addSecs(p.minute * 60)));
        QCOMPARE(got, alerts);
        QCOMPARE(rule.finished(), once && alerts.contains(QStringLiteral("a")));
    }

    // The memory holds only orders that can still hold an alert back.
    void forgetsCooledOrders() {
        AlertRule rule(false, 60, false);
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
        QVector<WatchOrder> many;
        for (int i = 0; i < 100; ++i)
            many << order(QStringLiteral("o%1:%2").arg(i).arg(10 + i));
        QVERIFY(rule.poll(many, t0).alert);
        QCOMPARE(rule.remembered(), 100);
        QVERIFY(!rule.poll({}, t0.addSecs(59)).alert);
        QCOMPARE(rule.remembered(), 100);
        QVERIFY(!rule.poll({}, t0.addSecs(60)).alert);
        QCOMPARE(rule.remembered(), 0);
    }

    void goodsSortByPrice() {
        // Unit prices that would order them the other way.
        WatchOrder a{QStringLiteral("a"), QStringLiteral("剑"), QStringLiteral("1"),
                     QStringLiteral("300"), QStringLiteral("1")};
        WatchOrder b{QStringLiteral("b"), QStringLiteral("刀"), QStringLiteral("9"),
                     QStringLiteral("120"), QStringLiteral("1")};
        AlertRule goods(false, 60, false);
        QCOMPARE(listed(goods.poll({a, b}, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()))),
                 QStringLiteral("ba"));
        AlertRule currency(true, 60, false);
        QCOMPARE(listed(currency.poll({b, a}, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()))),
                 QStringLiteral("ab"));
    }

    void bands_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("band"); // which band is set, "name=value"
        QTest::addColumn<QString>("titleHas");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("inside");

        const QString cur = QStringLiteral("游戏币"), goods = QStringLiteral("装备");
        QTest::newRow("unit below, inside") << cur << "unitBelow=1"
                                            << ""
                                            << "金"
                                            << "0.9"
                                            << "90" << true;
        QTest::newRow("unit below, on the bound") << cur << "unitBelow=1"
                                                  << ""
                                                  << "金"
                                                  << "1"
                                                  << "90" << false;
        QTest::newRow("unit below, within the tolerance") << cur << "unitBelow=1"
                                                          << ""
                                                          << "金"
                                                          << "0.99999999"
                                                          << "90" << false;
        QTest::newRow("unit below, just outside the tolerance") << cur << "unitBelow=1"
                                                                << ""
                                                                << "金"
                                                                << "0.9999998"
                                                                << "90" << true;
        QTest::newRow("unit above, inside") << cur << "unitAbove=1"
                                            << ""
                                            << "金"
                                            << "1.5"
                                            << "90" << true;
        QTest::newRow("unit above, under") << cur << "unitAbove=1"
                                           << ""
                                           << "金"
                                           << "0.5"
                                           << "90" << false;
        QTest::newRow("price below on currency") << cur << "priceBelow=100"
                                                 << ""
                                                 << "金"
                                                 << "5"
                                                 << "100" << false;
        QTest::newRow("price above on currency") << cur << "priceAbove=100"
                                                 << ""
                                                 << "金"
                                                 << "5"
                                                 << "101" << true;
        QTest::newRow("goods, price below") << goods << "priceBelow=500"
                                            << ""
                                            << "剑"
                                            << ""
                                            << "499" << true;
        QTest::newRow("goods, price over") << goods << "priceBelow=500"
                                           << ""
                                           << "剑"
                                           << ""
                                           << "501" << false;
        QTest::newRow("goods ignore the unit price text") << goods << "priceBelow=500"
                                                          << ""
                                                          << "剑"
                                                          << "9999"
                                                          << "10" << true;
        QTest::newRow("title holds the text") << goods << "priceBelow=500"
                                              << "屠龙"
                                              << "屠龙刀+7"
                                              << ""
                                              << "10" << true;
        QTest::newRow("title lacks the text") << goods << "priceBelow=500"
                                              << "屠龙"
                                              << "倚天剑"
                                              << ""
                                              << "10" << false;
        QTest::newRow("currency title lacks the text") << cur << "unitBelow=1"
                                                       << "万金"
                                                       << "金币"
                                                       << "0.5"
                                                       << "10" << false;
        QTest::newRow("full-width price") << goods << "priceBelow=500"
                                          << ""
                                          << "剑"
                                          << ""
                                          << "４９９" << true;
        QTest::newRow("price not a number reads 0") << goods << "priceAbove=1"
                                                    << ""
                                                    << "剑"
                                                    << ""
                                                    << "面议" << false;
    }
    void bands() {
        QFETCH(QString, type);
        QFETCH(QString, band);
        QFETCH(QString, titleHas);
        QFETCH(QString, title);
        QFETCH(QString, unitPrice);
        QFETCH(QString, price);
        QFETCH(bool, inside);
        Watch w = watchOf(type);
        w.titleHas = titleHas;
        const QStringList nv = band.split(u'=');
        const double v = nv[1].toDouble();
        if (nv[0] == u"unitBelow")
            w.bands.unitBelow = v;
        else if (nv[0] == u"unitAbove")
            w.bands.unitAbove = v;
        else if (nv[0] == u"priceBelow")
            w.bands.priceBelow = v;
        else
            w.bands.priceAbove = v;
        const WatchOrder o{QStringLiteral("x"), title, unitPrice, price, QStringLiteral("1")};
        QCOMPARE(OrderInsideBands(o, w), inside);
        QCOMPARE(OrdersInsideBands({o}, w).size(), inside ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TstWatchAlertRule)
#include "tst_watchalertrule.moc"
