/*
 * Decides, for each finished game, whether a new-game watch reports it. found combines the
 * history's highest volume with the highest the rule has seen, records the new highest in m_seen
 * before deciding anything, and then emits new_game, volume, both or neither. During a baseline
 * run, set by beginRun, it only records.
 */
#include "watches/newgamealertrule.h"

#include "market/newgames17173.h"

namespace ts {

QVector<NewGameFact> NewGameAlertRule::found(const NewGameReading& r) {
    const QString folded = FoldGameName(r.game);
    const auto seen = m_seen.constFind(folded);
    const bool known = r.inHistory || seen != m_seen.constEnd();
    std::optional<double> before = r.highestInHistory;
    // A remembered entry with no volume makes the game known but adds no figure.
    if (seen != m_seen.constEnd() && *seen && (!before || **seen > *before))
        before = *seen;
    std::optional<double> highest = before;
    if (r.volume && (!highest || *r.volume > *highest))
        highest = r.volume;
    // Stored even in a baseline run and even without a volume, so the game counts as known from
    // then on.
    m_seen.insert(folded, highest);
    if (m_baselineRun)
        return {};

    NewGameFact fact;
    fact.game = r.game;
    fact.phase = r.phase;
    fact.date = r.date;
    fact.volume = r.volume;
    QVector<NewGameFact> facts;
    if (!known) {
        fact.kind = QStringLiteral("new_game");
        facts << fact;
    }
    // Volume fires only on crossing the bound. Example: bound 1000, earlier highest 800, now 1500
    // tells volume; a later 1600 has 1500 before it and tells nothing.
    if (m_volumeAbove && r.volume && *r.volume > *m_volumeAbove &&
        !(before && *before > *m_volumeAbove)) {
        fact.kind = QStringLiteral("volume");
        facts << fact;
    }
    return facts;
}

} // namespace ts
