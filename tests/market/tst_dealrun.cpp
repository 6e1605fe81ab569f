// The one loop that reads a list of games' deal volumes (scan, look-up, new-game watch), and the
// new-game look-up on it: which games are asked, where the polite waits stand, what is recorded.

#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "history/newgamelookup.h"
#include "market/dealrun.h"
#include "market/newgames17173.h"

#include "demo/demo5173.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace ts;

namespace {

// A reading over no network: every deal list is one page of one deal of 5. Each reading ("r"
// and the game's id) and each wait between games ("w") is logged in order.
struct Log {
    QStringList events;
};

DealReading LoggedReading(Log& log, const QString& stopAtId = QString()) {
    DealReading reading;
    reading.fetch = [&log](const QString& address, QString*) {
        log.events << QStringLiteral("r") +
                          QUrlQuery(QUrl(address).query()).queryItemValue(QStringLiteral("gm"));
        return DealListPageText({QStringLiteral("5")}, 1, 1);
    };
    reading.proceed = [] { return true; };
    reading.wait = [&log](int ms) {
        if (ms == 2000)
            log.events << QStringLiteral("w");
        return true;
    };
    // A stop that arrives while the game stopAtId is read.
    reading.cancelled = [&log, stopAtId] {
        return !stopAtId.isEmpty() && log.events.contains(QStringLiteral("r") + stopAtId);
    };
    return reading;
}

QStringList TestRow(const QString& name, const QString& id) {
    QStringList row(kTestColumnCount);
    row[kTestNumber] = QStringLiteral("1");
    row[kTestGameName] = name;
    row[kTestGameId] = id;
    return row;
}

} // namespace

class TstDealRun : public QObject {
    Q_OBJECT

private slots:
    // Games without an id are not asked and cost no wait; the wait stands only between two
    // readings, never before the first nor after the last; a reading cut by a stop is not
    // finished and nothing after it is read.
    void waitsOnlyBetweenReadings_data() {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("stopAt"); // the id read when a stop comes
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("finished");
        QTest::addColumn<bool>("completed");
        QTest::newRow("three games") << QStringList{"1", "2", "3"} << QString()
                                     << QStringList{"r1", "w", "r2", "w", "r3"} << 3 << true;
        QTest::newRow("no id first and last") << QStringList{"", "1", "", "2", ""} << QString()
                                              << QStringList{"r1", "w", "r2"} << 5 << true;
        QTest::newRow("no id at all")
            << QStringList{"", ""} << QString() << QStringList{} << 2 << true;
        QTest::newRow("stopped while the second is read")
            << QStringList{"1", "2", "3"} << QStringLiteral("2") << QStringList{"r1", "w", "r2"}
            << 1 << false;
    }
    void waitsOnlyBetweenReadings() {
        QFETCH(QStringList, ids);
        QFETCH(QString, stopAt);
        QFETCH(QStringList, asked);
        QFETCH(int, finished);
        QFETCH(bool, completed);
        Log log;
        DealRun run;
        run.tradingBase = QStringLiteral("http://127.0.0.1:1");
        run.form = DealListForm::Scan;
        run.reading = LoggedReading(log, stopAt);
        run.idOf = [&ids](int i) { return ids[i]; };
        int done = 0;
        run.finished = [&](int, const DealVolume& v) {
            ++done;
            QVERIFY(!v.failed());
        };
        QCOMPARE(ReadDealVolumes(run, int(ids.size())), completed);
        QCOMPARE(log.events, asked);
        QCOMPARE(done, finished);
    }

    // A row without a game's name (empty or blank) is no game: not looked up (even when an id
    // would be found for it), shown without deals and never recorded; a game without a 5173 id
    // is recorded without deals.
    void nameLessRowsAreNoGames() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        Log log;
        NewGameLookup lookup;
        lookup.tradingBase = QStringLiteral("http://127.0.0.1:1");
        lookup.reading = LoggedReading(log);
        lookup.findId = [](const QString&) { return QStringLiteral("7"); };
        lookup.historyPath = path;
        QStringList volumes;
        lookup.finished = [&](const NewGameLookupRow& row) { volumes << row.cells[kTestVolume]; };
        const QVector<QStringList> rows{
            TestRow(QStringLiteral("abc"), QStringLiteral("9")), TestRow(QString(), QString()),
            TestRow(QStringLiteral("  "), QString()), TestRow(QStringLiteral("星海"), QString())};
        const NewGameLookupEnd end = RunNewGameLookup(lookup, rows);
        QVERIFY(end.completed);
        QCOMPARE(end.games, 2);
        QCOMPARE(volumes, (QStringList{"5", NoDealsText(), NoDealsText(), "5"}));
        QCOMPARE(log.events, (QStringList{"r9", "w", "r7"})); // 星海's id found when its turn came

        HistoryStore store(path);
        QVERIFY(store.open());
        QVector<NewGameRecord> records;
        QVERIFY(ReadNewGameHistory(store, {}, {}, &records, nullptr));
        QStringList names;
        for (const NewGameRecord& r : records)
            names << r.name;
        names.sort();
        QCOMPARE(names, (QStringList{"abc", "星海"}));
    }

    // Held to the end (a first baseline), the rows are recorded only when every row was read.
    void recordAtEndOnlyWhenComplete_data() {
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<int>("recorded");
        QTest::newRow("complete") << QString() << 2;
        QTest::newRow("stopped at the second") << QStringLiteral("8") << 0;
    }
    void recordAtEndOnlyWhenComplete() {
        QFETCH(QString, stopAt);
        QFETCH(int, recorded);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.sqlite"));
        Log log;
        NewGameLookup lookup;
        lookup.tradingBase = QStringLiteral("http://127.0.0.1:1");
        lookup.reading = LoggedReading(log, stopAt);
        lookup.historyPath = path;
        lookup.recordAtEnd = true;
        int finished = 0;
        lookup.finished = [&](const NewGameLookupRow& row) {
            ++finished;
            QVERIFY(!row.written.ok); // nothing is recorded before the end
        };
        RunNewGameLookup(lookup, {TestRow(QStringLiteral("abc"), QStringLiteral("9")),
                                  TestRow(QStringLiteral("def"), QStringLiteral("8"))});
        HistoryStore store(path);
        QVERIFY(store.open());
        QVector<NewGameRecord> records;
        QVERIFY(ReadNewGameHistory(store, {}, {}, &records, nullptr));
        QCOMPARE(records.size(), recorded);
    }
};

QTEST_GUILESS_MAIN(TstDealRun)
#include "tst_dealrun.moc"
