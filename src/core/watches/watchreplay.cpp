/*
 * Replays a market watch over its stored history as if each snapshot were a live poll. ReplayWatch
 * turns away new-game and mine watches, finds the watch's entry with FindWatchEntry, and reads
 * that entry's "orders" and "polls" snapshots of the last days. For watches with a baseline it
 * also reads the figures that reach back far enough. ReplayWatchSnapshots then runs one AlertRule
 * and one lowest_above flag through the snapshots in time order, so cooldown, `once` and the
 * crossing carry over from snapshot to snapshot. WatchReplayJson and WatchReplayLines render the
 * alerts the replay collected.
 */
#include "watches/watchreplay.h"

#include "watches/alertmessage.h"
#include "watches/alertrule.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <algorithm>

namespace ts {

namespace {

// Only these two kinds hold open orders; every other kind is dropped before the replay.
bool IsOpenOrders(SnapshotKind kind) {
    return kind == SnapshotKind::Orders || kind == SnapshotKind::Polls;
}

// The orders of a stored snapshot, as the poll that took it read them.
QVector<WatchOrder> OrdersOf(const HistorySnapshot& s) {
    // A row's price and unit price are matched to it by index; where those lists are shorter than
    // the rows, value(i) gives a default value.
    QVector<WatchOrder> orders;
    orders.reserve(s.rows.size());
    for (qsizetype i = 0; i < s.rows.size(); ++i)
        orders << WatchOrderOfRow(s.rows[i], s.prices.value(i), s.unitPrices.value(i));
    return orders;
}

// An empty price, as for goods, becomes JSON null rather than a number.
QJsonValue NumberOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(TextToNumber(text));
}

} // namespace

WatchReplayResult ReplayWatchSnapshots(const Watch& watch, QVector<HistorySnapshot> snapshots,
                                       const QVector<SnapshotFigures>& figures) {
    WatchReplayResult r;
    // No rule for sales_above runs in the replay; the note is the only trace of it.
    if (watch.salesAbove)
        r.notes << QStringLiteral("“近 1 小时成交超过 %1 笔”无法回测：历史记录没有保存每笔成交"
                                  "首次出现的时间，回测时不看这一条")
                       .arg(*watch.salesAbove);
    // Callers may pass any kinds, so the non-order kinds are filtered out here.
    snapshots.erase(std::remove_if(snapshots.begin(), snapshots.end(),
                                   [](const HistorySnapshot& s) { return !IsOpenOrders(s.kind); }),
                    snapshots.end());
    // Oldest first; equal times fall back to the id, and stable_sort keeps the input order when
    // both are equal.
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const HistorySnapshot& a, const HistorySnapshot& b) {
                         return a.time != b.time ? a.time < b.time : a.id < b.id;
                     });

    // One rule for the whole replay, so its cooldown and `once` state pass from one snapshot to
    // the next.
    AlertRule rule(watch);
    bool lowestTold = false;
    for (const HistorySnapshot& s : snapshots) {
        ++r.checked;
        const QVector<WatchOrder> orders = OrdersOf(s);
        // The baseline is taken as of this snapshot's time; the uid is passed so the snapshot
        // itself is left out of it.
        const WatchBaseline baseline =
            watch.usesBaseline() ? ComputeBaseline(figures, s.time, watch.baselineDays, s.uid)
                                 : WatchBaseline{};
        WatchReplayPoint point;
        point.time = s.time;
        point.lowestUnitPrice = LowestOrderText(orders, &WatchOrder::unitPrice);

        // A watch of market alerts only has no order in band, so no order alert.
        const AlertDecision d = rule.poll(OrdersInBand(orders, watch, baseline), s.time);
        if (d.alert) {
            r.alerts << WatchReplayAlert{s.time, AlertReason(watch), int(d.orders.size()),
                                         point.lowestUnitPrice, baseline.median};
            point.alerted = true;
        }
        // lowestTold lives across the loop, so this alerts only when the price crosses the
        // threshold, not on every snapshot above it.
        if (LowestAboveTells(watch, point.lowestUnitPrice, &lowestTold)) {
            r.alerts << WatchReplayAlert{s.time, QStringLiteral("lowest_above"), 0,
                                         point.lowestUnitPrice, baseline.median};
            point.alerted = true;
        }
        r.points << point;
        // `once`: the first order alert pauses the watch; no poll follows it.
        if (d.finished)
            break;
    }
    return r;
}

std::optional<HistoryEntry> FindWatchEntry(HistoryStore& store, const Watch& watch,
                                           QString* error) {
    QString readError;
    const QVector<HistoryEntry> all = store.entries(&readError);
    if (!readError.isEmpty()) {
        *error = QStringLiteral("历史记录无法读取：%1").arg(readError);
        return std::nullopt;
    }
    // Among matching keys the one whose last figure is latest wins. An entry with no figures has
    // an invalid time, which never beats a valid one; the first match is still taken while nothing
    // has been found.
    std::optional<HistoryEntry> found;
    QDateTime foundLatest;
    for (const HistoryEntry& e : all) {
        if (e.gameName != watch.game || e.regionName != watch.region ||
            e.serverName != watch.server || e.typeName != watch.type)
            continue;
        HistoryQuery q;
        q.entryKey = e.key();
        const QVector<SnapshotFigures> figures = store.figures(q, &readError);
        // Any read error ends the search; a partial answer is not returned.
        if (!readError.isEmpty()) {
            *error = QStringLiteral("历史记录无法读取：%1").arg(readError);
            return std::nullopt;
        }
        const QDateTime latest = figures.isEmpty() ? QDateTime() : figures.last().time;
        if (!found || latest > foundLatest) {
            found = e;
            foundLatest = latest;
        }
    }
    if (!found)
        *error = QStringLiteral("历史记录里没有 %1 的记录，无法回测监控 %2")
                     .arg(watch.entryText(), watch.name);
    return found;
}

QString MineReplayRefusal(const Watch& watch) {
    return QStringLiteral("监控 %1 是我的订单监控（它看成交和库存的变化，历史挂单记录无法重现），"
                          "只有价格监控可以回测")
        .arg(watch.name);
}

// The refusals come before the store is touched.
WatchReplayResult ReplayWatch(HistoryStore& store, const Watch& watch, const QDateTime& now,
                              int days) {
    WatchReplayResult r;
    if (watch.isNewGames()) {
        r.error = QStringLiteral("监控 %1 是17173新游戏监控，只有价格监控可以回测").arg(watch.name);
        return r;
    }
    if (watch.isMine()) {
        r.error = MineReplayRefusal(watch);
        return r;
    }
    const std::optional<HistoryEntry> entry = FindWatchEntry(store, watch, &r.error);
    if (!entry)
        return r;
    const QDateTime from = now.addDays(-days);
    QVector<HistorySnapshot> snapshots;
    // The two kinds are read as separate queries and concatenated; ReplayWatchSnapshots sorts them
    // afterwards.
    for (SnapshotKind kind : {SnapshotKind::Orders, SnapshotKind::Polls}) {
        HistoryQuery q;
        q.entryKey = entry->key();
        q.kind = kind;
        q.since = from;
        q.until = now;
        QString error;
        snapshots += store.snapshots(q, true, &error);
        if (!error.isEmpty()) {
            r.error = QStringLiteral("历史记录无法读取：%1").arg(error);
            return r;
        }
    }
    QVector<SnapshotFigures> figures;
    if (watch.usesBaseline()) {
        QString error;
        // The figures span days + baselineDays, so the first snapshot in the window still has a
        // full baseline lookback. For example, a 30-day replay with a 7-day baseline reads 37 days
        // of figures.
        figures =
            store.figures(BaselineQuery(entry->key(), now, days + watch.baselineDays), &error);
        if (!error.isEmpty()) {
            r.error = QStringLiteral("历史记录无法读取：%1").arg(error);
            return r;
        }
    }
    return ReplayWatchSnapshots(watch, snapshots, figures);
}

QJsonObject WatchReplayJson(const WatchReplayResult& result) {
    QJsonArray alerts;
    for (const WatchReplayAlert& a : result.alerts)
        alerts << QJsonObject{
            {QStringLiteral("time"), WatchTimeText(a.time.toLocalTime())},
            {QStringLiteral("reason"), a.reason},
            {QStringLiteral("orders_in_band"), a.ordersInBand},
            {QStringLiteral("lowest_unit_price"), NumberOrNull(a.lowestUnitPrice)},
            {QStringLiteral("baseline"),
             a.baseline ? QJsonValue(*a.baseline) : QJsonValue(QJsonValue::Null)}};
    // Only the count and the alerts go into the JSON; points and notes are left out.
    return {{QStringLiteral("checked"), result.checked}, {QStringLiteral("alerts"), alerts}};
}

QString WatchReplayReasonText(const QString& reason) {
    if (reason == QLatin1String("below_median"))
        return QStringLiteral("低于中位");
    if (reason == QLatin1String("new_low"))
        return QStringLiteral("新低");
    if (reason == QLatin1String("lowest_above"))
        return QStringLiteral("最低单价升高");
    // Any other reason, "band" included, is shown as 区间.
    return QStringLiteral("区间");
}

QStringList WatchReplayLines(const WatchReplayResult& result) {
    QStringList lines;
    for (const WatchReplayAlert& a : result.alerts) {
        QString line = a.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                       QStringLiteral("  ") + WatchReplayReasonText(a.reason);
        // lowest_above alerts list no orders, so their count is left out.
        if (a.reason != QLatin1String("lowest_above"))
            line += QStringLiteral("  %1 单").arg(a.ordersInBand);
        line += QStringLiteral("  最低单价 ") +
                (a.lowestUnitPrice.isEmpty() ? QStringLiteral("—") : a.lowestUnitPrice);
        if (a.baseline)
            line += QStringLiteral("  基准 ") + BaselineText(*a.baseline);
        lines << line;
    }
    return lines;
}

} // namespace ts
