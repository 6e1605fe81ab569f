#pragma once
// When a new-game watch tells (the new-game counterpart of AlertRule).
//
// A game never seen tells "new_game"; a volume above the watch's bound that no earlier reading
// of the game had tells "volume"; each fact once per game. What is known of a game is what the
// history held before the run (read once, before anything is recorded) and what this rule has
// seen of it (its highest volume): so a history that cannot be written or read repeats nothing.
// While no new-game snapshot exists at all and no run finished here, a run is the baseline: it
// tells nothing and only learns the games.
//
// Pure and single-threaded: the scheduler owns one rule per new-game watch and feeds it each
// finished game; its memory is kept with the watch's (watchmemory.h).

#include "watches/alertmessage.h"
#include "watches/watch.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

namespace ts {

// One finished game of a run, as the rule needs it.
struct NewGameReading {
    QString game, phase, date;
    std::optional<double> volume;           // none when its deal list could not be read
    bool inHistory = false;                 // the history held the game before the run
    std::optional<double> highestInHistory; // its highest volume recorded before the run
};

class NewGameAlertRule {
public:
    explicit NewGameAlertRule(const Watch& watch) : m_volumeAbove(watch.volumeAbove) {}

    // A run begins; `historyAny`: the history held a new-game snapshot before it.
    void beginRun(bool historyAny) { m_baselineRun = !historyAny && !m_baselineDone; }
    // The facts to tell of one finished game (none in a baseline run).
    QVector<NewGameFact> found(const NewGameReading& reading);
    // The run read every game.
    void endRun() { m_baselineDone = true; }

    // What it keeps across restarts: folded name → highest volume seen; a run finished.
    QHash<QString, std::optional<double>> seen() const { return m_seen; }
    bool baselineDone() const { return m_baselineDone; }
    void restore(const QHash<QString, std::optional<double>>& seen, bool baselineDone) {
        m_seen = seen;
        m_baselineDone = baselineDone;
    }

private:
    std::optional<double> m_volumeAbove;
    QHash<QString, std::optional<double>> m_seen;
    bool m_baselineDone = false;
    bool m_baselineRun = false;
};

} // namespace ts
