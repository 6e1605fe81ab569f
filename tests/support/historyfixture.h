#pragma once
// The market history of one test on either engine, so that a test runs the same cases on both:
// the engine is a column of its _data() table (AddEngineColumn()), and HistoryFixture gives
// the store's location text:
//   "sqlite"      a file in a fresh temporary directory
//   "postgresql"  a fresh database on the test server named by TS_TEST_POSTGRES (for example
//                 postgresql://tstest@/tstest?host=/tmp/ts-pg.XXXX, as scripts/pg-test-cluster.sh
//                 prints it), created for the test and dropped after it, so that parallel runs
//                 never meet. Without TS_TEST_POSTGRES the row is skipped (skipReason()).
// raw() is a connection of the test's own, beside the store's.

#include "history/historylocation.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <atomic>

namespace tstest {

inline void AddEngineColumn() {
    QTest::addColumn<QString>("engine");
}

// Adds the rows "NAME (sqlite)" and "NAME (postgresql)"; the caller streams the other columns.
inline QTestData& EngineRow(const char* engine, const char* name) {
    return QTest::addRow("%s (%s)", name, engine) << QString::fromLatin1(engine);
}

inline QTestData& EngineRow(const char* engine) {
    return QTest::newRow(engine) << QString::fromLatin1(engine);
}

constexpr const char* kEngines[] = {"sqlite", "postgresql"};

inline QString TestServerAddress() {
    return qEnvironmentVariable("TS_TEST_POSTGRES");
}

class HistoryFixture {
public:
    explicit HistoryFixture(const QString& engine) : m_engine(engine) {
        static std::atomic_int counter{0};
        m_id = counter.fetch_add(1);
        if (engine == QLatin1String("sqlite")) {
            m_location = m_dir.filePath(QStringLiteral("history.sqlite"));
            m_ready = m_dir.isValid();
            if (!m_ready)
                m_error = QStringLiteral("no temporary directory");
            return;
        }
        const QString server = TestServerAddress();
        if (server.isEmpty()) {
            m_skip = QStringLiteral("TS_TEST_POSTGRES is not set: no PostgreSQL server to test "
                                    "on (scripts/pg-test-cluster.sh start gives one)");
            return;
        }
        const auto base = ts::ParseHistoryLocation(server, &m_error);
        if (!base || !base->isPostgres()) {
            m_error = QStringLiteral("TS_TEST_POSTGRES is no postgresql:// address: ") + m_error;
            return;
        }
        m_server = *base;
        m_database = QStringLiteral("ts_%1_%2_%3")
                         .arg(QCoreApplication::applicationPid())
                         .arg(m_id)
                         .arg(QRandomGenerator::global()->generate() % 100000);
        if (!maintenance(QStringLiteral("CREATE DATABASE %1").arg(m_database)))
            return;
        ts::HistoryLocation mine = m_server;
        mine.database = m_database;
        m_location = mine.display();
        m_ready = true;
    }
    ~HistoryFixture() {
        closeRaw();
        if (!m_database.isEmpty())
            maintenance(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    }
    HistoryFixture(const HistoryFixture&) = delete;
    HistoryFixture& operator=(const HistoryFixture&) = delete;

    bool isPostgres() const { return m_engine == QLatin1String("postgresql"); }
    QString skipReason() const { return m_skip; }
    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    // The text for HistoryStore and --history.
    QString location() const { return m_location; }
    // The test server itself (its maintenance database), for addresses of our own making.
    const ts::HistoryLocation& server() const { return m_server; }
    QString databaseName() const { return m_database; }
    QString directory() const { return m_dir.path(); }

    // A connection of the test's own to the store's file or database.
    QSqlDatabase raw() {
        const QString name = QStringLiteral("ts-fixture-raw-%1").arg(m_id);
        if (!QSqlDatabase::contains(name)) {
            QSqlDatabase db;
            if (isPostgres()) {
                db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
                connectTo(db, m_database);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(m_location);
            }
            if (!db.open())
                qWarning("raw connection: %s", qPrintable(db.lastError().text()));
            m_rawName = name;
        }
        return QSqlDatabase::database(name, false);
    }
    bool exec(const QString& sql) {
        QSqlQuery q(raw());
        if (q.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(raw());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    void closeRaw() {
        if (m_rawName.isEmpty())
            return;
        QSqlDatabase::database(m_rawName, false).close();
        QSqlDatabase::removeDatabase(m_rawName);
        m_rawName.clear();
    }

    // Runs one statement on the server's own database (outside any test database).
    bool maintenance(const QString& sql) {
        const QString name = QStringLiteral("ts-fixture-maintenance-%1").arg(m_id);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            connectTo(db, m_server.database);
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    m_error = sql + QStringLiteral(": ") + q.lastError().text();
            } else {
                m_error = QStringLiteral("test server: ") + db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

private:
    void connectTo(QSqlDatabase& db, const QString& database) const {
        if (!m_server.host.isEmpty())
            db.setHostName(m_server.host);
        if (m_server.port > 0)
            db.setPort(m_server.port);
        if (!m_server.user.isEmpty())
            db.setUserName(m_server.user);
        if (!m_server.password.isEmpty())
            db.setPassword(m_server.password);
        db.setDatabaseName(database);
    }

    QString m_engine;
    int m_id = 0;
    QTemporaryDir m_dir;
    QString m_location, m_skip, m_error, m_database, m_rawName;
    ts::HistoryLocation m_server;
    bool m_ready = false;
};

} // namespace tstest

// Opens the fixture of the row's engine as NAME, skipping a PostgreSQL row without a server.
#define TS_HISTORY_FIXTURE(name)                                                                   \
    QFETCH(QString, engine);                                                                       \
    tstest::HistoryFixture name(engine);                                                           \
    if (!name.skipReason().isEmpty())                                                              \
        QSKIP(qPrintable(name.skipReason()));                                                      \
    QVERIFY2(name.isReady(), qPrintable(name.error()))
