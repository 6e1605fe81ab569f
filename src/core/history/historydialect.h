#pragma once
// What the two kinds of history database (an SQLite file, a PostgreSQL server; see
// historylocation.h) do differently, in one place: how a connection is opened, where the
// schema's version is kept, how a write transaction begins, which failures are worth another
// attempt or mean a damaged file, how a snapshot's rows go in and what follows a record.
//
// The store (historystore.h) and everything above it ask their database's dialect for these,
// and for its capabilities (spoolsFailedWrites(), canNotify()), never which engine it is.

#include "history/historylocation.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace ts {

// One line of an error of either engine (PostgreSQL adds DETAIL and HINT lines).
QString HistorySqlError(const QSqlError& e);

class HistoryDialect {
public:
    static std::unique_ptr<HistoryDialect> For(const HistoryLocation& location);
    virtual ~HistoryDialect();
    HistoryDialect(const HistoryDialect&) = delete;
    HistoryDialect& operator=(const HistoryDialect&) = delete;

    // A write that fails may wait in a local spool and follow later (historyspool.h): the
    // database lives elsewhere and may be away for a while.
    bool spoolsFailedWrites() const { return m_traits.spoolsFailedWrites; }
    // Every record is announced (announce()) to the listeners of other connections
    // (historylistener.h).
    bool canNotify() const { return m_traits.canNotify; }
    // The schema's level is read without a lock before migrating: many machines opening an
    // up-to-date database at once then never wait for each other.
    bool checksLevelBeforeMigrating() const { return m_traits.checksLevelBeforeMigrating; }

    // What a store says when it is asked for something before it was opened.
    QString notOpenMessage() const { return m_traits.notOpen; }
    // The schema comes from a newer release that this one may not use.
    QString newerSchemaMessage(int version, int readableFrom) const;

    // Adds the Qt SQL connection `connection` and opens it, ready for the migration; false with
    // *error (and *corrupt when the database is damaged) when it cannot.
    virtual bool open(const QString& connection, int busyTimeoutMs, QString* error,
                      bool* corrupt) const = 0;
    // Puts a damaged database aside (renamed, never deleted) so that a new one can be started;
    // *aside is its new name. False when it cannot (or the database is not ours to move).
    virtual bool moveAside(QString* aside, QString* error) const;

    // A schema statement with the placeholders of the store's list of migrations filled in.
    virtual QString schemaSql(const char* text) const = 0;
    // Reads the number releases before schema_level read; NULL (nothing written yet) reads 0.
    virtual QString legacyVersionQuery() const = 0;
    // Reads whether the table schema_level exists, without failing when it does not.
    virtual QString levelTableExistsQuery() const = 0;
    virtual bool writeLegacyVersion(QSqlDatabase& db, int version, QString* error,
                                    bool* corrupt) const = 0;

    // The statement that begins every write transaction (records, removals, migrations).
    virtual QString beginWrite() const = 0;
    // Inside the migration's transaction, before the level is read: one migration at a time.
    virtual bool lockForMigration(QSqlDatabase& db, QString* error) const = 0;

    // A failure another attempt of the whole transaction may get past.
    virtual bool isRetryable(const QSqlError& e) const = 0;
    // A failure that means the database is damaged (or no database at all).
    virtual bool isCorruption(const QSqlError& e) const = 0;

    // Inserts a snapshot's rows, given column by column in the order of `columns` (ids,
    // positions, cells, price texts, unit texts, prices, unit prices), with the statement q;
    // false with q's error when it fails.
    virtual bool insertRows(QSqlQuery& q, const QList<QVariantList>& columns) const = 0;
    // Inside the record's transaction, after its statements: tells the others (canNotify()).
    // False with q's error when it fails.
    virtual bool announce(QSqlQuery& q, const QString& entryKey) const = 0;

    // Runs one statement; on failure fills *error (and *corrupt when the database is damaged).
    bool exec(QSqlDatabase& db, const QString& sql, QString* error, bool* corrupt = nullptr) const;

    // What a dialect is, beside what it does.
    struct Traits {
        bool spoolsFailedWrites = false;
        bool canNotify = false;
        bool checksLevelBeforeMigrating = false;
        QString notOpen; // notOpenMessage()
        QString name;    // how messages name the database, the address included
    };
    HistoryDialect(HistoryLocation location, Traits traits);

protected:
    HistoryLocation m_location;

private:
    Traits m_traits;
};

} // namespace ts
