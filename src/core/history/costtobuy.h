#pragma once
// What it costs to buy at least N units of game currency from the open orders on screen.
// Orders are taken cheapest unit price first. An order sells whole lots: one lot costs its
// price and yields price / unit price units, and it has at most its stock of lots.

#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

struct BuyOffer {
    double price = 0;     // one lot (价格)
    double unitPrice = 0; // 单价: price per unit
    int stock = 0;        // lots on offer (库存)
};

struct BuyAnswer {
    QString refusal; // not empty: no answer (goods, nothing wanted, ...)
    double wanted = 0;
    double units = 0; // obtained
    int lots = 0;
    double cost = 0;
    double avgUnitPrice = 0; // cost / units
    int sellers = 0;         // orders at least one lot was bought from
    bool enough = false;     // units >= wanted; otherwise everything on offer was taken
};

BuyAnswer CostToBuy(QVector<BuyOffer> offers, double wanted);

// From the rows of the open-order list as it is shown, each read on its own (价格, 单价 and
// 库存 from its cells), so that a sorted list gives the same answer. Goods are refused: they
// have no unit price.
BuyAnswer CostToBuy(const QVector<QStringList>& rows, bool currency, double wanted);

// The label under the open-order list.
QString BuyAnswerText(const BuyAnswer& answer);

} // namespace ts
