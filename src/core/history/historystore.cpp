#include "history/historystore.h"

#include "history/robustfigures.h"
#include "web/textrules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <list>
#include <vector>

namespace ts {

namespace {

std::atomic_int g_connectionCounter{0};

// The schema, written once for both engines. The words in braces stand for what differs:
//   {ID}       the snapshot id, given by the database
//   {BIGINT}   a 64-bit integer (milliseconds, ids)
//   {REAL}     a double
//   {NO_ROWID} SQLite's clustered table; nothing on PostgreSQL
// The database's dialect fills them in (HistoryDialect::schemaSql()).
//
// Each step says from which version on a release may still read and write the schema once the
// step is applied (readableFrom). A step that only adds tables, columns or indexes, which older
// releases neither read nor need to fill, keeps the readableFrom of the step before it: the
// machines of a team that are not updated yet go on using the team's server. A step that
// changes what every writer must write, or how a reader must read, has readableFrom = version.
enum class Backfill {
    None,
    Derived, // compute the version-2 columns of the snapshots already there
    Uids,    // give the snapshots already there their uid
};
struct Migration {
    int version;
    int readableFrom;
    std::vector<const char*> statements;
    Backfill backfill;
};

// Version 1, the first release: snapshots and their rows, nothing derived.
// Version 2 keeps what the chart and the replay read beside each snapshot, so that loading
// a month of one entry never reads its rows.
// Version 3 gives every snapshot a unique id, so that a snapshot sent twice (a spool sent by
// two programs at once, a copy run again) is kept once, while two snapshots of the same
// millisecond stay two; and it starts schema_level. Version-2 releases write snapshots without
// an id (NULL, which the unique index lets through), so they may go on.
// Version 4 adds the ledger of what the user bought and sold (ledgerhistory.h), each entry
// with its unique id; a table that older releases never touch, so they may go on.
const Migration kMigrations[] = {
    {1,
     1,
     {
         "CREATE TABLE IF NOT EXISTS snapshots ("
         " id {ID},"
         " entry_key TEXT NOT NULL,"
         " game_name TEXT, game_id TEXT, region_name TEXT, region_id TEXT,"
         " server_name TEXT, server_id TEXT, type_name TEXT, type_id TEXT,"
         " kind INTEGER NOT NULL, time {BIGINT} NOT NULL, sort_code TEXT, summary TEXT)",
         "CREATE INDEX IF NOT EXISTS snapshots_entry_time ON snapshots(entry_key, time)",
         "CREATE TABLE IF NOT EXISTS snapshot_rows ("
         " snapshot_id {BIGINT} NOT NULL, position INTEGER NOT NULL,"
         " cells TEXT NOT NULL, price_text TEXT, unit_text TEXT, price {REAL}, unit_price {REAL},"
         " PRIMARY KEY (snapshot_id, position)){NO_ROWID}",
     },
     Backfill::None},
    {2,
     2,
     {
         "ALTER TABLE snapshots ADD COLUMN row_count INTEGER NOT NULL DEFAULT 0",
         "ALTER TABLE snapshots ADD COLUMN has_unit INTEGER NOT NULL DEFAULT 0",
         "ALTER TABLE snapshots ADD COLUMN lowest_unit {REAL}",
         "ALTER TABLE snapshots ADD COLUMN median_unit {REAL}",
         "ALTER TABLE snapshots ADD COLUMN avg_unit {REAL}",
         "ALTER TABLE snapshots ADD COLUMN lowest_unit_text TEXT",
         "ALTER TABLE snapshots ADD COLUMN lowest_price_text TEXT",
     },
     Backfill::Derived},
    {3,
     2,
     {
         "CREATE TABLE IF NOT EXISTS schema_level ("
         " version INTEGER NOT NULL, readable_from INTEGER NOT NULL)",
         "ALTER TABLE snapshots ADD COLUMN uid TEXT",
         "CREATE UNIQUE INDEX IF NOT EXISTS snapshots_uid ON snapshots(uid)",
     },
     Backfill::Uids},
    {4,
     2,
     {
         "CREATE TABLE IF NOT EXISTS ledger ("
         " id {ID}, uid TEXT NOT NULL, time {BIGINT} NOT NULL, side TEXT NOT NULL,"
         " game TEXT NOT NULL, region TEXT NOT NULL, server TEXT NOT NULL, type TEXT NOT NULL,"
         " quantity {REAL} NOT NULL, amount {REAL} NOT NULL, fee {REAL} NOT NULL,"
         " note TEXT, source TEXT NOT NULL, address TEXT)",
         "CREATE UNIQUE INDEX IF NOT EXISTS ledger_uid ON ledger(uid)",
         "CREATE INDEX IF NOT EXISTS ledger_time ON ledger(time)",
     },
     Backfill::None},
};

// Attempts at one write transaction, while its failures are ones another attempt may get past.
constexpr int kWriteAttempts = 5;

// The derived columns of version 2, from a snapshot's price and unit-price texts.
struct Derived {
    int rowCount = 0;
    bool hasUnit = false;
    double lowestUnit = 0, medianUnit = 0, avgUnit = 0;
    QString lowestUnitText, lowestPriceText;
};

// The lowest of the texts by number; the first of equal ones.
QString lowestText(const QStringList& texts) {
    QString best;
    double bestValue = std::numeric_limits<double>::infinity();
    for (const QString& t : texts) {
        const double v = TextToNumber(t);
        if (v < bestValue) {
            bestValue = v;
            best = t;
        }
    }
    return best;
}

Derived derive(int rowCount, const QStringList& prices, const QStringList& unitPrices) {
    Derived d;
    d.rowCount = rowCount;
    d.hasUnit = !unitPrices.isEmpty();
    d.lowestPriceText = lowestText(prices);
    if (d.hasUnit) {
        // The lowest as the monitor sees it (an unreadable unit price reads 0), the median as
        // the robust figures take it (without those), the average as the summary does.
        d.lowestUnitText = lowestText(unitPrices);
        d.lowestUnit = TextToNumber(d.lowestUnitText);
        d.medianUnit = ComputeRobustFigures(unitPrices).median;
        double sum = 0;
        for (const QString& t : unitPrices)
            sum += TextToNumber(t);
        d.avgUnit = sum / double(unitPrices.size());
    }
    return d;
}

// Fills the version-2 columns of every snapshot from its stored rows.
bool fillDerived(QSqlDatabase& db, QString* error) {
    QSqlQuery ids(db);
    ids.setForwardOnly(true);
    if (!ids.exec(QStringLiteral("SELECT id FROM snapshots"))) {
        *error = HistorySqlError(ids.lastError());
        return false;
    }
    QVector<qint64> all;
    while (ids.next())
        all << ids.value(0).toLongLong();
    ids.finish();
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    rows.prepare(QStringLiteral("SELECT price_text, unit_text FROM snapshot_rows"
                                " WHERE snapshot_id = ? ORDER BY position"));
    QSqlQuery update(db);
    update.prepare(QStringLiteral(
        "UPDATE snapshots SET row_count = ?, has_unit = ?, lowest_unit = ?, median_unit = ?,"
        " avg_unit = ?, lowest_unit_text = ?, lowest_price_text = ? WHERE id = ?"));
    for (qint64 id : all) {
        rows.addBindValue(id);
        if (!rows.exec()) {
            *error = HistorySqlError(rows.lastError());
            return false;
        }
        QStringList prices, units;
        int count = 0;
        while (rows.next()) {
            ++count;
            prices << rows.value(0).toString();
            if (!rows.value(1).isNull())
                units << rows.value(1).toString();
        }
        rows.finish();
        const Derived d = derive(count, prices, units);
        update.addBindValue(d.rowCount);
        update.addBindValue(d.hasUnit ? 1 : 0);
        update.addBindValue(d.lowestUnit);
        update.addBindValue(d.medianUnit);
        update.addBindValue(d.avgUnit);
        update.addBindValue(d.lowestUnitText);
        update.addBindValue(d.lowestPriceText);
        update.addBindValue(id);
        if (!update.exec()) {
            *error = HistorySqlError(update.lastError());
            return false;
        }
    }
    return true;
}

// The uid of a snapshot stored before snapshots had one: made of what told two snapshots apart
// then (entry, kind, time) and, for the second and later of equal ones, their place among them,
// so that a history and its copy, migrated apart, give their snapshots the same uids.
QString legacyUid(const QString& entryKey, int kind, qint64 msecs, int ordinal) {
    QString text = entryKey + u'\n' + QString::number(kind) + u'\n' + QString::number(msecs);
    if (ordinal > 1)
        text += u'\n' + QString::number(ordinal);
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

// Gives every snapshot without a uid its legacyUid().
bool fillUids(QSqlDatabase& db, QString* error) {
    QSqlQuery all(db);
    all.setForwardOnly(true);
    if (!all.exec(QStringLiteral(
            "SELECT id, entry_key, kind, time FROM snapshots WHERE uid IS NULL ORDER BY id"))) {
        *error = HistorySqlError(all.lastError());
        return false;
    }
    QVector<std::pair<qint64, QString>> uids;
    QHash<QString, int> seen;
    while (all.next()) {
        const QString key = all.value(1).toString();
        const int kind = all.value(2).toInt();
        const qint64 time = all.value(3).toLongLong();
        const int ordinal = ++seen[legacyUid(key, kind, time, 1)];
        uids.append({all.value(0).toLongLong(), legacyUid(key, kind, time, ordinal)});
    }
    all.finish();
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE snapshots SET uid = ? WHERE id = ?"));
    for (const auto& [id, uid] : uids) {
        update.addBindValue(uid);
        update.addBindValue(id);
        if (!update.exec()) {
            *error = HistorySqlError(update.lastError());
            return false;
        }
    }
    return true;
}

QString summaryJson(const QMap<QString, QString>& summary) {
    QJsonObject o;
    for (auto it = summary.begin(); it != summary.end(); ++it)
        o.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> summaryFromJson(const QString& text) {
    QMap<QString, QString> out;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

QString cellsJson(const QStringList& cells) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(cells)).toJson(QJsonDocument::Compact));
}

QStringList cellsFromJson(const QString& text) {
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
        out << v.toString();
    return out;
}

// The WHERE clause of a history query and its values.
QString whereClause(const HistoryQuery& q, QVariantList* values) {
    QStringList conditions;
    if (!q.entryKey.isEmpty()) {
        conditions << QStringLiteral("entry_key = ?");
        *values << q.entryKey;
    }
    if (q.kind) {
        conditions << QStringLiteral("kind = ?");
        *values << int(*q.kind);
    }
    if (q.since.isValid()) {
        conditions << QStringLiteral("time >= ?");
        *values << q.since.toMSecsSinceEpoch();
    }
    if (q.until.isValid()) {
        conditions << QStringLiteral("time <= ?");
        *values << q.until.toMSecsSinceEpoch();
    }
    return conditions.isEmpty()
               ? QString()
               : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

QString HistoryEntry::key() const {
    return gameId + u'|' + regionId + u'|' + serverId + u'|' + typeId;
}

QString SnapshotKindName(SnapshotKind kind) {
    switch (kind) {
    case SnapshotKind::Trades:
        return QStringLiteral("trades");
    case SnapshotKind::Orders:
        return QStringLiteral("orders");
    case SnapshotKind::Polls:
        return QStringLiteral("polls");
    case SnapshotKind::NewGames:
        return QStringLiteral("newgames");
    }
    return {};
}

std::optional<SnapshotKind> SnapshotKindFromName(const QString& name) {
    for (SnapshotKind k :
         {SnapshotKind::Trades, SnapshotKind::Orders, SnapshotKind::Polls, SnapshotKind::NewGames})
        if (SnapshotKindName(k) == name)
            return k;
    return std::nullopt;
}

QString NewSnapshotUid() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString DefaultHistoryPath() {
    // Both programs share one file, whatever their application names.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/tallyscope/history.sqlite");
}

QString HistoryFailureMessage(const QString& error) {
    return QStringLiteral("历史记录未能保存：%1").arg(error);
}

QString HistoryServerErrorMessage(const QString& location, const QString& reason) {
    // libpq's own words (in the client's language) follow in brackets; the kind of failure
    // is read from the English ones that the server and libpq send by default.
    QString kind = QStringLiteral("无法连接服务器");
    if (reason.contains(QLatin1String("database \"")) &&
        reason.contains(QLatin1String("does not exist")))
        kind = QStringLiteral("数据库不存在");
    else if (reason.contains(QLatin1String("authentication failed")) ||
             reason.contains(QLatin1String("no password supplied")) ||
             (reason.contains(QLatin1String("role \"")) &&
              reason.contains(QLatin1String("does not exist"))) ||
             reason.contains(QLatin1String("no pg_hba.conf entry")))
        kind = QStringLiteral("登录被拒绝");
    QString detail = reason.simplified();
    return QStringLiteral("历史数据库 %1 无法使用：%2（%3）").arg(location, kind, detail);
}

QString HistoryMovedAsideMessage(const QString& aside) {
    return QStringLiteral("历史文件已损坏，已改名为 %1 并新建").arg(aside);
}

QString HistoryStore::openNotice() const {
    return m_movedAside.isEmpty() ? QString() : HistoryMovedAsideMessage(m_movedAside);
}

HistoryStore::HistoryStore(QString path)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("ts-history-%1").arg(g_connectionCounter.fetch_add(1))) {
    if (auto location = ParseHistoryLocation(m_path, &m_locationError))
        m_location = *location;
    else
        m_location.engine = HistoryEngine::Postgres;
    m_dialect = HistoryDialect::For(m_location);
}

HistoryStore::~HistoryStore() {
    closeConnection();
}

QString HistoryStore::displayLocation() const {
    return m_locationError.isEmpty() ? m_location.display() : HistoryAddressWithoutPassword(m_path);
}

void HistoryStore::closeConnection() {
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

bool HistoryStore::openConnection(QString* error, bool* corrupt) {
    closeConnection();
    if (!m_locationError.isEmpty()) {
        *error = m_locationError;
        return false;
    }
    return m_dialect->open(m_connection, m_busyTimeoutMs, error, corrupt) &&
           migrate(error, corrupt);
}

bool HistoryStore::readLevel(QSqlDatabase& db, Level* level, QString* error, bool* corrupt) {
    QSqlQuery q(db);
    // The number every release reads.
    if (!q.exec(m_dialect->legacyVersionQuery()) || !q.next()) {
        *error = HistorySqlError(q.lastError());
        *corrupt = m_dialect->isCorruption(q.lastError());
        return false;
    }
    level->version = level->readableFrom = q.value(0).toInt();
    q.finish();
    // schema_level, when a release of version 3 or later has been here.
    if (!q.exec(m_dialect->levelTableExistsQuery()) || !q.next()) {
        *error = HistorySqlError(q.lastError());
        return false;
    }
    if (!q.value(0).toBool())
        return true;
    q.finish();
    if (!q.exec(QStringLiteral("SELECT version, readable_from FROM schema_level"))) {
        *error = HistorySqlError(q.lastError());
        return false;
    }
    if (q.next()) {
        level->version = q.value(0).toInt();
        level->readableFrom = q.value(1).toInt();
    }
    return true;
}

bool HistoryStore::writeLevel(QSqlDatabase& db, const Level& level, QString* error, bool* corrupt) {
    // The number older releases read is the oldest version that may use the schema: a release
    // that knows nothing of schema_level refuses only what it cannot read and write.
    const HistoryDialect& d = *m_dialect;
    return d.writeLegacyVersion(db, level.readableFrom, error, corrupt) &&
           d.exec(db, QStringLiteral("DELETE FROM schema_level"), error, corrupt) &&
           d.exec(
               db,
               QStringLiteral("INSERT INTO schema_level (version, readable_from) VALUES (%1, %2)")
                   .arg(level.version)
                   .arg(level.readableFrom),
               error, corrupt);
}

bool HistoryStore::migrate(QString* error, bool* corrupt) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const HistoryDialect& d = *m_dialect;
    if (d.checksLevelBeforeMigrating()) {
        // A database that is up to date (or newer and still ours to use) is left alone: no
        // lock, no statement that writes. Outside a transaction: a statement that fails here
        // ends nothing.
        Level level;
        QString ignored;
        bool damaged = false;
        if (readLevel(db, &level, &ignored, &damaged) && level.version >= kSchemaVersion &&
            level.readableFrom <= kSchemaVersion)
            return true;
    }
    if (!d.exec(db, d.beginWrite(), error, corrupt))
        return false;
    Level level;
    bool ok = d.lockForMigration(db, error) && readLevel(db, &level, error, corrupt);
    if (ok && level.readableFrom > kSchemaVersion) {
        *error = d.newerSchemaMessage(level.version, level.readableFrom);
        ok = false;
    }
    const int from = level.version;
    for (const Migration& m : kMigrations) {
        if (!ok || from >= m.version)
            continue;
        for (const char* sql : m.statements)
            ok = ok && d.exec(db, d.schemaSql(sql), error, corrupt);
        if (m.backfill == Backfill::Derived)
            ok = ok && fillDerived(db, error);
        else if (m.backfill == Backfill::Uids)
            ok = ok && fillUids(db, error);
        level.version = m.version;
        level.readableFrom = std::max(level.readableFrom, m.readableFrom);
    }
    if (ok && from < kSchemaVersion)
        ok = writeLevel(db, level, error, corrupt);
    if (ok && d.exec(db, QStringLiteral("COMMIT"), error, corrupt))
        return true;
    d.exec(db, QStringLiteral("ROLLBACK"), nullptr);
    return false;
}

bool HistoryStore::open(QString* error) {
    QString message;
    bool corrupt = false;
    m_movedAside.clear();
    if (openConnection(&message, &corrupt)) {
        m_open = true;
        return true;
    }
    closeConnection();
    // A damaged database is kept for whoever wants to look at it; a new one is started.
    if (corrupt && m_dialect->moveAside(&m_movedAside, &message)) {
        corrupt = false;
        if (openConnection(&message, &corrupt)) {
            m_open = true;
            return true;
        }
        closeConnection();
    }
    if (error)
        *error = message;
    return false;
}

int HistoryStore::schemaVersion(QString* error) {
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return -1;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Level level;
    QString message;
    bool corrupt = false;
    if (readLevel(db, &level, &message, &corrupt))
        return level.version;
    if (error)
        *error = message;
    return -1;
}

int HistoryStore::readableFromVersion(QString* error) {
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return -1;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Level level;
    QString message;
    bool corrupt = false;
    if (readLevel(db, &level, &message, &corrupt))
        return level.readableFrom;
    if (error)
        *error = message;
    return -1;
}

// One attempt at a write transaction: its statements, which live until it has ended
// (PostgreSQL frees a prepared statement only outside a failed transaction), and how the
// first of them that failed failed.
struct HistoryStore::Transaction {
    QSqlDatabase db;
    const HistoryDialect& dialect;
    std::list<QSqlQuery> statements;
    QString error;
    bool retry = false; // another attempt may get past the failure

    QSqlQuery& statement() { return statements.emplace_back(db); }
    // Notes q's failure; false, for `return failed(q)`.
    bool failed(const QSqlQuery& q) {
        error = HistorySqlError(q.lastError());
        retry = dialect.isRetryable(q.lastError());
        return false;
    }
};

bool HistoryStore::write(const std::function<bool(Transaction&)>& body, QString* error) {
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString message;
    for (int attempt = 1;; ++attempt) {
        Transaction t{db, *m_dialect, {}, {}, false};
        QSqlQuery& begin = t.statement();
        if (!begin.exec(m_dialect->beginWrite())) {
            t.failed(begin);
        } else {
            QSqlQuery& end = t.statement();
            if (body(t) && (end.exec(QStringLiteral("COMMIT")) || t.failed(end)))
                return true;
            m_dialect->exec(db, QStringLiteral("ROLLBACK"), nullptr);
        }
        message = t.error;
        if (!t.retry || attempt >= kWriteAttempts)
            break;
    }
    if (error)
        *error = message;
    return false;
}

bool HistoryStore::record(HistorySnapshot& s, QString* error, bool* added) {
    if (added)
        *added = false;
    if (!s.time.isValid())
        s.time = QDateTime::currentDateTimeUtc();
    if (s.uid.isEmpty())
        s.uid = NewSnapshotUid();
    bool fresh = false;
    const bool ok = write(
        [&](Transaction& t) {
            fresh = false;
            return insertSnapshot(t, s, &fresh);
        },
        error);
    if (!ok)
        s.id = 0; // rolled back: no id given
    else if (added)
        *added = fresh;
    return ok;
}

bool HistoryStore::insertSnapshot(Transaction& t, HistorySnapshot& s, bool* added) {
    const Derived d = derive(int(s.rows.size()), s.prices, s.unitPrices);
    QSqlQuery& q = t.statement();
    q.prepare(QStringLiteral(
        "INSERT INTO snapshots (uid, entry_key, game_name, game_id, region_name, region_id,"
        " server_name, server_id, type_name, type_id, kind, time, sort_code, summary,"
        " row_count, has_unit, lowest_unit, median_unit, avg_unit, lowest_unit_text,"
        " lowest_price_text) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " ON CONFLICT (uid) DO NOTHING RETURNING id"));
    const HistoryEntry& e = s.entry;
    for (const QVariant& v : {QVariant(s.uid),
                              QVariant(e.key()),
                              QVariant(e.gameName),
                              QVariant(e.gameId),
                              QVariant(e.regionName),
                              QVariant(e.regionId),
                              QVariant(e.serverName),
                              QVariant(e.serverId),
                              QVariant(e.typeName),
                              QVariant(e.typeId),
                              QVariant(int(s.kind)),
                              QVariant(s.time.toMSecsSinceEpoch()),
                              QVariant(s.sortCode),
                              QVariant(summaryJson(s.summary)),
                              QVariant(d.rowCount),
                              QVariant(d.hasUnit ? 1 : 0),
                              QVariant(d.lowestUnit),
                              QVariant(d.medianUnit),
                              QVariant(d.avgUnit),
                              QVariant(d.lowestUnitText),
                              QVariant(d.lowestPriceText)})
        q.addBindValue(v);
    if (!q.exec())
        return t.failed(q);
    const bool fresh = q.next();
    if (fresh)
        s.id = q.value(0).toLongLong();
    q.finish();
    if (!fresh) {
        // Held already (sent before by this or another program): the one held stands.
        QSqlQuery& held = t.statement();
        held.prepare(QStringLiteral("SELECT id FROM snapshots WHERE uid = ?"));
        held.addBindValue(s.uid);
        if (!held.exec() || !held.next())
            return t.failed(held);
        s.id = held.value(0).toLongLong();
        held.finish();
        return true;
    }
    *added = true;
    if (!s.rows.isEmpty()) {
        // The values column by column.
        QVariantList ids, positions, cells, priceTexts, unitTexts, prices, units;
        const bool hasUnit = !s.unitPrices.isEmpty();
        for (int i = 0; i < s.rows.size(); ++i) {
            ids << s.id;
            positions << i;
            cells << cellsJson(s.rows[i]);
            const QString p = s.prices.value(i);
            priceTexts << p;
            prices << TextToNumber(p);
            if (hasUnit) {
                const QString u = s.unitPrices.value(i);
                unitTexts << u;
                units << TextToNumber(u);
            } else {
                unitTexts << QVariant(QMetaType(QMetaType::QString));
                units << QVariant(QMetaType(QMetaType::Double));
            }
        }
        QSqlQuery& rows = t.statement();
        if (!t.dialect.insertRows(rows,
                                  {ids, positions, cells, priceTexts, unitTexts, prices, units}))
            return t.failed(rows);
    }
    QSqlQuery& announce = t.statement();
    if (!t.dialect.announce(announce, s.entry.key()))
        return t.failed(announce);
    announce.finish();
    return true;
}

bool HistoryStore::selectSnapshots(const QString& columns, const HistoryQuery& hq, QSqlQuery* q,
                                   QString* error) {
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return false;
    }
    *q = QSqlQuery(QSqlDatabase::database(m_connection, false));
    q->setForwardOnly(true);
    QVariantList values;
    q->prepare(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM snapshots") +
               whereClause(hq, &values) + QStringLiteral(" ORDER BY time, id"));
    for (const QVariant& v : values)
        q->addBindValue(v);
    if (q->exec())
        return true;
    if (error)
        *error = HistorySqlError(q->lastError());
    return false;
}

namespace {

const QString kSnapshotColumns = QStringLiteral(
    "id, game_name, game_id, region_name, region_id, server_name, server_id, type_name, type_id,"
    " kind, time, sort_code, summary, uid");

// A snapshot's uid; one that a version-2 release wrote into a newer schema has none and is
// known by the uid its migration would have given it.
QString uidOf(const QVariant& uid, const QString& entryKey, int kind, qint64 msecs) {
    return uid.isNull() || uid.toString().isEmpty() ? legacyUid(entryKey, kind, msecs, 1)
                                                    : uid.toString();
}

// The snapshots a query of kSnapshotColumns gives, without their rows.
void readSnapshots(QSqlQuery& q, QVector<HistorySnapshot>* out) {
    while (q.next()) {
        HistorySnapshot s;
        s.id = q.value(0).toLongLong();
        s.entry = {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                   q.value(7).toString(), q.value(8).toString()};
        s.kind = SnapshotKind(q.value(9).toInt());
        s.time = QDateTime::fromMSecsSinceEpoch(q.value(10).toLongLong(), Qt::UTC);
        s.sortCode = q.value(11).toString();
        s.summary = summaryFromJson(q.value(12).toString());
        s.uid = uidOf(q.value(13), s.entry.key(), int(s.kind), s.time.toMSecsSinceEpoch());
        *out << s;
    }
    q.finish();
}

} // namespace

QVector<HistorySnapshot> HistoryStore::snapshotsOf(const QStringList& entryKeys, SnapshotKind kind,
                                                   QString* error) {
    QVector<HistorySnapshot> out;
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    // A few hundred keys at a time: well inside both engines' limits on bound values.
    constexpr int kKeysPerQuery = 200;
    for (int first = 0; first < entryKeys.size(); first += kKeysPerQuery) {
        const QStringList keys = entryKeys.mid(first, kKeysPerQuery);
        QStringList marks;
        for (int i = 0; i < keys.size(); ++i)
            marks << QStringLiteral("?");
        q.prepare(QStringLiteral("SELECT ") + kSnapshotColumns +
                  QStringLiteral(" FROM snapshots WHERE kind = ? AND entry_key IN (") +
                  marks.join(u',') + QStringLiteral(")"));
        q.addBindValue(int(kind));
        for (const QString& key : keys)
            q.addBindValue(key);
        if (!q.exec()) {
            if (error)
                *error = HistorySqlError(q.lastError());
            return {};
        }
        readSnapshots(q, &out);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const HistorySnapshot& a, const HistorySnapshot& b) {
                         return a.time != b.time ? a.time < b.time : a.id < b.id;
                     });
    return out;
}

QVector<HistorySnapshot> HistoryStore::snapshots(const HistoryQuery& hq, bool withRows,
                                                 QString* error) {
    QVector<HistorySnapshot> out;
    QSqlQuery q;
    if (!selectSnapshots(kSnapshotColumns, hq, &q, error))
        return out;
    readSnapshots(q, &out);
    if (!withRows)
        return out;
    QSqlQuery r(QSqlDatabase::database(m_connection, false));
    r.setForwardOnly(true);
    r.prepare(QStringLiteral("SELECT cells, price_text, unit_text FROM snapshot_rows"
                             " WHERE snapshot_id = ? ORDER BY position"));
    for (HistorySnapshot& s : out) {
        r.addBindValue(s.id);
        if (!r.exec()) {
            if (error)
                *error = HistorySqlError(r.lastError());
            return {};
        }
        while (r.next()) {
            s.rows << cellsFromJson(r.value(0).toString());
            s.prices << r.value(1).toString();
            if (!r.value(2).isNull())
                s.unitPrices << r.value(2).toString();
        }
        r.finish();
    }
    return out;
}

QVector<SnapshotFigures> HistoryStore::figures(const HistoryQuery& hq, QString* error) {
    QVector<SnapshotFigures> out;
    QSqlQuery q;
    if (!selectSnapshots(QStringLiteral("id, kind, time, row_count, has_unit, lowest_unit,"
                                        " median_unit, avg_unit, lowest_unit_text,"
                                        " lowest_price_text, uid, entry_key"),
                         hq, &q, error))
        return out;
    while (q.next()) {
        SnapshotFigures f;
        f.id = q.value(0).toLongLong();
        f.kind = SnapshotKind(q.value(1).toInt());
        f.time = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong(), Qt::UTC);
        f.rowCount = q.value(3).toInt();
        f.hasUnitPrices = q.value(4).toInt() != 0;
        f.lowestUnitPrice = q.value(5).toDouble();
        f.medianUnitPrice = q.value(6).toDouble();
        f.averageUnitPrice = q.value(7).toDouble();
        f.lowestUnitPriceText = q.value(8).toString();
        f.lowestPriceText = q.value(9).toString();
        f.uid = uidOf(q.value(10), q.value(11).toString(), int(f.kind), f.time.toMSecsSinceEpoch());
        out << f;
    }
    return out;
}

QVector<HistoryEntry> HistoryStore::entries(QString* error) {
    QVector<HistoryEntry> out;
    if (!m_open)
        return out;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The names of each key's latest snapshot, ordered here rather than by the database: its
    // collation would order them differently on each engine. By the bytes of their UTF-8, as
    // SQLite's own ordering did.
    if (!q.exec(QStringLiteral(
            "SELECT game_name, game_id, region_name, region_id, server_name, server_id,"
            " type_name, type_id FROM snapshots WHERE id IN"
            " (SELECT MAX(id) FROM snapshots GROUP BY entry_key) ORDER BY id"))) {
        if (error)
            *error = HistorySqlError(q.lastError());
        return out;
    }
    while (q.next())
        out << HistoryEntry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                            q.value(6).toString(), q.value(7).toString()};
    auto sortKey = [](const HistoryEntry& e) {
        return std::array<QByteArray, 4>{e.gameName.toUtf8(), e.regionName.toUtf8(),
                                         e.serverName.toUtf8(), e.typeName.toUtf8()};
    };
    std::stable_sort(out.begin(), out.end(), [&](const HistoryEntry& a, const HistoryEntry& b) {
        return sortKey(a) < sortKey(b);
    });
    return out;
}

namespace {
qint64 countOf(const QString& connection, const QString& table, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next()) {
        if (error)
            *error = HistorySqlError(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}
} // namespace

qint64 HistoryStore::snapshotCount(QString* error) {
    return m_open ? countOf(m_connection, QStringLiteral("snapshots"), error) : -1;
}

int HistoryStore::hasSnapshots(const HistoryQuery& hq, QString* error) {
    QSqlQuery q;
    if (!selectSnapshots(QStringLiteral("id"), hq, &q, error))
        return -1;
    return q.next() ? 1 : 0;
}

bool HistoryStore::remove(qint64 id, QString* error) {
    return write(
        [id](Transaction& t) {
            for (const char* statement : {"DELETE FROM snapshot_rows WHERE snapshot_id = ?",
                                          "DELETE FROM snapshots WHERE id = ?"}) {
                QSqlQuery& q = t.statement();
                q.prepare(QLatin1String(statement));
                q.addBindValue(id);
                if (!q.exec())
                    return t.failed(q);
                q.finish();
            }
            return true;
        },
        error);
}

qint64 HistoryStore::rowCount(QString* error) {
    return m_open ? countOf(m_connection, QStringLiteral("snapshot_rows"), error) : -1;
}

qint64 HistoryStore::ledgerCount(QString* error) {
    return m_open ? countOf(m_connection, QStringLiteral("ledger"), error) : -1;
}

bool HistoryStore::recordLedgerEntry(LedgerEntry& e, QString* error, bool* added) {
    if (added)
        *added = false;
    if (!e.time.isValid())
        e.time = QDateTime::currentDateTimeUtc();
    if (e.uid.isEmpty())
        e.uid = NewSnapshotUid();
    bool fresh = false;
    qint64 id = 0;
    const bool ok = write(
        [&](Transaction& t) {
            fresh = false;
            QSqlQuery& q = t.statement();
            q.prepare(QStringLiteral(
                "INSERT INTO ledger (uid, time, side, game, region, server, type, quantity,"
                " amount, fee, note, source, address) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"
                " ON CONFLICT (uid) DO NOTHING RETURNING id"));
            for (const QVariant& v :
                 {QVariant(e.uid), QVariant(e.time.toMSecsSinceEpoch()),
                  QVariant(LedgerSideName(e.side)), QVariant(e.game), QVariant(e.region),
                  QVariant(e.server), QVariant(e.type), QVariant(e.quantity), QVariant(e.amount),
                  QVariant(e.fee), QVariant(e.note), QVariant(e.source),
                  e.address.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                      : QVariant(e.address)})
                q.addBindValue(v);
            if (!q.exec())
                return t.failed(q);
            fresh = q.next();
            if (fresh) {
                id = q.value(0).toLongLong();
                q.finish();
                return true;
            }
            q.finish();
            // Held already (sent before by this or another program): the one held stands.
            QSqlQuery& held = t.statement();
            held.prepare(QStringLiteral("SELECT id FROM ledger WHERE uid = ?"));
            held.addBindValue(e.uid);
            if (!held.exec() || !held.next())
                return t.failed(held);
            id = held.value(0).toLongLong();
            held.finish();
            return true;
        },
        error);
    e.id = ok ? id : 0;
    if (ok && added)
        *added = fresh;
    return ok;
}

bool HistoryStore::readLedger(QVector<LedgerEntry>* out, const QDate& since, const QString& game,
                              QString* error) {
    out->clear();
    if (!m_open) {
        if (error)
            *error = m_dialect->notOpenMessage();
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    QStringList conditions;
    QVariantList values;
    if (since.isValid()) {
        conditions << QStringLiteral("time >= ?");
        // Local midnight, or the day's first moment where midnight is skipped.
        values << since.startOfDay().toMSecsSinceEpoch();
    }
    if (!game.isEmpty()) {
        conditions << QStringLiteral("game = ?");
        values << game;
    }
    q.prepare(QStringLiteral("SELECT id, uid, time, side, game, region, server, type, quantity,"
                             " amount, fee, note, source, address FROM ledger") +
              (conditions.isEmpty()
                   ? QString()
                   : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "))) +
              QStringLiteral(" ORDER BY time, id"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = HistorySqlError(q.lastError());
        return false;
    }
    while (q.next()) {
        LedgerEntry e;
        e.id = q.value(0).toLongLong();
        e.uid = q.value(1).toString();
        e.time = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong(), Qt::LocalTime);
        // A side this release does not know (written by hand, or by a newer release) would be
        // counted wrongly in every report: the ledger is not read at all.
        const std::optional<LedgerSide> side = LedgerSideFromName(q.value(3).toString());
        if (!side) {
            if (error)
                *error = QStringLiteral("账本中编号 %1 的记录方向“%2”无法识别（应为 buy 或 sell）")
                             .arg(e.id)
                             .arg(q.value(3).toString());
            out->clear();
            return false;
        }
        e.side = *side;
        e.game = q.value(4).toString();
        e.region = q.value(5).toString();
        e.server = q.value(6).toString();
        e.type = q.value(7).toString();
        e.quantity = q.value(8).toDouble();
        e.amount = q.value(9).toDouble();
        e.fee = q.value(10).toDouble();
        e.note = q.value(11).toString();
        e.source = q.value(12).toString();
        e.address = q.value(13).toString();
        *out << e;
    }
    return true;
}

int HistoryStore::removeLedgerEntry(qint64 id, QString* error) {
    int removed = 0;
    const bool ok = write(
        [&](Transaction& t) {
            QSqlQuery& q = t.statement();
            q.prepare(QStringLiteral("DELETE FROM ledger WHERE id = ?"));
            q.addBindValue(id);
            if (!q.exec())
                return t.failed(q);
            removed = q.numRowsAffected() > 0 ? 1 : 0;
            q.finish();
            return true;
        },
        error);
    return ok ? removed : -1;
}

} // namespace ts
