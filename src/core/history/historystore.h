#pragma once
// The market history: every completed-trade query, open-order query and full monitor poll
// that succeeded, kept in one SQLite file or in a PostgreSQL database (Qt SQL), as the
// location text says (see historylocation.h). Both hold the same schema and give the same
// answers.
//
// - One HistoryStore is one connection; use it from one thread at a time (open a store per
//   worker job). Several stores, in this process or in others, may use the same file at once:
//   the file runs in WAL mode, every write is one immediate transaction, and a writer waits up
//   to busyTimeoutMs for another one to finish.
// - The schema carries its version and the oldest version whose releases may still read and
//   write it (the table schema_level; see kMigrations in the .cpp and docs/history.md), and is
//   migrated on open, by one list of steps for both engines. A newer schema is used as it is
//   when its steps beyond ours only added tables, columns or indexes; otherwise it is refused.
//   The number releases before schema_level read (SQLite: PRAGMA user_version; PostgreSQL:
//   the table schema_version) holds that oldest version, so they judge it the same way.
// - Every snapshot carries a unique id (uid), given when it is taken and kept wherever it is
//   copied or spooled; the store holds each uid once, so a snapshot sent twice is kept once.
// - Every write (a record, a removal) is one transaction, begun and ended the same way; on
//   PostgreSQL it is tried again a few times after a serialization failure or a deadlock;
//   several machines may write at once. What the two engines do differently is their
//   dialect's (historydialect.h).
// - SQLite: a file that is not a database, or is damaged, is moved aside (renamed
//   "<name>.corrupt-<time>", never deleted) and a new one is started; movedAside() tells.
// - Every failure comes back as a message: a failed write never throws and never touches
//   what the caller shows.

#include "history/historydialect.h"
#include "history/historylocation.h"
#include "ledger/ledgerreport.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;
class QSqlQuery;

namespace ts {

// The catalogue entry a snapshot belongs to: its four names and ids.
struct HistoryEntry {
    QString gameName, gameId;
    QString regionName, regionId;
    QString serverName, serverId;
    QString typeName, typeId;
    // What the store indexes by: the four ids.
    QString key() const;
    bool operator==(const HistoryEntry&) const = default;
};

// NewGames: one finished row of a new-game look-up, under the game's own entry
// (history/newgamehistory.h).
enum class SnapshotKind { Trades = 0, Orders = 1, Polls = 2, NewGames = 3 };
QString SnapshotKindName(SnapshotKind kind); // "trades", "orders", "polls", "newgames"
std::optional<SnapshotKind> SnapshotKindFromName(const QString& name);

// One recorded query: the rows as the lists show them, the price and unit-price texts behind
// them (unitPrices empty for goods) and the summary captions by their JSON keys.
struct HistorySnapshot {
    qint64 id = 0; // set by the store
    // Unique among all snapshots of every store: given when the snapshot is taken
    // (NewSnapshotUid()), or by record() when it is empty.
    QString uid;
    HistoryEntry entry;
    SnapshotKind kind = SnapshotKind::Trades;
    QDateTime time; // UTC, millisecond precision
    QString sortCode;
    QVector<QStringList> rows;
    QStringList prices;     // per row, as cut from the page
    QStringList unitPrices; // per row; empty for goods
    QMap<QString, QString> summary;
};

// What the chart and the replay need of a snapshot, without its rows.
struct SnapshotFigures {
    qint64 id = 0;
    QString uid;
    SnapshotKind kind = SnapshotKind::Trades;
    QDateTime time;
    int rowCount = 0;
    bool hasUnitPrices = false;
    double lowestUnitPrice = 0; // only when hasUnitPrices
    double medianUnitPrice = 0;
    double averageUnitPrice = 0;
    QString lowestUnitPriceText; // as cut from the page; empty when there are no rows
    QString lowestPriceText;
};

struct HistoryQuery {
    QString entryKey; // empty: every entry's
    std::optional<SnapshotKind> kind;
    QDateTime since; // invalid: from the start
    QDateTime until; // invalid: up to now
};

// On a server, every record is announced on this notification channel with the entry's key
// as payload (HistoryListener).
inline const QString kHistoryNotifyChannel = QStringLiteral("tallyscope_history");

// A new snapshot's unique id: 32 hexadecimal digits of a random 128-bit number.
QString NewSnapshotUid();

// The default file: history.sqlite in the per-user data directory shared by both programs.
QString DefaultHistoryPath();

class HistoryStore {
public:
    static constexpr int kSchemaVersion = 4;

    explicit HistoryStore(QString path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens (creating the directory and the file when needed) and migrates the schema.
    bool open(QString* error = nullptr);
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    // The Qt SQL connection of the open store (its thread's).
    QString connectionName() const { return m_connection; }
    const HistoryLocation& location() const { return m_location; }
    // What the database does its own way, and what it can (a spool, notifications).
    const HistoryDialect& dialect() const { return *m_dialect; }
    // The file, or the server's address without the password: what messages may show.
    QString displayLocation() const;
    // The name the damaged file was given when open() moved it aside; empty otherwise.
    QString movedAside() const { return m_movedAside; }
    // What every place that opens the store tells the user after open(), whether it succeeded
    // or not: HistoryMovedAsideMessage() when the file was moved aside; empty otherwise.
    QString openNotice() const;
    void setBusyTimeoutMs(int ms) { m_busyTimeoutMs = ms; }

    // Records one snapshot in one transaction; false with *error when it could not. A snapshot
    // whose uid the store holds already is not stored again: true, its id set to the one held
    // and *added false.
    bool record(HistorySnapshot& snapshot, QString* error = nullptr, bool* added = nullptr);

    // Snapshots of one entry, oldest first, with or without their rows.
    QVector<HistorySnapshot> snapshots(const HistoryQuery& q, bool withRows,
                                       QString* error = nullptr);
    // Snapshots of several entries at once (without rows), oldest first.
    QVector<HistorySnapshot> snapshotsOf(const QStringList& entryKeys, SnapshotKind kind,
                                         QString* error = nullptr);
    QVector<SnapshotFigures> figures(const HistoryQuery& q, QString* error = nullptr);
    // Every entry recorded so far, the latest names for each key.
    QVector<HistoryEntry> entries(QString* error = nullptr);
    qint64 snapshotCount(QString* error = nullptr);
    // Whether any snapshot answers the query: 1 or 0; -1 with *error when it cannot be read.
    int hasSnapshots(const HistoryQuery& q, QString* error = nullptr);
    // Removes one snapshot with its rows, in one transaction (the spool, once the server has
    // it). Removing a snapshot that is not there succeeds.
    bool remove(qint64 id, QString* error = nullptr);
    qint64 rowCount(QString* error = nullptr);

    // The ledger (ledgerhistory.h). Records one entry in one transaction, its uid given when
    // empty and its time now when unset; an entry whose uid the store holds already is not
    // stored again: true, its id set to the one held and *added false. False with *error when
    // it could not.
    bool recordLedgerEntry(LedgerEntry& entry, QString* error = nullptr, bool* added = nullptr);
    // The entries from the local day `since` on (invalid: every one), of `game` (empty: every
    // game), oldest first (time, then id); false with *error when they cannot be read.
    bool readLedger(QVector<LedgerEntry>* out, const QDate& since = {}, const QString& game = {},
                    QString* error = nullptr);
    // Removes one entry in one transaction: 1 removed, 0 there was no such entry, -1 with
    // *error when it could not.
    int removeLedgerEntry(qint64 id, QString* error = nullptr);
    qint64 ledgerCount(QString* error = nullptr);
    // The schema version the open store carries; -1 with *error when it cannot be read.
    int schemaVersion(QString* error = nullptr);
    // The oldest schema version whose releases may read and write the open store; -1 with
    // *error when it cannot be read.
    int readableFromVersion(QString* error = nullptr);

private:
    struct Transaction;
    // Runs SELECT columns FROM snapshots for the query's entry, kind and time range, oldest
    // first; false with *error set when the file is not open or the statement fails.
    bool selectSnapshots(const QString& columns, const HistoryQuery& hq, QSqlQuery* q,
                         QString* error);
    bool openConnection(QString* error, bool* corrupt);
    bool migrate(QString* error, bool* corrupt);
    struct Level {
        int version = 0;
        int readableFrom = 0;
    };
    // The schema's version and the oldest one that may use it; *error when it cannot be read.
    bool readLevel(QSqlDatabase& db, Level* level, QString* error, bool* corrupt);
    bool writeLevel(QSqlDatabase& db, const Level& level, QString* error, bool* corrupt);
    // Every write (record(), remove()): one transaction begun the dialect's way, running
    // `body`, committed, or rolled back when body or the commit fails; tried again a few times
    // after a failure the dialect counts as one that another attempt may get past.
    bool write(const std::function<bool(Transaction&)>& body, QString* error);
    // record()'s statements; *added when the store did not hold the snapshot's uid yet.
    bool insertSnapshot(Transaction& t, HistorySnapshot& snapshot, bool* added);
    void closeConnection();

    QString m_path;
    HistoryLocation m_location;
    QString m_locationError; // why m_path is no usable server address
    QString m_connection;
    std::unique_ptr<HistoryDialect> m_dialect;
    QString m_movedAside;
    int m_busyTimeoutMs = 10000;
    bool m_open = false;
};

// The message the status bar shows when a snapshot could not be kept.
QString HistoryFailureMessage(const QString& error);
// "历史数据库 LOCATION 无法使用：KIND（REASON）": a server that could not be used, KIND saying
// whether it could not be reached, refused the login or has no such database. LOCATION must
// come without a password (HistoryStore::displayLocation()).
QString HistoryServerErrorMessage(const QString& location, const QString& reason);
// "历史文件已损坏，已改名为 ASIDE 并新建": a damaged file was moved aside and a new one started.
QString HistoryMovedAsideMessage(const QString& aside);

} // namespace ts
