#pragma once
// List pages of the sample market: completed trades and open orders of the exact form the row
// readers expect. Also used for test fixtures and benchmarks.

#include "web/sites.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ts {

struct DemoTradeRow {
    enum Kind {
        CurrencyWithVoucher,
        CurrencyWithoutVoucher,
        Goods,
        OpenCurrencyWithVoucher,
        OpenCurrencyWithoutVoucher,
        OpenGoods
    };
    Kind kind = Goods;
    QString path;      // trade page path, "/detail/....html"
    QString title;     // offer title
    QString linkText;  // the link's own text
    QString credit;    // credit level
    QString type;      // product type as the site writes it
    QString server;    // "game/region/server"
    QString price;     // "30.00元"
    QString perYuan;   // "1元=81.30金" (currency)
    QString unitPrice; // "0.0123元/金" (currency)
    // Open orders only:
    QString stock;      // pieces on offer, "3"
    QString buyPath;    // the buy button's link, "/buy/....html"
    QString delivery;   // how goods are delivered, "邮寄交易"
    int minutesAgo = 0; // when the order was published
    bool isOpen() const { return kind >= OpenCurrencyWithVoucher; }
};

// One row piece, ending with "</tr>". Completed trades carry their marker image, open orders
// their buy button, both from sites.dd373_images.
QString DemoTradeRowPiece(const DemoTradeRow& row, const Sites& sites);

// A whole list page: the item block holding the pieces, then `tail` (the text after the last
// "</tr>" inside the block), then the block's closing marker and the page footer.
QString DemoListPage(const QStringList& pieces, const QString& tail = QString());

// `count` completed trades (currency with and without voucher, or goods) with an open order
// after every fourth, all derived deterministically from `seed`. `server` ("game/region/server")
// and the goods `typeName` are made up when empty.
QList<DemoTradeRow> DemoTradeRows(const QString& seed, bool currency, int count,
                                  const QString& server = QString(),
                                  const QString& typeName = QString());
QString DemoTradePage(const Sites& sites, const QString& seed, bool currency, int count,
                      const QString& server = QString(), const QString& typeName = QString());

// The sample market's entry for a first watch: 传世群英 / 双线区 / 天元 / 游戏币. Its open
// orders cost at least 0.0067 元/金 until the monitor's page (N 20, sort "su") has been read
// kDemoFallingAfterPolls - 1 times; from then on an order at 0.0040 元/金 leads it, so a
// watch with 单价小于 0.005 fires on its fourth poll (about 30 s at "间隔 10 秒监控").
inline const QString kDemoFallingEntry = QStringLiteral("csqy-csqyq3-csqyq3f1-yxbcsqy");
inline constexpr int kDemoFallingAfterPolls = 4;

// The sample market's entry for the seller's watch: 暗夜纪元 / 电信一区 / 星落谷 / 游戏币. One
// order there is the sample user's own (kDemoSellerOrder, the cheapest at 0.0065 元/金, stock 5).
// Counted by the reads of the entry's 1,000-order page sorted by unit price (a watch's poll):
// from the kDemoUndercutAfterPolls-th read on another seller lists cheaper (kDemoRivalOrder,
// 0.0060 元/金), from the kDemoPartlySoldAfterPolls-th the user's order holds 3 in stock, and
// from the kDemoSoldAfterPolls-th it is off the open list and on the completed list at the
// head of every sort. At one poll every 30 s: undercut after a minute, sold a minute and a half
// later. Every read of the entry (any sort, any size) shows the state of the last poll.
inline const QString kDemoSellerEntry = QStringLiteral("anyjy-anyjyq1-anyjyq1f2-yxbanyjy");
inline const QString kDemoSellerOrder = QStringLiteral("700001-mine");
inline const QString kDemoRivalOrder = QStringLiteral("700002-rival");
inline constexpr int kDemoUndercutAfterPolls = 3;
inline constexpr int kDemoPartlySoldAfterPolls = 4;
inline constexpr int kDemoSoldAfterPolls = 6;

// The rows of a list page in the order a sort code asks for: "0" keeps the page order; any
// other code puts the open orders first, newest first ("ct"), by price ("pd", "pu") or by
// unit price ("sd", "su"; goods by price), followed by the completed trades in page order.
// An unknown code keeps the page order.
QList<DemoTradeRow> DemoSortRows(QList<DemoTradeRow> rows, const QString& sortCode);

} // namespace ts
