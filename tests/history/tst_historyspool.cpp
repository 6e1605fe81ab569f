// The spool of a history server: snapshots that the server cannot take (here: its database
// does not exist yet) wait locally and reach it later in order, with their own times, by the
// next record or by `tallyscope-cli history-sync`, never twice, also when several programs
// send it at once.

#include "clirun.h"
#include "history/historyspool.h"
#include "historyfixture.h"
#include "silentserver.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

ts::HistorySnapshot Snapshot(qint64 msSinceEpoch, const QString& price) {
    ts::HistorySnapshot s;
    s.entry.gameName = QStringLiteral("幻想大陆");
    s.entry.gameId = QStringLiteral("g1");
    s.entry.regionName = QStringLiteral("电信一区");
    s.entry.regionId = QStringLiteral("r1");
    s.entry.serverName = QStringLiteral("青龙");
    s.entry.serverId = QStringLiteral("s1");
    s.entry.typeName = QStringLiteral("游戏币");
    s.entry.typeId = QStringLiteral("yxb1");
    s.kind = ts::SnapshotKind::Orders;
    s.time = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    s.sortCode = QStringLiteral("su");
    s.rows = {QStringList{"1", "金币", "幻想大陆/电信一区/青龙", "游戏币", "3", price, "0.01",
                          "100", "http://x/1"}};
    s.prices = {price};
    s.unitPrices = {QStringLiteral("0.01")};
    return s;
}

// The times of the server's snapshots, oldest first.
QList<qint64> ServerTimes(const QString& location) {
    ts::HistoryStore store(location);
    QList<qint64> times;
    if (!store.open())
        return times;
    ts::HistoryQuery q;
    q.entryKey = Snapshot(0, "1").entry.key();
    for (const ts::SnapshotFigures& f : store.figures(q))
        times << f.time.toMSecsSinceEpoch();
    return times;
}

// Who sends one spool at once in parallelSenders().
enum Senders { SyncProcesses, SyncThreads, RecordThreads };

qint64 Spooled(const QString& location) {
    const QString path = ts::HistorySpoolPath(location);
    if (!QFileInfo::exists(path))
        return 0;
    ts::HistoryStore spool(path);
    return spool.open() ? spool.snapshotCount() : -1;
}

// A throw-away cluster of the test's own (scripts/pg-test-cluster.sh), removed at the end.
struct Cluster {
    QString dir, address, error;
    bool run(const QString& command) {
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral(TS_SOURCE_DIR "/scripts/pg-test-cluster.sh"), command, dir});
        if (!p.waitForFinished(90000) || p.exitCode() != 0) {
            error = QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        if (command == QLatin1String("start")) {
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QRegularExpressionMatch d =
                QRegularExpression("TS_TEST_POSTGRES_DIR='([^']+)'").match(out);
            const QRegularExpressionMatch a =
                QRegularExpression("TS_TEST_POSTGRES='([^']+)'").match(out);
            dir = d.captured(1);
            address = a.captured(1);
            return d.hasMatch() && a.hasMatch();
        }
        return true;
    }
    bool start() { return run(QStringLiteral("start")); }
    ~Cluster() {
        if (!dir.isEmpty())
            run(QStringLiteral("stop"));
    }
};

} // namespace

class TstHistorySpool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spoolThenSend() {
        tstest::HistoryFixture admin(QStringLiteral("postgresql"));
        if (!admin.skipReason().isEmpty())
            QSKIP(qPrintable(admin.skipReason()));
        QVERIFY2(admin.isReady(), qPrintable(admin.error()));
        // A database of its own that does not exist yet: the server cannot take anything.
        const QString db =
            QStringLiteral("ts_spool_%1").arg(QRandomGenerator::global()->generate() % 1000000);
        QString location = tstest::TestServerAddress();
        const qsizetype query = location.contains(u'?') ? location.indexOf(u'?') : location.size();
        location =
            location.left(location.lastIndexOf(u'/', query - 1) + 1) + db + location.mid(query);
        QVERIFY(location.contains(db));

        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 0; i < 2; ++i) {
            const ts::HistoryWrite w = ts::WriteHistory(location, Snapshot(t0 + i * 1000, "30.00"));
            QVERIFY(w.ok);
            QVERIFY(w.spooled);
            QVERIFY2(w.message.startsWith(QStringLiteral("历史记录服务器无法写入（")) &&
                         w.message.endsWith(QStringLiteral("），本次记录已暂存在本地")),
                     qPrintable(w.message));
        }
        QCOMPARE(Spooled(location), 2);

        // history-sync while the server still cannot be written: exit 1, nothing lost.
        tstest::CliRun r = tstest::RunCli(QString(), {"--history", location, "history-sync"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("仍无法写入")));
        QCOMPARE(Spooled(location), 2);

        // The server is back: the next record sends the spool first, in order, own times.
        QVERIFY(admin.exec(QStringLiteral("CREATE DATABASE %1").arg(db)));
        const ts::HistoryWrite w = ts::WriteHistory(location, Snapshot(t0 + 2000, "31.00"));
        QVERIFY2(w.ok && !w.spooled, qPrintable(w.message));
        QCOMPARE(ServerTimes(location), (QList<qint64>{t0, t0 + 1000, t0 + 2000}));
        QCOMPARE(Spooled(location), 0);

        // A snapshot left in the spool after the server took it (a sync cut short between the
        // server's commit and the spool's removal) is not sent twice: the spool holds the
        // server's own snapshot, its uid and all.
        {
            ts::HistoryStore server(location);
            QVERIFY(server.open());
            ts::HistoryQuery q;
            q.entryKey = Snapshot(0, "1").entry.key();
            const QVector<ts::HistorySnapshot> held = server.snapshots(q, true);
            QCOMPARE(held.size(), 3);
            QVERIFY(ts::SpoolHistory(location, held[1], "test").spooled);
        }
        r = tstest::RunCli(QString(), {"--history", location, "--json", "history-sync"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QByteArray("{\"left\":0,\"sent\":0}"));
        QCOMPARE(ServerTimes(location), (QList<qint64>{t0, t0 + 1000, t0 + 2000}));
        QCOMPARE(Spooled(location), 0);

        QSqlDatabase::removeDatabase(QString()); // nothing of ours holds the database now
        QVERIFY(admin.exec(QStringLiteral("DROP DATABASE %1").arg(db)));
    }

    // The server itself stops mid-run (a cluster of this test's own): what is recorded
    // meanwhile waits in the spool, and after the restart history-sync sends it, none lost,
    // none twice.
    void serverStoppedMidRun() {
        if (tstest::TestServerAddress().isEmpty())
            QSKIP("TS_TEST_POSTGRES is not set: no PostgreSQL to test on "
                  "(scripts/pg-test-cluster.sh start gives one)");
        Cluster cluster;
        QVERIFY2(cluster.start(), qPrintable(cluster.error));
        const QString location = cluster.address;
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        QList<qint64> all;
        for (int i = 0; i < 2; ++i) {
            const ts::HistoryWrite w = ts::WriteHistory(location, Snapshot(t0 + i, "30.00"));
            QVERIFY2(w.ok && !w.spooled, qPrintable(w.message));
            all << t0 + i;
        }
        QVERIFY(cluster.run("halt"));
        for (int i = 2; i < 5; ++i) {
            const ts::HistoryWrite w = ts::WriteHistory(location, Snapshot(t0 + i, "30.00"));
            QVERIFY(w.ok && w.spooled);
            all << t0 + i;
        }
        QCOMPARE(Spooled(location), 3);
        QVERIFY(cluster.run("resume"));
        tstest::CliRun r =
            tstest::RunCli(QString(), {"--history", location, "--json", "history-sync"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QByteArray("{\"left\":0,\"sent\":3}"));
        QCOMPARE(ServerTimes(location), all);
        r = tstest::RunCli(QString(), {"--history", location, "--json", "history-sync"});
        QCOMPARE(r.out.trimmed(), QByteArray("{\"left\":0,\"sent\":0}"));
        QCOMPARE(ServerTimes(location), all);
    }

    // One spool, several senders at once (history-sync processes, or threads each syncing on
    // a store of their own): every snapshot reaches the server once, two of one millisecond
    // both, and the spool ends empty.
    void parallelSenders_data() {
        QTest::addColumn<int>("senders");
        QTest::newRow("four history-sync at once") << int(SyncProcesses);
        QTest::newRow("four threads syncing at once") << int(SyncThreads);
        QTest::newRow("four records at once") << int(RecordThreads);
    }
    void parallelSenders() {
        QFETCH(int, senders);
        tstest::HistoryFixture f(QStringLiteral("postgresql"));
        if (!f.skipReason().isEmpty())
            QSKIP(qPrintable(f.skipReason()));
        QVERIFY2(f.isReady(), qPrintable(f.error()));
        const QString location = f.location();
        QFile::remove(ts::HistorySpoolPath(location));
        constexpr int kSpooled = 48;
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        QList<qint64> expected;
        for (int i = 0; i < kSpooled; ++i) {
            // Two snapshots in each millisecond: different snapshots, both to be kept.
            const qint64 time = t0 + i / 2;
            QVERIFY(ts::SpoolHistory(location, Snapshot(time, QString::number(i)), "away").spooled);
            expected << time;
        }
        QCOMPARE(Spooled(location), kSpooled);

        constexpr int kSenders = 4;
        if (senders == SyncProcesses) {
            QVector<QProcess*> senders;
            QTemporaryDir dir;
            QFile ini(dir.filePath("sites.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[sites]\n");
            ini.close();
            for (int i = 0; i < kSenders; ++i) {
                auto* p = new QProcess(this);
                p->start(QStringLiteral(TS_CLI_PATH), {"--sites", ini.fileName(), "--history",
                                                       location, "--json", "history-sync"});
                senders << p;
            }
            int sent = 0;
            for (QProcess* p : senders) {
                QVERIFY(p->waitForFinished(60000));
                QCOMPARE(p->exitCode(), 0);
                const QJsonObject o = QJsonDocument::fromJson(p->readAllStandardOutput()).object();
                QCOMPARE(o.value("left").toInt(), 0);
                sent += o.value("sent").toInt();
                delete p;
            }
            QCOMPARE(sent, kSpooled);
        } else if (senders == RecordThreads) {
            // Each records a snapshot of its own; whoever finds the spool first sends it.
            std::atomic_int failed{0};
            std::vector<std::thread> writers;
            for (int i = 0; i < kSenders; ++i) {
                expected << t0 + 100'000 + i;
                writers.emplace_back([&, i] {
                    const ts::HistoryWrite w =
                        ts::WriteHistory(location, Snapshot(t0 + 100'000 + i, "9.00"));
                    if (!w.ok || w.spooled)
                        ++failed;
                });
            }
            for (std::thread& t : writers)
                t.join();
            QCOMPARE(failed.load(), 0);
            // One finding another sending records its own and leaves the spool to that one.
        } else {
            std::atomic_int sent{0}, failed{0};
            std::vector<std::thread> senders;
            for (int i = 0; i < kSenders; ++i)
                senders.emplace_back([&] {
                    ts::HistoryStore server(location);
                    if (!server.open()) {
                        ++failed;
                        return;
                    }
                    // One finds the spool being sent by another and leaves it to that one.
                    sent += ts::SyncHistorySpool(server).sent;
                });
            for (std::thread& t : senders)
                t.join();
            QCOMPARE(failed.load(), 0);
            QCOMPARE(sent.load(), kSpooled);
        }
        QCOMPARE(ServerTimes(location), expected);
        QCOMPARE(Spooled(location), 0);
        QFile::remove(ts::HistorySpoolPath(location));
    }

    // A server that takes the connection and never answers (a listening socket nobody
    // accepts from): the first snapshot of a series waits for the connect timeout and is
    // spooled; the rest follow it into the spool without another attempt. Needs no PostgreSQL.
    void seriesWaitsOnceForAServerAway() {
        tstest::SilentServer server;
        QVERIFY(server.isListening());
        const QString location = server.location();
        QFile::remove(ts::HistorySpoolPath(location));

        ts::HistoryWriter writer(location);
        for (int i = 0; i < 3; ++i) {
            const ts::HistoryWrite w = writer.write(Snapshot(1'700'000'000'000 + i, "3.00"));
            QVERIFY2(w.ok && w.spooled, qPrintable(w.message));
            QVERIFY(!w.serverError.isEmpty());
        }
        QCOMPARE(Spooled(location), 3);

        QCOMPARE(server.attempts(), 1);
        QFile::remove(ts::HistorySpoolPath(location));
    }

    // A file history has nothing to sync: a usage error.
    void fileHasNoSpool() {
        QTemporaryDir dir;
        const tstest::CliRun r =
            tstest::RunCli(QString(), {"--history", dir.filePath("h.sqlite"), "history-sync"});
        QCOMPARE(r.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TstHistorySpool)
#include "tst_historyspool.moc"
