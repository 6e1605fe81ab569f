#include "history/historyspool.h"

#include "history/historylocation.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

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

namespace {

// What the spool and the writer do alike with a snapshot and a ledger entry: the store's record.
bool RecordItem(HistoryStore& store, HistorySnapshot& s, QString* error, bool* added = nullptr) {
    return store.record(s, error, added);
}
bool RecordItem(HistoryStore& store, LedgerEntry& e, QString* error, bool* added = nullptr) {
    return store.recordLedgerEntry(e, error, added);
}

template <typename Item>
HistoryWrite SpoolItem(const QString& location, Item item, const QString& reason) {
    HistoryWrite w;
    HistoryStore spool(HistorySpoolPath(location));
    QString error;
    // The item keeps its uid in the spool: the server knows it by that when it comes.
    item.id = 0;
    if (spool.open(&error) && RecordItem(spool, item, &error)) {
        w.ok = true;
        w.spooled = true;
        w.message = HistorySpooledMessage(reason);
        w.serverError = reason;
        return w;
    }
    w.message = HistoryFailureMessage(reason + QStringLiteral("；本地暂存也失败：") + error);
    return w;
}

} // namespace

HistoryWrite SpoolHistory(const QString& location, HistorySnapshot snapshot,
                          const QString& reason) {
    return SpoolItem(location, std::move(snapshot), reason);
}

namespace {

// Records into `store`, opening it first when it is not open: a file as always; a server
// after its spool, or into the spool when it cannot be written.
template <typename Item>
HistoryWrite RecordInto(HistoryStore& store, const QString& location, Item snapshot,
                        bool tellNotice, bool* spoolSent = nullptr) {
    HistoryWrite w;
    QString error;
    const bool opened = store.isOpen() || store.open(&error);
    if (!store.dialect().spoolsFailedWrites()) {
        w.ok = opened && RecordItem(store, snapshot, &error);
        if (w.ok)
            w.id = snapshot.id;
        w.message =
            !w.ok ? HistoryFailureMessage(error) : (tellNotice ? store.openNotice() : QString());
        return w;
    }
    if (opened) {
        // What waits in the spool goes first, so the server sees the snapshots in order (unless
        // another program is sending it just now: that one sends it).
        SpoolSync sync;
        sync.ok = spoolSent && *spoolSent;
        if (!sync.ok)
            sync = SyncHistorySpool(store);
        if (spoolSent && sync.ok)
            *spoolSent = true; // once per series
        if ((sync.ok || sync.busy) && RecordItem(store, snapshot, &error)) {
            w.ok = true;
            w.id = snapshot.id;
            return w;
        }
        if (!sync.ok && !sync.busy)
            error = sync.error;
    }
    return SpoolItem(location, std::move(snapshot), error);
}

// The lock of one spool: a file beside it, locked with flock() while a program sends the
// spool. The lock ends with the descriptor, also when the program is killed.
class SpoolLock {
public:
    explicit SpoolLock(const QString& spoolPath)
        : m_fd(::open(QFile::encodeName(spoolPath + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~SpoolLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    SpoolLock(const SpoolLock&) = delete;
    SpoolLock& operator=(const SpoolLock&) = delete;
    bool opened() const { return m_fd >= 0; }
    // Takes the lock, waiting up to waitMs for the program that holds it.
    bool take(int waitMs) {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    int m_fd;
};

} // namespace

HistoryWrite WriteHistory(const QString& location, HistorySnapshot snapshot) {
    if (snapshot.uid.isEmpty())
        snapshot.uid = NewSnapshotUid();
    HistoryStore store(location);
    return RecordInto(store, location, std::move(snapshot), true);
}

// What the writers of one series share.
struct HistoryWriter::Series {
    std::mutex turns;
    QString serverAway;     // why the server could not take one; empty while it could
    bool spoolSent = false; // the spool was sent before this series' first snapshot
};

HistoryWriter::HistoryWriter(QString location)
    : HistoryWriter(std::move(location), std::make_shared<Series>()) {}

HistoryWriter::HistoryWriter(QString location, std::shared_ptr<Series> series)
    : m_location(std::move(location)), m_series(std::move(series)) {}

HistoryWriter::~HistoryWriter() = default;
HistoryWriter::HistoryWriter(HistoryWriter&&) noexcept = default;
HistoryWriter& HistoryWriter::operator=(HistoryWriter&&) noexcept = default;

HistoryWriter HistoryWriter::partner() const {
    return HistoryWriter(m_location, m_series);
}

HistoryStore* HistoryWriter::store(QString* error) {
    std::lock_guard turn(m_series->turns);
    if (!m_series->serverAway.isEmpty()) {
        if (error)
            *error = m_series->serverAway;
        return nullptr;
    }
    if (!m_store)
        m_store = std::make_unique<HistoryStore>(m_location);
    if (m_store->isOpen())
        return m_store.get();
    QString failure;
    if (m_store->open(&failure))
        return m_store.get();
    if (m_store->dialect().spoolsFailedWrites())
        m_series->serverAway = failure;
    if (error)
        *error = failure;
    return nullptr;
}

template <typename Item> HistoryWrite HistoryWriter::writeItem(Item item) {
    if (item.uid.isEmpty())
        item.uid = NewSnapshotUid();
    std::lock_guard turn(m_series->turns);
    if (!m_series->serverAway.isEmpty())
        return SpoolItem(m_location, std::move(item), m_series->serverAway);
    HistoryWrite w;
    if (m_store) {
        w = RecordInto(*m_store, m_location, std::move(item), !m_noticeTold, &m_series->spoolSent);
        m_noticeTold = m_noticeTold || m_store->isOpen();
    } else {
        HistoryStore store(m_location);
        w = RecordInto(store, m_location, std::move(item), true, &m_series->spoolSent);
    }
    if (w.spooled)
        m_series->serverAway = w.serverError;
    return w;
}

HistoryWrite HistoryWriter::write(HistorySnapshot snapshot) {
    return writeItem(std::move(snapshot));
}

HistoryWrite HistoryWriter::write(LedgerEntry entry) {
    return writeItem(std::move(entry));
}

SpoolSync SyncHistorySpool(HistoryStore& server, int waitMs) {
    SpoolSync r;
    const QString path = HistorySpoolPath(server.path());
    if (!QFileInfo::exists(path)) {
        r.ok = true;
        return r;
    }
    SpoolLock lock(path);
    if (!lock.opened()) {
        r.error = QStringLiteral("暂存文件的锁 %1.lock 无法打开：%2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return r;
    }
    HistoryStore spool(path);
    QString error;
    if (!lock.take(waitMs)) {
        r.busy = true;
        r.error = QStringLiteral("另一个程序正在发送暂存的记录");
        if (spool.open())
            r.left = int(std::max<qint64>(0, spool.snapshotCount()) +
                         std::max<qint64>(0, spool.ledgerCount()));
        return r;
    }
    // Read only now: what another sender sent while this one waited is gone from the spool.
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
    QVector<LedgerEntry> entries;
    if (!spool.readLedger(&entries, {}, {}, &error)) {
        r.error = error;
        return r;
    }
    r.left = int(waiting.size() + entries.size());
    for (HistorySnapshot& s : waiting) {
        const qint64 spoolId = s.id;
        // A snapshot the server holds already (a sync cut short between the server's commit and
        // the spool's removal) is known by its uid and not stored again.
        bool added = false;
        s.id = 0;
        if (!server.record(s, &error, &added)) {
            r.error = error;
            return r;
        }
        if (added)
            ++r.sent;
        if (!spool.remove(spoolId, &error)) {
            r.error = error;
            return r;
        }
        --r.left;
    }
    // The ledger's entries the same way, oldest first, each known by its uid.
    for (LedgerEntry& e : entries) {
        const qint64 spoolId = e.id;
        bool added = false;
        e.id = 0;
        if (!server.recordLedgerEntry(e, &error, &added)) {
            r.error = error;
            return r;
        }
        if (added)
            ++r.sent;
        if (spool.removeLedgerEntry(spoolId, &error) < 0) {
            r.error = error;
            return r;
        }
        --r.left;
    }
    r.ok = true;
    return r;
}

} // namespace ts
