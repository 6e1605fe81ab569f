#pragma once
// Moving a history from one store to another (a file to a team's server, or back): every
// snapshot of every entry, with its own time, rows, summary and uid, then every ledger entry
// with its uid. A snapshot or ledger entry the target already holds (the same uid) is skipped, so a
// second copy adds nothing and an interrupted one can simply be run again; two snapshots of the
// same millisecond stay two.

#include "history/historystore.h"

#include <QSet>
#include <atomic>
#include <functional>

namespace ts {

// The uids of the snapshots `store` holds of one entry; false with *error when it cannot be
// read.
bool HeldSnapshots(HistoryStore& store, const QString& entryKey, QSet<QString>* held,
                   QString* error);

struct HistoryCopyResult {
    bool ok = false;
    qint64 copied = 0;
    qint64 skipped = 0; // already in the target
    qint64 ledgerCopied = 0;
    qint64 ledgerSkipped = 0; // already in the target
    QString error;            // when !ok: what failed; the snapshots copied before stay copied
};

// Both stores open. `progress` sees (snapshots done, snapshots in the source) after each
// entry; `cancel` stops between entries (ok stays false, the error says so). The ledger follows
// the snapshots.
HistoryCopyResult CopyHistory(HistoryStore& from, HistoryStore& to,
                              const std::function<void(qint64, qint64)>& progress = {},
                              const std::atomic_bool* cancel = nullptr);

} // namespace ts
