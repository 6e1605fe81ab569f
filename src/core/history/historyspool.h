#pragma once
// Nothing lost while a history server is away: a snapshot that cannot be written to a
// PostgreSQL history (unreachable, login refused, unknown database, a failed write) waits in a
// local spool, an SQLite history of its own in the per-user data directory, one per server
// address. The spooled snapshots are sent, in order and with their own times, by the next
// record that reaches the server, or by `tallyscope-cli history-sync`; each leaves the spool
// only once the server has it (a snapshot the server already holds is not sent twice).
//
// A file history has no spool: its failures are reported as they always were.

#include "history/historystore.h"

#include <QString>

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

// Several snapshots recorded one after another into one history (the rows of one look-up):
// once the server could not take one, the rest of the series goes straight to the spool with
// the same reason, so that a server that does not answer costs one wait, not one per snapshot.
// What is spooled is sent by the next record or sync, as always.
class HistoryWriter {
public:
    explicit HistoryWriter(QString location) : m_location(std::move(location)) {}
    HistoryWrite write(HistorySnapshot snapshot);

private:
    QString m_location;
    QString m_serverAway; // why the server could not take the last one; empty while it could
};

struct SpoolSync {
    bool ok = false; // the spool is empty now
    int sent = 0;    // snapshots the server took from the spool
    int left = 0;    // still spooled
    QString error;   // why the rest could not be sent
};

// Sends the spool of the open server store, oldest first.
SpoolSync SyncHistorySpool(HistoryStore& server);

} // namespace ts
