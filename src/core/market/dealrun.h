#pragma once
// The deal volumes of a list of games read in order: the loop of the all-games scan, the
// new-game look-up and the new-game watch, whichever front end runs it. One rule for all:
// a game without a 5173 id is not asked (it has no deals, and costs no request and no wait);
// the polite wait between games stands only between two readings — never before the first
// nor after the last.

#include "market/deals5173.h"

#include <functional>

namespace ts {

struct DealRun {
    QString tradingBase;
    DealListForm form = DealListForm::Scan;
    DealReading reading;    // its proceed() is asked before each game, its wait() between them
    int gameDelayMs = 2000; // the wait between two games' readings
    // The 5173 id of game i, asked when its turn comes (a look-up finds the id against the game
    // list as it stands then); empty: no deals to read.
    std::function<QString(int index)> idOf;
    std::function<void(int index)> starting; // before game i (optional)
    std::function<void(int index, const DealVolume& volume)> finished;
};

// Reads games 0..count-1 in order. False when stopped (proceed() or wait() said no, or a
// reading was cut): the game under way is then not finished and nothing after it is read.
bool ReadDealVolumes(const DealRun& run, int count);

} // namespace ts
