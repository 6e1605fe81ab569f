/*
 * Copies a whole history between two stores, entry by entry, skipping snapshots whose uid the
 * target already holds. HeldSnapshots collects those uids for one entry. CopyHistory walks the
 * source's entries, records each missing snapshot with its id cleared and reports progress after
 * every entry. It then copies the ledger the same way and stops at the first failure.
 */
#include "history/historycopy.h"

namespace ts {

bool HeldSnapshots(HistoryStore& store, const QString& entryKey, QSet<QString>* held,
                   QString* error) {
    HistoryQuery q;
    q.entryKey = entryKey;
    QString failure;
    for (const SnapshotFigures& f : store.figures(q, &failure))
        held->insert(f.uid);
    if (failure.isEmpty())
        return true;
    *error = failure;
    return false;
}

HistoryCopyResult CopyHistory(HistoryStore& from, HistoryStore& to,
                              const std::function<void(qint64, qint64)>& progress,
                              const std::atomic_bool* cancel) {
    HistoryCopyResult r;
    QString error;
    const qint64 total = from.snapshotCount(&error);
    // Either a negative count or a non-empty error counts as failure.
    if (total < 0 || !error.isEmpty()) {
        r.error = error;
        return r;
    }
    const QVector<HistoryEntry> entries = from.entries(&error);
    if (!error.isEmpty()) {
        r.error = error;
        return r;
    }
    for (const HistoryEntry& entry : entries) {
        if (cancel && cancel->load()) {
            r.error = QStringLiteral("复制已中断");
            return r;
        }
        HistoryQuery q;
        q.entryKey = entry.key();
        QSet<QString> present;
        // The set is read fresh for each entry and grows as snapshots are stored, so two source
        // snapshots that share a uid are written only once.
        if (!HeldSnapshots(to, q.entryKey, &present, &r.error))
            return r;
        QVector<HistorySnapshot> snapshots = from.snapshots(q, true, &error);
        if (!error.isEmpty()) {
            r.error = error;
            return r;
        }
        for (HistorySnapshot& s : snapshots) {
            if (present.contains(s.uid)) {
                ++r.skipped;
                continue;
            }
            // The source's id is not carried over; matching across stores rests on the uid.
            s.id = 0;
            bool added = false;
            if (!to.record(s, &error, &added)) {
                r.error = error;
                return r;
            }
            present.insert(s.uid);
            // Another program may have stored it meanwhile.
            ++(added ? r.copied : r.skipped);
        }
        if (progress)
            progress(r.copied + r.skipped, total);
    }
    // Checked once more so that a cancel during the last entry stops before the ledger is copied.
    if (cancel && cancel->load()) {
        r.error = QStringLiteral("复制已中断");
        return r;
    }
    QVector<LedgerEntry> ledger;
    if (!from.readLedger(&ledger, {}, {}, &r.error))
        return r;
    for (LedgerEntry& e : ledger) {
        // Known by its uid: one the target holds is not stored again.
        e.id = 0;
        bool added = false;
        if (!to.recordLedgerEntry(e, &r.error, &added))
            return r;
        ++(added ? r.ledgerCopied : r.ledgerSkipped);
    }
    r.ok = true;
    return r;
}

} // namespace ts
