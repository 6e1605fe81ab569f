#pragma once
// Nothing lost while a history server is away: a snapshot that cannot be written to a
// PostgreSQL history (unreachable, login refused, unknown database, a failed write) waits in a
// local spool, an SQLite history of its own in the per-user data directory, one per server
// address. The spooled snapshots are sent, in order and with their own times, by the next
// record that reaches the server, or by `tallyscope-cli history-sync`; each leaves the spool
// only once the server has it. A snapshot the server already holds (its uid) is not stored
// twice, and one program at a time sends a spool: a lock file beside it (flock, "<spool>.lock")
// is held while sending. A record that finds another program sending leaves the spool to it
// and records its own snapshot; history-sync waits for the other one to finish.
//
// A file history has no spool: its failures are reported as they always were.

#include "history/historystore.h"

#include <QString>
#include <memory>

namespace ts {

// <data>/tallyscope/spool/<digest of the address without password>.sqlite
QString HistorySpoolPath(const QString& location);

// "历史记录服务器无法写入（REASON），本次记录已暂存在本地"
QString HistorySpooledMessage(const QString& reason);

struct HistoryWrite {
    bool ok = false;      // recorded, in the store or in its spool
    bool spooled = false; // in the spool: the server could not be written
    qint64 id = 0;        // in the store (not set when spooled)
    QString message;      // for the status bar / stderr: the spool notice or the failure
    QString serverError;  // spooled: why the server could not take it
};

// Records the snapshot in the history at `location` (a file, or a server with its spool).
HistoryWrite WriteHistory(const QString& location, HistorySnapshot snapshot);
// Puts the snapshot into the spool of the server at `location`; `reason` is why the server
// could not take it.
HistoryWrite SpoolHistory(const QString& location, HistorySnapshot snapshot, const QString& reason);

// Several snapshots recorded one after another into one history (the rows of one look-up, the
// servers of a sweep): once the server could not take one, the rest of the series goes straight
// to the spool with the same reason, so that a server that does not answer costs one wait, not
// one per snapshot. What is spooled is sent by the next record or sync, as always.
//
// A writer is used from one thread. Workers on several threads share one series through
// partner(): the writers of a series take turns, and what one learns (the server is away) holds
// for all.
class HistoryWriter {
public:
    explicit HistoryWriter(QString location);
    ~HistoryWriter();
    HistoryWriter(HistoryWriter&&) noexcept;
    HistoryWriter& operator=(HistoryWriter&&) noexcept;

    // A writer of the same series for another thread.
    HistoryWriter partner() const;

    HistoryWrite write(HistorySnapshot snapshot);
    // A ledger entry (ledgerhistory.h), the same way: its uid given when empty.
    HistoryWrite write(LedgerEntry entry);

    // The history, open, to read from before writing (the last snapshot the sweep saw of a
    // server); it stays open for this writer's later writes. Null with *error when it cannot be
    // opened, or when the series found the server away (a server not answering is waited for
    // once, by the first writer that tries).
    HistoryStore* store(QString* error = nullptr);

private:
    struct Series;
    HistoryWriter(QString location, std::shared_ptr<Series> series);
    template <typename Item> HistoryWrite writeItem(Item item);

    QString m_location;
    std::shared_ptr<Series> m_series;
    std::unique_ptr<HistoryStore> m_store; // kept once store() was asked for
    bool m_noticeTold = false;             // the kept store's open notice went out
};

struct SpoolSync {
    bool ok = false;   // the spool is empty now
    bool busy = false; // another program is sending it (error says so)
    int sent = 0;      // snapshots and ledger entries the server took from the spool
    int left = 0;      // still spooled (both)
    QString error;     // why the rest could not be sent
};

// Sends the spool of the open server store, oldest first: the snapshots, then the ledger's
// entries. When another program is sending it,
// waits up to waitMs for that one to finish, then sends what is left (or gives up: busy).
SpoolSync SyncHistorySpool(HistoryStore& server, int waitMs = 0);

} // namespace ts
