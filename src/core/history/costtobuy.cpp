/*
 * Works out what buying a wanted amount of currency costs. The row overload reads each open-order
 * row into a BuyOffer and passes the offers to the other overload, which fills the amount greedily
 * from the cheapest unit price. BuyAnswerText turns the answer, or its refusal, into label text.
 */
#include "history/costtobuy.h"

#include "trade/openorders.h"
#include "web/textrules.h"

#include <algorithm>
#include <cmath>

namespace ts {

namespace {
// A lot count within this of a whole number counts as that number (5.0000000001 lots of
// need is five lots, not six).
constexpr double kLotTolerance = 1e-9;
} // namespace

BuyAnswer CostToBuy(QVector<BuyOffer> offers, double wanted) {
    BuyAnswer a;
    a.wanted = wanted;
    // Written as !(wanted > 0) so that NaN is refused along with zero and negative amounts.
    if (!(wanted > 0)) {
        a.refusal = QStringLiteral("买入数量须大于 0");
        return a;
    }
    // An offer without a price, unit price or stock sells nothing.
    offers.erase(std::remove_if(offers.begin(), offers.end(),
                                [](const BuyOffer& o) {
                                    return !(o.price > 0) || !(o.unitPrice > 0) || o.stock <= 0;
                                }),
                 offers.end());
    // The sort is stable, so offers with equal unit prices are taken in their given order.
    std::stable_sort(offers.begin(), offers.end(), [](const BuyOffer& x, const BuyOffer& y) {
        return x.unitPrice < y.unitPrice;
    });
    for (const BuyOffer& o : offers) {
        const double remaining = wanted - a.units;
        if (remaining <= kLotTolerance * wanted)
            break;
        const double perLot = o.price / o.unitPrice;
        // For example, price 96 at unit price 0.048 gives 2000 units per lot; 5000 remaining needs
        // ceil(2.5) = 3 lots, capped by stock. The tolerance keeps 5.0000000001 lots at 5.
        const double need = std::ceil(remaining / perLot - kLotTolerance);
        const int lots = int(std::min<double>(std::max(need, 1.0), o.stock));
        a.lots += lots;
        a.units += lots * perLot;
        a.cost += lots * o.price;
        ++a.sellers;
    }
    a.enough = a.units >= wanted * (1 - kLotTolerance);
    a.avgUnitPrice = a.units > 0 ? a.cost / a.units : 0;
    return a;
}

BuyAnswer CostToBuy(const QVector<QStringList>& rows, bool currency, double wanted) {
    if (!currency) {
        BuyAnswer a;
        a.wanted = wanted;
        a.refusal = QStringLiteral("只有游戏币订单有单价，无法计算买入数量");
        return a;
    }
    QVector<BuyOffer> offers;
    for (const QStringList& row : rows) {
        // "96.00元", "0.0480元/金", "3": the leading number of each cell.
        BuyOffer o;
        o.price = TextToNumber(row.value(OrderPrice));
        o.unitPrice = TextToNumber(row.value(OrderUnit));
        const double stock = TextToNumber(row.value(OrderStock));
        // Stock below one becomes zero, so the filter drops the row. Larger values are capped at
        // 1e9 before the int cast.
        o.stock = stock >= 1 ? int(std::min(stock, 1e9)) : 0;
        offers << o;
    }
    return CostToBuy(offers, wanted);
}

QString BuyAnswerText(const BuyAnswer& a) {
    if (!a.refusal.isEmpty())
        return a.refusal;
    auto n = [](double v) { return NumberToText(RoundHalfAway(v, 3)); };
    const QString bought = QStringLiteral("%1 笔（%2 位卖家），共 %3 元，得 %4，平均单价 %5")
                               .arg(a.lots)
                               .arg(a.sellers)
                               .arg(n(a.cost), n(a.units), n(a.avgUnitPrice));
    // The last offer may overshoot the wanted amount by part of a lot; enough only allows for
    // rounding error.
    if (a.enough)
        return QStringLiteral("买入 %1：").arg(n(a.wanted)) + bought;
    return QStringLiteral("在售数量不足 %1：全部买下只有 ").arg(n(a.wanted)) + bought;
}

} // namespace ts
