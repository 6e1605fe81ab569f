#pragma once
// The new-game look-up: the 5173 deal volume of each row of the 17173 test list, read by the
// shared deal loop (market/dealrun.h) and each finished row recorded into the history. The
// window, `tallyscope-cli newgames --volumes` and the new-game watch run this one engine.
//
// A row whose game name is blank (after trimming) is no game: it shows no deals, is not
// looked up and is never recorded.

#include "history/historyspool.h"
#include "market/dealrun.h"

#include <QStringList>
#include <QVector>
#include <functional>
#include <mutex>

namespace ts {

bool IsNewGameRow(const QStringList& row);

// One finished row.
struct NewGameLookupRow {
    int index = 0;
    QStringList cells; // the 13 cells: id (when found now), volume and deals filled
    DealVolume volume;
    // What recording the row said; not ok when nothing was recorded (no history, no game, or
    // recorded at the end).
    HistoryWrite written;
};

struct NewGameLookup {
    QString tradingBase;
    DealReading reading;
    int gameDelayMs = 2000;
    // The 5173 id of a game name, for a row without one (none: such rows are not looked up).
    std::function<QString(const QString& name)> findId;
    QString historyPath;      // empty: nothing recorded
    bool recordAtEnd = false; // rows recorded only once all are read, and only then (a baseline)
    std::mutex* historyLock = nullptr; // held around each write when given
    // Before row i is read, its id found (optional).
    std::function<void(int index, const QStringList& cells)> starting;
    std::function<void(const NewGameLookupRow& row)> finished; // after each row
};

struct NewGameLookupEnd {
    bool completed = false; // every row read (false: stopped)
    int games = 0;          // rows finished that are games
    int gamesFailed = 0;    // of them, those whose deal list could not be read
    // The first recording failure of the rows held to the end (recordAtEnd).
    QString atEndHistoryNote;
};

NewGameLookupEnd RunNewGameLookup(const NewGameLookup& lookup, const QVector<QStringList>& rows);

} // namespace ts
