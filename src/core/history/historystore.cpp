#include "history/historystore.h"

#include "history/robustfigures.h"
#include "web/textrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>
#include <limits>

namespace ts {

namespace {

std::atomic_int g_connectionCounter{0};

const QString kSqliteNotADatabase = QStringLiteral("26");
const QString kSqliteCorrupt = QStringLiteral("11");

bool isCorruption(const QSqlError& e) {
    return e.nativeErrorCode() == kSqliteNotADatabase || e.nativeErrorCode() == kSqliteCorrupt;
}

QString sqlError(const QSqlError& e) {
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.trimmed();
}

// Runs one statement; on failure fills *error (and *corrupt when the file is damaged).
bool exec(QSqlDatabase& db, const QString& sql, QString* error, bool* corrupt = nullptr) {
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = sqlError(q.lastError());
    if (corrupt && isCorruption(q.lastError()))
        *corrupt = true;
    return false;
}

// The schema of the first release: snapshots and their rows, nothing derived.
const char* const kSchemaV1[] = {
    "CREATE TABLE IF NOT EXISTS snapshots ("
    " id INTEGER PRIMARY KEY,"
    " entry_key TEXT NOT NULL,"
    " game_name TEXT, game_id TEXT, region_name TEXT, region_id TEXT,"
    " server_name TEXT, server_id TEXT, type_name TEXT, type_id TEXT,"
    " kind INTEGER NOT NULL, time INTEGER NOT NULL, sort_code TEXT, summary TEXT)",
    "CREATE INDEX IF NOT EXISTS snapshots_entry_time ON snapshots(entry_key, time)",
    "CREATE TABLE IF NOT EXISTS snapshot_rows ("
    " snapshot_id INTEGER NOT NULL, position INTEGER NOT NULL,"
    " cells TEXT NOT NULL, price_text TEXT, unit_text TEXT, price REAL, unit_price REAL,"
    " PRIMARY KEY (snapshot_id, position)) WITHOUT ROWID",
};

// Version 2 keeps what the chart and the replay read beside each snapshot, so that loading
// a month of one entry never reads its rows.
const char* const kSchemaV2[] = {
    "ALTER TABLE snapshots ADD COLUMN row_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE snapshots ADD COLUMN has_unit INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE snapshots ADD COLUMN lowest_unit REAL",
    "ALTER TABLE snapshots ADD COLUMN median_unit REAL",
    "ALTER TABLE snapshots ADD COLUMN avg_unit REAL",
    "ALTER TABLE snapshots ADD COLUMN lowest_unit_text TEXT",
    "ALTER TABLE snapshots ADD COLUMN lowest_price_text TEXT",
};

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
        *error = sqlError(ids.lastError());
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
            *error = sqlError(rows.lastError());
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
            *error = sqlError(update.lastError());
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
    QString where = QStringLiteral(" WHERE entry_key = ?");
    *values << q.entryKey;
    if (q.kind) {
        where += QStringLiteral(" AND kind = ?");
        *values << int(*q.kind);
    }
    if (q.since.isValid()) {
        where += QStringLiteral(" AND time >= ?");
        *values << q.since.toMSecsSinceEpoch();
    }
    if (q.until.isValid()) {
        where += QStringLiteral(" AND time <= ?");
        *values << q.until.toMSecsSinceEpoch();
    }
    return where;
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
    }
    return {};
}

std::optional<SnapshotKind> SnapshotKindFromName(const QString& name) {
    for (SnapshotKind k : {SnapshotKind::Trades, SnapshotKind::Orders, SnapshotKind::Polls})
        if (SnapshotKindName(k) == name)
            return k;
    return std::nullopt;
}

QString DefaultHistoryPath() {
    // Both programs share one file, whatever their application names.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/tallyscope/history.sqlite");
}

QString HistoryFailureMessage(const QString& error) {
    return QStringLiteral("历史记录未能保存：%1").arg(error);
}

QString HistoryMovedAsideMessage(const QString& aside) {
    return QStringLiteral("历史文件已损坏，已改名为 %1 并新建").arg(aside);
}

QString HistoryStore::openNotice() const {
    return m_movedAside.isEmpty() ? QString() : HistoryMovedAsideMessage(m_movedAside);
}

HistoryStore::HistoryStore(QString path)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("ts-history-%1").arg(g_connectionCounter.fetch_add(1))) {}

HistoryStore::~HistoryStore() {
    closeConnection();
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
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("无法创建目录 %1").arg(info.absolutePath());
        return false;
    }
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("%1 不是文件").arg(m_path);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        *error = QStringLiteral("没有 SQLite 驱动");
        return false;
    }
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    if (!db.open()) {
        *error = sqlError(db.lastError());
        return false;
    }
    // The first read tells a file that is no database.
    if (!exec(db, QStringLiteral("PRAGMA user_version"), error, corrupt))
        return false;
    if (!exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), error, corrupt))
        return false;
    exec(db, QStringLiteral("PRAGMA synchronous=NORMAL"), nullptr);
    return migrate(error, corrupt);
}

bool HistoryStore::migrate(QString* error, bool* corrupt) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Immediate: two processes opening a new file at once migrate one after the other.
    if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"), error, corrupt))
        return false;
    int version = 0;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            *error = sqlError(q.lastError());
            *corrupt = isCorruption(q.lastError());
            q.finish();
            exec(db, QStringLiteral("ROLLBACK"), nullptr);
            return false;
        }
        version = q.value(0).toInt();
    }
    bool ok = true;
    if (version > kSchemaVersion) {
        *error = QStringLiteral("历史文件来自更新的版本（%1）").arg(version);
        ok = false;
    }
    if (ok && version < 1)
        for (const char* sql : kSchemaV1)
            ok = ok && exec(db, QString::fromLatin1(sql), error, corrupt);
    if (ok && version < 2) {
        for (const char* sql : kSchemaV2)
            ok = ok && exec(db, QString::fromLatin1(sql), error, corrupt);
        ok = ok && fillDerived(db, error);
    }
    if (ok && version != kSchemaVersion)
        ok = exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), error,
                  corrupt);
    if (ok && exec(db, QStringLiteral("COMMIT"), error, corrupt))
        return true;
    exec(db, QStringLiteral("ROLLBACK"), nullptr);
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
    if (corrupt) {
        // Keep the damaged file for whoever wants to look at it; start a new one.
        const QString aside =
            m_path + QStringLiteral(".corrupt-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (QFile::rename(m_path, aside)) {
            m_movedAside = aside;
            for (const char* suffix : {"-wal", "-shm"})
                if (QFile::exists(m_path + QLatin1String(suffix)))
                    QFile::rename(m_path + QLatin1String(suffix), aside + QLatin1String(suffix));
            corrupt = false;
            if (openConnection(&message, &corrupt)) {
                m_open = true;
                return true;
            }
            closeConnection();
        } else {
            message = QStringLiteral("损坏的历史文件无法移开：%1").arg(m_path);
        }
    }
    if (error)
        *error = message;
    return false;
}

bool HistoryStore::record(HistorySnapshot& s, QString* error) {
    QString message;
    auto fail = [&](const QString& m) {
        if (error)
            *error = m;
        return false;
    };
    if (!m_open)
        return fail(QStringLiteral("历史文件未打开"));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!s.time.isValid())
        s.time = QDateTime::currentDateTimeUtc();
    const Derived d = derive(int(s.rows.size()), s.prices, s.unitPrices);
    if (!exec(db, QStringLiteral("BEGIN IMMEDIATE"), &message))
        return fail(message);
    bool ok = true;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO snapshots (entry_key, game_name, game_id, region_name, region_id,"
            " server_name, server_id, type_name, type_id, kind, time, sort_code, summary,"
            " row_count, has_unit, lowest_unit, median_unit, avg_unit, lowest_unit_text,"
            " lowest_price_text) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        const HistoryEntry& e = s.entry;
        for (const QVariant& v : {QVariant(e.key()),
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
        ok = q.exec();
        if (!ok)
            message = sqlError(q.lastError());
        else
            s.id = q.lastInsertId().toLongLong();
    }
    if (ok && !s.rows.isEmpty()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO snapshot_rows (snapshot_id, position, cells,"
                                 " price_text, unit_text, price, unit_price)"
                                 " VALUES (?,?,?,?,?,?,?)"));
        // One batch: the values column by column.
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
        for (const QVariantList* column :
             {&ids, &positions, &cells, &priceTexts, &unitTexts, &prices, &units})
            q.addBindValue(*column);
        ok = q.execBatch();
        if (!ok)
            message = sqlError(q.lastError());
    }
    if (ok && exec(db, QStringLiteral("COMMIT"), &message))
        return true;
    exec(db, QStringLiteral("ROLLBACK"), nullptr);
    s.id = 0;
    return fail(message);
}

bool HistoryStore::selectSnapshots(const QString& columns, const HistoryQuery& hq, QSqlQuery* q,
                                   QString* error) {
    if (!m_open) {
        if (error)
            *error = QStringLiteral("历史文件未打开");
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
        *error = sqlError(q->lastError());
    return false;
}

QVector<HistorySnapshot> HistoryStore::snapshots(const HistoryQuery& hq, bool withRows,
                                                 QString* error) {
    QVector<HistorySnapshot> out;
    QSqlQuery q;
    if (!selectSnapshots(QStringLiteral("id, game_name, game_id, region_name, region_id,"
                                        " server_name, server_id, type_name, type_id, kind,"
                                        " time, sort_code, summary"),
                         hq, &q, error))
        return out;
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
        out << s;
    }
    q.finish();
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
                *error = sqlError(r.lastError());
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
                                        " lowest_price_text"),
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
    // The names of each key's latest snapshot.
    if (!q.exec(QStringLiteral(
            "SELECT game_name, game_id, region_name, region_id, server_name, server_id,"
            " type_name, type_id FROM snapshots WHERE id IN"
            " (SELECT MAX(id) FROM snapshots GROUP BY entry_key) ORDER BY game_name,"
            " region_name, server_name, type_name"))) {
        if (error)
            *error = sqlError(q.lastError());
        return out;
    }
    while (q.next())
        out << HistoryEntry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                            q.value(6).toString(), q.value(7).toString()};
    return out;
}

namespace {
qint64 countOf(const QString& connection, const QString& table, QString* error) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next()) {
        if (error)
            *error = sqlError(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}
} // namespace

qint64 HistoryStore::snapshotCount(QString* error) {
    return m_open ? countOf(m_connection, QStringLiteral("snapshots"), error) : -1;
}

qint64 HistoryStore::rowCount(QString* error) {
    return m_open ? countOf(m_connection, QStringLiteral("snapshot_rows"), error) : -1;
}

} // namespace ts
