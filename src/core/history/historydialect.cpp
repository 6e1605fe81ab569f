#include "history/historydialect.h"

#include "history/historystore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace ts {

QString HistorySqlError(const QSqlError& e) {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.simplified();
}

HistoryDialect::HistoryDialect(HistoryLocation location, Traits traits)
    : m_location(std::move(location)), m_traits(std::move(traits)) {}

QString HistoryDialect::newerSchemaMessage(int version, int readableFrom) const {
    return QStringLiteral("%1来自更新的版本（%2），需要版本 %3 或更新的程序")
        .arg(m_traits.name, QString::number(version), QString::number(readableFrom));
}

HistoryDialect::~HistoryDialect() = default;

bool HistoryDialect::moveAside(QString*, QString*) const {
    return false;
}

bool HistoryDialect::exec(QSqlDatabase& db, const QString& sql, QString* error,
                          bool* corrupt) const {
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = HistorySqlError(q.lastError());
    if (corrupt && isCorruption(q.lastError()))
        *corrupt = true;
    return false;
}

namespace {

// One file on this machine, in WAL mode; writers queue for it (busy time-out).
class SqliteDialect final : public HistoryDialect {
public:
    using HistoryDialect::HistoryDialect;

    bool open(const QString& connection, int busyTimeoutMs, QString* error,
              bool* corrupt) const override {
        const QString& path = m_location.path;
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("无法创建目录 %1").arg(info.absolutePath());
            return false;
        }
        if (info.exists() && !info.isFile()) {
            *error = QStringLiteral("%1 不是文件").arg(path);
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (!db.isValid()) {
            *error = QStringLiteral("没有 SQLite 驱动");
            return false;
        }
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open()) {
            *error = HistorySqlError(db.lastError());
            return false;
        }
        // The first read tells a file that is no database.
        if (!exec(db, QStringLiteral("PRAGMA user_version"), error, corrupt))
            return false;
        if (!exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error, corrupt))
            return false;
        exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), nullptr);
        return true;
    }

    bool moveAside(QString* aside, QString* error) const override {
        // Kept for whoever wants to look at it, with its journal.
        const QString& path = m_location.path;
        const QString name =
            path + QStringLiteral(".corrupt-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(path, name)) {
            *error = QStringLiteral("损坏的历史文件无法移开：%1").arg(path);
            return false;
        }
        for (const char* suffix : {"-wal", "-shm"})
            if (QFile::exists(path + QLatin1String(suffix)))
                QFile::rename(path + QLatin1String(suffix), name + QLatin1String(suffix));
        *aside = name;
        return true;
    }

    // On SQLite the schema reads exactly as the first releases wrote it, so an existing file
    // keeps the schema it has.
    QString schemaSql(const char* text) const override {
        QString sql = QString::fromLatin1(text);
        sql.replace(QLatin1String("{ID}"), QLatin1String("INTEGER PRIMARY KEY"));
        sql.replace(QLatin1String("{BIGINT}"), QLatin1String("INTEGER"));
        sql.replace(QLatin1String("{REAL}"), QLatin1String("REAL"));
        sql.replace(QLatin1String("{NO_ROWID}"), QLatin1String(" WITHOUT ROWID"));
        return sql;
    }
    QString legacyVersionQuery() const override { return QStringLiteral("PRAGMA user_version"); }
    QString levelTableExistsQuery() const override {
        return QStringLiteral("SELECT COUNT(*) FROM sqlite_master"
                              " WHERE type = 'table' AND name = 'schema_level'");
    }
    bool writeLegacyVersion(QSqlDatabase& db, int version, QString* error,
                            bool* corrupt) const override {
        return exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), error, corrupt);
    }

    // Immediate, so that two writers queue at the start instead of failing at the first write.
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    bool lockForMigration(QSqlDatabase&, QString*) const override {
        return true; // the immediate transaction is the lock
    }

    // A writer that finds the file busy has waited its busy time-out already.
    bool isRetryable(const QSqlError&) const override { return false; }
    bool isCorruption(const QSqlError& e) const override {
        // SQLITE_NOTADB, SQLITE_CORRUPT
        return e.nativeErrorCode() == u"26" || e.nativeErrorCode() == u"11";
    }

    bool insertRows(QSqlQuery& q, const QList<QVariantList>& columns) const override {
        q.prepare(QStringLiteral("INSERT INTO snapshot_rows (snapshot_id, position, cells,"
                                 " price_text, unit_text, price, unit_price)"
                                 " VALUES (?,?,?,?,?,?,?)"));
        for (const QVariantList& column : columns)
            q.addBindValue(column);
        return q.execBatch();
    }
    bool announce(QSqlQuery&, const QString&) const override { return true; }
};

// PostgreSQL: the schema version lives in a table of one row.
const char* const kPgVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
// Any number of our own: two programs that open a new database at once migrate one after the
// other.
constexpr qint64 kPgMigrationLock = 0x7461'6c6c'7973'6331;

// A PostgreSQL array literal of the values: texts quoted, numbers as numbers, null as NULL.
QString ArrayLiteral(const QVariantList& values) {
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        const QVariant& v = values[i];
        if (v.isNull()) {
            out += QStringLiteral("NULL");
        } else if (v.typeId() == QMetaType::Double) {
            out += QString::number(v.toDouble(), 'g', 17);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            out += QString::number(v.toLongLong());
        } else {
            QString text = v.toString();
            text.replace(u'\\', QStringLiteral("\\\\"));
            text.replace(u'"', QStringLiteral("\\\""));
            out += u'"' + text + u'"';
        }
    }
    return out + u'}';
}

// A server several machines may write at once; it may be away.
class PostgresDialect final : public HistoryDialect {
public:
    using HistoryDialect::HistoryDialect;

    bool open(const QString& connection, int, QString* error, bool*) const override {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        if (!db.isValid()) {
            *error = QStringLiteral("没有 PostgreSQL 驱动（libqt6sql6-psql），无法使用 %1")
                         .arg(m_location.display());
            return false;
        }
        const HistoryLocation& l = m_location;
        if (!l.host.isEmpty())
            db.setHostName(l.host);
        if (l.port > 0)
            db.setPort(l.port);
        db.setDatabaseName(l.database);
        if (!l.user.isEmpty())
            db.setUserName(l.user);
        // Without one, libpq reads PGPASSWORD and ~/.pgpass itself.
        if (!l.password.isEmpty())
            db.setPassword(l.password);
        QStringList options{
            QStringLiteral("connect_timeout=%1").arg(l.connectTimeout > 0 ? l.connectTimeout : 10),
            QStringLiteral("application_name=tallyscope")};
        if (!l.sslMode.isEmpty())
            options << QStringLiteral("sslmode=") + l.sslMode;
        db.setConnectOptions(options.join(u';'));
        if (!db.open()) {
            *error = HistoryServerErrorMessage(l.display(), HistorySqlError(db.lastError()));
            // libpq does not repeat a password, but nothing we pass on may hold it. (A very
            // short one would only blot out ordinary letters of the message.)
            if (l.password.size() >= 4)
                error->replace(l.password, QStringLiteral("***"));
            return false;
        }
        // "already exists, skipping" and the like would otherwise reach stderr through libpq.
        exec(db, QStringLiteral("SET client_min_messages TO warning"), nullptr);
        return true;
    }

    QString schemaSql(const char* text) const override {
        QString sql = QString::fromLatin1(text);
        sql.replace(QLatin1String("{ID}"),
                    QLatin1String("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
        sql.replace(QLatin1String("{BIGINT}"), QLatin1String("BIGINT"));
        sql.replace(QLatin1String("{REAL}"), QLatin1String("DOUBLE PRECISION"));
        sql.replace(QLatin1String("{NO_ROWID}"), QLatin1String(""));
        return sql;
    }
    QString legacyVersionQuery() const override {
        return QStringLiteral("SELECT MAX(version) FROM schema_version");
    }
    // Asked of the catalogue: a failed statement would end the transaction.
    QString levelTableExistsQuery() const override {
        return QStringLiteral("SELECT to_regclass('schema_level') IS NOT NULL");
    }
    bool writeLegacyVersion(QSqlDatabase& db, int version, QString* error, bool*) const override {
        return exec(db, QStringLiteral("DELETE FROM schema_version"), error) &&
               exec(db,
                    QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(version),
                    error);
    }

    // Row locks are taken as the statements go.
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    bool lockForMigration(QSqlDatabase& db, QString* error) const override {
        return exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPgMigrationLock),
                    error) &&
               exec(db, QString::fromLatin1(kPgVersionTable), error);
    }

    // A serialization failure or a deadlock: the transaction can simply be tried again.
    bool isRetryable(const QSqlError& e) const override {
        return e.nativeErrorCode() == u"40001" || e.nativeErrorCode() == u"40P01";
    }
    bool isCorruption(const QSqlError&) const override { return false; }

    bool insertRows(QSqlQuery& q, const QList<QVariantList>& columns) const override {
        // The driver sends a batch row by row, one round trip each, and formats every value
        // into the statement: the rows go as seven arrays instead.
        q.prepare(QStringLiteral(
            "INSERT INTO snapshot_rows (snapshot_id, position, cells, price_text, unit_text,"
            " price, unit_price) SELECT * FROM unnest(?::bigint[], ?::integer[], ?::text[],"
            " ?::text[], ?::text[], ?::double precision[], ?::double precision[])"));
        for (const QVariantList& column : columns)
            q.addBindValue(ArrayLiteral(column));
        return q.exec();
    }
    // Told to every listener when the transaction commits (live charts elsewhere).
    bool announce(QSqlQuery& q, const QString& entryKey) const override {
        q.prepare(QStringLiteral("SELECT pg_notify(?, ?)"));
        q.addBindValue(kHistoryNotifyChannel);
        q.addBindValue(entryKey);
        return q.exec();
    }
};

} // namespace

std::unique_ptr<HistoryDialect> HistoryDialect::For(const HistoryLocation& location) {
    if (location.isPostgres())
        return std::make_unique<PostgresDialect>(
            location, Traits{.spoolsFailedWrites = true,
                             .canNotify = true,
                             .checksLevelBeforeMigrating = true,
                             .notOpen = QStringLiteral("历史数据库未连接"),
                             .name = QStringLiteral("历史数据库 %1 ").arg(location.display())});
    // The file is this machine's: the migration's immediate transaction costs next to nothing.
    return std::make_unique<SqliteDialect>(location,
                                           Traits{.spoolsFailedWrites = false,
                                                  .canNotify = false,
                                                  .checksLevelBeforeMigrating = false,
                                                  .notOpen = QStringLiteral("历史文件未打开"),
                                                  .name = QStringLiteral("历史文件")});
}

} // namespace ts
