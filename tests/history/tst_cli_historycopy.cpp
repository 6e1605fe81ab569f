// `tallyscope-cli history-copy` between the two engines: every snapshot arrives with its own
// time and rows, every ledger entry with its uid, a second run adds nothing, and the refusals.

#include "clirun.h"
#include "demo/demohistory.h"
#include "demo/demoledger.h"
#include "history/historystore.h"
#include "history/ledgerhistory.h"
#include "historyfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The snapshots of every entry, with their rows, as comparable text.
QStringList Everything(const QString& location) {
    ts::HistoryStore store(location);
    QStringList out;
    if (!store.open())
        return {QStringLiteral("cannot open")};
    for (const ts::HistoryEntry& e : store.entries()) {
        ts::HistoryQuery q;
        q.entryKey = e.key();
        for (const ts::HistorySnapshot& s : store.snapshots(q, true))
            out << e.key() + u'|' + ts::SnapshotKindName(s.kind) + u'|' +
                       QString::number(s.time.toMSecsSinceEpoch()) + u'|' + s.sortCode + u'|' +
                       QString::number(s.rows.size()) + u'|' + s.prices.join(u',') + u'|' +
                       s.unitPrices.join(u',');
    }
    out.sort();
    return out;
}

QJsonObject Json(const QByteArray& out) {
    return QJsonDocument::fromJson(out).object();
}

} // namespace

class TstCliHistoryCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyTwice_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("file to file") << "sqlite"
                                      << "sqlite";
        QTest::newRow("file to server") << "sqlite"
                                        << "postgresql";
        QTest::newRow("server to file") << "postgresql"
                                        << "sqlite";
    }
    void copyTwice() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        tstest::HistoryFixture source(from), target(to);
        for (const tstest::HistoryFixture* f : {&source, &target})
            if (!f->skipReason().isEmpty())
                QSKIP(qPrintable(f->skipReason()));
        QVERIFY(source.isReady() && target.isReady());
        QString error;
        QVERIFY2(ts::FillDemoHistory(source.location(), QDateTime::currentDateTimeUtc(), 2, &error),
                 qPrintable(error));
        const QStringList original = Everything(source.location());
        QVERIFY(original.size() > 10);
        QStringList ledger;
        for (int i = 0; i < 2; ++i) {
            ts::LedgerEntry e;
            e.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i, Qt::UTC);
            e.side = i == 0 ? ts::LedgerSide::Buy : ts::LedgerSide::Sell;
            e.game = QStringLiteral("暗夜纪元");
            e.region = QStringLiteral("电信一区");
            e.server = QStringLiteral("永夜城");
            e.type = QStringLiteral("游戏币");
            e.quantity = 100 + i;
            e.amount = 1.5;
            const ts::HistoryWrite w = ts::WriteLedgerEntry(source.location(), e);
            QVERIFY2(w.ok, qPrintable(w.message));
        }
        for (const ts::LedgerEntry& e : ts::ReadLedger(source.location()).entries)
            ledger << e.uid + u'|' + QString::number(e.quantity);
        // The sample ledger and the two entries above.
        const int ledgerCount =
            int(ts::DemoLedgerEntries(QDateTime::currentDateTimeUtc()).size()) + 2;
        QCOMPARE(ledger.size(), ledgerCount);
        const auto ledgerOf = [](const QString& location) {
            QStringList out;
            for (const ts::LedgerEntry& e : ts::ReadLedger(location).entries)
                out << e.uid + u'|' + QString::number(e.quantity);
            return out;
        };

        const QStringList args = {"--json",          "history-copy", "--from",
                                  source.location(), "--to",         target.location()};
        const tstest::CliRun first = tstest::RunCli(QString(), args, 120000);
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QCOMPARE(Json(first.out).value("copied").toInt(), original.size());
        QCOMPARE(Json(first.out).value("skipped").toInt(), 0);
        QCOMPARE(Json(first.out).value("ledger_copied").toInt(), ledgerCount);
        QCOMPARE(Everything(target.location()), original);
        QCOMPARE(ledgerOf(target.location()), ledger);

        const tstest::CliRun second = tstest::RunCli(QString(), args, 120000);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(Json(second.out).value("copied").toInt(), 0);
        QCOMPARE(Json(second.out).value("skipped").toInt(), original.size());
        QCOMPARE(Json(second.out).value("ledger_copied").toInt(), 0);
        QCOMPARE(Json(second.out).value("ledger_skipped").toInt(), ledgerCount);
        QCOMPARE(Everything(target.location()), original);
        QCOMPARE(ledgerOf(target.location()), ledger);
    }

    // A file copied to the server by a release before snapshot ids, both opened since by this
    // one: the ids their snapshots were given match, so copying again adds nothing; two
    // snapshots of one millisecond, told apart by their kind, stay two.
    void copiedBeforeIds_data() {
        QTest::addColumn<QString>("to");
        QTest::newRow("file to file") << "sqlite";
        QTest::newRow("file to server") << "postgresql";
    }
    void copiedBeforeIds() {
        QFETCH(QString, to);
        tstest::HistoryFixture source(QStringLiteral("sqlite")), target(to);
        if (!target.skipReason().isEmpty())
            QSKIP(qPrintable(target.skipReason()));
        QVERIFY(source.isReady() && target.isReady());
        for (tstest::HistoryFixture* f : {&source, &target}) {
            {
                ts::HistoryStore store(f->location());
                QVERIFY(store.open());
                for (auto [kind, ms] : {std::pair{ts::SnapshotKind::Orders, 0},
                                        std::pair{ts::SnapshotKind::Trades, 0},
                                        std::pair{ts::SnapshotKind::Orders, 60000}}) {
                    ts::HistorySnapshot s;
                    s.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
                    s.kind = kind;
                    s.time = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + ms, Qt::UTC);
                    s.rows = {{"1", "金币"}};
                    s.prices = {"10.00"};
                    QVERIFY(store.record(s));
                }
            }
            // As the release before snapshot ids left it.
            for (const char* sql :
                 {"DROP INDEX snapshots_uid", "ALTER TABLE snapshots DROP COLUMN uid",
                  "DROP TABLE schema_level"})
                QVERIFY(f->exec(QString::fromLatin1(sql)));
            QVERIFY(f->exec(f->isPostgres() ? "UPDATE schema_version SET version = 2"
                                            : "PRAGMA user_version = 2"));
            f->closeRaw();
        }
        const tstest::CliRun r =
            tstest::RunCli(QString(), {"--json", "history-copy", "--from", source.location(),
                                       "--to", target.location()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(Json(r.out).value("copied").toInt(), 0);
        QCOMPARE(Json(r.out).value("skipped").toInt(), 3);
        QCOMPARE(Everything(target.location()), Everything(source.location()));
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no --to") << QStringList{"--from", "a.sqlite"} << 2 << "--to";
        QTest::newRow("unknown option")
            << QStringList{"--from", "a", "--to", "b", "--all"} << 2 << "--all";
        QTest::newRow("the same store twice")
            << QStringList{"--from", "@DIR@/h.sqlite", "--to", "@DIR@/h.sqlite"} << 2 << "同一个";
        QTest::newRow("a malformed server address")
            << QStringList{"--from", "@DIR@/h.sqlite", "--to", "postgresql://u:geheim@/"} << 1
            << "目标历史记录无法打开";
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString& a : args)
            a.replace("@DIR@", dir.path());
        const tstest::CliRun r = tstest::RunCli(QString(), QStringList{"history-copy"} + args);
        QCOMPARE(r.exitCode, exitCode);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(!err.contains("geheim"));
    }
};

QTEST_GUILESS_MAIN(TstCliHistoryCopy)
#include "tst_cli_historycopy.moc"
