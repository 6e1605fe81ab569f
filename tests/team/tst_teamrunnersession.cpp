// A runner's session with the team's list on a fresh database of the test server
// (historyfixture.h; skipped without TS_TEST_POSTGRES): sessions sharing the watches fairly as
// runners come, a dead runner's watches taken over with the runner named, a clean stop freeing
// the leases at once, an edit taken without waiting for a heartbeat, the server lost and back
// or lost for too long, and polls written down.

#include "historyfixture.h"
#include "team/teamrunnersession.h"
#include "team/teamwatchstore.h"
#include "waitfor.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace ts;

namespace {

constexpr int kHeartbeatMs = 100;

Watch watch(const QString& name) {
    Watch w;
    w.name = name;
    w.game = "幻想大陆";
    w.region = "电信一区";
    w.server = "青龙";
    w.type = "账号";
    w.bands.priceBelow = 100;
    w.intervalSeconds = 60;
    w.notify = {"desk"};
    return w;
}

WatchList list(int count) {
    WatchList l;
    Channel c;
    c.name = "desk";
    c.kind = ChannelKind::Desktop;
    l.channels << c;
    for (int i = 1; i <= count; ++i)
        l.watches << watch(QString("w%1").arg(i, 2, 10, QChar('0')));
    return l;
}

// A list of watches w01, w02, … polled every intervals[i] seconds.
WatchList list(const QList<int>& intervals) {
    WatchList l = list(int(intervals.size()));
    for (int i = 0; i < intervals.size(); ++i)
        l.watches[i].intervalSeconds = intervals[i];
    return l;
}

std::unique_ptr<TeamRunnerSession> session(const QString& address, int n,
                                           int heartbeatMs = kHeartbeatMs) {
    auto s = std::make_unique<TeamRunnerSession>();
    s->setHeartbeatMs(heartbeatMs);
    s->start(address, QString("host-%1").arg(n), 1000 + n);
    return s;
}

using Sessions = std::vector<std::unique_ptr<TeamRunnerSession>>;

// How many watches each session holds, most first.
QList<int> shares(const Sessions& sessions) {
    QList<int> counts;
    for (const auto& s : sessions)
        counts << s->held().size();
    std::sort(counts.begin(), counts.end(), std::greater<int>());
    return counts;
}

// Every watch of the list held by exactly one session.
bool eachHeldOnce(const Sessions& sessions, int watches) {
    QSet<QString> all;
    int count = 0;
    for (const auto& s : sessions) {
        count += s->held().size();
        for (const QString& w : s->held())
            all.insert(w);
    }
    return count == watches && all.size() == watches;
}

} // namespace

#define TEAM_FIXTURE(name, watches)                                                                \
    tstest::HistoryFixture name(QStringLiteral("postgresql"));                                     \
    if (!name.skipReason().isEmpty())                                                              \
        QSKIP(qPrintable(name.skipReason()));                                                      \
    QVERIFY2(name.isReady(), qPrintable(name.error()));                                            \
    do {                                                                                           \
        TeamWatchStore store(name.location());                                                     \
        QString openError;                                                                         \
        QVERIFY2(store.open(&openError), qPrintable(openError));                                   \
        QVERIFY(store.copyIn(list(watches), {}, &openError));                                      \
    } while (false)

class TstTeamRunnerSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sharesTheWatchesFairly_data() {
        QTest::addColumn<int>("watches");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<int>("joining");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("two on six, a third joins")
            << 6 << 2 << QList<int>{3, 3} << 1 << QList<int>{2, 2, 2};
        QTest::newRow("three on seven, a fourth joins")
            << 7 << 3 << QList<int>{3, 2, 2} << 1 << QList<int>{2, 2, 2, 1};
    }
    void sharesTheWatchesFairly() {
        QFETCH(int, watches);
        QFETCH(int, first);
        QFETCH(QList<int>, before);
        QFETCH(int, joining);
        QFETCH(QList<int>, after);
        TEAM_FIXTURE(f, watches);
        Sessions sessions;
        for (int i = 0; i < first; ++i)
            sessions.push_back(session(f.location(), i));
        tstest::waitFor(
            [&] { return shares(sessions) == before && eachHeldOnce(sessions, watches); });
        QCOMPARE(shares(sessions), before);
        QVERIFY(eachHeldOnce(sessions, watches));
        for (int i = 0; i < joining; ++i)
            sessions.push_back(session(f.location(), first + i));
        tstest::waitFor(
            [&] { return shares(sessions) == after && eachHeldOnce(sessions, watches); });
        QCOMPARE(shares(sessions), after);
        QVERIFY(eachHeldOnce(sessions, watches));
    }

    void takesOverADeadRunnersWatches() {
        TEAM_FIXTURE(f, 4);
        Sessions sessions;
        sessions.push_back(session(f.location(), 0));
        sessions.push_back(session(f.location(), 1));
        QVERIFY(tstest::waitFor([&] { return shares(sessions) == QList<int>{2, 2}; }));
        const QString deadId = sessions[1]->runnerId();
        const QStringList deadWatches = sessions[1]->held();
        QSignalSpy tookOver(sessions[0].get(), &TeamRunnerSession::tookOver);
        QSignalSpy taken(sessions[0].get(), &TeamRunnerSession::taken);
        // The runner stops without a word, its heartbeat old enough that its leases ended;
        // its watches were polled a little before.
        sessions[1].reset();
        QVERIFY(f.exec(QString("UPDATE team_runners SET heartbeat = now() - interval '200 "
                               "seconds' WHERE id = '%1'")
                           .arg(deadId)));
        QVERIFY(f.exec(QString("UPDATE team_leases SET last_poll = now() - interval '10 seconds'"
                               " WHERE runner = '%1'")
                           .arg(deadId)));

        QVERIFY(tstest::waitFor([&] { return sessions[0]->held().size() == 4; }));
        QStringList from;
        for (const QList<QVariant>& args : std::as_const(tookOver)) {
            QCOMPARE(args.at(1).toString(), deadId);
            from << args.at(0).toString();
        }
        from.sort();
        QCOMPARE(from, deadWatches);
        QCOMPARE(taken.size(), 2);
        for (const QList<QVariant>& args : std::as_const(taken)) {
            const auto lease = args.at(0).value<TeamLease>();
            QVERIFY(deadWatches.contains(lease.watch));
            QCOMPARE(lease.from, deadId);
            QVERIFY(lease.lastPoll.isValid());
        }
    }

    void aCleanStopFreesTheLeasesAtOnce() {
        TEAM_FIXTURE(f, 4);
        Sessions sessions;
        sessions.push_back(session(f.location(), 0));
        sessions.push_back(session(f.location(), 1));
        QVERIFY(tstest::waitFor([&] { return shares(sessions) == QList<int>{2, 2}; }));
        const QString stopped = sessions[1]->runnerId();
        QSignalSpy changed(sessions[1].get(), &TeamRunnerSession::leasesChanged);
        QString error;
        QVERIFY2(sessions[1]->stop(&error), qPrintable(error));
        QVERIFY(sessions[1]->held().isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(
            f.value(QString("SELECT count(*) FROM team_leases WHERE runner = '%1'").arg(stopped))
                .toInt(),
            0);
        QCOMPARE(f.value("SELECT count(*) FROM team_runners").toInt(), 1);

        QSignalSpy tookOver(sessions[0].get(), &TeamRunnerSession::tookOver);
        QVERIFY(tstest::waitFor([&] { return sessions[0]->held().size() == 4; }));
        QCOMPARE(tookOver.size(), 0);
    }

    void takesAnEditWithoutWaitingForAHeartbeat() {
        TEAM_FIXTURE(f, 1);
        // A heartbeat far off: only the edit's notification can make it claim again.
        auto s = session(f.location(), 0, 600000);
        QSignalSpy listening(s.get(), &TeamRunnerSession::listening);
        QVERIFY(tstest::waitFor([&] { return s->held() == QStringList{"w01"}; }));
        QVERIFY(tstest::waitFor([&] { return !listening.isEmpty(); }));
        QSignalSpy taken(s.get(), &TeamRunnerSession::taken);

        TeamWatchStore store(f.location());
        QVERIFY(store.open());
        const WatchFileEdit e = store.edit([](WatchList& l) { return l.addWatch(watch("w02")); });
        QCOMPARE(int(e.outcome), int(WatchFileEdit::Outcome::Written));
        QVERIFY(tstest::waitFor([&] { return s->held() == QStringList({"w01", "w02"}); }, 5000));
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.at(0).at(0).value<TeamLease>().watch, QString("w02"));
    }

    void keepsItsWatchesWhileTheServerIsLost_data() {
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<int>("expiryMs");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<QStringList>("ended");
        QTest::newRow("back before the expiry")
            << QList<int>{60, 60} << 60000 << true << QStringList{};
        QTest::newRow("lost too long")
            << QList<int>{60, 60} << 300 << false << QStringList{"w01", "w02"};
        // A watch polled every 10 s may be taken over 30 s after the last heartbeat: it ends
        // then, long before the expiry, while one with a longer lease is kept.
        QTest::newRow("lost past a short lease")
            << QList<int>{10, 60} << TeamRunnerSession::kDefaultLostExpiryMs << false
            << QStringList{"w01"};
    }
    void keepsItsWatchesWhileTheServerIsLost() {
        QFETCH(QList<int>, intervals);
        QFETCH(int, expiryMs);
        QFETCH(bool, comesBack);
        QFETCH(QStringList, ended);
        TEAM_FIXTURE(f, 0);
        {
            TeamWatchStore store(f.location());
            QVERIFY(store.open());
            QVERIFY(store.copyIn(list(intervals), {}));
        }
        auto s = std::make_unique<TeamRunnerSession>();
        s->setHeartbeatMs(kHeartbeatMs);
        s->setLostExpiryMs(expiryMs);
        s->start(f.location(), "host-0", 1000);
        QVERIFY(tstest::waitFor([&] { return s->held().size() == intervals.size(); }));
        const QStringList held = s->held();
        QSignalSpy lost(s.get(), &TeamRunnerSession::serverLost);
        QSignalSpy back(s.get(), &TeamRunnerSession::serverBack);
        QSignalSpy expired(s.get(), &TeamRunnerSession::expired);
        QSignalSpy released(s.get(), &TeamRunnerSession::released);

        // The server stops taking connections to the database.
        QVERIFY2(
            f.maintenance(
                QString("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(f.databaseName())),
            qPrintable(f.error()));
        QVERIFY(tstest::waitFor([&] { return !lost.isEmpty(); }));
        QVERIFY(s->isServerLost());
        QVERIFY2(!lost.at(0).at(0).toString().isEmpty(), "the loss says what failed");
        if (comesBack) {
            QCOMPARE(s->held(), held);
            QVERIFY(f.maintenance(
                QString("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true").arg(f.databaseName())));
            QVERIFY(tstest::waitFor([&] { return !back.isEmpty(); }));
            QCOMPARE(s->held(), held);
            QCOMPARE(expired.size(), 0);
            QCOMPARE(released.size(), 0);
        } else {
            QVERIFY(tstest::waitFor([&] { return !expired.isEmpty(); }, 45000));
            QCOMPARE(expired.size(), 1);
            QCOMPARE(expired.at(0).at(0).toStringList(), ended);
            QStringList kept = held;
            for (const QString& w : ended)
                kept.removeAll(w);
            QCOMPARE(s->held(), kept);
            QCOMPARE(back.size(), 0);
        }
        QCOMPARE(lost.size(), 1);
    }

    void writesDownPolls_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<bool>("written");
        QTest::newRow("a watch it holds") << "w01" << true;
        QTest::newRow("a watch it does not hold") << "w09" << false;
    }
    void writesDownPolls() {
        QFETCH(QString, watch);
        QFETCH(bool, written);
        TEAM_FIXTURE(f, 1);
        auto s = session(f.location(), 0);
        QVERIFY(tstest::waitFor([&] { return s->held().size() == 1; }));
        QSignalSpy failed(s.get(), &TeamRunnerSession::pollNotRecorded);
        s->recordPoll(watch);
        const QString polled = "SELECT count(*) FROM team_leases WHERE last_poll IS NOT NULL";
        if (written) {
            QVERIFY(tstest::waitFor([&] { return f.value(polled).toInt() == 1; }));
            QCOMPARE(failed.size(), 0);
        } else {
            QVERIFY(tstest::waitFor([&] { return !failed.isEmpty(); }));
            QCOMPARE(failed.at(0).at(0).toString(), watch);
            QVERIFY(!failed.at(0).at(1).toString().isEmpty());
            QCOMPARE(f.value(polled).toInt(), 0);
        }
    }
};

QTEST_MAIN(TstTeamRunnerSession)
#include "tst_teamrunnersession.moc"
