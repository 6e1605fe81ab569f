// The history store on real SQLite files in a temporary directory: the schema, the migration
// from the first version, a damaged file, a write that cannot happen, and writers that share
// the file.

#include "history/historystore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <thread>

using namespace ts;

namespace {

HistoryEntry entry() {
    return {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
}

HistorySnapshot snapshot(const QStringList& unitPrices, qint64 msecs = 1'700'000'000'000) {
    HistorySnapshot s;
    s.entry = entry();
    s.kind = SnapshotKind::Orders;
    s.time = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    s.sortCode = "su";
    for (int i = 0; i < unitPrices.size(); ++i) {
        s.rows << QStringList{QString::number(i + 1), "金币 '\"<x>", QString("%1元").arg(i + 10)};
        s.prices << QString("%1.00").arg(i + 10);
    }
    s.unitPrices = unitPrices;
    s.summary = {{"min_price", "10.00"}, {"max_price", "12.00"}};
    return s;
}

// A second connection of our own, outside the store.
struct RawConnection {
    QString name;
    QSqlDatabase db;
    explicit RawConnection(const QString& path, const QString& n) : name(n) {
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        db.open();
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(db);
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    bool exec(const QString& sql) {
        QSqlQuery q(db);
        return q.exec(sql);
    }
    ~RawConnection() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

} // namespace

class TstHistoryStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void schemaCreated() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/history.sqlite");
        {
            HistoryStore store(path);
            QString error;
            QVERIFY2(store.open(&error), qPrintable(error));
        }
        RawConnection raw(path, "schema");
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::kSchemaVersion);
        QCOMPARE(raw.value("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(raw.value("SELECT sql FROM sqlite_master WHERE name = 'snapshots_entry_time'")
                     .toString(),
                 QStringLiteral("CREATE INDEX snapshots_entry_time ON snapshots(entry_key, time)"));
    }

    void roundTrip() {
        QTemporaryDir dir;
        HistoryStore store(dir.filePath("history.sqlite"));
        QVERIFY(store.open());
        HistorySnapshot s = snapshot({"0.0500", "0.0400", "0.0900"});
        QString error;
        QVERIFY2(store.record(s, &error), qPrintable(error));
        QVERIFY(s.id > 0);
        const QVector<HistorySnapshot> back = store.snapshots({entry().key(), {}, {}, {}}, true);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].entry, entry());
        QCOMPARE(back[0].time, s.time);
        QCOMPARE(back[0].kind, SnapshotKind::Orders);
        QCOMPARE(back[0].rows, s.rows);
        QCOMPARE(back[0].prices, s.prices);
        QCOMPARE(back[0].unitPrices, s.unitPrices);
        QCOMPARE(back[0].summary, s.summary);
        const QVector<SnapshotFigures> f = store.figures({entry().key(), {}, {}, {}});
        QCOMPARE(f.size(), 1);
        QCOMPARE(f[0].rowCount, 3);
        QCOMPARE(f[0].lowestUnitPriceText, QStringLiteral("0.0400"));
        QCOMPARE(f[0].lowestPriceText, QStringLiteral("10.00"));
        QCOMPARE(f[0].medianUnitPrice, 0.05);
        // Another kind or entry, or a later start, finds nothing.
        QVERIFY(store.figures({entry().key(), SnapshotKind::Trades, {}, {}}).isEmpty());
        QVERIFY(store.figures({"g2|r1|s1|yxb1", {}, {}, {}}).isEmpty());
        QVERIFY(store.figures({entry().key(), {}, s.time.addSecs(1), {}}).isEmpty());
    }

    // A file of the first version, with a snapshot in it, gains the figures beside each
    // snapshot and keeps its rows.
    void migratedFromFirstVersion() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            RawConnection raw(path, "v1");
            for (const char* sql :
                 {"CREATE TABLE snapshots (id INTEGER PRIMARY KEY, entry_key TEXT NOT NULL,"
                  " game_name TEXT, game_id TEXT, region_name TEXT, region_id TEXT,"
                  " server_name TEXT, server_id TEXT, type_name TEXT, type_id TEXT,"
                  " kind INTEGER NOT NULL, time INTEGER NOT NULL, sort_code TEXT, summary TEXT)",
                  "CREATE INDEX snapshots_entry_time ON snapshots(entry_key, time)",
                  "CREATE TABLE snapshot_rows (snapshot_id INTEGER NOT NULL,"
                  " position INTEGER NOT NULL, cells TEXT NOT NULL, price_text TEXT,"
                  " unit_text TEXT, price REAL, unit_price REAL,"
                  " PRIMARY KEY (snapshot_id, position)) WITHOUT ROWID",
                  "INSERT INTO snapshots VALUES (7, 'g1|r1|s1|yxb1', '幻想大陆', 'g1', '电信一区',"
                  " 'r1', '青龙', 's1', '游戏币', 'yxb1', 2, 1700000000000, 'su', '{}')",
                  "INSERT INTO snapshot_rows VALUES (7, 0, '[\"1\"]', '30.00', '0.06', 30, 0.06)",
                  "INSERT INTO snapshot_rows VALUES (7, 1, '[\"2\"]', '20.00', '0.02', 20, 0.02)",
                  "INSERT INTO snapshot_rows VALUES (7, 2, '[\"3\"]', '50.00', '0.05', 50, 0.05)",
                  "PRAGMA user_version = 1"})
                QVERIFY2(raw.exec(QString::fromUtf8(sql)), sql);
        }
        HistoryStore store(path);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        const QVector<SnapshotFigures> f = store.figures({entry().key(), {}, {}, {}});
        QCOMPARE(f.size(), 1);
        QCOMPARE(f[0].id, 7);
        QCOMPARE(f[0].kind, SnapshotKind::Polls);
        QCOMPARE(f[0].rowCount, 3);
        QVERIFY(f[0].hasUnitPrices);
        QCOMPARE(f[0].lowestUnitPriceText, QStringLiteral("0.02"));
        QCOMPARE(f[0].lowestPriceText, QStringLiteral("20.00"));
        QCOMPARE(f[0].medianUnitPrice, 0.05);
        QCOMPARE(store.snapshots({entry().key(), {}, {}, {}}, true).value(0).rows.size(), 3);
        RawConnection raw(path, "v2");
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::kSchemaVersion);
    }

    void newerFileRefused() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            RawConnection raw(path, "v99");
            QVERIFY(raw.exec("PRAGMA user_version = 99"));
        }
        HistoryStore store(path);
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(store.movedAside().isEmpty()); // a newer file is not damaged: it stays
    }

    void corruptFileMovedAside() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        const QByteArray junk = QByteArray("this is no database, just text\n").repeated(200);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(junk);
        }
        HistoryStore store(path);
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QVERIFY(store.movedAside().startsWith(path + ".corrupt-"));
        QFile aside(store.movedAside());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), junk); // kept as it was
        HistorySnapshot s = snapshot({"0.05"});
        QVERIFY(store.record(s, &error));
        QCOMPARE(store.snapshotCount(), 1);
    }

    // Another connection holds the file: the write gives up after the busy time-out and says
    // why; the next write goes through.
    void writeFailureReported() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        HistoryStore store(path);
        store.setBusyTimeoutMs(50);
        QVERIFY(store.open());
        {
            RawConnection other(path, "locker");
            QVERIFY(other.exec("BEGIN EXCLUSIVE"));
            HistorySnapshot s = snapshot({"0.05"});
            QString error;
            QVERIFY(!store.record(s, &error));
            QVERIFY(error.contains("locked"));
            QCOMPARE(s.id, 0);
            QVERIFY(HistoryFailureMessage(error).startsWith(QStringLiteral("历史记录未能保存")));
            QVERIFY(other.exec("ROLLBACK"));
        }
        HistorySnapshot s = snapshot({"0.05"});
        QVERIFY(store.record(s));
        QCOMPARE(store.snapshotCount(), 1);
    }

    void unopenablePath() {
        QTemporaryDir dir;
        QFile f(dir.filePath("plain-file"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        HistoryStore store(dir.filePath("plain-file/history.sqlite"));
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY(!error.isEmpty());
        HistorySnapshot s = snapshot({"0.05"});
        QVERIFY(!store.record(s, &error));
    }

    // Two stores on two threads, each with its own connection, write at once: nothing lost.
    void concurrentWriters() {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        constexpr int kEach = 40;
        std::atomic_int failures{0};
        auto writer = [&](int offset) {
            HistoryStore store(path);
            if (!store.open()) {
                failures += kEach;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                HistorySnapshot s = snapshot({"0.05", "0.06"}, 1'700'000'000'000 + offset + i);
                if (!store.record(s))
                    ++failures;
            }
        };
        std::thread a(writer, 0), b(writer, 1000);
        a.join();
        b.join();
        QCOMPARE(failures.load(), 0);
        HistoryStore store(path);
        QVERIFY(store.open());
        QCOMPARE(store.snapshotCount(), 2 * kEach);
        QCOMPARE(store.rowCount(), 4 * kEach);
    }
};

QTEST_GUILESS_MAIN(TstHistoryStore)
#include "tst_historystore.moc"
