/*
 * Keeps a team's watch list, runners, leases, watch memory and outbox in PostgreSQL tables, with
 * one named connection per store object. open() connects and runs migrate(). Every later operation
 * goes through transact(), which begins a write transaction, hands a Transaction to a body lambda
 * and commits. It retries up to kTeamAttempts times when the dialect calls the error retryable, so
 * each body resets its outputs at its start. Edits take an advisory lock, read the list, write the
 * difference through writeListIn() and announce it with pg_notify. claimLeases() shares enabled
 * watches among live runners.
 */
#include "team/teamwatchstore.h"

#include "history/historystore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <list>

namespace ts {

namespace {

// QSqlDatabase connection names are global to the process, and stores may be made on several
// threads at once, so each store gets a distinct name from this counter.
std::atomic_int g_teamConnectionCounter{0};

// Any numbers of our own, apart from the history's: one migration of the team's tables at a
// time, and one edit of the list at a time.
constexpr qint64 kTeamMigrationLock = 0x7461'6c6c'7974'6d31;
// Both locks are taken with pg_advisory_xact_lock, so each is held until the transaction commits
// or rolls back and needs no unlock of its own.
constexpr qint64 kTeamEditLock = 0x7461'6c6c'7974'6d32;

// The number of attempts per transaction in transact(), counting the first.
constexpr int kTeamAttempts = 5;

// Twice the longest lease (three times the longest interval).
constexpr int kTeamForgetRunnerSeconds = 2 * 3 * kMaxWatchIntervalSeconds;

// version is the level reached once the statements have run. readableFrom is the lowest
// kSchemaVersion that may still use tables at that level; migrate() refuses a program whose
// kSchemaVersion is below the stored readable_from.
struct TeamMigration {
    int version;
    int readableFrom;
    std::vector<const char*> statements;
};

// Version 1: the list (channels and watches as the file holds them, in its order), the runners,
// a lease per watch, each watch's memory and the outbox. A watch's enabled flag and interval
// are kept beside its JSON for the leases' statements; `finished` marks a `once` watch that has
// told (until its terms change).
const TeamMigration kTeamMigrations[] = {
    {1,
     1,
     {
         "CREATE TABLE IF NOT EXISTS team_channels ("
         " name TEXT PRIMARY KEY, position INTEGER NOT NULL, json TEXT NOT NULL)",
         "CREATE TABLE IF NOT EXISTS team_watches ("
         " name TEXT PRIMARY KEY, position INTEGER NOT NULL, json TEXT NOT NULL,"
         " enabled BOOLEAN NOT NULL, interval_s INTEGER NOT NULL,"
         " finished BOOLEAN NOT NULL DEFAULT false)",
         "CREATE TABLE IF NOT EXISTS team_runners ("
         " id TEXT PRIMARY KEY, host TEXT NOT NULL, pid BIGINT NOT NULL,"
         " started TIMESTAMPTZ NOT NULL, heartbeat TIMESTAMPTZ NOT NULL)",
         "CREATE TABLE IF NOT EXISTS team_leases ("
         " watch TEXT PRIMARY KEY REFERENCES team_watches(name) ON DELETE CASCADE,"
         " runner TEXT REFERENCES team_runners(id) ON DELETE SET NULL,"
         " taken_at TIMESTAMPTZ, last_poll TIMESTAMPTZ)",
         "CREATE INDEX IF NOT EXISTS team_leases_runner ON team_leases(runner)",
         "CREATE TABLE IF NOT EXISTS team_memory ("
         " watch TEXT PRIMARY KEY, entry TEXT NOT NULL, updated TIMESTAMPTZ NOT NULL)",
         "CREATE TABLE IF NOT EXISTS team_outbox ("
         " id TEXT PRIMARY KEY, channel TEXT NOT NULL, watch TEXT NOT NULL,"
         " message TEXT NOT NULL, runner TEXT NOT NULL, created TIMESTAMPTZ NOT NULL,"
         " delivered BOOLEAN NOT NULL DEFAULT false, delivered_at TIMESTAMPTZ)",
         "CREATE INDEX IF NOT EXISTS team_outbox_pending ON team_outbox(runner)"
         " WHERE NOT delivered",
     }},
};

// A time column as milliseconds since the epoch, read back in UTC whatever the session's zone.
QString millis(const char* column) {
    // For example, a time one second after the epoch gives 1000. A null column stays null, and
    // fromMillis() turns that into an invalid QDateTime.
    return QStringLiteral("(extract(epoch FROM %1) * 1000)::bigint").arg(QLatin1String(column));
}

// A PostgreSQL array literal of the texts, for "= ANY(?::text[])".
QString TextArray(const QStringList& texts) {
    // Backslashes are escaped before quotes, so a quote's own escape is not doubled. Every element
    // is quoted, which keeps commas, braces and spaces inside it. For example, the text a"b
    // becomes {"a\"b"}, and an empty list becomes {}.
    QStringList quoted;
    for (QString text : texts) {
        text.replace(u'\\', QStringLiteral("\\\\"));
        text.replace(u'"', QStringLiteral("\\\""));
        quoted << u'"' + text + u'"';
    }
    return u'{' + quoted.join(u',') + u'}';
}

QDateTime fromMillis(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
}

// Compact JSON is what the list's json columns hold.
QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// What a watch tells on: its JSON without the enabled flag (pausing and resuming change no
// terms).
QJsonObject terms(const Watch& w) {
    QJsonObject o = WatchToJson(w);
    o.remove(QStringLiteral("enabled"));
    return o;
}

// The live-runner condition on a runner row r.
const QString kAlive =
    QStringLiteral("r.heartbeat >= now() - make_interval(secs => %1)").arg(kTeamRunnerAliveSeconds);
// The condition on a lease l of a watch w that its holder no longer holds it.
const QString kLeaseFree =
    QStringLiteral("(l.runner IS NULL OR NOT EXISTS (SELECT 1 FROM team_runners r"
                   " WHERE r.id = l.runner AND r.heartbeat >= now() - make_interval(secs =>"
                   " greatest(%1, 3 * w.interval_s))))")
        .arg(kTeamRunnerAliveSeconds);

// A row whose JSON names another than the row does: edits and leases go by the row's name.
QString misnamed(const QString& inJson, const QString& ofRow) {
    // Returns empty when the names agree, so callers can test it with isEmpty() like the other
    // refusals.
    return inJson == ofRow ? QString() : QStringLiteral("JSON 中的名称是 %1").arg(inJson);
}

} // namespace

// For example, a 60 s interval gives 180 s unless kTeamRunnerAliveSeconds is longer. kLeaseFree
// applies the same greatest(alive, 3 × interval) in SQL, so the runner's own expiry and the
// server's view of a free lease agree.
int TeamLeaseSeconds(int intervalSeconds) {
    return std::max(kTeamRunnerAliveSeconds, 3 * intervalSeconds);
}

// One attempt at a transaction: its statements, which live until it has ended, and how the
// first of them that failed failed.
struct TeamWatchStore::Transaction {
    QSqlDatabase db;
    const HistoryDialect& dialect;
    // A std::list keeps the QSqlQuery objects at fixed addresses, so the pointers run() returns
    // stay valid while more statements are added.
    std::list<QSqlQuery> statements;
    QString error;
    // Set only by failed(), from the dialect. refuse() clears it, so transact() gives up after a
    // refusal.
    bool retry = false;
    bool unreadable = false; // a row of the list failed its checks

    // Runs sql with its values; nullptr (the failure noted) when it fails.
    QSqlQuery* run(const QString& sql, const QVariantList& values = {}) {
        // Each statement gets its own query kept in statements, so an earlier result can still be
        // read after a later statement runs.
        QSqlQuery& q = statements.emplace_back(db);
        q.setForwardOnly(true);
        // Only statements with values are prepared: the server prepares no schema statement.
        if (values.isEmpty()) {
            if (q.exec(sql))
                return &q;
            failed(q);
            return nullptr;
        }
        if (!q.prepare(sql)) {
            failed(q);
            return nullptr;
        }
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            failed(q);
            return nullptr;
        }
        return &q;
    }
    // The first column of the first row into *out (null without a row); false (the failure
    // noted) when the statement fails.
    bool value(const QString& sql, const QVariantList& values, QVariant* out) {
        QSqlQuery* q = run(sql, values);
        if (!q)
            return false;
        *out = q->next() ? q->value(0) : QVariant();
        return true;
    }
    bool failed(const QSqlQuery& q) {
        error = HistorySqlError(q.lastError());
        // retry comes from the same error that set the message, so transact() decides on the last
        // statement that failed.
        retry = dialect.isRetryable(q.lastError());
        return false;
    }
    // A row of the list that fails its checks.
    bool refuseRow(const QString& message) {
        // Lets edit() report the row's own message as is, instead of wrapping it.
        unreadable = true;
        return refuse(message);
    }
    // A refusal of our own: not worth another attempt.
    bool refuse(const QString& message) {
        error = message;
        retry = false;
        return false;
    }
};

// An address that does not parse, or is not PostgreSQL, leaves m_locationError set, and open()
// reports it before any connecting. The engine is forced to Postgres either way, so m_dialect is
// always the PostgreSQL one.
TeamWatchStore::TeamWatchStore(QString address)
    : m_address(std::move(address)),
      m_connection(QStringLiteral("ts-team-%1").arg(g_teamConnectionCounter.fetch_add(1))) {
    if (auto location = ParseHistoryLocation(m_address, &m_locationError)) {
        m_location = *location;
        if (!m_location.isPostgres())
            m_locationError =
                QStringLiteral("团队监控列表需要 PostgreSQL 地址（postgresql://…），而不是 %1")
                    .arg(m_address);
    }
    m_location.engine = HistoryEngine::Postgres;
    m_dialect = HistoryDialect::For(m_location);
}

TeamWatchStore::~TeamWatchStore() {
    closeConnection();
}

// When the location could not be used, this falls back to the raw address with its password
// removed, so error texts still name the server.
QString TeamWatchStore::displayLocation() const {
    return m_locationError.isEmpty() ? m_location.display()
                                     : HistoryAddressWithoutPassword(m_address);
}

void TeamWatchStore::closeConnection() {
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

bool TeamWatchStore::open(QString* error) {
    // Any earlier connection is dropped first, so open() can be called again to reconnect.
    closeConnection();
    QString message = m_locationError;
    bool corrupt = false;
    if (message.isEmpty() && m_dialect->open(m_connection, 0, &message, &corrupt) &&
        migrate(&message)) {
        m_open = true;
        return true;
    }
    // On failure the half-open connection is removed, so transact() finds none and reports the
    // store as not connected.
    closeConnection();
    // The history's words for a server that cannot be used, naming what it was used for here.
    const QString history = QStringLiteral("历史数据库 ");
    if (message.startsWith(history))
        message.replace(0, history.size(), QStringLiteral("团队监控列表 "));
    if (error)
        *error = message;
    return false;
}

// A missing team_schema_level table counts as level 0 and is a success; so does an empty table.
bool TeamWatchStore::readLevel(QSqlDatabase& db, int* version, int* readableFrom, QString* error) {
    *version = *readableFrom = 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('team_schema_level') IS NOT NULL")) ||
        !q.next()) {
        *error = HistorySqlError(q.lastError());
        return false;
    }
    if (!q.value(0).toBool())
        return true;
    // Ends the first result before the same query object runs another statement.
    q.finish();
    if (!q.exec(QStringLiteral("SELECT version, readable_from FROM team_schema_level"))) {
        *error = HistorySqlError(q.lastError());
        return false;
    }
    if (q.next()) {
        *version = q.value(0).toInt();
        *readableFrom = q.value(1).toInt();
    }
    return true;
}

bool TeamWatchStore::migrate(QString* error) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Up to date (or newer and still ours to use): no lock, nothing written, so that many
    // runners starting at once never wait for each other.
    int version = 0, readableFrom = 0;
    QString ignored;
    // A failed read is ignored here; the locked transaction below reads again and reports the
    // error.
    if (readLevel(db, &version, &readableFrom, &ignored) && version >= kSchemaVersion &&
        readableFrom <= kSchemaVersion)
        return true;
    const QString location = displayLocation();
    return transact(
        [&](Transaction& t) {
            // Under the lock the level is read again, because another program may have migrated
            // between the check above and the lock.
            if (!t.run(
                    QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kTeamMigrationLock)) ||
                !t.run(
                    QStringLiteral("CREATE TABLE IF NOT EXISTS team_schema_level ("
                                   " version INTEGER NOT NULL, readable_from INTEGER NOT NULL)")))
                return false;
            QSqlQuery* q =
                t.run(QStringLiteral("SELECT version, readable_from FROM team_schema_level"));
            if (!q)
                return false;
            int from = 0, readable = 0;
            if (q->next()) {
                from = q->value(0).toInt();
                readable = q->value(1).toInt();
            }
            // Tables that a newer program marked as unreadable by this version are refused, not
            // retried.
            if (readable > kSchemaVersion)
                return t.refuse(
                    QStringLiteral("团队监控列表 %1 来自更新的版本（%2），需要版本 %3 或更新的程序")
                        .arg(location, QString::number(from), QString::number(readable)));
            if (from >= kSchemaVersion)
                return true; // another program migrated it while we waited for the lock
            int level = from;
            // For example, from level 0 migration 1 runs and ends at level 1, readable from 1;
            // from level 1 it is skipped. All statements share one transaction, so a failure
            // leaves the level as it was.
            for (const TeamMigration& m : kTeamMigrations) {
                if (from >= m.version)
                    continue;
                for (const char* sql : m.statements)
                    if (!t.run(QString::fromLatin1(sql)))
                        return false;
                level = m.version;
                readable = std::max(readable, m.readableFrom);
            }
            // The level table keeps a single row: it is emptied, then written again.
            return t.run(QStringLiteral("DELETE FROM team_schema_level")) &&
                   t.run(
                       QStringLiteral(
                           "INSERT INTO team_schema_level (version, readable_from) VALUES (?, ?)"),
                       {level, readable});
        },
        error);
}

// Returns -1 when the store is not open or the level cannot be read, and 0 when no level table
// exists yet.
int TeamWatchStore::schemaVersion(QString* error) {
    if (!m_open) {
        if (error)
            *error = QStringLiteral("团队监控列表未连接");
        return -1;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    int version = 0, readableFrom = 0;
    QString message;
    if (readLevel(db, &version, &readableFrom, &message))
        return version;
    if (error)
        *error = message;
    return -1;
}

bool TeamWatchStore::transact(const std::function<bool(Transaction&)>& body, QString* error) {
    if (!QSqlDatabase::contains(m_connection)) {
        if (error)
            *error = QStringLiteral("团队监控列表未连接");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString message;
    for (int attempt = 1;; ++attempt) {
        // A fresh Transaction for each attempt, so the statements and error state of a failed
        // attempt do not carry over.
        Transaction t{db, *m_dialect, {}, {}, false};
        QSqlQuery& begin = t.statements.emplace_back(db);
        if (!begin.exec(m_dialect->beginWrite())) {
            t.failed(begin);
        } else {
            QSqlQuery& end = t.statements.emplace_back(db);
            // failed() returns false, so a failing COMMIT records its error and falls through to
            // the ROLLBACK. A body that returned false is rolled back too.
            if (body(t) && (end.exec(QStringLiteral("COMMIT")) || t.failed(end)))
                return true;
            m_dialect->exec(db, QStringLiteral("ROLLBACK"), nullptr);
        }
        message = t.error;
        // Refusals and errors the dialect does not call retryable stop at once; otherwise attempts
        // go on up to kTeamAttempts (5). The last attempt's error is reported, and it is empty
        // when a body returned false without noting one.
        if (!t.retry || attempt >= kTeamAttempts)
            break;
    }
    if (error)
        *error = message;
    return false;
}

bool TeamWatchStore::readListIn(Transaction& t, WatchList* list) {
    // Channels are read first, because WatchRefusal checks each watch against them. The first bad
    // row stops the whole read and marks t.unreadable.
    QSqlQuery* q = t.run(QStringLiteral("SELECT name, json FROM team_channels ORDER BY position"));
    if (!q)
        return false;
    const QString where = displayLocation();
    while (q->next()) {
        Channel c;
        QString error;
        const QJsonDocument doc = QJsonDocument::fromJson(q->value(1).toString().toUtf8());
        if (!doc.isObject() || !ChannelFromJson(doc.object(), &c, &error) ||
            !(error = ChannelRefusal(c)).isEmpty() ||
            !(error = misnamed(c.name, q->value(0).toString())).isEmpty())
            return t.refuseRow(
                QStringLiteral("团队监控列表 %1 中的通知渠道 %2 无法读取：%3")
                    .arg(where, q->value(0).toString(),
                         error.isEmpty() ? QStringLiteral("不是 JSON 对象") : error));
        list->channels << c;
    }
    q = t.run(QStringLiteral("SELECT name, json FROM team_watches ORDER BY position"));
    if (!q)
        return false;
    while (q->next()) {
        Watch w;
        QString error;
        const QJsonDocument doc = QJsonDocument::fromJson(q->value(1).toString().toUtf8());
        if (!doc.isObject() || !WatchFromJson(doc.object(), &w, &error) ||
            !(error = WatchRefusal(w, list->channels)).isEmpty() ||
            !(error = misnamed(w.name, q->value(0).toString())).isEmpty())
            return t.refuseRow(
                QStringLiteral("团队监控列表 %1 中的监控 %2 无法读取：%3")
                    .arg(where, q->value(0).toString(),
                         error.isEmpty() ? QStringLiteral("不是 JSON 对象") : error));
        list->watches << w;
    }
    return true;
}

// Writes what differs between the list as read and as edited: rows of names gone are removed
// (a watch's lease and memory with it), the others written where their JSON or place changed. A
// paused watch's lease ends; a watch whose terms changed may run again after it finished.
bool TeamWatchStore::writeListIn(Transaction& t, const WatchList& before, const WatchList& after) {
    // Deleting a team_watches row removes its lease through ON DELETE CASCADE. team_memory has no
    // foreign key, so its row is deleted here.
    for (const Channel& c : before.channels)
        if (!after.channel(c.name) &&
            !t.run(QStringLiteral("DELETE FROM team_channels WHERE name = ?"), {c.name}))
            return false;
    for (const Watch& w : before.watches)
        if (!after.watch(w.name) &&
            (!t.run(QStringLiteral("DELETE FROM team_watches WHERE name = ?"), {w.name}) ||
             !t.run(QStringLiteral("DELETE FROM team_memory WHERE watch = ?"), {w.name})))
            return false;
    for (qsizetype i = 0; i < after.channels.size(); ++i) {
        const Channel& c = after.channels[i];
        // A row equal to the one at the same index is skipped. An insertion shifts the indexes
        // after it, so every later row is written again with its new position.
        if (i < before.channels.size() && before.channels[i] == c)
            continue; // in its place, as it was
        if (!t.run(QStringLiteral("INSERT INTO team_channels (name, position, json) VALUES (?,?,?)"
                                  " ON CONFLICT (name) DO UPDATE SET position = EXCLUDED.position,"
                                  " json = EXCLUDED.json"),
                   {c.name, int(i), compact(ChannelToJson(c))}))
            return false;
    }
    for (qsizetype i = 0; i < after.watches.size(); ++i) {
        const Watch& w = after.watches[i];
        if (i < before.watches.size() && before.watches[i] == w)
            continue;
        const Watch* old = before.watch(w.name);
        // sameTerms is false for a new watch and whenever anything other than enabled changed. The
        // SQL keeps finished only when it was already set and the terms are unchanged, so a
        // once-watch whose terms change can run again.
        const bool sameTerms = old && terms(*old) == terms(w);
        if (!t.run(QStringLiteral(
                       "INSERT INTO team_watches (name, position, json, enabled, interval_s)"
                       " VALUES (?,?,?,?,?) ON CONFLICT (name) DO UPDATE SET"
                       " position = EXCLUDED.position, json = EXCLUDED.json,"
                       " enabled = EXCLUDED.enabled, interval_s = EXCLUDED.interval_s,"
                       " finished = team_watches.finished AND ?"),
                   {w.name, int(i), compact(WatchToJson(w)), w.enabled, w.intervalSeconds,
                    sameTerms}) ||
            !t.run(QStringLiteral("INSERT INTO team_leases (watch) VALUES (?)"
                                  " ON CONFLICT (watch) DO NOTHING"),
                   {w.name}))
            return false;
        // A paused watch loses its holder; last_poll stays, so a later take still sees when it was
        // last polled.
        if (!w.enabled &&
            !t.run(QStringLiteral("UPDATE team_leases SET runner = NULL, taken_at = NULL"
                                  " WHERE watch = ?"),
                   {w.name}))
            return false;
    }
    return true;
}

std::optional<WatchList> TeamWatchStore::readList(QString* error) {
    WatchList list;
    if (!transact(
            [&](Transaction& t) {
                // Reset inside the body, because transact() may run it more than once.
                list = {};
                return readListIn(t, &list);
            },
            error))
        return std::nullopt;
    return list;
}

WatchFileEdit TeamWatchStore::edit(const std::function<QString(WatchList&)>& change) {
    WatchFileEdit r;
    QString refusal;
    const bool ok = transact(
        [&](Transaction& t) {
            // Reset on each attempt, since a retried attempt must not report a refusal or
            // unreadable flag from an earlier one.
            refusal.clear();
            r.unreadable = false;
            WatchList before;
            // The same lock as in copyIn(), so edits and copies of the list run one after the
            // other.
            if (!t.run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kTeamEditLock)))
                return false;
            if (!readListIn(t, &before)) {
                r.unreadable = t.unreadable;
                return false;
            }
            WatchList after = before;
            // change edits the copy and returns empty text to accept it. Returning false without
            // touching t leaves retry false, so a refusal is never tried again.
            refusal = change(after);
            if (!refusal.isEmpty())
                return false; // rolled back: nothing was written
            r.list = after;
            // pg_notify is delivered only at commit, so listeners never hear of an edit that
            // rolled back.
            return writeListIn(t, before, after) &&
                   t.run(QStringLiteral("SELECT pg_notify(?, '')"), {kTeamWatchesNotifyChannel});
        },
        &r.message);
    // Three outcomes: written, refused by change with its own text, or failed. Only a failure that
    // is not an unreadable row is prefixed with the list's location.
    if (ok) {
        r.outcome = WatchFileEdit::Outcome::Written;
    } else if (!refusal.isEmpty()) {
        r.outcome = WatchFileEdit::Outcome::Refused;
        r.message = refusal;
        r.list = {};
    } else {
        r.outcome = WatchFileEdit::Outcome::Failed;
        // A row that fails its checks is named as it is, and left as it is.
        if (!r.unreadable)
            r.message =
                QStringLiteral("无法修改团队监控列表 %1：%2").arg(displayLocation(), r.message);
        r.list = {};
    }
    return r;
}

std::optional<TeamCopySkipped> TeamWatchStore::copyIn(const WatchList& list,
                                                      const QHash<QString, QByteArray>& memory,
                                                      QString* error) {
    // A name already on the list is skipped and reported, not overwritten. One watch failing
    // WatchRefusal against the merged channels refuses the whole copy, and nothing is written.
    TeamCopySkipped skipped;
    const bool ok = transact(
        [&](Transaction& t) {
            skipped = {};
            WatchList before;
            if (!t.run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kTeamEditLock)) ||
                !readListIn(t, &before))
                return false;
            WatchList after = before;
            for (const Channel& c : list.channels) {
                if (after.channel(c.name))
                    skipped.channels << c.name;
                else
                    after.channels << c;
            }
            QStringList written;
            for (const Watch& w : list.watches) {
                if (after.watch(w.name)) {
                    skipped.watches << w.name;
                    continue;
                }
                if (const QString refusal = WatchRefusal(w, after.channels); !refusal.isEmpty())
                    return t.refuse(refusal);
                after.watches << w;
                written << w.name;
            }
            if (!writeListIn(t, before, after))
                return false;
            // Memory is copied only for watches this call wrote, never for skipped ones that
            // already existed.
            for (const QString& name : written) {
                const auto it = memory.constFind(name);
                if (it != memory.constEnd() &&
                    !t.run(QStringLiteral("INSERT INTO team_memory (watch, entry, updated)"
                                          " VALUES (?, ?, now()) ON CONFLICT (watch) DO UPDATE"
                                          " SET entry = EXCLUDED.entry, updated = now()"),
                           {name, QString::fromUtf8(*it)}))
                    return false;
            }
            return bool(
                t.run(QStringLiteral("SELECT pg_notify(?, '')"), {kTeamWatchesNotifyChannel}));
        },
        error);
    if (!ok)
        return std::nullopt;
    return skipped;
}

QString TeamWatchStore::registerRunner(const QString& host, qint64 pid, QString* error) {
    // A fresh UUID on every call, so registering the same host and pid twice makes two runners. An
    // empty id is returned on failure.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool ok = transact(
        [&](Transaction& t) {
            // Runners killed long ago (beyond the longest lease) with nothing left to deliver
            // are forgotten, so that the table does not grow with every restart.
            return t.run(QStringLiteral("DELETE FROM team_runners r WHERE r.heartbeat < now() -"
                                        " make_interval(secs => ?) AND NOT EXISTS (SELECT 1"
                                        " FROM team_outbox o WHERE o.runner = r.id"
                                        " AND NOT o.delivered)"),
                         {kTeamForgetRunnerSeconds}) &&
                   t.run(QStringLiteral("INSERT INTO team_runners (id, host, pid, started,"
                                        " heartbeat) VALUES (?, ?, ?, now(), now())"),
                         {id, host, pid});
        },
        error);
    return ok ? id : QString();
}

namespace {

QString notRegistered(const QString& runner) {
    return QStringLiteral("运行者 %1 未在团队监控列表中登记（或已被移除）").arg(runner);
}

} // namespace

bool TeamWatchStore::heartbeat(const QString& runner, QString* error) {
    return transact(
        [&](Transaction& t) {
            QSqlQuery* q = t.run(
                QStringLiteral("UPDATE team_runners SET heartbeat = now() WHERE id = ?"), {runner});
            if (!q)
                return false;
            // Zero rows updated means the runner's row is gone, whether unregistered or forgotten
            // by registerRunner()'s cleanup. That is refused and not retried.
            return q->numRowsAffected() > 0 || t.refuse(notRegistered(runner));
        },
        error);
}

bool TeamWatchStore::unregisterRunner(const QString& runner, QString* error) {
    return transact(
        [&](Transaction& t) {
            // Its leases end with it (ON DELETE SET NULL).
            return bool(t.run(QStringLiteral("DELETE FROM team_runners WHERE id = ?"), {runner}));
        },
        error);
}

std::optional<QVector<TeamRunner>> TeamWatchStore::liveRunners(QString* error) {
    QVector<TeamRunner> out;
    const bool ok = transact(
        [&](Transaction& t) {
            out.clear();
            // Each live runner, oldest first, with the number of enabled, unfinished watches it
            // holds.
            QSqlQuery* q = t.run(
                QStringLiteral(
                    "SELECT r.id, r.host, r.pid, %1, %2,"
                    " (SELECT count(*) FROM team_leases l JOIN team_watches w ON w.name = l.watch"
                    "  WHERE l.runner = r.id AND w.enabled AND NOT w.finished)"
                    " FROM team_runners r WHERE %3 ORDER BY r.started, r.id")
                    .arg(millis("r.started"), millis("r.heartbeat"), kAlive));
            if (!q)
                return false;
            while (q->next())
                out << TeamRunner{q->value(0).toString(),   q->value(1).toString(),
                                  q->value(2).toLongLong(), fromMillis(q->value(3)),
                                  fromMillis(q->value(4)),  q->value(5).toInt()};
            return true;
        },
        error);
    if (!ok)
        return std::nullopt;
    return out;
}

TeamClaim TeamWatchStore::claimLeases(const QString& runner) {
    TeamClaim c;
    // The watches the runner holds, in list order.
    const auto heldBy = [](Transaction& t, const QString& runner, QStringList* held) {
        QSqlQuery* q = t.run(QStringLiteral("SELECT l.watch FROM team_leases l JOIN team_watches w"
                                            " ON w.name = l.watch WHERE l.runner = ?"
                                            " AND w.enabled AND NOT w.finished"
                                            " ORDER BY w.position"),
                             {runner});
        if (!q)
            return false;
        held->clear();
        while (q->next())
            *held << q->value(0).toString();
        return true;
    };
    c.ok = transact(
        [&](Transaction& t) {
            c.taken.clear();
            c.released.clear();
            c.held.clear();
            // The heartbeat is renewed in the same transaction as the claim, so the runner counts
            // as live in the kAlive query below.
            QSqlQuery* q = t.run(
                QStringLiteral("UPDATE team_runners SET heartbeat = now() WHERE id = ?"), {runner});
            if (!q)
                return false;
            if (q->numRowsAffected() == 0)
                return t.refuse(notRegistered(runner));
            // Paused and finished watches are held by none.
            q = t.run(QStringLiteral("UPDATE team_leases l SET runner = NULL, taken_at = NULL"
                                     " FROM team_watches w WHERE w.name = l.watch AND l.runner = ?"
                                     " AND (NOT w.enabled OR w.finished) RETURNING l.watch"),
                      {runner});
            if (!q)
                return false;
            while (q->next())
                c.released << q->value(0).toString();

            // The shares: of E enabled watches and L live runners, E mod L runners (those
            // holding the most now, then by id) hold one more than E / L.
            QVariant enabled;
            if (!t.value(QStringLiteral("SELECT count(*) FROM team_watches"
                                        " WHERE enabled AND NOT finished"),
                         {}, &enabled))
                return false;
            q = t.run(
                QStringLiteral(
                    "SELECT r.id, (SELECT count(*) FROM team_leases l JOIN team_watches w"
                    "  ON w.name = l.watch WHERE l.runner = r.id AND w.enabled AND NOT w.finished)"
                    " AS held FROM team_runners r WHERE %1 ORDER BY held DESC, r.id")
                    .arg(kAlive));
            if (!q)
                return false;
            // For example, 7 enabled watches and 3 live runners give 7 / 3 = 2 and 7 mod 3 = 1.
            // The first runner in held-desc, id order gets a target of 3, and the other two get 2.
            const qint64 total = enabled.toLongLong();
            QVector<std::pair<QString, qint64>> live;
            while (q->next())
                live.append({q->value(0).toString(), q->value(1).toLongLong()});
            // At least 1, so there is no division by zero. A runner missing from live keeps target
            // = total / runners.
            const qint64 runners = std::max<qint64>(1, live.size());
            qint64 target = total / runners, mine = 0;
            for (qsizetype i = 0; i < live.size(); ++i) {
                if (live[i].first != runner)
                    continue;
                mine = live[i].second;
                target = total / runners + (i < total % runners ? 1 : 0);
            }

            // The watches from position mine − target from the end go back. For example, holding 4
            // with a target of 2 frees the last 2 in list order.
            if (mine > target) {
                // The last ones in list order go back.
                q = t.run(
                    QStringLiteral("UPDATE team_leases SET runner = NULL, taken_at = NULL"
                                   " WHERE watch IN (SELECT l.watch FROM team_leases l"
                                   "  JOIN team_watches w ON w.name = l.watch WHERE l.runner = ?"
                                   "  AND w.enabled AND NOT w.finished ORDER BY w.position DESC"
                                   "  LIMIT ?) RETURNING watch"),
                    {runner, mine - target});
                if (!q)
                    return false;
                while (q->next())
                    c.released << q->value(0).toString();
            } else if (mine < target) {
                // In two steps. First the candidates are locked, skipping the rows another
                // claim holds. A row another claim took and committed since this statement
                // began may come along (the check once it is locked does not see every change
                // of the tables beside it), so then, with the rows ours until the end, a new
                // statement reads which are still free and only those are taken.
                q = t.run(QStringLiteral("SELECT l.watch FROM team_leases l"
                                         " JOIN team_watches w ON w.name = l.watch"
                                         " WHERE w.enabled AND NOT w.finished"
                                         " AND l.runner IS DISTINCT FROM ? AND %1"
                                         " ORDER BY w.position LIMIT ? FOR UPDATE OF l SKIP LOCKED")
                              .arg(kLeaseFree),
                          {runner, target - mine});
                if (!q)
                    return false;
                QStringList locked;
                while (q->next())
                    locked << q->value(0).toString();
                // Nothing free could be locked, so only what is already held is reported.
                if (locked.isEmpty())
                    return heldBy(t, runner, &c.held);
                // For each locked watch still free, reads its interval, its previous holder (empty
                // when none, shown as tookOver by the session) and its last poll.
                q = t.run(QStringLiteral("SELECT l.watch, w.interval_s, l.runner, %1"
                                         " FROM team_leases l JOIN team_watches w"
                                         " ON w.name = l.watch WHERE l.watch = ANY(?::text[])"
                                         " AND w.enabled AND NOT w.finished"
                                         " AND l.runner IS DISTINCT FROM ? AND %2"
                                         " ORDER BY w.position")
                              .arg(millis("l.last_poll"), kLeaseFree),
                          {TextArray(locked), runner});
                if (!q)
                    return false;
                QStringList free;
                while (q->next()) {
                    c.taken << TeamLease{q->value(0).toString(), q->value(1).toInt(),
                                         q->value(2).toString(), fromMillis(q->value(3))};
                    free << c.taken.last().watch;
                }
                // taken_at is set now; last_poll is left alone, so the new holder waits its
                // interval from the earlier poll.
                if (!free.isEmpty() &&
                    !t.run(QStringLiteral("UPDATE team_leases SET runner = ?, taken_at = now()"
                                          " WHERE watch = ANY(?::text[])"),
                           {runner, TextArray(free)}))
                    return false;
            }
            return heldBy(t, runner, &c.held);
        },
        &c.error);
    return c;
}

namespace {

QString notHolder(const QString& runner, const QString& watch) {
    return QStringLiteral("监控 %1 不由运行者 %2 持有").arg(watch, runner);
}

} // namespace

bool TeamWatchStore::recordPoll(const QString& runner, const QString& watch, QString* error) {
    return transact(
        [&](Transaction& t) {
            QSqlQuery* q = t.run(QStringLiteral("UPDATE team_leases SET last_poll = now()"
                                                " WHERE watch = ? AND runner = ?"),
                                 {watch, runner});
            if (!q)
                return false;
            // Refused when the runner does not hold the watch, for example after its lease passed
            // to another runner.
            return q->numRowsAffected() > 0 || t.refuse(notHolder(runner, watch));
        },
        error);
}

bool TeamWatchStore::recordAlert(const QString& runner, const QString& watch,
                                 const QByteArray& memory, const QVector<TeamOutboxEntry>& outbox,
                                 bool finished, QString* error) {
    return transact(
        [&](Transaction& t) {
            // The lease stays this runner's until the transaction ends.
            QVariant held;
            if (!t.value(QStringLiteral("SELECT 1 FROM team_leases WHERE watch = ? AND runner = ?"
                                        " FOR UPDATE"),
                         {watch, runner}, &held))
                return false;
            if (held.isNull())
                return t.refuse(notHolder(runner, watch));
            // A null memory leaves the stored entry as it is, while an empty non-null one replaces
            // it.
            if (!memory.isNull() &&
                !t.run(QStringLiteral("INSERT INTO team_memory (watch, entry, updated)"
                                      " VALUES (?, ?, now()) ON CONFLICT (watch) DO UPDATE"
                                      " SET entry = EXCLUDED.entry, updated = now()"),
                       {watch, QString::fromUtf8(memory)}))
                return false;
            // Entries carry their own ids. A duplicate id fails the primary key and rolls back the
            // memory and the whole alert with it.
            for (const TeamOutboxEntry& e : outbox)
                if (!t.run(QStringLiteral("INSERT INTO team_outbox (id, channel, watch, message,"
                                          " runner, created) VALUES (?, ?, ?, ?, ?, now())"),
                           {e.id, e.channel, watch, QString::fromUtf8(e.message), runner}))
                    return false;
            // A finished once-watch also loses its holder; claimLeases() then skips it until
            // writeListIn() sees its terms change.
            if (finished &&
                (!t.run(QStringLiteral("UPDATE team_watches SET finished = true WHERE name = ?"),
                        {watch}) ||
                 !t.run(QStringLiteral("UPDATE team_leases SET runner = NULL, taken_at = NULL"
                                       " WHERE watch = ?"),
                        {watch})))
                return false;
            return true;
        },
        error);
}

std::optional<QByteArray> TeamWatchStore::memory(const QString& watch, QString* error) {
    QVariant entry;
    // Cleared first, so a caller given nullopt can tell a watch with no memory (error empty) from
    // a failure.
    if (error)
        error->clear();
    if (!transact(
            [&](Transaction& t) {
                return t.value(QStringLiteral("SELECT entry FROM team_memory WHERE watch = ?"),
                               {watch}, &entry);
            },
            error) ||
        entry.isNull())
        return std::nullopt;
    return entry.toString().toUtf8();
}

std::optional<QHash<QString, QByteArray>> TeamWatchStore::memories(QString* error) {
    QHash<QString, QByteArray> out;
    if (!transact(
            [&](Transaction& t) {
                out.clear();
                QSqlQuery* q = t.run(QStringLiteral("SELECT watch, entry FROM team_memory"));
                if (!q)
                    return false;
                while (q->next())
                    out.insert(q->value(0).toString(), q->value(1).toString().toUtf8());
                return true;
            },
            error))
        return std::nullopt;
    return out;
}

bool TeamWatchStore::markDelivered(const QString& id, bool remove, QString* error) {
    return transact(
        [&](Transaction& t) {
            // remove deletes the entry; otherwise it stays, marked delivered. An unknown id
            // changes no row and still succeeds.
            return bool(t.run(remove ? QStringLiteral("DELETE FROM team_outbox WHERE id = ?")
                                     : QStringLiteral("UPDATE team_outbox SET delivered = true,"
                                                      " delivered_at = now() WHERE id = ?"),
                              {id}));
        },
        error);
}

namespace {

// Relies on the column order id, channel, watch, message, runner in both queries that use it.
// delivered is always false, since only undelivered rows are read.
TeamOutboxEntry outboxRow(const QSqlQuery& q) {
    return TeamOutboxEntry{q.value(0).toString(), q.value(1).toString(),
                           q.value(2).toString(), q.value(3).toString().toUtf8(),
                           q.value(4).toString(), false};
}

} // namespace

std::optional<QVector<TeamOutboxEntry>> TeamWatchStore::pendingOutbox(const QString& runner,
                                                                      QString* error) {
    QVector<TeamOutboxEntry> out;
    if (!transact(
            [&](Transaction& t) {
                out.clear();
                // In created order, then by id, the same order takeOverOutbox() sorts into.
                QSqlQuery* q = t.run(QStringLiteral("SELECT id, channel, watch, message, runner"
                                                    " FROM team_outbox WHERE runner = ?"
                                                    " AND NOT delivered ORDER BY created, id"),
                                     {runner});
                if (!q)
                    return false;
                while (q->next())
                    out << outboxRow(*q);
                return true;
            },
            error))
        return std::nullopt;
    return out;
}

std::optional<QVector<TeamOutboxEntry>> TeamWatchStore::takeOverOutbox(const QString& runner,
                                                                       QString* error) {
    QVector<std::pair<qint64, TeamOutboxEntry>> taken;
    if (!transact(
            [&](Transaction& t) {
                taken.clear();
                QVariant known;
                if (!t.value(QStringLiteral("SELECT 1 FROM team_runners WHERE id = ?"), {runner},
                             &known))
                    return false;
                // Only a registered runner may take entries over, so they are never moved to an id
                // that does not exist.
                if (known.isNull())
                    return t.refuse(notRegistered(runner));
                // Locked first, then taken by a statement of its own that sees every change
                // committed before the lock (as the leases are, claimLeases()): an entry
                // another runner took meanwhile is left to it.
                QSqlQuery* q = t.run(
                    QStringLiteral("SELECT o.id FROM team_outbox o WHERE NOT o.delivered"
                                   " AND o.runner <> ? AND NOT EXISTS (SELECT 1 FROM team_runners r"
                                   "  WHERE r.id = o.runner AND %1)"
                                   " FOR UPDATE OF o SKIP LOCKED")
                        .arg(kAlive),
                    {runner});
                if (!q)
                    return false;
                QStringList locked;
                while (q->next())
                    locked << q->value(0).toString();
                if (locked.isEmpty())
                    return true;
                // Checks the same conditions again, so an entry another runner took and committed
                // before the lock is left to it.
                q = t.run(QStringLiteral("UPDATE team_outbox o SET runner = ?"
                                         " WHERE o.id = ANY(?::text[]) AND NOT o.delivered"
                                         " AND o.runner <> ? AND NOT EXISTS (SELECT 1"
                                         "  FROM team_runners r WHERE r.id = o.runner AND %1)"
                                         " RETURNING o.id, o.channel, o.watch, o.message,"
                                         " o.runner, %2")
                              .arg(kAlive, millis("o.created")),
                          {runner, TextArray(locked), runner});
                if (!q)
                    return false;
                while (q->next())
                    taken.append({q->value(5).toLongLong(), outboxRow(*q)});
                return true;
            },
            error))
        return std::nullopt;
    // RETURNING gives rows in no set order, so they are sorted by creation time in milliseconds,
    // then by id, to match pendingOutbox().
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });
    QVector<TeamOutboxEntry> out;
    for (const auto& [created, entry] : taken)
        out << entry;
    return out;
}

} // namespace ts
