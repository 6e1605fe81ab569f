#pragma once
// What a watch of the user's own orders says of each fact (minerule.h): the Chinese text, the
// e-mail subject, the webhook's body and the `alert` event's keys; and the ledger's sell entry
// for the lots a sale took.
//
//   undercut     "【Tallyscope】NAME：ENTRY，被压价：单价 U 低于你的 M（价格 P，库存 S）ADDRESS"
//                (goods: "被压价：价格 P 低于你的 M（库存 S）ADDRESS"), the cheaper order's
//   sold         "【Tallyscope】NAME：ENTRY，你的订单已成交：价格 P ADDRESS"
//   partly_sold  "【Tallyscope】NAME：ENTRY，你的订单部分成交：库存 A → B ADDRESS"
//   gone         "【Tallyscope】NAME：ENTRY，你的订单已不在售：ADDRESS"
//
// The body: {"watch","kind","game","region","server","type","mine":{"title","unit_price",
// "price","stock","address"},"other":{the same keys}|null,"text","time"}; numbers as JSON
// numbers, null when the list gave none (unit_price for goods, or an order never seen open).
// Pure.

#include "ledger/ledgerreport.h"
#include "watches/delivery.h"
#include "watches/minerule.h"
#include "watches/watch.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace ts {

QString MineAlertText(const Watch& watch, const MineFact& fact);
// The text without the entry: "【Tallyscope】NAME：被压价：…".
QString MineAlertSubject(const Watch& watch, const MineFact& fact);
QJsonObject MineAlertJson(const Watch& watch, const MineFact& fact, const QDateTime& time);
OutgoingMessage MineOutgoing(const Watch& watch, const MineFact& fact, const QDateTime& time);

// The sell entry of a sale (sold, partly_sold) seen at `time`: lots × (price ÷ unit price) units
// of 游戏币 or lots pieces of goods, for lots × price yuan, no fee, source "watch:NAME", the
// order's address. Its uid comes from the watch, the order, the fact, the stock before and
// after and the order's sale number, so that the same stock falling twice is two entries, and the
// same lots seen again (a poll repeated after the process was stopped) give the same uid and the
// store keeps one entry. None for other facts, or when the lots or the price are unknown or not
// above zero.
std::optional<LedgerEntry> MineLedgerEntry(const Watch& watch, const MineFact& fact,
                                           const QDateTime& time);

} // namespace ts
