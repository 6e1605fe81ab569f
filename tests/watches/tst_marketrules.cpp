// The market rules' figures on their own: which snapshots make a baseline, where the relative
// rules draw their line, the crossing alerts, and which completed trades count as sales.

#include "watches/marketrules.h"

#include <QTest>
#include <QTimeZone>

using namespace ts;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

// "polls@-2h:0.010/0.012" is a polls snapshot taken 2 hours before kNow, lowest unit price
// 0.010, median 0.012; "@-3d" days; a uid "own" when the text ends in "!".
SnapshotFigures figure(const QString& text) {
    SnapshotFigures f;
    const QStringList kindRest = text.split(u'@');
    f.kind = *SnapshotKindFromName(kindRest[0]);
    QString rest = kindRest[1];
    if (rest.endsWith(u'!')) {
        f.uid = QStringLiteral("own");
        rest.chop(1);
    }
    const QStringList whenFigures = rest.split(u':');
    const QString when = whenFigures[0];
    const qint64 amount = when.left(when.size() - 1).toLongLong();
    f.time = when.endsWith(u'd')   ? kNow.addDays(amount)
             : when.endsWith(u'h') ? kNow.addSecs(amount * 3600)
                                   : kNow.addSecs(amount * 60);
    const QStringList figures = whenFigures[1].split(u'/');
    f.rowCount = 10;
    f.hasUnitPrices = true;
    f.lowestUnitPrice = figures[0].toDouble();
    f.lowestUnitPriceText = figures[0]; // as the store fills it beside the number
    f.medianUnitPrice = figures[1].toDouble();
    return f;
}

QVector<SnapshotFigures> figures(const QStringList& texts) {
    QVector<SnapshotFigures> all;
    for (const QString& t : texts)
        all << figure(t);
    return all;
}

Watch currencyWatch() {
    Watch w;
    w.name = QStringLiteral("w");
    w.game = QStringLiteral("问道");
    w.region = QStringLiteral("电信区");
    w.server = QStringLiteral("一区");
    w.type = QStringLiteral("游戏币");
    return w;
}

WatchOrder orderAt(const QString& unit) {
    return WatchOrder{QStringLiteral("/buy/a.html"), QStringLiteral("金"), unit,
                      QStringLiteral("100"), QStringLiteral("1")};
}

} // namespace

class TstMarketRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void baseline_data() {
        QTest::addColumn<QStringList>("snapshots");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("counted");
        QTest::addColumn<double>("median"); // -1: none
        QTest::addColumn<double>("lowest"); // -1: none
        const QStringList four{"polls@-1h:0.010/0.012", "orders@-2h:0.011/0.013",
                               "polls@-3h:0.009/0.011", "polls@-4h:0.010/0.014"};
        QTest::newRow("four snapshots: no median, a lowest") << four << 7 << 4 << -1.0 << 0.009;
        QTest::newRow("five: the median of the medians")
            << four + QStringList{"polls@-5h:0.012/0.015"} << 7 << 5 << 0.013 << 0.009;
        QTest::newRow("completed trades do not count")
            << four + QStringList{"trades@-5h:0.001/0.015"} << 7 << 4 << -1.0 << 0.009;
        QTest::newRow("the poll's own snapshot left out")
            << four + QStringList{"polls@0m:0.005/0.020!"} << 7 << 4 << -1.0 << 0.009;
        QTest::newRow("just inside D days")
            << four + QStringList{"polls@-10079m:0.005/0.020"} << 7 << 5 << 0.013 << 0.005;
        QTest::newRow("just outside D days")
            << four + QStringList{"polls@-10081m:0.005/0.020"} << 7 << 4 << -1.0 << 0.009;
        QTest::newRow("one day") << four + QStringList{"polls@-2d:0.001/0.001"} << 1 << 4 << -1.0
                                 << 0.009;
        QTest::newRow("later than the poll")
            << QStringList{"polls@1m:0.005/0.010"} << 7 << 0 << -1.0 << -1.0;
        QTest::newRow("nothing") << QStringList{} << 7 << 0 << -1.0 << -1.0;
    }
    void baseline() {
        QFETCH(QStringList, snapshots);
        QFETCH(int, days);
        QFETCH(int, counted);
        QFETCH(double, median);
        QFETCH(double, lowest);
        const WatchBaseline b = ComputeBaseline(figures(snapshots), kNow, days, "own");
        QCOMPARE(b.snapshots, counted);
        QCOMPARE(b.median.has_value(), median >= 0);
        if (b.median)
            QCOMPARE(*b.median, median);
        QCOMPARE(b.lowest.has_value(), lowest >= 0);
        if (b.lowest)
            QCOMPARE(*b.lowest, lowest);
    }

    // Exactly PCT % under the median is in band, a hair over is not; a new low must be under
    // the lowest, not equal to it; without its figure a rule never holds.
    void relativeRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<bool>("withFigures");
        QTest::addColumn<bool>("inBand");
        QTest::newRow("exactly 20 % under") << "median"
                                            << "0.0080" << true << true;
        QTest::newRow("just over 20 % under") << "median"
                                              << "0.0080002" << true << false;
        QTest::newRow("far under") << "median"
                                   << "0.0010" << true << true;
        QTest::newRow("no median") << "median"
                                   << "0.0010" << false << false;
        QTest::newRow("under the lowest") << "low"
                                          << "0.0089" << true << true;
        QTest::newRow("equal to the lowest") << "low"
                                             << "0.0090" << true << false;
        QTest::newRow("no snapshot: no low") << "low"
                                             << "0.0001" << false << false;
        QTest::newRow("both: under both") << "both"
                                          << "0.0079" << true << true;
        QTest::newRow("both: under the median only") << "both"
                                                     << "0.0080" << true << true;
        QTest::newRow("both: a new low not under the median") << "both"
                                                              << "0.0085" << true << false;
    }
    void relativeRules() {
        QFETCH(QString, rule);
        QFETCH(QString, unitPrice);
        QFETCH(bool, withFigures);
        QFETCH(bool, inBand);
        Watch w = currencyWatch();
        if (rule != u"low")
            w.belowMedian = 20;
        if (rule != u"median")
            w.newLow = true;
        WatchBaseline b;
        if (withFigures) {
            b.snapshots = 5;
            b.median = 0.010;
            b.lowest = rule == u"both" ? 0.0081 : 0.0090;
        }
        QCOMPARE(OrdersInBand({orderAt(unitPrice)}, w, b).size(), inBand ? 1 : 0);
        QCOMPARE(BaselineNote(w, b).isEmpty(), withFigures);
    }

    // A watch of market alerts only takes no order: its bands bound nothing.
    void marketAlertsOnly() {
        Watch w = currencyWatch();
        w.lowestAbove = 0.01;
        QVERIFY(OrdersInBand({orderAt("0.001")}, w, {}).isEmpty());
        w.bands.unitBelow = 0.005;
        QCOMPARE(OrdersInBand({orderAt("0.001")}, w, {}).size(), 1);
    }

    void reasons_data() {
        QTest::addColumn<bool>("belowMedian");
        QTest::addColumn<bool>("newLow");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("bands") << false << false << "band"
                               << "";
        QTest::newRow("below median") << true << false << "below_median"
                                      << "（低于 7 日中位 0.0123 的 15%）";
        QTest::newRow("new low") << false << true << "new_low"
                                 << "（7 日新低）";
        QTest::newRow("both: the new low") << true << true << "new_low"
                                           << "（7 日新低）";
    }
    void reasons() {
        QFETCH(bool, belowMedian);
        QFETCH(bool, newLow);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        Watch w = currencyWatch();
        if (belowMedian)
            w.belowMedian = 15;
        w.newLow = newLow;
        WatchBaseline b;
        b.median = 0.012345;
        b.lowest = 0.01;
        QCOMPARE(AlertReason(w), reason);
        QCOMPARE(AlertReasonText(w, b), text);
    }

    // A crossing tells once, and again only after a poll at or under the bound.
    void crossing() {
        bool told = false;
        const QList<std::pair<QString, bool>> polls = {
            {"0.013", true},  {"0.014", false}, {"0.0120000001", false}, {"0.012", false},
            {"0.0121", true}, {"", false},      {"0.011", false},        {"0.015", true}};
        for (const auto& [lowest, tells] : polls) {
            const std::optional<bool> above = LowestIsAbove(lowest, 0.012);
            const bool now = above ? CrossingTells(*above, &told) : false;
            QVERIFY2(now == tells, qPrintable(lowest));
        }
    }

    // Completed trades counted as sales: seen ones do not count, a first read without a history
    // snapshot only learns, an hour later they are no longer counted.
    void sales() {
        SalesMemory m;
        QCOMPARE(CountSales(&m, {"a", "b", "c"}, std::nullopt, kNow), 0);
        QVERIFY(m.learned);
        QCOMPARE(CountSales(&m, {"d", "a", "b", "c"}, std::nullopt, kNow.addSecs(600)), 1);
        QCOMPARE(CountSales(&m, {"e", "f", "d", "a"}, std::nullopt, kNow.addSecs(1200)), 3);
        // The list read at 10 min ("d") drops out of the hour at 70 min.
        QCOMPARE(CountSales(&m, {"e", "f", "d", "a"}, std::nullopt, kNow.addSecs(4200)), 2);
        QCOMPARE(CountSales(&m, {"e", "f", "d", "a"}, std::nullopt, kNow.addSecs(4801)), 0);

        // A history snapshot counts as seen on a first read.
        SalesMemory fresh;
        QCOMPARE(CountSales(&fresh, {"x", "a", "b"}, QStringList{"a", "b"}, kNow), 1);
        // The same address twice on one page is one trade; an empty address none.
        SalesMemory twice;
        QCOMPARE(CountSales(&twice, {"x", "x", ""}, QStringList{}, kNow), 1);
    }
};

QTEST_GUILESS_MAIN(TstMarketRules)
#include "tst_marketrules.moc"
