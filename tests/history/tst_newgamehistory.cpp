// New games followed over time, on both engines: look-up rows recorded as snapshots and read
// back per game — first seen, the change over at least 20 hours, failures that are no
// volume, names matched with ASCII letters in any case, --since and a name filter.

#include "history/newgamehistory.h"
#include "historyfixture.h"
#include "market/newgames17173.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ts;

namespace {

// One look-up row: the game, the hour it finished (after kStart), its volume text and deals,
// or the failure.
struct Look {
    Look() = default;
    Look(QString name, int hour, QString volume, QString deals, QString failure = {})
        : name(std::move(name)), hour(hour), volume(std::move(volume)), deals(std::move(deals)),
          failure(std::move(failure)) {}
    QString name;
    int hour = 0;
    QString volume, deals, failure;
};

// Every look-up time is kStart plus whole hours, and Describe turns first seen back into hours
// with secsTo / 3600. For example, a game first seen at kStart + 24 h prints first=24.
const QDateTime kStart = QDateTime(QDate(2026, 11, 1), QTime(8, 0), Qt::UTC);

// Builds a row of kTestColumnCount empty cells and fills only what the history reads. Number, date
// and phase are fixed. The game id is "22" only for names starting with E in either case, which is
// the id_5173 that json() expects.
QStringList RowOf(const Look& l) {
    QStringList row(kTestColumnCount);
    row[kTestNumber] = QStringLiteral("1");
    row[kTestDate] = QStringLiteral("2026-11-01");
    row[kTestGameName] = l.name;
    row[kTestPhase] = QStringLiteral("删档内测");
    row[kTestGameId] =
        l.name.startsWith(u'E', Qt::CaseInsensitive) ? QStringLiteral("22") : QString();
    // A failed look-up replaces the volume cell with DealFailedText(), so the Look's own volume
    // text is ignored whenever failure is set.
    row[kTestVolume] = l.failure.isEmpty() ? l.volume : DealFailedText();
    row[kTestDeals] = l.deals;
    return row;
}

// "NAME first=HOUR points=V,V change=TEXT": what a record says, volumes "x" when failed.
QString Describe(const NewGameRecord& r) {
    // A point without a volume is shown as "x", so failures stay visible in the point list instead
    // of being dropped.
    QStringList points;
    for (const NewGamePoint& p : r.points)
        points << (p.volume ? QString::number(*p.volume) : QStringLiteral("x"));
    // The first-seen hour is integer seconds divided by 3600. The change is whatever
    // VolumeChangeText gives, and the expected rows use an empty string where nothing is old
    // enough.
    return QStringLiteral("%1 first=%2 points=%3 change=%4")
        .arg(r.name)
        .arg(kStart.secsTo(r.firstSeen) / 3600)
        .arg(points.join(u','), VolumeChangeText(r));
}

} // namespace

// Registering Look as a metatype is what lets QVector<Look> serve as a data column. This is also
// why Look needs its default constructor.
Q_DECLARE_METATYPE(Look)

class TstNewGameHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case is added once per engine in tstest::kEngines, so both storage engines must give
    // the same read-back.
    void readBack_data() {
        tstest::AddEngineColumn();
        QTest::addColumn<QVector<Look>>("looks");
        QTest::addColumn<QStringList>("names");
        // A value of -1 becomes a null QDateTime in readBack, meaning no lower bound. Any other
        // value is hours after kStart.
        QTest::addColumn<int>("sinceHour"); // -1: from the start
        QTest::addColumn<QStringList>("games");

        for (const char* engine : tstest::kEngines) {
            // "暂无交易" reads back as volume 0. The hour-24 point is only 6 h before the last point
            // (hour 30), so the change is 1500.5 against the hour-0 value of 0: +1500.5. Eternal
            // has a single point, so its change is empty.
            tstest::EngineRow(engine, "first seen and the change over at least 20 hours")
                << QVector<Look>{{"星海", 0, "暂无交易", ""},
                                 {"Eternal", 1, "100", "1"},
                                 {"星海", 24, "1200", "4"},
                                 {"星海", 30, "1500.5", "6"}}
                << QStringList() << -1
                << QStringList{"星海 first=0 points=0,1200,1500.5 change=+1500.5",
                               "Eternal first=1 points=100 change="};
            // The last point is only 12 h after the first, below the 20-hour minimum, so no change
            // is given.
            tstest::EngineRow(engine, "look-ups hours apart: nothing old enough to compare")
                << QVector<Look>{{"星海", 0, "800", "2"},
                                 {"星海", 6, "900", "3"},
                                 {"星海", 12, "950", "3"}}
                << QStringList() << -1 << QStringList{"星海 first=0 points=800,900,950 change="};
            // 20 h between the two points meets the minimum, so the change is 900 - 800 = +100.
            tstest::EngineRow(engine, "exactly 20 hours is old enough")
                << QVector<Look>{{"星海", 0, "800", "2"}, {"星海", 20, "900", "3"}} << QStringList()
                << -1 << QStringList{"星海 first=0 points=800,900 change=+100"};
            // The failed look-up becomes "x" in the points. The change is 750 at hour 48 against
            // 800 at hour 0, which is -50.
            tstest::EngineRow(engine, "a failure is no volume and the change skips it")
                << QVector<Look>{{"星海", 0, "800", "2"},
                                 {"星海", 30, "", "", "127.0.0.1 返回 HTTP 500"},
                                 {"星海", 48, "750", "3"}}
                << QStringList() << -1 << QStringList{"星海 first=0 points=800,x,750 change=-50"};
            // The newest point has no volume, so there is nothing to compare from, even though 24
            // h have passed.
            tstest::EngineRow(engine, "the last look-up failed: no change")
                << QVector<Look>{{"星海", 0, "800", "2"}, {"星海", 24, "", "", "连接超时"}}
                << QStringList() << -1 << QStringList{"星海 first=0 points=800,x change="};
            // The two spellings differ only in ASCII case, so they form one record. It keeps
            // first=0 from the earlier row and takes the later spelling as its name.
            tstest::EngineRow(engine,
                              "ASCII letters in any case are one game, named as last listed")
                << QVector<Look>{{"Eternal Saga", 0, "暂无交易", ""},
                                 {"ETERNAL saga", 24, "300", "1"}}
                << QStringList() << -1
                << QStringList{"ETERNAL saga first=0 points=0,300 change=+300"};
            // "eTERNAL" matches "Eternal" but not "Eternal Saga", so the filter compares whole
            // case-folded names, not prefixes.
            tstest::EngineRow(engine, "a name is matched whole, case folded")
                << QVector<Look>{{"Eternal", 0, "5", "1"}, {"Eternal Saga", 1, "7", "1"}}
                << QStringList{"eTERNAL"} << -1 << QStringList{"Eternal first=0 points=5 change="};
            // With since at hour 12, only the hour-24 point (30) is listed, yet first seen stays
            // at hour 0. Eternal's only look-up is at hour 1, so it drops out.
            tstest::EngineRow(engine, "since: first seen stays, quiet games are left out")
                << QVector<Look>{{"星海", 0, "10", "1"},
                                 {"Eternal", 1, "20", "1"},
                                 {"星海", 24, "30", "2"}}
                << QStringList() << 12 << QStringList{"星海 first=0 points=30 change="};
            // Blank names yield no record. The rows are still stored, which is why readBack still
            // expects HasNewGameHistory to report something.
            tstest::EngineRow(engine, "a row without a name follows nothing")
                << QVector<Look>{{"", 0, "暂无交易", ""}, {" ", 1, "暂无交易", ""}} << QStringList()
                << -1 << QStringList();
        }
    }
    // Checks that the store starts empty, records each look-up as a snapshot, then reads the
    // records back with the row's filter and since time. The Describe strings must match in order.
    void readBack() {
        TS_HISTORY_FIXTURE(f);
        QFETCH(QVector<Look>, looks);
        QFETCH(QStringList, names);
        QFETCH(int, sinceHour);
        QFETCH(QStringList, games);
        HistoryStore store(f.location());
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        bool any = true;
        // Before anything is recorded, the check must succeed and set any to false, proving the
        // fixture starts with no history.
        QVERIFY2(HasNewGameHistory(store, &any, &error), qPrintable(error));
        QVERIFY(!any);
        for (const Look& l : looks) {
            // Each snapshot is stamped kStart + hour × 3600 s; for example, hour 24 is
            // 2026-11-02T08:00Z.
            HistorySnapshot s = NewGameSnapshot(RowOf(l), l.failure, kStart.addSecs(l.hour * 3600));
            QVERIFY2(store.record(s, &error), qPrintable(error));
        }
        QVERIFY2(HasNewGameHistory(store, &any, &error), qPrintable(error));
        // any turns true as soon as any snapshot exists, including rows whose blank name yields no
        // game.
        QCOMPARE(any, !looks.isEmpty());

        QVector<NewGameRecord> records;
        // A null QDateTime reads from the start. Otherwise, for example, sinceHour 12 gives kStart
        // + 43200 s.
        const QDateTime since = sinceHour < 0 ? QDateTime() : kStart.addSecs(sinceHour * 3600);
        QVERIFY2(ReadNewGameHistory(store, names, since, &records, &error), qPrintable(error));
        QStringList read;
        for (const NewGameRecord& r : records)
            read << Describe(r);
        QCOMPARE(read, games);
        // The market entries stay apart from the games.
        for (const HistoryEntry& e : store.entries())
            QVERIFY(IsNewGameEntry(e));
    }

    // The JSON form: keys, nulls and times as the command line prints them.
    void json() {
        // Runs on the sqlite engine alone. The JSON shape is what is checked here, and readBack
        // already covers both engines.
        tstest::HistoryFixture f(QStringLiteral("sqlite"));
        QVERIFY(f.isReady());
        HistoryStore store(f.location());
        QVERIFY(store.open());
        // Three look-ups 6 h apart: no trade, a failure, then a volume. Together they cover the
        // three kinds of snapshot in the JSON.
        for (const Look& l :
             {Look{"Eternal", 0, "暂无交易", ""}, Look{"Eternal", 6, "", "", "超时"},
              Look{"Eternal", 12, "1234.5", "3"}}) {
            HistorySnapshot s = NewGameSnapshot(RowOf(l), l.failure, kStart.addSecs(l.hour * 3600));
            QVERIFY(store.record(s));
        }
        QVector<NewGameRecord> records;
        // Empty names and a null since read every game and every point. A null error pointer is
        // passed here.
        QVERIFY(ReadNewGameHistory(store, {}, {}, &records, nullptr));
        const QByteArray json =
            QJsonDocument(NewGameHistoryJson(records)).toJson(QJsonDocument::Compact);
        // Keys come out in alphabetical order, as QJsonObject keeps them. The failed snapshot has
        // null deals and volume with its error text. "暂无交易" with empty deals gives 0 and 0. Times
        // are UTC with milliseconds and a Z.
        QCOMPARE(
            json,
            QByteArray(
                R"({"games":[{"first_seen":"2026-11-01T08:00:00.000Z","id_5173":"22",)"
                R"("name":"Eternal","phase":"删档内测","snapshots":[)"
                R"({"deals":0,"error":null,"time":"2026-11-01T08:00:00.000Z","volume":0},)"
                R"({"deals":null,"error":"超时","time":"2026-11-01T14:00:00.000Z","volume":null},)"
                R"({"deals":3,"error":null,"time":"2026-11-01T20:00:00.000Z","volume":1234.5}]}]})"));
    }
};

QTEST_GUILESS_MAIN(TstNewGameHistory)
#include "tst_newgamehistory.moc"
