#pragma once
// The replay of a market watch over the market history: the entry's stored open-order
// snapshots (kinds "orders" and "polls") of the last days, oldest first, each taken as a poll
// at its own time. Every poll goes through the rules a live poll goes through, with the state
// they keep from poll to poll: the orders in band (bands and relative rules, the baseline as of
// that snapshot's time with the snapshot itself left out), the alert rule (once, cooldown) and
// the lowest_above crossing; a `once` watch's first order alert ends it. sales_above cannot be
// replayed (the history does not keep when a trade was first seen): it is left out with a note.

#include "history/historystore.h"
#include "watches/marketrules.h"
#include "watches/watch.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace ts {

inline constexpr int kDefaultReplayDays = 30;

struct WatchReplayAlert {
    QDateTime time;                 // the snapshot's (UTC)
    QString reason;                 // "band", "below_median", "new_low" or "lowest_above"
    int ordersInBand = 0;           // the orders the alert lists (0 for lowest_above)
    QString lowestUnitPrice;        // of every order read, as cut; empty for goods
    std::optional<double> baseline; // the median at that snapshot (null: none, or not asked)
    bool operator==(const WatchReplayAlert&) const = default;
};

// One snapshot replayed: what a chart of the replay draws.
struct WatchReplayPoint {
    QDateTime time;
    QString lowestUnitPrice; // empty when no order with a unit price was read
    bool alerted = false;
};

struct WatchReplayResult {
    QString error; // set: nothing was replayed (no such entry, the history unreadable)
    int checked = 0;
    QVector<WatchReplayAlert> alerts;
    QVector<WatchReplayPoint> points;
    QStringList notes; // what the replay left out, one sentence each
};

// The replay over snapshots already read (with rows; any kinds, any order) and the entry's
// figures covering the baselines (any kinds, from the first snapshot's time − baselineDays).
WatchReplayResult ReplayWatchSnapshots(const Watch& watch, QVector<HistorySnapshot> snapshots,
                                       const QVector<SnapshotFigures>& figures);

// The entry of the watch in the history, by its four names (the latest names of each key); when
// several keys carry them, the one recorded last. None with *error when there is none.
std::optional<HistoryEntry> FindWatchEntry(HistoryStore& store, const Watch& watch, QString* error);

// Why a mine watch is not replayed: what it tells (sales, stock going down) is not in the
// open-order snapshots.
QString MineReplayRefusal(const Watch& watch);

// Reads the watch's entry from the open store and replays the snapshots from now − days to now.
WatchReplayResult ReplayWatch(HistoryStore& store, const Watch& watch, const QDateTime& now,
                              int days = kDefaultReplayDays);

// {"checked": N, "alerts": [{"time", "reason", "orders_in_band", "lowest_unit_price",
// "baseline"}]}: times in local time with their offset, prices as numbers or null.
QJsonObject WatchReplayJson(const WatchReplayResult& result);
// One line per alert: "2026-12-13 15:04  低于中位  2 单  最低单价 0.0081  基准 0.0102".
QStringList WatchReplayLines(const WatchReplayResult& result);
// What each reason is called in the lists: 区间, 低于中位, 新低, 最低单价升高.
QString WatchReplayReasonText(const QString& reason);

} // namespace ts
