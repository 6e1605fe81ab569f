#pragma once
// The ledger kept in the market history: the same SQLite file or the team's PostgreSQL server
// (a team keeps one ledger), in a table of its own added by a schema step. An entry is written
// like a snapshot: through the server's spool when the server is away, sent once when it is
// back; the store holds each entry's uid once, so an entry sent twice is kept once.
//
// Every call opens the history at `location` on the calling thread: run it on a job.

#include "history/historyspool.h"
#include "ledger/ledgerreport.h"

#include <QDate>
#include <QString>
#include <QVector>

namespace ts {

struct LedgerQuery {
    QDate since;  // the first local day; invalid: every day
    QString game; // empty: every game
};

struct LedgerRead {
    bool ok = false;
    QString error;
    QVector<LedgerEntry> entries; // oldest first (time, then id)
};

struct LedgerRemoval {
    bool ok = false;
    bool found = false; // false with ok: there was no such entry
    QString error;
};

// Records the entry (its uid given when empty); `id` of the result is the entry's id in the
// store, spooled when the server could not take it. An entry whose uid the store holds is not
// stored again.
HistoryWrite WriteLedgerEntry(const QString& location, LedgerEntry entry);
LedgerRead ReadLedger(const QString& location, const LedgerQuery& query = {});
LedgerRemoval RemoveLedgerEntry(const QString& location, qint64 id);

} // namespace ts
