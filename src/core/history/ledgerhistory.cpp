#include "history/ledgerhistory.h"

namespace ts {

// The ledger's table is not in the history yet.
static QString NotYet() { return QStringLiteral("账本尚不可用"); }

HistoryWrite WriteLedgerEntry(const QString&, LedgerEntry) {
    HistoryWrite w;
    w.message = NotYet();
    return w;
}

LedgerRead ReadLedger(const QString&, const LedgerQuery&) {
    LedgerRead r;
    r.error = NotYet();
    return r;
}

LedgerRemoval RemoveLedgerEntry(const QString&, qint64) {
    LedgerRemoval r;
    r.error = NotYet();
    return r;
}

} // namespace ts
