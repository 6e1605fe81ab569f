#pragma once
// One run of a new-game watch (see watchrunner.h): the 5173 game list and test-list pages
// 1..pages, then each listed game's 5173 deal volume with the polite waits of the look-up,
// each finished game recorded (a NewGames snapshot) and handed to the runner with what the
// history knew of it before the run.

#include "jobs/job.h"
#include "watches/watchrunner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>

namespace ts {

// What a new-game run tells the runner before its first game: what the history held.
struct NewGameRunStart {
    bool historyAny = false; // the history held a new-game snapshot before the run
    QString historyError;    // the history could not be read: alerts go by memory alone
};

// One finished game of a new-game run.
struct NewGameFinding {
    QStringList row;                        // the 13 cells, volume and deals filled
    QString failure;                        // why its deal list could not be read
    bool inHistory = false;                 // the history held the game before the run
    std::optional<double> highestInHistory; // its highest volume recorded before the run
    QString historyError;                   // recording failed (told once per run)
};

struct NewGameRunEnd {
    bool ok = false;
    QString error; // why the run failed as a whole
    int games = 0;
    int gamesFailed = 0;
    QString historyError; // the baseline's snapshots could not be recorded
};

// The deal total of a finished row; none when its look-up failed.
std::optional<double> RowVolume(const QStringList& row, const QString& failure);

// One run of a new-game watch on `job`. Returns false when the job was cancelled (nothing more
// is reported); else *end says how it ended. `begin` and `found` are called on the job's thread.
bool RunNewGameWatch(const WatchRunnerOptions& o, std::mutex& historyLock, Job& job, const Watch& w,
                     const std::function<void(const NewGameRunStart&)>& begin,
                     const std::function<void(const NewGameFinding&)>& found, NewGameRunEnd* end);

} // namespace ts
