#pragma once
// What a watch runner remembers across restarts, in one file beside the watches file:
//
//   {"version": 1,
//    "watches": {NAME: {"terms": WatchToJson, "finished": bool, "baseline_done": bool,
//                       "alerted": [{"address","price","at"}],
//                       "seen": [{"game","volume"}],
//                       "lowest_told": bool,
//                       "sales": {"learned","seen":[address],"new":[time],"told"},
//                       "alerts": [time], "failures": [time],
//                       "mine": {"undercuts": [{"order","figure"}],
//                                "orders": [{"order","seen":{"address","title","unit_price",
//                                            "price","stock"},"sold","gone"}]}}},
//    "outbox": [{"id","channel","watch","kind","subject","text","webhook_body","time"}]}
//
// Per watch: what its alert rule told (order address, price, time) and whether a `once` watch
// ended, under the terms they were told for (an edit of the terms forgets them), and for a
// new-game watch the games it has seen; the crossing alerts' states and the completed trades
// a sales watch has seen (marketrules.h); and when it alerted and when its polls failed in the
// last day, for the daily digest; a mine watch's facts told (minerule.h; "mine" only when it
// holds any, so the file of a list without one reads and writes as before). The outbox holds every
// message decided and not yet delivered, one entry per channel: it is written before the message is
// sent and the entry is taken out once the channel accepted it or finally refused it. A restart,
// clean or killed, sends what the outbox holds and tells nothing again that was told within its
// cooldown.
//
// Written like the watches file: mode 0600, a temporary file that replaces the old one once
// complete. A file that cannot be read is reported and not written over.

#include "watches/alertrule.h"
#include "watches/delivery.h"
#include "watches/marketrules.h"
#include "watches/minerule.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>
#include <optional>

namespace ts {

inline constexpr int kWatchMemoryVersion = 1;

struct WatchMemoryEntry {
    QJsonObject terms; // the watch (WatchToJson) as it was when this was remembered
    bool finished = false;
    bool baselineDone = false;
    QHash<QString, AlertRule::LastAlert> alerted;
    QHash<QString, std::optional<double>> seen; // new games: folded name → highest volume
    bool lowestTold = false;                    // lowest_above told, not yet back under
    SalesMemory sales;
    QVector<QDateTime> alerts;   // alerts sent in the last day (and a little more)
    QVector<QDateTime> failures; // polls failed in the last day
    MineRule::Memory mine;       // a mine watch's facts told
    bool operator==(const WatchMemoryEntry&) const = default;
};

struct OutboxEntry {
    QString channel;
    OutgoingMessage message; // message.id is the entry's id
};

struct WatchMemory {
    QHash<QString, WatchMemoryEntry> watches;
    QVector<OutboxEntry> outbox;
};

// Beside the watches file, named after its resolved path (a symlink or another path to the
// same file finds the same memory): "watches.json" → "watches.json.memory".
QString WatchMemoryPathFor(const QString& watchFile);

struct WatchMemoryRead {
    bool ok = false; // false: `error` names the file and says why; do not write over it
    QString error;
    WatchMemory memory;
};
// Drops the times older than a day and a hour before `now` (the digest looks back 24 h).
void PruneDayTimes(QVector<QDateTime>* times, const QDateTime& now);

// A missing file is an empty memory.
WatchMemoryRead ReadWatchMemory(const QString& path);
// The empty text, or what failed, naming the file.
QString WriteWatchMemory(const QString& path, const WatchMemory& memory);
// One watch's memory entry as JSON text (the object the file holds under its name): what a
// team's list keeps per watch and what `watches copy` carries. False when it cannot be read.
QByteArray WatchMemoryEntryBytes(const WatchMemoryEntry& entry);
bool WatchMemoryEntryFromBytes(const QByteArray& bytes, WatchMemoryEntry* entry);
// The same in two steps: the file's bytes, made where the memory lives (its lists are not
// handed to another thread), then written on a job.
QByteArray WatchMemoryBytes(const WatchMemory& memory);
QString WriteWatchMemoryBytes(const QString& path, const QByteArray& bytes);

} // namespace ts
