/*
 * Turns one MineFact from the own-orders rule into everything a watch sends about it. FactText
 * builds the fact-specific tail, which MineAlertText prefixes with the watch name and entry and
 * MineAlertSubject prefixes with the name only. MineAlertJson puts that same text beside the
 * orders' fields as JSON numbers, and MineOutgoing packs subject, text and compact JSON into one
 * OutgoingMessage. MineLedgerEntry turns a sold or partly_sold fact into a sell entry whose uid is
 * hashed from the sale's identity, so the same sale seen twice yields one uid. Nothing here keeps
 * state between calls.
 */
#include "watches/minealert.h"

#include "watches/alertmessage.h"
#include "web/textrules.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace ts {

namespace {

// Blank or whitespace-only text becomes JSON null instead of a TextToNumber result, so a figure
// the list never showed is not reported as a number.
QJsonValue NumberOrNull(const QString& text) {
    return text.trimmed().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(TextToNumber(text));
}

// For goods watches (currency false) unit_price is null even when the order carries one, since
// only currency watches compare by unit price.
QJsonObject OrderJson(const WatchOrder& o, bool currency) {
    QJsonObject j;
    j[QStringLiteral("title")] = o.title;
    j[QStringLiteral("unit_price")] =
        currency ? NumberOrNull(o.unitPrice) : QJsonValue(QJsonValue::Null);
    j[QStringLiteral("price")] = NumberOrNull(o.price);
    j[QStringLiteral("stock")] = NumberOrNull(o.stock);
    j[QStringLiteral("address")] = o.address;
    return j;
}

// What the alert says after "NAME：ENTRY，".
QString FactText(const Watch& w, const MineFact& f) {
    if (f.kind == QLatin1String("undercut")) {
        // Undercut facts from MineRule::poll always set other; value_or only guards the text
        // against an empty optional.
        const WatchOrder o = f.other.value_or(WatchOrder{});
        if (w.isCurrency())
            return QStringLiteral("被压价：单价 ") + o.unitPrice + QStringLiteral(" 低于你的 ") +
                   f.mineLowest + QStringLiteral("（价格 ") + o.price + QStringLiteral("，库存 ") +
                   o.stock + QStringLiteral("）") + o.address;
        return QStringLiteral("被压价：价格 ") + o.price + QStringLiteral(" 低于你的 ") +
               f.mineLowest + QStringLiteral("（库存 ") + o.stock + QStringLiteral("）") +
               o.address;
    }
    // The completed trade's price is preferred; the last seen open price stands in when the
    // completed list gave none.
    if (f.kind == QLatin1String("sold"))
        return QStringLiteral("你的订单已成交：价格 ") +
               (f.soldPrice.isEmpty() ? f.mine.price : f.soldPrice) + u' ' + f.mine.address;
    if (f.kind == QLatin1String("partly_sold"))
        return QStringLiteral("你的订单部分成交：库存 ") + f.stockBefore + QStringLiteral(" → ") +
               f.stockAfter + u' ' + f.mine.address;
    // Every remaining kind, which from MineRule is only "gone", ends here.
    return QStringLiteral("你的订单已不在售：") + f.mine.address;
}

} // namespace

QString MineAlertText(const Watch& watch, const MineFact& fact) {
    // Concatenated, not .arg(): a name holding "%1" stays as typed.
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           watch.entryText() + QStringLiteral("，") + FactText(watch, fact);
}

QString MineAlertSubject(const Watch& watch, const MineFact& fact) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           FactText(watch, fact);
}

QJsonObject MineAlertJson(const Watch& watch, const MineFact& fact, const QDateTime& time) {
    // A copy, so filling in the price below leaves the caller's fact untouched.
    WatchOrder mine = fact.mine;
    if (mine.price.isEmpty() && fact.kind == QLatin1String("sold"))
        mine.price = fact.soldPrice; // sold before it was ever seen open
    QJsonObject o;
    o[QStringLiteral("watch")] = watch.name;
    o[QStringLiteral("kind")] = fact.kind;
    o[QStringLiteral("game")] = watch.game;
    o[QStringLiteral("region")] = watch.region;
    o[QStringLiteral("server")] = watch.server;
    o[QStringLiteral("type")] = watch.type;
    o[QStringLiteral("mine")] = OrderJson(mine, watch.isCurrency());
    // An object only for undercut facts, the only kind that sets other; null for the rest.
    o[QStringLiteral("other")] = fact.other ? QJsonValue(OrderJson(*fact.other, watch.isCurrency()))
                                            : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("text")] = MineAlertText(watch, fact);
    o[QStringLiteral("time")] = WatchTimeText(time);
    return o;
}

OutgoingMessage MineOutgoing(const Watch& watch, const MineFact& fact, const QDateTime& time) {
    OutgoingMessage m;
    m.watch = watch.name;
    m.kind = QStringLiteral("alert");
    m.subject = MineAlertSubject(watch, fact);
    m.text = MineAlertText(watch, fact);
    // Compact output: the webhook body carries no indentation or line breaks.
    m.webhookBody = QJsonDocument(MineAlertJson(watch, fact, time)).toJson(QJsonDocument::Compact);
    m.time = time;
    return m;
}

std::optional<LedgerEntry> MineLedgerEntry(const Watch& watch, const MineFact& fact,
                                           const QDateTime& time) {
    // Only sales move stock; undercut and gone facts never make an entry.
    const bool sold = fact.kind == QLatin1String("sold");
    if (!sold && fact.kind != QLatin1String("partly_sold"))
        return std::nullopt;
    // For an order sold without ever being seen open, MineRule sets lotsSold to 0, so that sale
    // makes no entry here.
    const double lots = fact.lotsSold;
    const double price = TextToNumber(fact.mine.price);
    // The !(x > 0) form also rejects NaN; blank text is checked apart because its TextToNumber
    // result is not relied on.
    if (!(lots > 0) || fact.mine.price.trimmed().isEmpty() || !(price > 0))
        return std::nullopt;
    double quantity = lots;
    if (watch.isCurrency()) {
        const double unit = TextToNumber(fact.mine.unitPrice);
        if (fact.mine.unitPrice.trimmed().isEmpty() || !(unit > 0))
            return std::nullopt;
        // Example: 3 lots at price 100 with unit price 2 give 3 × 50 = 150 units for an amount of
        // 300.
        quantity = lots * (price / unit);
    }
    LedgerEntry e;
    e.time = time;
    e.side = LedgerSide::Sell;
    e.game = watch.game;
    e.region = watch.region;
    e.server = watch.server;
    e.type = watch.type;
    e.quantity = quantity;
    e.amount = lots * price;
    e.fee = 0;
    e.source = QStringLiteral("watch:") + watch.name;
    e.address = fact.mine.address;
    // Sold takes what was left: from the last stock seen to none.
    const QString before = sold ? fact.mine.stock : fact.stockBefore;
    const QString after = sold ? QStringLiteral("0") : fact.stockAfter;
    // The key form of the address makes a full link and a bare key hash alike; joining with the
    // 0x1f separator keeps ("a","bc") and ("ab","c") from producing the same string.
    const QStringList parts{watch.name, OrderAddressKey(fact.mine.address), fact.kind, before,
                            after,      QString::number(fact.sale)};
    // The uid is "mine-" followed by the first 40 hex digits (160 bits) of the SHA-256 digest.
    e.uid = QStringLiteral("mine-") +
            QString::fromLatin1(QCryptographicHash::hash(parts.join(QChar(0x1f)).toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(40));
    return e;
}

} // namespace ts
