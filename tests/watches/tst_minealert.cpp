// What a mine watch's facts say (the exact texts, for 游戏币 and for goods) and the sell entry a
// sale makes: its quantity and amount from the lots and the order's prices, and a uid that
// stays the same for the same lots and differs for other lots.

#include "watches/minealert.h"

#include <QTest>

namespace {

// Builds a mine watch on the given type that follows the one order m1; its name 我的 opens every
// expected text and gives the ledger source "watch:我的".
ts::Watch mine(const QString& type) {
    ts::Watch w;
    w.kind = ts::WatchKind::Mine;
    w.name = QStringLiteral("我的");
    w.game = QStringLiteral("幻想大陆");
    w.region = QStringLiteral("电信一区");
    w.server = QStringLiteral("青龙");
    w.type = type;
    w.orders = {QStringLiteral("m1")};
    return w;
}

// The watched order's address, whose m1 matches the watch's order, and a rival order's address
// used for undercut facts.
const QString kMine = QStringLiteral("https://x.test/detail/m1.html");
const QString kOther = QStringLiteral("https://x.test/detail/o1.html");

// Gives each kind only the fields its text and ledger entry read: every fact has the user's order
// at unit 0.0120, price 12.00, stock 5, and a kind outside the three named here, such as "gone",
// gets nothing more.
ts::MineFact fact(const char* kind) {
    ts::MineFact f;
    f.kind = QLatin1String(kind);
    f.mine = {kMine, QStringLiteral("金币"), QStringLiteral("0.0120"), QStringLiteral("12.00"),
              QStringLiteral("5")};
    // The rival is cheaper on both unit price (0.0110 against 0.0120) and price (11.00 against
    // 12.00), so either comparison shows an undercut.
    if (f.kind == QLatin1String("undercut")) {
        f.other = ts::WatchOrder{kOther, QStringLiteral("金币"), QStringLiteral("0.0110"),
                                 QStringLiteral("11.00"), QStringLiteral("9")};
        f.mineLowest = QStringLiteral("0.0120");
    }
    if (f.kind == QLatin1String("sold")) {
        f.soldPrice = QStringLiteral("12.00");
        f.lotsSold = 5;
    }
    // Stock falls from 5 to 3, so two lots sold; the order itself is set to stock 3 to agree with
    // stockAfter.
    if (f.kind == QLatin1String("partly_sold")) {
        f.stockBefore = QStringLiteral("5");
        f.stockAfter = QStringLiteral("3");
        f.mine.stock = QStringLiteral("3");
        f.lotsSold = 2;
    }
    return f;
}

} // namespace

class TstMineAlert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Currency rows compare unit prices and goods rows compare whole prices; both texts start with
    // the watch name and its entry.
    void texts_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString currency =
            QStringLiteral("【Tallyscope】我的：幻想大陆/电信一区/青龙/游戏币，");
        const QString goods = QStringLiteral("【Tallyscope】我的：幻想大陆/电信一区/青龙/装备，");
        QTest::newRow("undercut")
            << "游戏币"
            << "undercut"
            << currency + "被压价：单价 0.0110 低于你的 0.0120（价格 11.00，库存 9）" + kOther;
        // The "-goods" suffix makes texts() set mineLowest to 12.00, the user's price, so the
        // undercut is stated by price.
        QTest::newRow("undercut of goods: by price")
            << "装备"
            << "undercut-goods" << goods + "被压价：价格 11.00 低于你的 12.00（库存 9）" + kOther;
        QTest::newRow("sold") << "游戏币"
                              << "sold" << currency + "你的订单已成交：价格 12.00 " + kMine;
        QTest::newRow("partly sold")
            << "游戏币"
            << "partly_sold" << currency + "你的订单部分成交：库存 5 → 3 " + kMine;
        QTest::newRow("gone") << "装备"
                              << "gone" << goods + "你的订单已不在售：" + kMine;
    }
    void texts() {
        QFETCH(QString, type);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // section(u'-', 0, 0) drops a row's suffix, e.g. "undercut-goods" becomes "undercut", so
        // fact() builds the base kind and the suffix only picks a tweak.
        ts::MineFact f = fact(kind.section(u'-', 0, 0).toLatin1().constData());
        if (kind.endsWith(QLatin1String("-goods")))
            f.mineLowest = QStringLiteral("12.00");
        const ts::Watch w = mine(type);
        QCOMPARE(ts::MineAlertText(w, f), text);
        const ts::OutgoingMessage m = ts::MineOutgoing(w, f, QDateTime::currentDateTime());
        QCOMPARE(m.text, text);
        // The subject is the text without the entry.
        QString subject = text;
        subject.remove(w.entryText() + QStringLiteral("，"));
        QCOMPARE(m.subject, subject);
    }

    void ledgerEntry_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("made");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("amount");
        // 12.00 yuan for 0.0120 yuan a unit: 1,000 units a lot.
        QTest::newRow("sold: the stock last seen") << "游戏币"
                                                   << "sold" << true << 5000.0 << 60.0;
        // Worked through: sold is 5 lots × 1,000 = 5,000 units for 5 × 12.00 = 60.00; partly sold
        // is 5 − 3 = 2 lots, 2,000 units for 24.00.
        QTest::newRow("partly sold: A - B lots") << "游戏币"
                                                 << "partly_sold" << true << 2000.0 << 24.0;
        // Goods count lots as pieces, so the quantity is the 2 lots while the amount stays 24.00.
        QTest::newRow("goods: pieces") << "装备"
                                       << "partly_sold" << true << 2.0 << 24.0;
        QTest::newRow("undercut: none") << "游戏币"
                                        << "undercut" << false << 0.0 << 0.0;
        QTest::newRow("gone: none") << "游戏币"
                                    << "gone" << false << 0.0 << 0.0;
        // Built as a "sold" fact whose order is blanked by ledgerEntry(), so no lot count is known
        // and no entry may be made.
        QTest::newRow("sold before it was ever seen: lots unknown, none")
            << "游戏币"
            << "sold-unseen" << false << 0.0 << 0.0;
    }
    void ledgerEntry() {
        QFETCH(QString, type);
        QFETCH(QString, kind);
        QFETCH(bool, made);
        QFETCH(double, quantity);
        QFETCH(double, amount);
        ts::MineFact f = fact(kind.section(u'-', 0, 0).toLatin1().constData());
        // Keeps only the address and sets lotsSold to zero, as for an order never seen on a page
        // before it sold.
        if (kind.endsWith(QLatin1String("-unseen"))) {
            f.mine = ts::WatchOrder{kMine, {}, {}, {}, {}};
            f.lotsSold = 0;
        }
        // A fixed time with a +08:00 offset; the entry must carry it unchanged.
        const QDateTime at = QDateTime::fromString("2026-12-13T10:00:00+08:00", Qt::ISODate);
        const std::optional<ts::LedgerEntry> e = ts::MineLedgerEntry(mine(type), f, at);
        QCOMPARE(e.has_value(), made);
        if (!e)
            return;
        QCOMPARE(e->side, ts::LedgerSide::Sell);
        QCOMPARE(e->quantity, quantity);
        QCOMPARE(e->amount, amount);
        QCOMPARE(e->fee, 0.0);
        QCOMPARE(e->time, at);
        QCOMPARE(e->source, QStringLiteral("watch:我的"));
        QCOMPARE(e->address, kMine);
        QCOMPARE(e->entryKey(), QStringLiteral("幻想大陆/电信一区/青龙/") + type);
        // An empty refusal means the made entry passes the ledger's own checks.
        QCOMPARE(ts::LedgerEntryRefusal(*e), QString());
    }

    // The same lots give the same uid, at any time and whichever form the address has; other
    // lots, another order or another watch give another.
    void ledgerUid() {
        const ts::Watch w = mine(QStringLiteral("游戏币"));
        const QDateTime t = QDateTime::currentDateTime();
        const QString uid = ts::MineLedgerEntry(w, fact("partly_sold"), t)->uid;
        QVERIFY(!uid.isEmpty());
        // Two minutes later the uid is unchanged, so the time plays no part in it.
        QCOMPARE(ts::MineLedgerEntry(w, fact("partly_sold"), t.addSecs(120))->uid, uid);
        // The same order selling different lots, 3 to 1 instead of 5 to 3.
        ts::MineFact later = fact("partly_sold");
        later.stockBefore = QStringLiteral("3");
        later.stockAfter = QStringLiteral("1");
        ts::MineFact other = fact("partly_sold");
        other.mine.address = QStringLiteral("https://x.test/detail/m2.html");
        // The same lots but a different sale number.
        ts::MineFact again = fact("partly_sold");
        again.sale = 2;
        ts::Watch renamed = w;
        renamed.name = QStringLiteral("另一个");
        const QStringList uids{uid,
                               ts::MineLedgerEntry(w, later, t)->uid,
                               ts::MineLedgerEntry(w, other, t)->uid,
                               ts::MineLedgerEntry(w, again, t)->uid,
                               ts::MineLedgerEntry(renamed, fact("partly_sold"), t)->uid,
                               ts::MineLedgerEntry(w, fact("sold"), t)->uid};
        // The set keeps one copy of equal strings, so equal sizes mean all six uids differ.
        QCOMPARE(QSet<QString>(uids.cbegin(), uids.cend()).size(), uids.size());
    }
};

QTEST_GUILESS_MAIN(TstMineAlert)
#include "tst_minealert.moc"
