// The robust figures of one query and the cost to buy from the open orders: pure functions,
// tested on tables of cases.

#include "history/costtobuy.h"
#include "history/robustfigures.h"
#include "trade/openorders.h"

#include <QTest>
#include <algorithm>

using namespace ts;

using Values = QVector<double>;

namespace {

// Three open currency orders as the list shows them, in page order:
//   50 元 for 0.04 元 a unit (1,250 units a lot), 2 lots
//   100 元 for 0.05 元 a unit (2,000 units a lot), 3 lots
//   10 元 for 0.1 元 a unit (100 units a lot), 5 lots
struct OrderList {
    QVector<QStringList> rows;
    OrderList() {
        add("100.00", "0.05", "3");
        add("50.00", "0.04", "2");
        add("10.00", "0.1", "5");
    }
    void add(const QString& price, const QString& unit, const QString& stock) {
        QStringList cells(OrderColumnCount, QString());
        cells[OrderStock] = stock;
        cells[OrderPrice] = price + "元";
        cells[OrderUnit] = unit + "元/金";
        rows << cells;
    }
};

} // namespace

class TstHistoryFigures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data() {
        QTest::addColumn<Values>("values");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("trimmed");
        QTest::addColumn<double>("p10");
        QTest::addColumn<double>("p90");
        QTest::newRow("one") << Values{5} << 5.0 << 5.0 << 5.0 << 5.0;
        QTest::newRow("odd count, unsorted") << Values{3, 1, 2} << 2.0 << 2.0 << 1.2 << 2.8;
        QTest::newRow("even count: the mean of the middle two")
            << Values{4, 1, 3, 2} << 2.5 << 2.5 << 1.3 << 3.7;
        // Ten values: one dropped at each end, so the outlier no longer counts.
        QTest::newRow("trimmed drops one outlier of ten")
            << Values{1, 2, 3, 4, 5, 6, 7, 8, 9, 1000} << 5.5 << 5.5 << 1.9 << 108.1;
        // Ties at the ends: only floor(n/10) of them go, the others stay.
        QTest::newRow("trimmed with ties")
            << Values{1, 1, 1, 2, 2, 2, 2, 9, 9, 9} << 2.0 << 3.5 << 1.0 << 9.0;
        QTest::newRow("nine values drop nothing")
            << Values{1, 2, 3, 4, 5, 6, 7, 8, 90} << 5.0 << 14.0 << 1.8 << 24.4;
    }
    void figures() {
        QFETCH(Values, values);
        QFETCH(double, median);
        QFETCH(double, trimmed);
        QFETCH(double, p10);
        QFETCH(double, p90);
        const RobustFigures f = ComputeRobustFigures(values);
        QCOMPARE(f.count, values.size());
        QCOMPARE(f.median, median);
        QCOMPARE(f.trimmedMean, trimmed);
        QCOMPARE(f.p10, p10);
        QCOMPARE(f.p90, p90);
    }

    void emptyList() {
        const RobustFigures f = ComputeRobustFigures(QStringList{});
        QCOMPARE(f.count, 0);
        QCOMPARE(FigureText(f, f.median), QString());
        QCOMPARE(Median({}), 0.0);
        QCOMPARE(TrimmedMean({}), 0.0);
        QCOMPARE(Percentile({}, 0.9), 0.0);
    }

    void figuresFromTexts() {
        // Texts as the hidden unit-price list holds them; a row without a readable unit price
        // is no price of 0.
        const RobustFigures f = ComputeRobustFigures(QStringList{"0.0500", "", "0.0400", "0.1234"});
        QCOMPARE(f.count, 3);
        QCOMPARE(FigureText(f, f.median), QStringLiteral("0.05"));
        QCOMPARE(FigureText(f, f.p90), QStringLiteral("0.1087"));
    }

    void costToBuy_data() {
        QTest::addColumn<double>("wanted");
        QTest::addColumn<bool>("enough");
        QTest::addColumn<int>("lots");
        QTest::addColumn<double>("units");
        QTest::addColumn<double>("cost");
        QTest::addColumn<int>("sellers");
        QTest::newRow("exact fill from the cheapest")
            << 2500.0 << true << 2 << 2500.0 << 100.0 << 1;
        QTest::newRow("partial last seller: whole lots")
            << 4000.0 << true << 3 << 4500.0 << 200.0 << 2;
        QTest::newRow("less than one lot buys one lot") << 1.0 << true << 1 << 1250.0 << 50.0 << 1;
        QTest::newRow("beyond the stock: everything, not enough")
            << 100000.0 << false << 10 << 9000.0 << 450.0 << 3;
    }
    void costToBuy() {
        QFETCH(double, wanted);
        QFETCH(bool, enough);
        QFETCH(int, lots);
        QFETCH(double, units);
        QFETCH(double, cost);
        QFETCH(int, sellers);
        OrderList l;
        // The list as sorted by a title click: the answer does not change.
        std::reverse(l.rows.begin(), l.rows.end());
        const BuyAnswer a = CostToBuy(l.rows, true, wanted);
        QVERIFY2(a.refusal.isEmpty(), qPrintable(a.refusal));
        QCOMPARE(a.wanted, wanted);
        QCOMPARE(a.enough, enough);
        QCOMPARE(a.lots, lots);
        QCOMPARE(a.units, units);
        QCOMPARE(a.cost, cost);
        QCOMPARE(a.sellers, sellers);
        QCOMPARE(a.avgUnitPrice, cost / units);
        QCOMPARE(BuyAnswerText(a).startsWith(QStringLiteral("在售数量不足")), !enough);
    }

    void costToBuyRefused_data() {
        QTest::addColumn<bool>("currency");
        QTest::addColumn<double>("wanted");
        QTest::newRow("goods: no units") << false << 100.0;
        QTest::newRow("nothing wanted") << true << 0.0;
    }
    void costToBuyRefused() {
        QFETCH(bool, currency);
        QFETCH(double, wanted);
        const OrderList l;
        const BuyAnswer a = CostToBuy(l.rows, currency, wanted);
        QVERIFY(!a.refusal.isEmpty());
        QCOMPARE(a.lots, 0);
        QCOMPARE(BuyAnswerText(a), a.refusal);
    }
};

QTEST_GUILESS_MAIN(TstHistoryFigures)
#include "tst_historyfigures.moc"
