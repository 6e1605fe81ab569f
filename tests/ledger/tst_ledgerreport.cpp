// The ledger's report: first in, first out per catalogue entry across partial lots, fees, sales
// beyond what was bought, a first day, and the three groupings.

#include "ledger/ledgerreport.h"

#include <QTest>

using namespace ts;

namespace {

// "buy 11-01 A 100 10 0.5": a buy on 2026-11-01 at noon (local) of entry A (金币 of 青龙), 100
// units for 10 yuan with a fee of 0.5. Entries: A and B of game 幻想大陆, C of 暗夜纪元.
LedgerEntry entryOf(const QString& text, qint64 id) {
    // Each entry is written as space-separated fields: side, month-day, entry letter, quantity,
    // amount and an optional fee, which are read here by position.
    const QStringList f = text.split(u' ');
    LedgerEntry e;
    e.id = id;
    e.side = *LedgerSideFromName(f[0]);
    // The time is fixed at noon, so all entries of one day have the same time. In the "one time:
    // by id" row the order then comes from the ids alone.
    e.time =
        QDateTime(QDate::fromString(QStringLiteral("2026-") + f[1], Qt::ISODate), QTime(12, 0));
    // Only the letter C switches the game and only B switches the server, so A and B share a game
    // but are separate entries, and C stands apart.
    e.game = f[2] == u"C" ? QStringLiteral("暗夜纪元") : QStringLiteral("幻想大陆");
    e.region = QStringLiteral("电信一区");
    e.server = f[2] == u"B" ? QStringLiteral("白虎") : QStringLiteral("青龙");
    e.type = QStringLiteral("游戏币");
    e.quantity = f[3].toDouble();
    e.amount = f[4].toDouble();
    // The fee is the optional sixth field; when it is absent the entry has a fee of 0.
    e.fee = f.size() > 5 ? f[5].toDouble() : 0;
    return e;
}

// "KEY bq ba sq rev fees cost profit roi leftq leftc over", "-" for none.
QString figuresText(const QString& key, const LedgerFigures& f) {
    // Ten significant digits turn 1/3 into 0.3333333333, and a 0.1 + 0.2 sum prints as 0.3, so the
    // expected strings can be written as plain decimals.
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    // Optional figures such as roi print "-" when they hold no value. In the expected rows this
    // happens when nothing sold had a cost, and for the holdings of month groups.
    const auto o = [&n](const std::optional<double>& v) { return v ? n(*v) : QStringLiteral("-"); };
    return QStringList{key,          n(f.boughtQuantity), n(f.boughtAmount), n(f.soldQuantity),
                       n(f.revenue), n(f.fees),           n(f.costOfSold),   n(f.profit),
                       o(f.roi),     o(f.leftQuantity),   o(f.leftCost),     n(f.oversoldQuantity)}
        .join(u' ');
}

} // namespace

class TstLedgerReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void report_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QStringList>("groups"); // the total last, as "total …"
        const QString a = QStringLiteral("幻想大陆/电信一区/青龙/游戏币");
        const QString b = QStringLiteral("幻想大陆/电信一区/白虎/游戏币");

        // The 150 units sold take 100 units at 0.1 each and 50 at 0.2 each, for a cost of 20.
        // Profit is 40 − 20 = 20 and roi is 20/20 = 1. The 50 units left cost 10.
        QTest::newRow("FIFO across partial lots")
            << QStringList{"buy 11-01 A 100 10", "buy 11-02 A 100 20", "sell 11-03 A 150 40"}
            << "entry"
            << ""
            << QStringList{a + " 200 30 150 40 0 20 20 1 50 10 0",
                           "total 200 30 150 40 0 20 20 1 50 10 0"};
        // Both fees are summed (1.5) and kept out of cost. Profit is 15 − 1.5 − 10 = 3.5, and roi
        // is 3.5/10 = 0.35.
        QTest::newRow("fees of buys and sales")
            << QStringList{"buy 11-01 A 100 10 1", "sell 11-03 A 100 15 0.5"} << "entry"
            << ""
            << QStringList{a + " 100 10 100 15 1.5 10 3.5 0.35 0 0 0",
                           "total 100 10 100 15 1.5 10 3.5 0.35 0 0 0"};
        // Only the 10 units bought carry a cost of 1. The other 5 units sold are counted as
        // oversold, and profit is 3 − 1 = 2.
        QTest::newRow("sold beyond what was bought")
            << QStringList{"buy 11-01 A 10 1", "sell 11-02 A 15 3"} << "entry"
            << "" << QStringList{a + " 10 1 15 3 0 1 2 2 0 0 5", "total 10 1 15 3 0 1 2 2 0 0 5"};
        // The sale has no earlier lot to match, so its cost is 0 and roi has no value. The later
        // buy stays whole as a holding of 10 units costing 2.
        QTest::newRow("a later buy does not cover an earlier sale")
            << QStringList{"sell 11-01 A 10 5", "buy 11-02 A 10 2"} << "entry"
            << ""
            << QStringList{a + " 10 2 10 5 0 0 5 - 10 2 10", "total 10 2 10 5 0 0 5 - 10 2 10"};
        // The buy comes before the first day, so it shows 0 bought, yet it still prices the sale
        // at 5. Only the sale's fee of 1 is counted, so profit is 10 − 1 − 5 = 4.
        QTest::newRow("a first day: matched over all, counted from it")
            << QStringList{"buy 11-01 A 100 10 1", "sell 11-05 A 50 10 1"} << "entry"
            << "11-03"
            << QStringList{a + " 0 0 50 10 1 5 4 0.8 50 5 0", "total 0 0 50 10 1 5 4 0.8 50 5 0"};
        QTest::newRow("a first day: a holding without entries since still shows")
            << QStringList{"buy 11-01 A 100 10", "buy 11-06 B 10 3"} << "entry"
            << "11-03"
            << QStringList{b + " 10 3 0 0 0 0 0 - 10 3 0", a + " 0 0 0 0 0 0 0 - 100 10 0",
                           "total 10 3 0 0 0 0 0 - 110 13 0"};
        // B's sale takes B's lot at 0.3 per unit (cost 15), not A's cheaper one. Grouping by game
        // only adds up the figures.
        QTest::newRow("by game: each entry matched on its own")
            << QStringList{"buy 11-01 A 100 10", "buy 11-01 B 100 30", "sell 11-02 B 50 20",
                           "buy 11-01 C 10 10"}
            << "game"
            << ""
            << QStringList{"幻想大陆 200 40 50 20 0 15 5 0.3333333333 150 25 0",
                           "暗夜纪元 10 10 0 0 0 0 0 - 10 10 0",
                           "total 210 50 50 20 0 15 5 0.3333333333 160 35 0"};
        QTest::newRow("by month: the buy's month and the sale's")
            << QStringList{"buy 11-20 A 100 10", "sell 12-02 A 60 9"} << "month"
            << ""
            << QStringList{"2026-11 100 10 0 0 0 0 0 - - - 0", "2026-12 0 0 60 9 0 6 3 0.5 - - 0",
                           "total 100 10 60 9 0 6 3 0.5 - - 0"};
        // All three entries have the same time, so the buy with id 1 (at 0.1 per unit) is matched
        // first. The buy with id 2 is what remains, 10 units costing 3.
        QTest::newRow("one time: by id")
            << QStringList{"buy 11-01 A 10 1", "buy 11-01 A 10 3", "sell 11-01 A 10 5"} << "entry"
            << "" << QStringList{a + " 20 4 10 5 0 1 4 4 10 3 0", "total 20 4 10 5 0 1 4 4 10 3 0"};
        QTest::newRow("lots that add up to the sale leave nothing oversold")
            << QStringList{"buy 11-01 A 0.1 1", "buy 11-02 A 0.2 2", "sell 11-03 A 0.3 4"}
            << "entry"
            << ""
            << QStringList{a + " 0.3 3 0.3 4 0 3 1 0.3333333333 0 0 0",
                           "total 0.3 3 0.3 4 0 3 1 0.3333333333 0 0 0"};
    }
    void report() {
        QFETCH(QStringList, entries);
        QFETCH(QString, by);
        QFETCH(QString, since);
        QFETCH(QStringList, groups);
        QVector<LedgerEntry> all;
        // Ids follow the order of the text, starting at 1, so after the reversal the ids are the
        // only record of that order.
        for (int i = 0; i < entries.size(); ++i)
            all << entryOf(entries[i], i + 1);
        // The report keeps to the entries' times whatever order they come in.
        std::reverse(all.begin(), all.end());
        // An empty since gives a null QDate, which in these rows counts every entry.
        const QDate first =
            since.isEmpty() ? QDate() : QDate::fromString("2026-" + since, Qt::ISODate);
        const LedgerReport r = MakeLedgerReport(all, *LedgerGroupingFromName(by), first);
        QStringList got;
        for (const LedgerGroup& g : r.groups)
            got << figuresText(g.key, g.figures);
        got << figuresText(QStringLiteral("total"), r.total);
        // The groups are compared in the order the report gives them, with the total appended
        // last.
        QCOMPARE(got, groups);
    }

    void refusals_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("quantity 0") << "quantity" << 0.0 << "数量必须大于 0。";
        QTest::newRow("amount negative") << "amount" << -1.0 << "金额必须大于 0。";
        QTest::newRow("fee negative") << "fee" << -0.01 << "手续费不能为负数。";
        // An empty refusal means the entry is accepted, so a fee of exactly 0 is allowed.
        QTest::newRow("fee 0") << "fee" << 0.0 << "";
        // A NaN quantity gets the same refusal as a quantity of 0.
        QTest::newRow("quantity not a number") << "quantity" << std::nan("") << "数量必须大于 0。";
    }
    void refusals() {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, refusal);
        // Each row starts from a valid buy and changes only one field, so the refusal comes from
        // that field alone.
        LedgerEntry e = entryOf("buy 11-01 A 10 1", 1);
        if (field == u"quantity")
            e.quantity = value;
        else if (field == u"amount")
            e.amount = value;
        else
            e.fee = value;
        QCOMPARE(LedgerEntryRefusal(e), refusal);
    }
};

QTEST_GUILESS_MAIN(TstLedgerReport)
#include "tst_ledgerreport.moc"
