// A watch of the user's own orders: each fact once across polls (and a restart), the undercut
// threshold, both forms of an address, partial sales, and an order gone and back.

#include "watches/minerule.h"

#include <QTest>

using namespace ts;

namespace {

// "o1:0.0089:5" is order o1 at unit price 0.0089 with stock 5, read as the list shows it
// (http://h/detail/o1.html); its price is the unit price × 1000.
WatchOrder orderOf(const QString& text) {
    // Expects the id:unit-price:stock form with all three fields present, as every row below gives
    // it; a shorter text would index past the end of f.
    const QStringList f = text.split(u':');
    WatchOrder o;
    o.address = QStringLiteral("http://h/detail/%1.html").arg(f[0]);
    o.title = QStringLiteral("金");
    // The unit price keeps the text as written, trailing zeros included, which is why the expected
    // undercut facts read "0.0100" rather than "0.01".
    o.unitPrice = f[1];
    // QString::number uses its default six significant digits, so a unit price of 0.0100 gives the
    // price "10" and 0.0089 gives "8.9".
    o.price = QString::number(f[1].toDouble() * 1000);
    o.stock = f[2];
    return o;
}

// One poll: "o1:0.0089:5,m1:0.0100:10 | m2:95" — the open orders, then the completed trades.
struct Poll {
    QVector<WatchOrder> open;
    QVector<MineCompletedTrade> completed;
};
// Empty parts are skipped, so "" is a poll with nothing open and "|m1:70" is a poll with only a
// completed trade.
Poll pollOf(const QString& text) {
    Poll p;
    const QStringList parts = text.split(u'|');
    for (const QString& o : parts[0].split(u',', Qt::SkipEmptyParts))
        p.open << orderOf(o.trimmed());
    // Completed trades exist only after a '|'; a text without one has none.
    if (parts.size() > 1)
        for (const QString& t : parts[1].split(u',', Qt::SkipEmptyParts)) {
            const QStringList f = t.trimmed().split(u':');
            // The trade's address is built in the same form as orderOf's, so the rule can match
            // the trade to the watched order by its key; the second field is the sold price text,
            // e.g. "m2:95" gives "95".
            p.completed << MineCompletedTrade{QStringLiteral("http://h/detail/%1.html").arg(f[0]),
                                              f[1]};
        }
    return p;
}

// "undercut o2<0.0100", "sold m1 95 ×7", "partly_sold m1 10→7", "gone m1"; joined with "; ".
QString factsText(const QVector<MineFact>& facts) {
    QStringList out;
    for (const MineFact& f : facts) {
        // Facts print the short key (for example "m1") instead of the full detail address, the
        // same reduction the addressKeys test checks.
        const QString mine = OrderAddressKey(f.mine.address);
        // An undercut names the other order and the lowest unit price of mine that it went below,
        // e.g. "undercut o2<0.0100".
        if (f.kind == u"undercut")
            out << QStringLiteral("undercut %1<%2")
                       .arg(OrderAddressKey(f.other->address), f.mineLowest);
        else if (f.kind == u"sold")
            out << QStringLiteral("sold %1 %2 ×%3").arg(mine, f.soldPrice).arg(f.lotsSold);
        else if (f.kind == u"partly_sold")
            out << QStringLiteral("partly_sold %1 %2→%3").arg(mine, f.stockBefore, f.stockAfter);
        else
            out << f.kind + u' ' + mine;
        // A sale after the order's first carries its number.
        if (f.sale > 1)
            out.last() += QStringLiteral(" #%1").arg(f.sale);
    }
    // No facts join to the empty string, which is what the quiet polls in the data expect.
    return out.join(QStringLiteral("; "));
}

} // namespace

class TstMineRule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row lists the watched addresses, the undercut percent, the polls in order and, for each
    // poll, the facts expected from it.
    void facts_data() {
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QStringList>("polls");
        QTest::addColumn<QStringList>("told"); // per poll
        // With 10 percent, o1 at 0.0090 is exactly 10% under 0.0100 and is not told; o2 at 0.0089
        // is 11% under and is.
        QTest::newRow("undercut: by exactly the percent is not more than it")
            << QStringList{"m1"} << 10.0
            << QStringList{"m1:0.0100:10,o1:0.0090:5", "m1:0.0100:10,o1:0.0090:5,o2:0.0089:5"}
            << QStringList{"", "undercut o2<0.0100"};
        // o1 is told at 0.0099, is quiet while unchanged, is told again at 0.0098, then stays
        // quiet on going back up to 0.0099 and on returning to 0.0098, a price it has already been
        // told at.
        QTest::newRow("undercut: once, again only when it lowers its price")
            << QStringList{"m1"} << 0.0
            << QStringList{"m1:0.0100:10,o1:0.0099:5", "m1:0.0100:10,o1:0.0099:5",
                           "m1:0.0100:10,o1:0.0098:5", "m1:0.0100:10,o1:0.0099:5",
                           "m1:0.0100:10,o1:0.0098:5"}
            << QStringList{"undercut o1<0.0100", "", "undercut o1<0.0100", "", ""};
        // In poll one my lowest is m2 at 0.0095, so o1 at 0.0097 is no undercut; once m2 is sold,
        // my lowest open is m1 at 0.0100 and o1 undercuts it, and the sale is told before the
        // undercut.
        QTest::newRow("undercut: against the lowest of my open orders")
            << QStringList{"m1", "m2"} << 0.0
            << QStringList{"m1:0.0100:10,m2:0.0095:10,o1:0.0097:5",
                           "m1:0.0100:10,o1:0.0097:5|m2:95"}
            << QStringList{"", "sold m2 95 ×10; undercut o1<0.0100"};
        QTest::newRow("an equal price is no undercut")
            << QStringList{"m1"} << 0.0 << QStringList{"m1:0.0100:10,o1:0.0100:5"}
            << QStringList{""};
        QTest::newRow("address typed as the list shows it")
            << QStringList{"http://h/detail/m1.html"} << 0.0
            << QStringList{"m1:0.0100:10,o1:0.0099:5"} << QStringList{"undercut o1<0.0100"};
        // The poll has no m1, so the first poll tells it gone; this only happens if the path form
        // is matched by the same key as the listed address.
        QTest::newRow("address typed as a path")
            << QStringList{"/detail/m1.html"} << 0.0 << QStringList{"o1:0.0099:5"}
            << QStringList{"gone m1"};
        // Stock falling from 10 to 7 while still open is a partial sale; the completed trade at 70
        // with the order gone is a sale of the 7 left, numbered #2 as the order's second sale.
        QTest::newRow("partly sold, then sold with what was left")
            << QStringList{"m1"} << 0.0
            << QStringList{"m1:0.0100:10", "m1:0.0100:7", "m1:0.0100:7", "|m1:70"}
            << QStringList{"", "partly_sold m1 10→7", "", "sold m1 70 ×7 #2"};
        // Restocking from 3 to 5 tells nothing; the next drop to 3 is the second sale and the
        // completed trade is the third.
        QTest::newRow("restocked and sold down again: a second sale")
            << QStringList{"m1"} << 0.0
            << QStringList{"m1:0.0100:5", "m1:0.0100:3", "m1:0.0100:5", "m1:0.0100:3", "|m1:30"}
            << QStringList{"", "partly_sold m1 5→3", "", "partly_sold m1 5→3 #2",
                           "sold m1 30 ×3 #3"};
        // After a sale the order's absence is not told as gone, and the same completed trade seen
        // again is not told twice.
        QTest::newRow("sold once, never gone after")
            << QStringList{"m1"} << 0.0 << QStringList{"m1:0.0100:3", "|m1:30", "|m1:30", ""}
            << QStringList{"", "sold m1 30 ×3", "", ""};
        // The empty polls after the first gone are quiet, the order's return is quiet, and only
        // its second disappearance is told again.
        QTest::newRow("gone once, again only after it came back")
            << QStringList{"m1"} << 0.0 << QStringList{"m1:0.0100:10", "", "", "m1:0.0100:10", ""}
            << QStringList{"", "gone m1", "", "", "gone m1"};
        // The first poll needs no earlier poll: m2 absent is told gone at once, listed before the
        // undercut.
        QTest::newRow("first poll tells what it finds")
            << QStringList{"m1", "m2"} << 0.0 << QStringList{"m1:0.0100:10,o1:0.0090:1"}
            << QStringList{"gone m2; undercut o1<0.0100"};
        // Returning with 4 after being gone at 10 is not read as 6 sold.
        QTest::newRow("back with less stock is no partial sale")
            << QStringList{"m1"} << 0.0 << QStringList{"m1:0.0100:10", "", "m1:0.0100:4"}
            << QStringList{"", "gone m1", ""};
    }
    void facts() {
        QFETCH(QStringList, mine);
        QFETCH(double, percent);
        QFETCH(QStringList, polls);
        QFETCH(QStringList, told);
        // A fresh rule is built for each row, so the first poll of each row starts with no memory.
        MineRule rule(mine, percent, true);
        for (int i = 0; i < polls.size(); ++i) {
            const Poll p = pollOf(polls[i]);
            // The facts of each poll are compared as one joined text, so both the facts and their
            // order must match.
            QCOMPARE(factsText(rule.poll(p.open, p.completed)), told[i]);
            // A restart between any two polls changes nothing.
            MineRule again(mine, percent, true);
            again.restore(rule.memory());
            rule = again;
        }
    }

    // Every form must reduce to the same key: the last path segment without ".html", with host,
    // port and query dropped.
    void addressKeys_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("as listed") << "http://www.example.com/detail/333003-s47.html";
        QTest::newRow("other host and port") << "http://127.0.0.1:8080/detail/333003-s47.html";
        QTest::newRow("path") << "/detail/333003-s47.html";
        QTest::newRow("last segment") << "333003-s47";
        QTest::newRow("with a query") << "http://h/detail/333003-s47.html?from=list";
    }
    void addressKeys() {
        QFETCH(QString, address);
        QCOMPARE(OrderAddressKey(address), QStringLiteral("333003-s47"));
    }

    // rank is the 1-based position of my cheapest open order among all open orders, cheaper the
    // number of orders priced strictly below it; in "third", o1 0.0080 and o2 0.0085 are cheaper
    // than m1 0.0090, giving rank 3 and 2 cheaper.
    void rank_data() {
        QTest::addColumn<QString>("poll");
        QTest::addColumn<int>("rank"); // 0: none
        QTest::addColumn<int>("cheaper");
        QTest::newRow("cheapest") << "m1:0.0090:1,o1:0.0100:1" << 1 << 0;
        QTest::newRow("third") << "o1:0.0080:1,o2:0.0085:1,m1:0.0090:1,m2:0.0095:1" << 3 << 2;
        // An equal price does not count as cheaper, so mine ranks first.
        QTest::newRow("an equal price is not cheaper") << "o1:0.0090:1,m1:0.0090:1" << 1 << 0;
        QTest::newRow("none of mine open") << "o1:0.0080:1" << 0 << 0;
    }
    void rank() {
        QFETCH(QString, poll);
        QFETCH(int, rank);
        QFETCH(int, cheaper);
        // Both m1 and m2 are watched, so in "third" the rank follows m1, the cheaper of the two.
        const MineRule rule({"m1", "m2"}, 0, true);
        const MineRank r = rule.rank(pollOf(poll).open);
        // An empty rank reads as 0, the "none of mine open" case.
        QCOMPARE(r.rank.value_or(0), rank);
        // cheaperThanMine must be present exactly when a rank is, and empty otherwise.
        QCOMPARE(r.cheaperThanMine.value_or(0), rank ? cheaper : 0);
        QCOMPARE(r.cheaperThanMine.has_value(), rank != 0);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstMineRule)
#include "tst_minerule.moc"
