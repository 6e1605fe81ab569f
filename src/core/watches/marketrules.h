#pragma once
// The market-relative rules of a 游戏币 watch, beside its fixed bands:
//
// - The baseline of a poll taken at T is read from the entry's open-order snapshots in the
//   market history (kinds "orders" and "polls", those with unit prices) taken from T − D days
//   to T, the poll's own snapshot left out (D: the watch's baselineDays). Its median is the
//   median of their median unit prices, given from kMinBaselineSnapshots snapshots on; its
//   lowest is the lowest of their lowest unit prices, given from one snapshot on (a snapshot
//   whose lowest is an unreadable unit price gives none).
// - below_median PCT: an order is in band only when its unit price ≤ median × (1 − PCT/100);
//   new_low: only when its unit price is under that lowest. Both with the bands' tolerance
//   (kBandTolerance); without the figure they need, no order is in band.
// - lowest_above X and sales_above N are market alerts, told once per crossing: the first poll
//   over the bound tells, and only a poll back at or under it arms them again.
// - Sales are completed trades first seen by the watch: the addresses of the entry's last
//   completed-trade snapshot in the history, or of the list the watch read before, count as
//   seen; with neither, a first read only learns the list.
//
// Pure and single-threaded, like the alert rule: the live poll, the replay and the digest
// compute the same figures here.

#include "history/historystore.h"
#include "watches/alertrule.h"
#include "watches/watch.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace ts {

struct WatchBaseline {
    int snapshots = 0;            // the open-order snapshots with unit prices in the window
    std::optional<double> median; // from kMinBaselineSnapshots snapshots on
    std::optional<double> lowest; // from one snapshot with a readable lowest on
    QString error;                // the history could not be read: no figures
    bool operator==(const WatchBaseline&) const = default;
};

// The history query of a baseline at `at`: the entry's snapshots from at − days to at.
HistoryQuery BaselineQuery(const QString& entryKey, const QDateTime& at, int days);
// The baseline at `at` from figures of the entry (any kinds, any order); `ownUid`, the
// poll's own snapshot, is left out.
WatchBaseline ComputeBaseline(const QVector<SnapshotFigures>& figures, const QDateTime& at,
                              int days, const QString& ownUid = {});
// The same, read from an open store.
WatchBaseline ReadBaseline(HistoryStore& store, const QString& entryKey, const QDateTime& at,
                           int days, const QString& ownUid = {});

// Whether the order meets the watch's relative rules (the bands are OrderInsideBands').
bool OrderMeetsRelativeRules(const WatchOrder& order, const Watch& watch,
                             const WatchBaseline& baseline);
// Whether the watch alerts on orders: it sets a band or a relative rule (a watch of market
// alerts alone, --lowest-above or --sales-above, has no order alerts).
bool AlertsOnOrders(const Watch& watch);
// The orders inside the bands that meet the relative rules, sorted as an alert lists them; none
// for a watch that does not alert on orders.
QVector<WatchOrder> OrdersInBand(const QVector<WatchOrder>& orders, const Watch& watch,
                                 const WatchBaseline& baseline);

// Why the watch's orders alert: "new_low" over "below_median" over "band".
QString AlertReason(const Watch& watch);
// What an alert's text adds before the address: "（低于 7 日中位 0.0102 的 15%）",
// "（7 日新低）", or nothing for a band alert.
QString AlertReasonText(const Watch& watch, const WatchBaseline& baseline);
// A baseline figure as texts show it: rounded to 4 places.
QString BaselineText(double value);
// Why the relative rules cannot hold at this poll ("7 日内只有 3 次挂单记录，不足 5 次，
// 没有中位基准"); empty when they can, or when the watch has none.
QString BaselineNote(const Watch& watch, const WatchBaseline& baseline);

// A crossing alert: `above` at this poll. True when it tells now; *told keeps what it told.
bool CrossingTells(bool above, bool* told);
// Whether the lowest unit price read (text as cut) lies above the bound, with the tolerance;
// none when no order was read (the crossing then stays as it was).
std::optional<bool> LowestIsAbove(const QString& lowestUnitPrice, double bound);

// The watch's lowest_above at a poll whose lowest unit price read is `lowestUnitPrice`: whether
// it tells now (the live poll and the replay alike). False without the rule; a poll that read
// no order leaves *told as it was.
bool LowestAboveTells(const Watch& watch, const QString& lowestUnitPrice, bool* told);

// What a sales watch keeps across polls and restarts.
struct SalesMemory {
    bool learned = false;        // a list was read before
    QStringList seen;            // the addresses of the list read last
    QVector<QDateTime> newTimes; // when each trade counted in the last hour was first seen
    bool told = false;           // the crossing of sales_above
    bool operator==(const SalesMemory&) const = default;
};
// Counts the completed list read at `now` (its addresses): the new ones are those in neither
// `historySeen` (the entry's last completed-trade snapshot; none when the history holds none)
// nor what *memory saw last. Returns the trades first seen in the last 60 minutes.
int CountSales(SalesMemory* memory, const QStringList& addresses,
               const std::optional<QStringList>& historySeen, const QDateTime& now);

} // namespace ts
