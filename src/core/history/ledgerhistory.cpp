#include "history/ledgerhistory.h"

namespace ts {

namespace {

// Without a history (--no-history) there is nowhere to keep the ledger.
QString NoHistory() {
    return QStringLiteral("没有历史记录（--no-history），账本无处保存");
}

} // namespace

HistoryWrite WriteLedgerEntry(const QString& location, LedgerEntry entry) {
    if (!entry.time.isValid())
        entry.time = QDateTime::currentDateTimeUtc();
    if (location.isEmpty()) {
        HistoryWrite w;
        w.message = NoHistory();
        return w;
    }
    // What the store must never hold (a negative fee, no quantity) is refused before it goes
    // anywhere, the spool included.
    if (const QString refusal = LedgerEntryRefusal(entry); !refusal.isEmpty()) {
        HistoryWrite w;
        w.message = refusal;
        return w;
    }
    return HistoryWriter(location).write(std::move(entry));
}

LedgerRead ReadLedger(const QString& location, const LedgerQuery& query) {
    LedgerRead r;
    if (location.isEmpty()) {
        r.error = NoHistory();
        return r;
    }
    HistoryStore store(location);
    r.ok = store.open(&r.error) && store.readLedger(&r.entries, query.since, query.game, &r.error);
    if (!r.ok)
        r.entries.clear();
    return r;
}

LedgerRemoval RemoveLedgerEntry(const QString& location, qint64 id) {
    LedgerRemoval r;
    if (location.isEmpty()) {
        r.error = NoHistory();
        return r;
    }
    HistoryStore store(location);
    if (!store.open(&r.error))
        return r;
    const int removed = store.removeLedgerEntry(id, &r.error);
    r.ok = removed >= 0;
    r.found = removed > 0;
    return r;
}

} // namespace ts
