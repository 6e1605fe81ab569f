#pragma once
// A team's watch list on a PostgreSQL server, shared by every runner of the team: the channels
// and the watches (in the JSON of the watches file, secrets included), each watch's memory,
// the outbox of messages decided and not yet delivered, the runners with their heartbeats and
// a lease per watch saying which runner polls it. docs/team.md describes the tables.
//
// - One TeamWatchStore is one connection; use it from one thread at a time (a store per
//   thread). Any number of stores, on any number of machines, may use one database at once.
// - The address is read like the history's (history/historylocation.h): the same forms, the
//   same password sources, the same messages; the connection is opened by the history's
//   dialect. Only a server address is accepted: a file holds no team.
// - The tables carry their own level (team_schema_level), migrated on open inside one
//   transaction under an advisory lock of their own, so that two machines opening a new
//   database at once migrate one after the other. A level from a newer release that this one
//   may not use is refused. The tables may share a database with the history: their names
//   begin with "team_".
// - Every operation is one transaction, tried again a few times after a serialization failure
//   or a deadlock. Every time is the server's (now()), so that machines whose clocks disagree
//   agree on which heartbeat is old.
// - Every failure comes back as a message; nothing throws.
//
// The leases: a runner holds a watch while its heartbeat is younger than
// TeamLeaseSeconds(interval) = max(30 s, 3 × the watch's interval). claimLeases() takes, with
// SELECT … FOR UPDATE SKIP LOCKED, the enabled watches nobody holds (or whose holder's
// heartbeat is that old) up to the runner's fair share, and gives back those above it: of E
// enabled watches and L live runners, E mod L runners hold ⌈E / L⌉ and the others ⌊E / L⌋ (the
// ones holding more now keep the larger share), so that no runner holds more than one watch
// above another once each has claimed. A paused watch, or a `once` watch that finished, is
// held by none.

#include "history/historydialect.h"
#include "history/historylocation.h"
#include "watches/watchfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace ts {

// Every edit of the list (and every copy into it) is announced on this channel when it
// commits; the payload is empty.
inline const QString kTeamWatchesNotifyChannel = QStringLiteral("tallyscope_watches");

// A runner whose heartbeat is this old is dead to the others.
inline constexpr int kTeamRunnerAliveSeconds = 30;
// How long a runner's lease on a watch polled every intervalSeconds outlives its last
// heartbeat.
int TeamLeaseSeconds(int intervalSeconds);

struct TeamRunner {
    QString id;
    QString host;
    qint64 pid = 0;
    QDateTime started, heartbeat; // the server's clock, UTC
    int watches = 0;              // enabled watches it holds now
};

// A watch a runner took by claimLeases().
struct TeamLease {
    QString watch;
    int intervalSeconds = 0;
    QString from;       // the runner that held it and died; empty when nobody held it
    QDateTime lastPoll; // its last poll by any runner (UTC); invalid when never polled
};

struct TeamClaim {
    bool ok = false;
    QString error;
    QVector<TeamLease> taken;
    QStringList released; // given back: above the runner's share, paused or finished
    QStringList held;     // every watch the runner holds now, in list order
};

struct TeamOutboxEntry {
    QString id; // unique; given by the caller (the message's id)
    QString channel;
    QString watch;
    QByteArray message; // JSON text, as the caller gave it
    QString runner;     // the runner that claimed it
    bool delivered = false;
};

// What copyIn() left out because the store had those names already.
struct TeamCopySkipped {
    QStringList channels, watches;
};

class TeamWatchStore {
public:
    static constexpr int kSchemaVersion = 1;

    explicit TeamWatchStore(QString address);
    ~TeamWatchStore();
    TeamWatchStore(const TeamWatchStore&) = delete;
    TeamWatchStore& operator=(const TeamWatchStore&) = delete;

    // Connects and migrates the tables; false with *error when it cannot.
    bool open(QString* error = nullptr);
    bool isOpen() const { return m_open; }
    // The Qt SQL connection of the open store (its thread's): a listener subscribes on it.
    QString connectionName() const { return m_connection; }
    // The address without its password: what messages may show.
    QString displayLocation() const;
    // The tables' level; -1 with *error when it cannot be read.
    int schemaVersion(QString* error = nullptr);

    // The list as it is now, in list order; nullopt with *error when it cannot be read or a
    // row fails its checks (the row named).
    std::optional<WatchList> readList(QString* error = nullptr);
    // One edit, as EditWatchFile makes it on a file: under the list's lock, on the list as it
    // is now, `change` returns the refusal or the empty text; the list is written and announced
    // only when it agreed. Pausing or removing a watch ends its lease (removing also forgets its
    // memory, as the file's runner does); changing a watch's terms
    // lets a finished `once` watch run again. `change` runs again when the transaction is
    // tried again. A row that fails its checks fails the edit (unreadable) and is left as it is.
    WatchFileEdit edit(const std::function<QString(WatchList&)>& change);
    // Writes the channels and watches the store does not hold yet (watches after the list's
    // own, in the order given) and the memory of the watches written, in one transaction; the
    // names already there are skipped and returned. A watch whose channel is neither in the
    // store nor copied is refused, and nothing is written.
    std::optional<TeamCopySkipped> copyIn(const WatchList& list,
                                          const QHash<QString, QByteArray>& memory,
                                          QString* error = nullptr);

    // The runner's id (a new uuid), its start and first heartbeat now; empty with *error.
    // Runners silent for six days (twice the longest lease) that left nothing undelivered are
    // forgotten on the way.
    QString registerRunner(const QString& host, qint64 pid, QString* error = nullptr);
    // False with *error when it failed or the runner is not registered (any more).
    bool heartbeat(const QString& runner, QString* error = nullptr);
    // Removes the runner: its leases are free at once, its undelivered outbox entries are
    // anyone's to deliver (takeOverOutbox()).
    bool unregisterRunner(const QString& runner, QString* error = nullptr);
    // The runners whose heartbeat is younger than kTeamRunnerAliveSeconds, oldest first.
    std::optional<QVector<TeamRunner>> liveRunners(QString* error = nullptr);

    // Renews the runner's heartbeat, gives back what it should not hold and takes what it
    // should (the header's first comment); refused for a runner that is not registered.
    TeamClaim claimLeases(const QString& runner);
    // A poll of the watch by its holder: the lease's last poll time is now. False with *error
    // when the runner does not hold the watch.
    bool recordPoll(const QString& runner, const QString& watch, QString* error = nullptr);

    // The watch's memory entry (bytes as given) and its outbox entries, claimed by the runner,
    // in one transaction: both or neither. Only the lease holder may; `finished` (a `once`
    // watch that has told) ends its lease until its terms change.
    bool recordAlert(const QString& runner, const QString& watch, const QByteArray& memory,
                     const QVector<TeamOutboxEntry>& outbox, bool finished = false,
                     QString* error = nullptr);
    // The memory entry of one watch (nullopt: none kept, or *error set) or of every watch.
    std::optional<QByteArray> memory(const QString& watch, QString* error = nullptr);
    std::optional<QHash<QString, QByteArray>> memories(QString* error = nullptr);
    // An outbox entry the channel accepted (or finally refused): marked delivered, or removed.
    bool markDelivered(const QString& id, bool remove, QString* error = nullptr);
    // The undelivered entries the runner has claimed, oldest first.
    std::optional<QVector<TeamOutboxEntry>> pendingOutbox(const QString& runner,
                                                          QString* error = nullptr);
    // Takes over, in one transaction, the undelivered entries of runners that are dead (their
    // heartbeat older than kTeamRunnerAliveSeconds) or gone, and returns them: the runner
    // delivers them. Two runners asking at once never get the same entry.
    std::optional<QVector<TeamOutboxEntry>> takeOverOutbox(const QString& runner,
                                                           QString* error = nullptr);

private:
    struct Transaction;
    bool migrate(QString* error);
    bool readLevel(QSqlDatabase& db, int* version, int* readableFrom, QString* error);
    // One transaction running `body`, committed, or rolled back when body or the commit fails;
    // tried again after a failure the dialect counts as retryable.
    bool transact(const std::function<bool(Transaction&)>& body, QString* error);
    bool readListIn(Transaction& t, WatchList* list);
    bool writeListIn(Transaction& t, const WatchList& before, const WatchList& after);
    void closeConnection();

    QString m_address;
    HistoryLocation m_location;
    QString m_locationError;
    QString m_connection;
    std::unique_ptr<HistoryDialect> m_dialect;
    bool m_open = false;
};

} // namespace ts
