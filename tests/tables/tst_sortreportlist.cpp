// SortReportList: the four rules, where equal keys land, and what moves.

#include "tables/sortreportlist.h"
#include "web/textrules.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ts;

namespace {

// A two-column list: column 0 the row's name (a, b, c, ...), column 1 the key text.
ReportModel* makeList(const QStringList& keys, QObject* parent) {
    // Rows are named from 'a' upward in input order, so a row's letter tells where its key
    // started. The model is owned by parent, here the test object, so no delete is needed.
    auto* m = new ReportModel({{"name", 40}, {"key", 80}}, parent);
    for (int i = 0; i < keys.size(); ++i)
        m->appendRow({QString(QChar(u'a' + i)), keys[i]});
    return m;
}

// Reads column 0 top to bottom into one string, so an order of b, c, a compares as "bca".
QString names(const ReportModel& m) {
    QString s;
    for (int r = 0; r < m.rowCount(); ++r)
        s += m.text(r, 0);
    return s;
}

// The insertion scheme on a plain array: the reference for the ranked list.
QVector<int> referenceOrder(const QVector<double>& keys) {
    QVector<int> order;
    // Keys within 1e-7 of each other compare as equal, e.g. 2.00000005 and 2.
    auto cmp = [&](int x, int k) {
        const double d = keys[x] - keys[k];
        return d < -1e-7 ? -1 : (d > 1e-7 ? 1 : 0);
    };
    for (int x = 0; x < keys.size(); ++x) {
        const int c = int(order.size());
        int pos;
        // A key not below the last one is appended, and a key not above the first one goes to the
        // front. So a key equal to the first lands before it, while a key equal to the last lands
        // after it: keys 5,3,5,3 give d,b,a,c.
        if (c == 0 || cmp(x, order.last()) >= 0)
            pos = c;
        else if (cmp(x, order.first()) <= 0)
            pos = 0;
        else {
            // Here the key is above order[0] and below order[c-1]. The search keeps it at or above
            // order[lo-1] and below order[hi-1], so inserting at lo puts it right after
            // order[lo-1].
            int lo = 1, hi = c;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                const int r = cmp(x, order[mid - 1]);
                // The first equal key the search probes stops it, and the new key goes straight
                // after that one, not after the whole run of equals. Keys 1,3,2,2,2,2 build
                // [a,c,b], then [a,c,d,b], then [a,c,e,d,b]; finally mid 3 meets e, giving
                // a,c,e,f,d,b.
                if (r == 0) {
                    lo = mid;
                    break;
                }
                (r < 0 ? hi : lo) = mid;
            }
            pos = lo;
        }
        order.insert(pos, x);
    }
    return order;
}

} // namespace

class TstSortReportList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In every row below, the descending names are the ascending ones reversed, ties included.
    void sorts_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QString>("ascending");  // names top to bottom
        QTest::addColumn<QString>("descending"); // names top to bottom

        QTest::newRow("equal first and last keys")
            << QStringList{"5", "3", "5", "3"} << 0 << true << "dbac"
            << "cabd";
        QTest::newRow("inner equal keys land after the one the search meets")
            << QStringList{"1", "3", "2", "2", "2", "2"} << 0 << true << "acefdb"
            << "bdfeca";
        QTest::newRow("number with unit") << QStringList{"13", "12.5元", "12"} << 0 << true << "cba"
                                          << "abc";
        QTest::newRow("no leading number reads 0")
            << QStringList{"0.5", "约12"} << 0 << true << "ba"
            << "ab";
        QTest::newRow("full-width digits") << QStringList{"13", "１２", "11"} << 0 << true << "cba"
                                           << "abc";
        // 2.00000005 is 5e-8 from 2, inside the 1e-7 tolerance, so a and b tie and c goes to the
        // front: c,a,b. In the next row 2.0000002 is 2e-7 away, so it sorts above 2.
        QTest::newRow("within tolerance counts as equal")
            << QStringList{"2.00000005", "2", "1"} << 0 << true << "cab"
            << "bac";
        QTest::newRow("beyond tolerance")
            << QStringList{"2.0000002", "2", "1"} << 0 << true << "cba"
            << "abc";
        QTest::newRow("text case-sensitive") << QStringList{"a", "B"} << 1 << true << "ba"
                                             << "ab";
        QTest::newRow("text not case-sensitive") << QStringList{"a", "B"} << 1 << false << "ab"
                                                 << "ba";
        QTest::newRow("text in GBK code order")
            << QStringList{"一", "啊", "Z"} << 1 << true << "cba"
            << "abc";
        QTest::newRow("unknown rule is text") << QStringList{"b", "a"} << 7 << true << "ba"
                                              << "ab";
        // The text with no readable date sorts first, because such text reads as the day count of
        // year 100 (see dateTimeReading). The three 2013-05-08 times then run midnight, 9:05,
        // 15:30:20, 15:30:21.
        QTest::newRow("date-time forms")
            << QStringList{"2013年5月8日15时30分20秒", "2013-05-08", "2013/5/8 9:05", "不是日期",
                           "2013-05-08 15:30:21"}
            << 2 << true << "dbcae"
            << "eacbd";
        // 假 outranks the other values, and the two 假 keep their input order, b before d.
        QTest::newRow("logical: 假 last")
            << QStringList{"真", "假", "x", "假"} << 3 << true << "cabd"
            << "dbac";
        QTest::newRow("empty list") << QStringList{} << 0 << true << ""
                                    << "";
    }
    void sorts() {
        QFETCH(QStringList, keys);
        QFETCH(int, rule);
        QFETCH(bool, caseSensitive);
        QFETCH(QString, ascending);
        QFETCH(QString, descending);
        // Each direction sorts its own fresh list, because where equal keys land depends on the
        // order the rows start in.
        ReportModel* up = makeList(keys, this);
        SortReportList(*up, 1, rule, caseSensitive, true);
        QCOMPARE(names(*up), ascending);
        ReportModel* down = makeList(keys, this);
        SortReportList(*down, 1, rule, caseSensitive, false);
        QCOMPARE(names(*down), descending);
    }

    void dateTimeReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("when");
        const QDateTime t(QDate(2013, 5, 8), QTime(15, 30, 20));
        QTest::newRow("own form") << "2013年5月8日15时30分20秒" << t;
        QTest::newRow("own form, hour only") << "2013年5月8日15时" << QDateTime(t.date(), {15, 0});
        QTest::newRow("own form, midnight") << "2013年5月8日" << QDateTime(t.date(), {0, 0});
        QTest::newRow("iso seconds") << "2013-05-08 15:30:20" << t;
        QTest::newRow("slashes") << "2013/5/8 15:30" << QDateTime(t.date(), {15, 30});
        // Text that can't be read, and dates that don't exist such as 30 February, give midnight
        // of 1 January in year 100, which is before any real date.
        QTest::newRow("unreadable") << "明天" << QDateTime(QDate(100, 1, 1), {0, 0});
        QTest::newRow("impossible date") << "2013-02-30" << QDateTime(QDate(100, 1, 1), {0, 0});
    }
    void dateTimeReading() {
        QFETCH(QString, text);
        QFETCH(QDateTime, when);
        // The day count is the Julian day number plus the fraction of the day: 15:30:20 is
        // 55820000 ms, adding about 0.646.
        const double expected =
            double(when.date().toJulianDay()) + when.time().msecsSinceStartOfDay() / 86400000.0;
        // 1e-9 of a day is under 0.1 ms, so every field down to the second must be read exactly.
        QVERIFY(qAbs(DateTimeDayCount(text) - expected) < 1e-9);
    }

    // The ranked list behind the sort places equal keys exactly as the plain array does.
    void manyEqualKeysMatchReference() {
        // A fixed seed keeps the 5000 keys the same on every run.
        QRandomGenerator rng(42);
        const int n = 5000;
        QStringList texts;
        QVector<double> keys;
        for (int i = 0; i < n; ++i) {
            // There are forty whole values, and about a third of the keys are nudged by 5e-8,
            // inside the 1e-7 tolerance. This gives long runs of keys that tie without being
            // identical.
            const double v = double(rng.bounded(40)) + (rng.bounded(3) == 0 ? 5e-8 : 0.0);
            // The reference gets whatever number NumberToText's text reads back as, so both sides
            // compare the same values.
            keys << TextToNumber(NumberToText(v));
            texts << NumberToText(v);
        }
        // SortOrder gives the row indexes top to bottom, the same shape that referenceOrder
        // returns.
        QCOMPARE(SortOrder(texts, SortNumber), referenceOrder(keys));
    }

    void onlyTextsMove() {
        ReportModel* m = makeList({"3", "1", "2"}, this);
        m->setCellColour(0, 1, 0x0000ff); // red
        // Called with only a rule, the sort goes ascending: 3,1,2 becomes b,c,a.
        SortReportList(*m, 1, SortNumber);
        QCOMPARE(names(*m), QStringLiteral("bca"));
        QCOMPARE(m->text(0, 1), QStringLiteral("1"));
        // The colour stays on the cell at row 0, while the text "3" it was set with moves to row
        // 2, which ends up with no colour.
        QCOMPARE(m->cellColour(0, 1), std::optional<quint32>(0x0000ff));
        QVERIFY(!m->cellColour(2, 1).has_value());
    }

    void columnTitleClicks() {
        ReportModel* m = makeList({"2", "1", "3"}, this);
        // The rules hold one entry per column, indexed by the clicked column.
        const QVector<int> rules = {kNoSortRule, SortNumber};
        // A column without a rule flips only the label.
        QCOMPARE(SortByColumnTitle(*m, 0, rules, "降"), QStringLiteral("升"));
        QCOMPARE(names(*m), QStringLiteral("abc"));
        // The label passed in is the column's current one, and the returned label is the next one.
        // For column 1, 降 sorts ascending (b,a,c) and 升 sorts descending (c,a,b), each returning
        // the other label.
        QCOMPARE(SortByColumnTitle(*m, 1, rules, "降"), QStringLiteral("升"));
        QCOMPARE(names(*m), QStringLiteral("bac"));
        QCOMPARE(SortByColumnTitle(*m, 1, rules, "升"), QStringLiteral("降"));
        QCOMPARE(names(*m), QStringLiteral("cab"));
    }
};

QTEST_GUILESS_MAIN(TstSortReportList)
#include "tst_sortreportlist.moc"
