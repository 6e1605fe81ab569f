// The ledger in the market history, on either engine: entries recorded once by their uid, read
// oldest first (time, then id) from a local day on or of one game, removed by id ("no such
// entry" told apart from a failure); a history of the schema before the ledger gains its table
// and keeps its snapshots; and on a server that cannot be written, an entry waits in the spool
// and reaches the server once.

#include "clirun.h"
#include "history/historyspool.h"
#include "history/ledgerhistory.h"
#include "historyfixture.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace ts;
using tstest::EngineRow;
using tstest::kEngines;

namespace {

void addEngineRows() {
    tstest::AddEngineColumn();
    for (const char* engine : kEngines)
        EngineRow(engine);
}

QDateTime Local(int day, int hour) {
    return QDateTime(QDate(2026, 11, day), QTime(hour, 0), Qt::LocalTime);
}

LedgerEntry Entry(const QString& uid, const QDateTime& time, LedgerSide side, double quantity,
                  double amount, const QString& game = QStringLiteral("幻想大陆")) {
    LedgerEntry e;
    e.uid = uid;
    e.time = time;
    e.side = side;
    e.game = game;
    e.region = QStringLiteral("电信一区");
    e.server = QStringLiteral("青龙");
    e.type = QStringLiteral("游戏币");
    e.quantity = quantity;
    e.amount = amount;
    return e;
}

QStringList Uids(const QVector<LedgerEntry>& entries) {
    QStringList out;
    for (const LedgerEntry& e : entries)
        out << e.uid;
    return out;
}

qint64 SpooledLedger(const QString& location) {
    const QString path = HistorySpoolPath(location);
    if (!QFileInfo::exists(path))
        return 0;
    HistoryStore spool(path);
    return spool.open() ? spool.ledgerCount() : -1;
}

} // namespace

class TstLedgerStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every field comes back as it was given; the same uid twice is one entry; a removal finds
    // the entry once and then tells that there is none.
    void recordReadRemove_data() { addEngineRows(); }
    void recordReadRemove() {
        TS_HISTORY_FIXTURE(f);
        LedgerEntry sale = Entry("u-sale", Local(3, 10), LedgerSide::Sell, 1234.5678, 0.1 + 0.2);
        sale.fee = 0.015;
        sale.note = QStringLiteral("备注，含\"引号\"");
        sale.source = QStringLiteral("watch:主号");
        sale.address = QStringLiteral("http://127.0.0.1/goods/abc.html");
        HistoryWrite w = WriteLedgerEntry(f.location(), sale);
        QVERIFY2(w.ok && !w.spooled, qPrintable(w.message));
        QVERIFY(w.id > 0);
        // Recorded again (a spool sent twice, a watch telling the same lots again): kept once.
        LedgerEntry again = sale;
        again.amount = 99;
        HistoryStore store(f.location());
        QVERIFY(store.open());
        bool added = true;
        QString error;
        QVERIFY2(store.recordLedgerEntry(again, &error, &added), qPrintable(error));
        QVERIFY(!added);
        QCOMPARE(again.id, w.id);
        // An earlier buy, made later: read before the sale.
        const HistoryWrite buy =
            WriteLedgerEntry(f.location(), Entry("u-buy", Local(2, 9), LedgerSide::Buy, 2000, 20));
        QVERIFY2(buy.ok, qPrintable(buy.message));

        LedgerRead r = ReadLedger(f.location());
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(Uids(r.entries), (QStringList{"u-buy", "u-sale"}));
        LedgerEntry expected = sale;
        expected.id = w.id;
        QCOMPARE(r.entries[1].time, sale.time);
        r.entries[1].time = expected.time; // the same instant, whatever its zone
        QCOMPARE(r.entries[1], expected);
        QCOMPARE(r.entries[0].source, QStringLiteral("manual"));
        QVERIFY(r.entries[0].address.isEmpty());

        LedgerRemoval removal = RemoveLedgerEntry(f.location(), w.id);
        QVERIFY2(removal.ok && removal.found, qPrintable(removal.error));
        removal = RemoveLedgerEntry(f.location(), w.id);
        QVERIFY(removal.ok);
        QVERIFY(!removal.found);
        QCOMPARE(Uids(ReadLedger(f.location()).entries), QStringList{"u-buy"});
    }

    // What cannot be kept is refused before it reaches the store.
    void refusedEntryNotStored_data() {
        tstest::AddEngineColumn();
        QTest::addColumn<double>("quantity");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("fee");
        for (const char* engine : kEngines) {
            EngineRow(engine, "no quantity") << 0.0 << 10.0 << 0.0;
            EngineRow(engine, "negative amount") << 5.0 << -10.0 << 0.0;
            EngineRow(engine, "negative fee") << 5.0 << 10.0 << -0.01;
        }
    }
    void refusedEntryNotStored() {
        QFETCH(double, quantity);
        QFETCH(double, amount);
        QFETCH(double, fee);
        TS_HISTORY_FIXTURE(f);
        LedgerEntry e = Entry({}, {}, LedgerSide::Buy, quantity, amount);
        e.fee = fee;
        const HistoryWrite w = WriteLedgerEntry(f.location(), e);
        QVERIFY(!w.ok);
        QVERIFY(!w.message.isEmpty());
        const LedgerRead r = ReadLedger(f.location());
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.entries.isEmpty());
    }

    // Without a history (--no-history) the ledger is kept nowhere, and says so.
    void noHistory() {
        const HistoryWrite w =
            WriteLedgerEntry(QString(), Entry("n", Local(1, 1), LedgerSide::Buy, 1, 1));
        QVERIFY(!w.ok);
        QVERIFY(!w.spooled);
        QVERIFY(w.message.contains(QStringLiteral("--no-history")));
        QVERIFY(!ReadLedger(QString()).ok);
        QVERIFY(!RemoveLedgerEntry(QString(), 1).ok);
    }

    // A side this release does not know is no buy: the ledger is refused, naming the entry.
    void unknownSideRefused_data() { addEngineRows(); }
    void unknownSideRefused() {
        TS_HISTORY_FIXTURE(f);
        HistoryWrite w =
            WriteLedgerEntry(f.location(), Entry("u1", Local(1, 1), LedgerSide::Sell, 5, 10));
        QVERIFY2(w.ok, qPrintable(w.message));
        {
            HistoryStore store(f.location());
            QVERIFY(store.open());
            QSqlQuery q(QSqlDatabase::database(store.connectionName()));
            QVERIFY2(q.exec(QStringLiteral("UPDATE ledger SET side = 'gift'")),
                     qPrintable(q.lastError().text()));
        }
        const LedgerRead read = ReadLedger(f.location());
        QVERIFY(!read.ok);
        QVERIFY(read.entries.isEmpty());
        QVERIFY2(read.error.contains(QStringLiteral("“gift”")), qPrintable(read.error));
    }

    // From a local day on (its first moment included), of one game, or both.
    void filters_data() {
        tstest::AddEngineColumn();
        QTest::addColumn<QDate>("since");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QStringList>("uids");
        for (const char* engine : kEngines) {
            EngineRow(engine, "everything")
                << QDate() << QString() << QStringList{"a", "b", "c", "d"};
            EngineRow(engine, "since a day, its midnight included")
                << QDate(2026, 11, 3) << QString() << QStringList{"b", "c", "d"};
            EngineRow(engine, "one game") << QDate() << "暗夜纪元" << QStringList{"a", "d"};
            EngineRow(engine, "both") << QDate(2026, 11, 3) << "暗夜纪元" << QStringList{"d"};
            EngineRow(engine, "nothing after") << QDate(2026, 12, 1) << QString() << QStringList{};
        }
    }
    void filters() {
        QFETCH(QDate, since);
        QFETCH(QString, game);
        QFETCH(QStringList, uids);
        TS_HISTORY_FIXTURE(f);
        const QString other = QStringLiteral("暗夜纪元");
        const QDateTime lastMomentOf2nd = Local(3, 0).addMSecs(-1);
        for (const LedgerEntry& e : {Entry("d", Local(5, 8), LedgerSide::Sell, 1, 2, other),
                                     Entry("a", lastMomentOf2nd, LedgerSide::Buy, 1, 1, other),
                                     Entry("b", Local(3, 0), LedgerSide::Buy, 1, 1),
                                     Entry("c", Local(4, 12), LedgerSide::Sell, 1, 2)}) {
            const HistoryWrite w = WriteLedgerEntry(f.location(), e);
            QVERIFY2(w.ok, qPrintable(w.message));
        }
        const LedgerRead r = ReadLedger(f.location(), {since, game});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(Uids(r.entries), uids);
    }

    // A history of the schema before the ledger (as such a release left it, with a snapshot in
    // it) gains the ledger's table; its snapshots are untouched and it stays readable by the
    // releases that read it before.
    void olderHistoryMigrated_data() { addEngineRows(); }
    void olderHistoryMigrated() {
        TS_HISTORY_FIXTURE(f);
        HistorySnapshot s;
        s.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
        s.kind = SnapshotKind::Orders;
        s.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        s.rows = {QStringList{"1", "金币"}};
        s.prices = {"30.00"};
        s.unitPrices = {"0.01"};
        {
            HistoryStore store(f.location());
            QVERIFY(store.open());
            QVERIFY(store.record(s));
        }
        QVERIFY(f.exec("DROP TABLE ledger"));
        QVERIFY(f.exec("UPDATE schema_level SET version = 3, readable_from = 2"));
        f.closeRaw();

        HistoryStore store(f.location());
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        QCOMPARE(store.schemaVersion(), 4);
        QCOMPARE(store.readableFromVersion(), 2);
        QCOMPARE(store.ledgerCount(), 0);
        const QVector<HistorySnapshot> held = store.snapshots({s.entry.key(), {}, {}, {}}, true);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held[0].uid, s.uid);
        QCOMPARE(held[0].time, s.time);
        QCOMPARE(held[0].rows, s.rows);
        LedgerEntry e = Entry("m", Local(1, 1), LedgerSide::Buy, 1, 1);
        QVERIFY2(store.recordLedgerEntry(e, &error), qPrintable(error));
        QCOMPARE(store.ledgerCount(), 1);
        QCOMPARE(store.snapshotCount(), 1);
    }

    // The server cannot be written (its database does not exist yet): entries wait in the
    // spool; the next write that reaches the server sends them, and a sync sends what is left,
    // each once, also one left in the spool after the server took it.
    void spooledThenSentOnce() {
        tstest::HistoryFixture admin(QStringLiteral("postgresql"));
        if (!admin.skipReason().isEmpty())
            QSKIP(qPrintable(admin.skipReason()));
        QVERIFY2(admin.isReady(), qPrintable(admin.error()));
        const QString db =
            QStringLiteral("ts_lspool_%1").arg(QRandomGenerator::global()->generate() % 1000000);
        QString location = tstest::TestServerAddress();
        const qsizetype query = location.contains(u'?') ? location.indexOf(u'?') : location.size();
        location =
            location.left(location.lastIndexOf(u'/', query - 1) + 1) + db + location.mid(query);

        for (const LedgerEntry& e : {Entry("s1", Local(1, 8), LedgerSide::Buy, 100, 10),
                                     Entry("s2", Local(2, 8), LedgerSide::Sell, 50, 8)}) {
            const HistoryWrite w = WriteLedgerEntry(location, e);
            QVERIFY(w.ok);
            QVERIFY(w.spooled);
            QVERIFY2(w.message.startsWith(QStringLiteral("历史记录服务器无法写入（")),
                     qPrintable(w.message));
        }
        QCOMPARE(SpooledLedger(location), 2);
        QVERIFY(!ReadLedger(location).ok); // the server is still away

        QVERIFY(admin.exec(QStringLiteral("CREATE DATABASE %1").arg(db)));
        const HistoryWrite next =
            WriteLedgerEntry(location, Entry("s3", Local(3, 8), LedgerSide::Sell, 10, 2));
        QVERIFY2(next.ok && !next.spooled, qPrintable(next.message));
        QCOMPARE(SpooledLedger(location), 0);
        LedgerRead r = ReadLedger(location);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(Uids(r.entries), (QStringList{"s1", "s2", "s3"}));
        QCOMPARE(r.entries[1].time, Local(2, 8));
        QCOMPARE(r.entries[1].quantity, 50.0);

        // Left in the spool after the server took it (a sync cut short): not sent twice.
        {
            HistoryStore spool(HistorySpoolPath(location));
            QVERIFY(spool.open());
            LedgerEntry held = r.entries[0];
            held.id = 0;
            QVERIFY(spool.recordLedgerEntry(held));
            LedgerEntry fresh = Entry("s4", Local(4, 8), LedgerSide::Buy, 1, 1);
            QVERIFY(spool.recordLedgerEntry(fresh));
        }
        tstest::CliRun c =
            tstest::RunCli(QString(), {"--history", location, "--json", "history-sync"});
        QCOMPARE(c.exitCode, 0);
        QCOMPARE(c.out.trimmed(), QByteArray("{\"left\":0,\"sent\":1}"));
        QCOMPARE(SpooledLedger(location), 0);
        QCOMPARE(Uids(ReadLedger(location).entries), (QStringList{"s1", "s2", "s3", "s4"}));

        QSqlDatabase::removeDatabase(QString());
        QVERIFY(admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(db)));
    }
};

QTEST_GUILESS_MAIN(TstLedgerStore)
#include "tst_ledgerstore.moc"
