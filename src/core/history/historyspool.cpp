#include "history/historyspool.h"

#include "history/historycopy.h"
#include "history/historylocation.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>

namespace ts {

namespace {

QString DisplayOf(const QString& location) {
    HistoryStore store(location); // not opened: only the address is read
    return store.displayLocation();
}

} // namespace

QString HistorySpoolPath(const QString& location) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray digest =
        QCryptographicHash::hash(DisplayOf(location).toUtf8(), QCryptographicHash::Sha1).toHex();
    return base + QStringLiteral("/tallyscope/spool/") + QString::fromLatin1(digest.left(16)) +
           QStringLiteral(".sqlite");
}

QString HistorySpooledMessage(const QString& reason) {
    return QStringLiteral("历史记录服务器无法写入（%1），本次记录已暂存在本地").arg(reason);
}

HistoryWrite SpoolHistory(const QString& location, HistorySnapshot snapshot,
                          const QString& reason) {
    HistoryWrite w;
    HistoryStore spool(HistorySpoolPath(location));
    QString error;
    if (spool.open(&error) && spool.record(snapshot, &error)) {
        w.ok = true;
        w.spooled = true;
        w.message = HistorySpooledMessage(reason);
        w.serverError = reason;
        return w;
    }
    w.message = HistoryFailureMessage(reason + QStringLiteral("；本地暂存也失败：") + error);
    return w;
}

HistoryWrite WriteHistory(const QString& location, HistorySnapshot snapshot) {
    HistoryWrite w;
    HistoryStore store(location);
    QString error;
    if (!store.isServer()) {
        w.ok = store.open(&error) && store.record(snapshot, &error);
        if (w.ok)
            w.id = snapshot.id;
        w.message = !w.ok ? HistoryFailureMessage(error) : store.openNotice();
        return w;
    }
    if (store.open(&error)) {
        // What waits in the spool goes first, so the server sees the snapshots in order.
        const SpoolSync sync = SyncHistorySpool(store);
        if (sync.ok && store.record(snapshot, &error)) {
            w.ok = true;
            w.id = snapshot.id;
            return w;
        }
        if (!sync.ok)
            error = sync.error;
    }
    snapshot.id = 0;
    return SpoolHistory(location, snapshot, error);
}

HistoryWrite HistoryWriter::write(HistorySnapshot snapshot) {
    if (!m_serverAway.isEmpty())
        return SpoolHistory(m_location, std::move(snapshot), m_serverAway);
    HistoryWrite w = WriteHistory(m_location, std::move(snapshot));
    if (w.spooled)
        m_serverAway = w.serverError;
    return w;
}

SpoolSync SyncHistorySpool(HistoryStore& server) {
    SpoolSync r;
    const QString path = HistorySpoolPath(server.path());
    if (!QFileInfo::exists(path)) {
        r.ok = true;
        return r;
    }
    HistoryStore spool(path);
    QString error;
    if (!spool.open(&error)) {
        r.error = error;
        return r;
    }
    QVector<HistorySnapshot> waiting;
    for (const HistoryEntry& e : spool.entries(&error)) {
        HistoryQuery q;
        q.entryKey = e.key();
        waiting += spool.snapshots(q, true, &error);
    }
    if (!error.isEmpty()) {
        r.error = error;
        return r;
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const HistorySnapshot& a, const HistorySnapshot& b) {
                         return a.time != b.time ? a.time < b.time : a.id < b.id;
                     });
    r.left = int(waiting.size());
    // What the server holds already (a sync that stopped between sending and removing), read
    // per entry as its first waiting snapshot comes up.
    QHash<QString, QSet<QString>> present;
    for (HistorySnapshot& s : waiting) {
        const QString entryKey = s.entry.key();
        if (!present.contains(entryKey) &&
            !HeldSnapshots(server, entryKey, &present[entryKey], &r.error))
            return r;
        QSet<QString>& held = present[entryKey];
        const QString identity = SnapshotIdentity(s.kind, s.time);
        const qint64 spoolId = s.id;
        if (!held.contains(identity)) {
            s.id = 0;
            if (!server.record(s, &error)) {
                r.error = error;
                return r;
            }
            held.insert(identity);
            ++r.sent;
        }
        if (!spool.remove(spoolId, &error)) {
            r.error = error;
            return r;
        }
        --r.left;
    }
    r.ok = true;
    return r;
}

} // namespace ts
