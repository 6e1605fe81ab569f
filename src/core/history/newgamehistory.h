#pragma once
// New games followed over time. Every row of a new-game look-up that finished (the volume
// read, or its failure) is one snapshot of kind NewGames under the game's own entry, so that
// the store, its spool, history-copy and the live refresh carry them like any other snapshot.
//
// A game is known by its name, ASCII letters folded as the look-up folds them
// (FoldGameName): "Abc" and "ABC" are one game. The 5173 id is kept with every snapshot but
// is no key: the look-up finds it by a part of the name, so two test games can carry the
// same id. The first snapshot of a game is its "first seen".

#include "history/historystore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace ts {

// The entry of a new game: its name as listed, and "newgame:" + the folded name as its id.
HistoryEntry NewGameEntry(const QString& name);
bool IsNewGameEntry(const HistoryEntry& entry);

// The figure of a deal total as a look-up writes it: 0 for "暂无交易" (or nothing); none when
// it is no number (a failed look-up's "查询失败" among them).
std::optional<double> NewGameVolume(const QString& total);

// The snapshot of one finished row of the test list (its 13 cells as the list shows them).
// `failure` says why the game's deal list could not be read; the row's volume cell is then
// not a volume and none is recorded.
HistorySnapshot NewGameSnapshot(const QStringList& row, const QString& failure,
                                const QDateTime& time);

struct NewGamePoint {
    QDateTime time;               // UTC
    std::optional<double> volume; // the deal total; 0 without deals; none when failed
    std::optional<int> deals;     // number of deals; 0 without; none when failed
    QString volumeText;           // as the list showed it (a sum, "暂无交易", "查询失败")
    QString error;                // why the look-up failed; empty when it did not
    bool failed() const { return !error.isEmpty(); }
};

// How much older the look-up 交易量变化 compares with must be than the last one.
inline constexpr int kVolumeChangeSpanHours = 20;

struct NewGameRecord {
    QString name;                 // as listed the last time
    QString id5173;               // the last 5173 id known; empty when none was ever found
    QString phase;                // the test phase text of the last snapshot
    QString date;                 // the test date of the last snapshot
    QDateTime firstSeen;          // the first snapshot, whatever `since` says
    QVector<NewGamePoint> points; // oldest first (from `since` when given)

    // The volume of the last point minus that of the latest point read at least
    // kVolumeChangeSpanHours before it (look-ups minutes apart would always compare equal);
    // none when the last point failed or no such point was read. `since` (when given) gets
    // the time of the point compared with.
    std::optional<double> change(QDateTime* since = nullptr) const;
    // The highest volume of any point; none when no point was read.
    std::optional<double> highestVolume() const;
};

// The folded names of the games the history holds, with their records. `names` (empty: all
// games) are matched whole after folding. Games without a point since `since` (when valid)
// are left out. Sorted by first seen, oldest first. False with *error when the store could
// not be read.
bool ReadNewGameHistory(HistoryStore& store, const QStringList& names, const QDateTime& since,
                        QVector<NewGameRecord>* records, QString* error);
// Whether the history holds any new-game snapshot at all (the watch's baseline).
bool HasNewGameHistory(HistoryStore& store, bool* any, QString* error);

// What the list shows: the first seen date "yyyy-MM-dd" (local), and the change as text
// ("+1200", "-35.5", "0"; empty when there is none).
QString FirstSeenText(const NewGameRecord& record);
QString VolumeChangeText(const NewGameRecord& record);
// What 交易量变化 compares (the list's header tooltip).
QString VolumeChangeExplanation();

// {"games":[{"name","id_5173","first_seen","phase","snapshots":[{"time","volume","deals",
// "error"}]}]}; times ISO 8601 UTC with milliseconds, volume/deals/error null when absent.
QJsonObject NewGameHistoryJson(const QVector<NewGameRecord>& records);

} // namespace ts
