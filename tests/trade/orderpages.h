#pragma once
// Open-order list pages made to measure for the open-order panel and the price monitor: a
// page of game-currency orders with the given prices and unit prices, in the given order.

#include "demo/demotradepages.h"
#include "trade/openorders.h"
#include "tradefixtures.h"

#include <QList>
#include <QString>

namespace tradetest {

struct Offer {
    QString price;     // "50.00"
    QString unitPrice; // "0.0125"
    bool voucher = false;
    QString title{}; // the offer's title; empty: price + "元 金币"
};

inline ts::Sites orderSites(const QString& site) {
    ts::Sites s;
    s.dd373 = site;
    s.dd373_images = kImageHost;
    return s;
}

// `morePieces` follow the offers inside the item block.
inline QByteArray openOrderPage(const ts::Sites& sites, const QList<Offer>& offers,
                                const QString& morePieces = QString()) {
    QStringList pieces;
    int n = 0;
    for (const Offer& o : offers) {
        ++n;
        ts::DemoTradeRow r;
        r.kind = o.voucher ? ts::DemoTradeRow::OpenCurrencyWithVoucher
                           : ts::DemoTradeRow::OpenCurrencyWithoutVoucher;
        r.path = QStringLiteral("/detail/50%1.html").arg(n);
        r.title = o.title.isEmpty() ? QStringLiteral("%1元 金币").arg(o.price) : o.title;
        r.linkText = QStringLiteral("金币");
        r.credit = QStringLiteral("3级");
        r.type = QStringLiteral("游戏币");
        r.server = QStringLiteral("幻想大陆/电信一区/青龙");
        r.price = o.price + QStringLiteral("元");
        r.perYuan = QStringLiteral("1元=80.00金");
        r.unitPrice = o.unitPrice + QStringLiteral("元/金");
        r.stock = QStringLiteral("3");
        r.buyPath = QStringLiteral("/buy/50%1.html").arg(n);
        pieces << ts::DemoTradeRowPiece(r, sites);
    }
    pieces << morePieces;
    return ts::DemoListPage(pieces, QStringLiteral("\r\n<tr class=\"pager\"><td>1</td>")).toUtf8();
}

// `count` pieces that hold nothing but the buy button: each is an order row without cells.
inline QString buyButtonPieces(const ts::Sites& sites, int count) {
    return (ts::BuyButtonMarker(sites) + QStringLiteral("</tr>")).repeated(count);
}

} // namespace tradetest
