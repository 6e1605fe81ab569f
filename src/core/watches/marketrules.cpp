/*
 * Computes the relative rules and market alerts from plain values. ReadBaseline queries the store
 * with BaselineQuery and hands the figures to ComputeBaseline. OrderMeetsRelativeRules and
 * OrdersInBand test orders against the resulting WatchBaseline, and the text helpers turn the same
 * baseline into alert and note texts. CrossingTells keeps a crossing's state in the caller's flag,
 * and CountSales updates a SalesMemory in place.
 */
#include "watches/marketrules.h"

#include "history/robustfigures.h"
#include "trade/pricemonitor.h"
#include "web/textrules.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace ts {

HistoryQuery BaselineQuery(const QString& entryKey, const QDateTime& at, int days) {
    HistoryQuery q;
    q.entryKey = entryKey;
    // ComputeBaseline checks the same bounds again, so figures from a wider query give the same
    // baseline.
    q.since = at.addDays(-days);
    q.until = at;
    return q;
}

WatchBaseline ComputeBaseline(const QVector<SnapshotFigures>& figures, const QDateTime& at,
                              int days, const QString& ownUid) {
    const QDateTime since = at.addDays(-days);
    QVector<double> medians;
    WatchBaseline b;
    for (const SnapshotFigures& f : figures) {
        if (f.kind != SnapshotKind::Orders && f.kind != SnapshotKind::Polls)
            continue;
        // Snapshots with no rows or no unit prices, and any outside the window (both ends
        // included), add nothing.
        if (!f.hasUnitPrices || f.rowCount == 0 || f.time < since || f.time > at)
            continue;
        // An empty ownUid leaves nothing out.
        if (!ownUid.isEmpty() && f.uid == ownUid)
            continue;
        medians << f.medianUnitPrice;
        // The store's lowest reads an unreadable unit price as 0 (its text then empty): such a
        // snapshot gives no lowest, or no price could ever be a new low for D days.
        if (f.lowestUnitPriceText.isEmpty())
            continue;
        if (!b.lowest || f.lowestUnitPrice < *b.lowest)
            b.lowest = f.lowestUnitPrice;
    }
    b.snapshots = int(medians.size());
    // Fewer medians than kMinBaselineSnapshots give no median, though lowest may still be set from
    // a single snapshot.
    if (b.snapshots >= kMinBaselineSnapshots)
        // Rounded far below the bands' tolerance: the JSON shows 0.013125, not
        // 0.013125000000000001.
        b.median = RoundHalfAway(Median(medians), 8);
    return b;
}

WatchBaseline ReadBaseline(HistoryStore& store, const QString& entryKey, const QDateTime& at,
                           int days, const QString& ownUid) {
    QString error;
    const QVector<SnapshotFigures> figures =
        store.figures(BaselineQuery(entryKey, at, days), &error);
    if (!error.isEmpty()) {
        WatchBaseline b;
        b.error = error;
        return b;
    }
    return ComputeBaseline(figures, at, days, ownUid);
}

bool OrderMeetsRelativeRules(const WatchOrder& order, const Watch& w, const WatchBaseline& b) {
    if (!w.usesBaseline())
        return true;
    // The relative rules need a unit price, so a non-currency watch, or an order without a unit
    // price, never meets them.
    if (!w.isCurrency() || order.unitPrice.isEmpty())
        return false;
    const double unit = TextToNumber(order.unitPrice);
    if (w.belowMedian) {
        if (!b.median)
            return false;
        // Example: a median of 0.0120 with below_median 15 puts the bound at 0.0120 × 0.85 =
        // 0.0102. A unit price of 0.0102 passes and 0.0103 fails. When both rules are set, an
        // order must pass both.
        if (unit > *b.median * (1 - *w.belowMedian / 100) + kBandTolerance)
            return false;
    }
    if (w.newLow) {
        if (!b.lowest)
            return false;
        // Strictly under, beyond the tolerance: an order equal to the lowest is no new low.
        if (!(unit < *b.lowest - kBandTolerance))
            return false;
    }
    return true;
}

bool AlertsOnOrders(const Watch& w) {
    return !w.bands.empty() || w.usesBaseline();
}

QVector<WatchOrder> OrdersInBand(const QVector<WatchOrder>& orders, const Watch& w,
                                 const WatchBaseline& b) {
    QVector<WatchOrder> in;
    // Without a band or a relative rule every order would be "inside": there is nothing to take.
    if (!AlertsOnOrders(w))
        return in;
    for (const WatchOrder& o : orders)
        if (OrderInsideBands(o, w) && OrderMeetsRelativeRules(o, w, b))
            in << o;
    SortAlertOrders(&in, w.isCurrency());
    return in;
}

QString AlertReason(const Watch& w) {
    if (w.newLow)
        return QStringLiteral("new_low");
    if (w.belowMedian)
        return QStringLiteral("below_median");
    return QStringLiteral("band");
}

QString BaselineText(double value) {
    return NumberToText(RoundHalfAway(value, 4));
}

QString AlertReasonText(const Watch& w, const WatchBaseline& b) {
    if (w.newLow)
        return QStringLiteral("（%1 日新低）").arg(w.baselineDays);
    if (w.belowMedian && b.median)
        return QStringLiteral("（低于 %1 日中位 ").arg(w.baselineDays) + BaselineText(*b.median) +
               QStringLiteral(" 的 ") + NumberToText(*w.belowMedian) + QStringLiteral("%）");
    return {};
}

QString BaselineNote(const Watch& w, const WatchBaseline& b) {
    if (!w.usesBaseline())
        return {};
    if (!b.error.isEmpty())
        return QStringLiteral("没有基准：") + b.error;
    if (w.belowMedian && !b.median)
        return QStringLiteral("%1 日内只有 %2 次挂单记录，不足 %3 次，没有中位基准")
            .arg(w.baselineDays)
            .arg(b.snapshots)
            .arg(kMinBaselineSnapshots);
    if (w.newLow && !b.lowest)
        return QStringLiteral("%1 日内没有挂单记录，无法判断新低").arg(w.baselineDays);
    return {};
}

// Example: polls that are above, above, at or under, above tell true, false, false, true.
bool CrossingTells(bool above, bool* told) {
    if (!above) {
        *told = false;
        return false;
    }
    if (*told)
        return false;
    *told = true;
    return true;
}

std::optional<bool> LowestIsAbove(const QString& lowestUnitPrice, double bound) {
    if (lowestUnitPrice.isEmpty())
        return std::nullopt;
    // The bound counts as crossed only beyond the tolerance, so a lowest equal to the bound reads
    // as not above.
    return TextToNumber(lowestUnitPrice) > bound + kBandTolerance;
}

bool LowestAboveTells(const Watch& w, const QString& lowestUnitPrice, bool* told) {
    if (!w.lowestAbove)
        return false;
    const std::optional<bool> above = LowestIsAbove(lowestUnitPrice, *w.lowestAbove);
    // An empty lowest gives none, and CrossingTells is not called, so *told keeps its value.
    return above && CrossingTells(*above, told);
}

int CountSales(SalesMemory* m, const QStringList& addresses,
               const std::optional<QStringList>& historySeen, const QDateTime& now) {
    // With neither a learned list nor history addresses, the first read only learns: nothing is
    // counted, but the list becomes the memory.
    const bool canCount = m->learned || historySeen.has_value();
    QSet<QString> seen(m->seen.cbegin(), m->seen.cend());
    if (historySeen)
        for (const QString& a : *historySeen)
            seen.insert(a);
    if (canCount) {
        QSet<QString> counted;
        for (const QString& a : addresses) {
            // Empty addresses are skipped, and an address repeated within one list counts once.
            if (a.isEmpty() || seen.contains(a) || counted.contains(a))
                continue;
            counted.insert(a);
            m->newTimes << now;
        }
    }
    m->learned = true;
    // seen is replaced by this list, not added to.
    m->seen = addresses;
    // Times at or before now minus 3600 s are dropped. A trade first seen exactly an hour ago no
    // longer counts, while one seen a second later still does.
    const QDateTime from = now.addSecs(-3600);
    m->newTimes.erase(std::remove_if(m->newTimes.begin(), m->newTimes.end(),
                                     [&from](const QDateTime& t) { return t <= from; }),
                      m->newTimes.end());
    return int(m->newTimes.size());
}

} // namespace ts
