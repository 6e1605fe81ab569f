// `tallyscope-cli history-copy` between the two engines: every snapshot arrives with its own
// time and rows, a second run adds nothing, and the refusals.

#include "clirun.h"
#include "demo/demohistory.h"
#include "history/historystore.h"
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

        const QStringList args = {"--json",          "history-copy", "--from",
                                  source.location(), "--to",         target.location()};
        const tstest::CliRun first = tstest::RunCli(QString(), args, 120000);
        QVERIFY2(first.exitCode == 0, first.err.constData());
        QCOMPARE(Json(first.out).value("copied").toInt(), original.size());
        QCOMPARE(Json(first.out).value("skipped").toInt(), 0);
        QCOMPARE(Everything(target.location()), original);

        const tstest::CliRun second = tstest::RunCli(QString(), args, 120000);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(Json(second.out).value("copied").toInt(), 0);
        QCOMPARE(Json(second.out).value("skipped").toInt(), original.size());
        QCOMPARE(Everything(target.location()), original);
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
