/*
 * Builds a profit report by replaying ledger entries in time order through first-in-first-out lots
 * kept per catalogue entry. A buy appends a lot priced at amount over quantity. A sell consumes
 * the oldest lots to give its cost, plus any oversold units. Entries before `since` still move the
 * lots but add to no group, so later sales use costs from earlier buys. Sums go into groups by
 * entry, game or month. Outside month grouping, what is still held is then added to the groups,
 * and Finish derives profit and ROI per group and for the total.
 */
#include "ledger/ledgerreport.h"

#include <QMap>
#include <algorithm>
#include <cmath>
#include <deque>

namespace ts {

namespace {

// One buy's units not yet sold, at its cost per unit.
struct Lot {
    double quantity = 0;
    double unitCost = 0;
};

// What is still held of one catalogue entry.
struct Holding {
    std::deque<Lot> lots;
    // The sum over lots is what is still held and becomes a group's leftQuantity.
    double quantity() const {
        double q = 0;
        for (const Lot& l : lots)
            q += l.quantity;
        return q;
    }
    double cost() const {
        double c = 0;
        for (const Lot& l : lots)
            c += l.quantity * l.unitCost;
        return c;
    }
};

// A sale of `quantity` from the oldest lots: what the units matched cost, and how many were
// sold beyond what was held.
std::pair<double, double> Sell(Holding& h, double quantity) {
    // Worked example: from lots 10 at 2 and 5 at 3, selling 12 costs 20 + 6 = 26 and leaves 3 at
    // 3. Selling 20 instead gives a cost of 35 with 5 oversold.
    double cost = 0;
    double left = quantity;
    while (left > 0 && !h.lots.empty()) {
        Lot& lot = h.lots.front();
        const double take = std::min(left, lot.quantity);
        cost += take * lot.unitCost;
        left -= take;
        // What a rounding step leaves of a lot is no lot.
        if (lot.quantity - take <= lot.quantity * 1e-9)
            h.lots.pop_front();
        else
            lot.quantity -= take;
    }
    // What a rounding step leaves of a sale that was covered is no oversold unit.
    return {cost, left > quantity * 1e-9 ? left : 0};
}

// ROI is left empty when nothing with a matched cost was sold, for example when every unit sold
// was oversold.
void Finish(LedgerFigures* f) {
    f->profit = f->revenue - f->costOfSold - f->fees;
    if (f->costOfSold != 0)
        f->roi = f->profit / f->costOfSold;
    else
        f->roi.reset();
}

void Add(LedgerFigures* to, const LedgerFigures& f) {
    to->boughtQuantity += f.boughtQuantity;
    to->boughtAmount += f.boughtAmount;
    to->soldQuantity += f.soldQuantity;
    to->revenue += f.revenue;
    to->fees += f.fees;
    to->costOfSold += f.costOfSold;
    to->oversoldQuantity += f.oversoldQuantity;
    // The left figures stay empty in the total unless some group has them, as with month grouping.
    if (f.leftQuantity)
        to->leftQuantity = to->leftQuantity.value_or(0) + *f.leftQuantity;
    if (f.leftCost)
        to->leftCost = to->leftCost.value_or(0) + *f.leftCost;
}

} // namespace

QString LedgerSideName(LedgerSide side) {
    return side == LedgerSide::Buy ? QStringLiteral("buy") : QStringLiteral("sell");
}

std::optional<LedgerSide> LedgerSideFromName(const QString& name) {
    if (name == QLatin1String("buy"))
        return LedgerSide::Buy;
    if (name == QLatin1String("sell"))
        return LedgerSide::Sell;
    return std::nullopt;
}

QString LedgerEntry::entryKey() const {
    return game + u'/' + region + u'/' + server + u'/' + type;
}

// The checks run in order and the first failure's message is returned. An empty result means the
// entry is accepted. isfinite turns away NaN and infinities.
QString LedgerEntryRefusal(const LedgerEntry& e) {
    if (e.game.trimmed().isEmpty() || e.region.trimmed().isEmpty() ||
        e.server.trimmed().isEmpty() || e.type.trimmed().isEmpty())
        return QStringLiteral("账目需要游戏、区、服和商品类型。");
    if (!std::isfinite(e.quantity) || e.quantity <= 0)
        return QStringLiteral("数量必须大于 0。");
    if (!std::isfinite(e.amount) || e.amount <= 0)
        return QStringLiteral("金额必须大于 0。");
    if (!std::isfinite(e.fee) || e.fee < 0)
        return QStringLiteral("手续费不能为负数。");
    if (!e.time.isValid())
        return QStringLiteral("账目的时间无效。");
    return {};
}

QString LedgerGroupingName(LedgerGrouping by) {
    switch (by) {
    case LedgerGrouping::Entry:
        return QStringLiteral("entry");
    case LedgerGrouping::Game:
        return QStringLiteral("game");
    case LedgerGrouping::Month:
        return QStringLiteral("month");
    }
    return {};
}

std::optional<LedgerGrouping> LedgerGroupingFromName(const QString& name) {
    for (LedgerGrouping by : {LedgerGrouping::Entry, LedgerGrouping::Game, LedgerGrouping::Month})
        if (LedgerGroupingName(by) == name)
            return by;
    return std::nullopt;
}

LedgerReport MakeLedgerReport(QVector<LedgerEntry> entries, LedgerGrouping by, const QDate& since) {
    // The replay must follow time, with id as the tie-break, so that a sale takes from the buys
    // made before it.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LedgerEntry& a, const LedgerEntry& b) {
                         return a.time != b.time ? a.time < b.time : a.id < b.id;
                     });
    const auto keyOf = [by](const LedgerEntry& e) {
        switch (by) {
        case LedgerGrouping::Entry:
            return e.entryKey();
        case LedgerGrouping::Game:
            return e.game;
        case LedgerGrouping::Month:
            // Month keys use the local time in the yyyy-MM form, so QMap keeps them in calendar
            // order.
            return e.time.toLocalTime().toString(QStringLiteral("yyyy-MM"));
        }
        return QString();
    };

    QMap<QString, Holding> holdings; // per catalogue entry
    QMap<QString, LedgerFigures> groups;
    QMap<QString, QString> groupOfEntry; // catalogue entry → its group, for what is left
    for (const LedgerEntry& e : std::as_const(entries)) {
        Holding& h = holdings[e.entryKey()];
        const bool counted = !since.isValid() || e.time.toLocalTime().date() >= since;
        double cost = 0, oversold = 0;
        if (e.side == LedgerSide::Buy)
            h.lots.push_back({e.quantity, e.amount / e.quantity});
        else
            std::tie(cost, oversold) = Sell(h, e.quantity);
        // Holdings belong to no month, so only the entry and game groupings record which group
        // each catalogue entry feeds.
        if (by != LedgerGrouping::Month)
            groupOfEntry.insert(e.entryKey(), keyOf(e));
        if (!counted)
            continue;
        LedgerFigures& f = groups[keyOf(e)];
        f.fees += e.fee;
        if (e.side == LedgerSide::Buy) {
            f.boughtQuantity += e.quantity;
            f.boughtAmount += e.amount;
        } else {
            f.soldQuantity += e.quantity;
            f.revenue += e.amount;
            f.costOfSold += cost;
            f.oversoldQuantity += oversold;
        }
    }
    if (by != LedgerGrouping::Month) {
        for (auto it = groupOfEntry.cbegin(); it != groupOfEntry.cend(); ++it) {
            const Holding& h = holdings[it.key()];
            const double left = h.quantity();
            // A group with nothing counted since the first day still shows what it holds.
            if (!groups.contains(it.value()) && left <= 0)
                continue;
            LedgerFigures& f = groups[it.value()];
            f.leftQuantity = f.leftQuantity.value_or(0) + left;
            f.leftCost = f.leftCost.value_or(0) + h.cost();
        }
    }

    LedgerReport report;
    // QMap iteration puts the groups in key order.
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        Finish(&*it);
        report.groups << LedgerGroup{it.key(), *it};
        Add(&report.total, *it);
    }
    // The total's ROI comes from the summed figures, not from the groups' ROIs.
    Finish(&report.total);
    return report;
}

} // namespace ts
