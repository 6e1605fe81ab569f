/*
 * Runs ReadDealVolume over each game index in turn. It checks proceed before each game, waits
 * gameDelayMs only between two real readings, and stops at the first refusal, failed wait or cut
 * reading.
 */
#include "market/dealrun.h"

namespace ts {

bool ReadDealVolumes(const DealRun& run, int count) {
    bool readBefore = false;
    for (int i = 0; i < count; ++i) {
        if (run.reading.proceed && !run.reading.proceed())
            return false;
        const QString id = run.idOf(i);
        if (run.starting)
            run.starting(i);
        // A game without an id finishes at once as no deals, with zero requests. It leaves
        // readBefore unchanged, so it adds no wait before the next game.
        if (id.isEmpty()) {
            run.finished(i, DealVolume(NoDealsText(), QString(), 0, false));
            continue;
        }
        if (readBefore && !run.reading.wait(run.gameDelayMs))
            return false;
        const DealVolume volume = ReadDealVolume(run.tradingBase, run.form, id, run.reading);
        // A stopped or cancelled reading returns before finished is called, so its partial figures
        // are never delivered.
        if (volume.stopped || (run.reading.cancelled && run.reading.cancelled()))
            return false;
        readBefore = true;
        run.finished(i, volume);
    }
    return true;
}

} // namespace ts
