// The team's watch list on a fresh database of the test server (historyfixture.h; skipped
// without TS_TEST_POSTGRES): the tables migrated by several programs at once, the list's edits
// and their notification, the leases (never one watch held by two runners, the fair share, a
// dead runner's watches taken over only once its heartbeat is old enough, paused and finished
// watches held by none), memory and outbox written together, a dead runner's outbox taken over
// by exactly one live runner, and a copy that skips the names already there.

#include "historyfixture.h"
#include "team/teamwatchlistener.h"
#include "team/teamwatchstore.h"
#include "waitfor.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTest>
#include <latch>
#include <mutex>
#include <thread>

using namespace ts;

namespace {

Channel desk(const QString& name = "desk") {
    Channel c;
    c.name = name;
    c.kind = ChannelKind::Desktop;
    return c;
}

Watch watch(const QString& name, int interval = 60) {
    Watch w;
    w.name = name;
    w.game = "幻想大陆";
    w.region = "电信一区";
    w.server = "青龙";
    w.type = "账号";
    w.bands.priceBelow = 100;
    w.intervalSeconds = interval;
    w.notify = {"desk"};
    return w;
}

// A list of one channel and `count` watches w01, w02, ….
WatchList list(int count, int interval = 60) {
    WatchList l;
    l.channels << desk();
    for (int i = 1; i <= count; ++i)
        l.watches << watch(QString("w%1").arg(i, 2, 10, QChar('0')), interval);
    return l;
}

TeamOutboxEntry outbox(const QString& id, const QByteArray& message = R"({"text":"便宜了"})") {
    TeamOutboxEntry e;
    e.id = id;
    e.channel = "desk";
    e.message = message;
    return e;
}

QString runnerOf(tstest::HistoryFixture& f, const QString& watch) {
    return f.value(QString("SELECT runner FROM team_leases WHERE watch = '%1'").arg(watch))
        .toString();
}

// Sets the runner's heartbeat `seconds` into the past, as a runner that stopped then would
// have left it.
bool age(tstest::HistoryFixture& f, const QString& runner, int seconds) {
    return f.exec(QString("UPDATE team_runners SET heartbeat = now() - make_interval(secs => %1)"
                          " WHERE id = '%2'")
                      .arg(seconds)
                      .arg(runner));
}

} // namespace

#define TEAM_FIXTURE(name)                                                                         \
    tstest::HistoryFixture name(QStringLiteral("postgresql"));                                     \
    if (!name.skipReason().isEmpty())                                                              \
        QSKIP(qPrintable(name.skipReason()));                                                      \
    QVERIFY2(name.isReady(), qPrintable(name.error()))

#define OPEN(store, fixture)                                                                       \
    TeamWatchStore store(fixture.location());                                                      \
    do {                                                                                           \
        QString openError;                                                                         \
        QVERIFY2(store.open(&openError), qPrintable(openError));                                   \
    } while (false)

class TstTeamWatchStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatIsNoUsableServer_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a file") << "/tmp/watches.json"
                                << "需要 PostgreSQL 地址";
        QTest::newRow("a bad port") << "postgresql://u:sekrit99@localhost:99999/db"
                                    << "地址无效";
        QTest::newRow("no server there")
            << "postgresql://u:sekrit99@/db?host=/nonexistent-ts-socket-dir"
            << "团队监控列表 postgresql://u@/db?host=/nonexistent-ts-socket-dir "
               "无法使用：无法连接服务器";
    }
    void refusesWhatIsNoUsableServer() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        TeamWatchStore store(address);
        QString error;
        QVERIFY(!store.open(&error));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(!error.contains("sekrit99"), qPrintable(error));
        QVERIFY(!store.isOpen());
        QVERIFY(!store.readList(&error));
        QCOMPARE(error, QString("团队监控列表未连接"));
    }

    void migratesOnceWhenOpenedAtOnce() {
        TEAM_FIXTURE(f);
        constexpr int kOpeners = 4;
        std::latch start(kOpeners);
        QStringList errors;
        std::mutex errorsLock;
        std::vector<std::thread> openers;
        for (int i = 0; i < kOpeners; ++i)
            openers.emplace_back([&] {
                TeamWatchStore store(f.location());
                start.arrive_and_wait();
                QString error;
                if (!store.open(&error)) {
                    std::lock_guard lock(errorsLock);
                    errors << error;
                }
            });
        for (std::thread& t : openers)
            t.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(f.value("SELECT count(*) FROM team_schema_level").toInt(), 1);
        OPEN(store, f);
        QCOMPARE(store.schemaVersion(), TeamWatchStore::kSchemaVersion);

        // A level only a newer release may use is refused, naming the database.
        QVERIFY(f.exec("UPDATE team_schema_level SET version = 9, readable_from = 9"));
        TeamWatchStore newer(f.location());
        QString error;
        QVERIFY(!newer.open(&error));
        QVERIFY2(error.contains("来自更新的版本（9）") && error.contains(f.databaseName()),
                 qPrintable(error));
    }

    void editsAreAnnouncedAndKeptInOrder() {
        TEAM_FIXTURE(f);
        TeamWatchListener listener;
        int heard = 0;
        bool ready = false;
        connect(&listener, &TeamWatchListener::edited, this, [&] { ++heard; });
        connect(&listener, &TeamWatchListener::ready, this, [&] { ready = true; });
        listener.listen(f.location());
        QVERIFY(tstest::waitFor([&] { return ready; }, 10000));

        OPEN(store, f);
        WatchList expected = list(3);
        expected.channels.prepend(desk("机器人"));
        expected.channels.first().kind = ChannelKind::Webhook;
        expected.channels.first().url = "https://example.invalid/hook?access_token=abc";
        WatchFileEdit e = store.edit([&](WatchList& l) {
            l = expected;
            return QString();
        });
        QCOMPARE(e.outcome, WatchFileEdit::Outcome::Written);
        QVERIFY(tstest::waitFor([&] { return heard == 1; }, 5000));
        OPEN(reader, f);
        auto read = reader.readList();
        QVERIFY(read);
        QCOMPARE(*read, expected); // the secret kept, the order kept

        e = store.edit([](WatchList& l) { return l.removeWatch("w01"); });
        QCOMPARE(e.outcome, WatchFileEdit::Outcome::Written);
        expected.watches.removeFirst();
        QCOMPARE(*reader.readList(), expected);
        QVERIFY(tstest::waitFor([&] { return heard == 2; }, 5000));

        // A refusal writes and announces nothing.
        e = store.edit([](WatchList& l) { return l.addWatch(watch("w02")); });
        QCOMPARE(e.outcome, WatchFileEdit::Outcome::Refused);
        QVERIFY(!e.message.isEmpty());
        QCOMPARE(*reader.readList(), expected);
        e = store.edit([](WatchList& l) { return l.removeWatch("w02"); });
        QVERIFY(tstest::waitFor([&] { return heard == 3; }, 5000));
        QCOMPARE(heard, 3);
    }

    void aRowThatFailsItsChecksIsNamedAndKept_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a watch that is no JSON") << "team_watches"
                                                 << "{not json"
                                                 << "中的监控 w01 无法读取：不是 JSON 对象";
        QTest::newRow("a watch without a band") << "team_watches"
                                                << R"({"name":"w01","notify":[]})"
                                                << "中的监控 w01 无法读取";
        QTest::newRow("a watch named otherwise inside")
            << "team_watches"
            << R"({"name":"w09","game":"幻想大陆","region":"电信一区","server":"青龙","type":"账号",)"
               R"("price_below":100,"notify":["desk"]})"
            << "中的监控 w01 无法读取：JSON 中的名称是 w09";
        QTest::newRow("a channel of no kind") << "team_channels"
                                              << R"({"name":"desk","kind":"fax"})"
                                              << "中的通知渠道 desk 无法读取";
    }
    void aRowThatFailsItsChecksIsNamedAndKept() {
        QFETCH(QString, table);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(1), {}));
        QSqlQuery q(f.raw());
        q.prepare(QString("UPDATE %1 SET json = ?").arg(table));
        q.addBindValue(json);
        QVERIFY(q.exec());
        QString error;
        QVERIFY(!store.readList(&error));
        QVERIFY2(error.contains(expected) && error.contains(f.databaseName()), qPrintable(error));
        const WatchFileEdit e = store.edit([](WatchList& l) { return l.removeWatch("w01"); });
        QCOMPARE(e.outcome, WatchFileEdit::Outcome::Failed);
        QVERIFY(e.unreadable);
        QVERIFY2(e.message.contains(expected), qPrintable(e.message));
        QCOMPARE(f.value(QString("SELECT json FROM %1").arg(table)).toString(), json);
    }

    // Edits from several programs at once: each made on the list as the one before left it.
    void editsAtOnceLoseNothing() {
        TEAM_FIXTURE(f);
        {
            OPEN(store, f);
            QVERIFY(store.copyIn(list(0), {}));
        }
        constexpr int kEditors = 3, kEdits = 8;
        std::latch start(kEditors);
        std::vector<QString> errors(kEditors);
        std::vector<std::thread> editors;
        for (int i = 0; i < kEditors; ++i)
            editors.emplace_back([&, i] {
                TeamWatchStore store(f.location());
                const bool opened = store.open(&errors[i]);
                start.arrive_and_wait();
                for (int n = 0; opened && n < kEdits; ++n) {
                    const WatchFileEdit e = store.edit([&](WatchList& l) {
                        return l.addWatch(watch(QString("e%1-%2").arg(i).arg(n)));
                    });
                    if (e.outcome != WatchFileEdit::Outcome::Written)
                        errors[i] = e.message;
                }
            });
        for (std::thread& t : editors)
            t.join();
        for (const QString& error : errors)
            QVERIFY2(error.isEmpty(), qPrintable(error));
        OPEN(store, f);
        QCOMPARE(store.readList()->watches.size(), kEditors * kEdits);
        QCOMPARE(f.value("SELECT count(DISTINCT position) FROM team_watches").toInt(),
                 kEditors * kEdits);
    }

    void noWatchIsHeldByTwoRunners() {
        TEAM_FIXTURE(f);
        {
            OPEN(store, f);
            QVERIFY(store.copyIn(list(30, 5), {}));
        }
        constexpr int kRunners = 3;
        std::latch start(kRunners);
        std::vector<QStringList> held(kRunners);
        std::vector<QString> errors(kRunners), ids(kRunners);
        std::vector<std::thread> runners;
        for (int i = 0; i < kRunners; ++i)
            runners.emplace_back([&, i] {
                TeamWatchStore store(f.location());
                const bool opened = store.open(&errors[i]);
                const QString id = opened ? store.registerRunner("host", 100 + i) : QString();
                ids[i] = id;
                start.arrive_and_wait();
                if (id.isEmpty())
                    return;
                for (int round = 0; round < 3; ++round) {
                    const TeamClaim c = store.claimLeases(id);
                    if (!c.ok) {
                        errors[i] = c.error;
                        return;
                    }
                    held[i] = c.held;
                }
            });
        for (std::thread& t : runners)
            t.join();
        QSet<QString> all;
        int total = 0;
        for (int i = 0; i < kRunners; ++i) {
            QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
            total += held[i].size();
            for (const QString& w : held[i])
                QVERIFY2(!all.contains(w), qPrintable(w + " held twice"));
            all.unite(QSet<QString>(held[i].begin(), held[i].end()));
            for (const QString& w : held[i])
                QCOMPARE(runnerOf(f, w), ids[i]);
        }
        QCOMPARE(f.value("SELECT count(*) FROM team_leases WHERE runner IS NOT NULL").toInt(),
                 total);
        // Once each has claimed after the others, the shares are even.
        OPEN(store, f);
        for (const QString& id : ids)
            QCOMPARE(store.claimLeases(id).held.size(), 10);
    }

    void everyRunnerHoldsAFairShare() {
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(30), {}));
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << store.registerRunner("host", 200 + i);
        for (const QString& id : ids)
            QCOMPARE(store.claimLeases(id).held.size(), 10);

        // A fourth joins: after a round the shares differ by at most one, and every watch is
        // held.
        ids << store.registerRunner("host4", 300);
        QVector<int> counts;
        for (const QString& id : ids) {
            const TeamClaim c = store.claimLeases(id);
            QVERIFY2(c.ok, qPrintable(c.error));
        }
        for (const QString& id : ids)
            counts << store.claimLeases(id).held.size();
        std::sort(counts.begin(), counts.end());
        QCOMPARE(counts, (QVector<int>{7, 7, 8, 8}));

        auto live = store.liveRunners();
        QVERIFY(live);
        QCOMPARE(live->size(), 4);
        int held = 0;
        for (const TeamRunner& r : *live) {
            QVERIFY(ids.contains(r.id));
            QVERIFY(r.heartbeat.isValid() && r.started.isValid() && r.started <= r.heartbeat);
            held += r.watches;
        }
        QCOMPARE(held, 30);

        // One leaves: its watches go to the others at their next claim.
        QVERIFY(store.unregisterRunner(ids.takeLast()));
        counts.clear();
        for (const QString& id : ids)
            counts << store.claimLeases(id).held.size();
        std::sort(counts.begin(), counts.end());
        QCOMPARE(counts, (QVector<int>{10, 10, 10}));
    }

    void deadRunnersWatchesAreTakenOver_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("heartbeatAge");
        QTest::addColumn<bool>("takenOver");
        // max(30 s, 3 × the interval)
        QTest::newRow("5 s watch, 20 s old: alive") << 5 << 20 << false;
        QTest::newRow("5 s watch, 40 s old: dead") << 5 << 40 << true;
        QTest::newRow("60 s watch, 100 s old: still its") << 60 << 100 << false;
        QTest::newRow("60 s watch, 200 s old: dead") << 60 << 200 << true;
    }
    void deadRunnersWatchesAreTakenOver() {
        QFETCH(int, interval);
        QFETCH(int, heartbeatAge);
        QFETCH(bool, takenOver);
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(3, interval), {}));
        const QString dead = store.registerRunner("a", 1);
        QCOMPARE(store.claimLeases(dead).held.size(), 3);
        QVERIFY(store.recordPoll(dead, "w02"));
        QVERIFY(age(f, dead, heartbeatAge));

        const QString heir = store.registerRunner("b", 2);
        const TeamClaim c = store.claimLeases(heir);
        QVERIFY2(c.ok, qPrintable(c.error));
        if (!takenOver) {
            QVERIFY(c.taken.isEmpty());
            QCOMPARE(runnerOf(f, "w01"), dead);
            return;
        }
        QCOMPARE(c.held, (QStringList{"w01", "w02", "w03"}));
        QCOMPARE(c.taken.size(), 3);
        for (const TeamLease& l : c.taken) {
            QCOMPARE(l.from, dead);
            QCOMPARE(l.intervalSeconds, interval);
            // The last poll comes along, so that the heir waits its interval after it.
            QCOMPARE(l.lastPoll.isValid(), l.watch == "w02");
        }
        // The dead runner may no longer write for them.
        QString error;
        QVERIFY(!store.recordPoll(dead, "w01", &error));
        QVERIFY(!store.recordAlert(dead, "w01", "{}", {outbox("late")}, false, &error));
        QVERIFY2(error.contains("不由运行者"), qPrintable(error));
    }

    void pausedFinishedAndRemovedWatchesAreHeldByNone() {
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(3), {}));
        const QString id = store.registerRunner("a", 1);
        QCOMPARE(store.claimLeases(id).held.size(), 3);

        QCOMPARE(store.edit([](WatchList& l) { return l.setWatchEnabled("w01", false); }).outcome,
                 WatchFileEdit::Outcome::Written);
        QCOMPARE(runnerOf(f, "w01"), QString());
        QVERIFY(store.recordAlert(id, "w03", R"({"finished":true})", {}, true));
        TeamClaim c = store.claimLeases(id);
        QCOMPARE(c.held, QStringList{"w02"});
        QCOMPARE(store.liveRunners()->value(0).watches, 1);

        // Resumed, and the finished one's terms changed: both run again.
        QCOMPARE(store
                     .edit([](WatchList& l) {
                         l.watch("w03")->bands.priceBelow = 50;
                         return l.setWatchEnabled("w01", true);
                     })
                     .outcome,
                 WatchFileEdit::Outcome::Written);
        c = store.claimLeases(id);
        QCOMPARE(c.held, (QStringList{"w01", "w02", "w03"}));

        // Removed: its lease and its memory go with it.
        QCOMPARE(store.edit([](WatchList& l) { return l.removeWatch("w03"); }).outcome,
                 WatchFileEdit::Outcome::Written);
        QCOMPARE(f.value("SELECT count(*) FROM team_leases WHERE watch = 'w03'").toInt(), 0);
        QString error;
        QVERIFY(!store.memory("w03", &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(store.claimLeases(id).held, (QStringList{"w01", "w02"}));
    }

    // A runner silent for longer than any lease is forgotten once nothing of it waits.
    void longDeadRunnersAreForgotten_data() {
        QTest::addColumn<int>("silentDays");
        QTest::addColumn<bool>("undelivered");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("5 days") << 5 << false << false;
        QTest::newRow("7 days") << 7 << false << true;
        QTest::newRow("7 days, an alert undelivered") << 7 << true << false;
    }
    void longDeadRunnersAreForgotten() {
        QFETCH(int, silentDays);
        QFETCH(bool, undelivered);
        QFETCH(bool, forgotten);
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(1), {}));
        const QString old = store.registerRunner("a", 1);
        QCOMPARE(store.claimLeases(old).held.size(), 1);
        if (undelivered)
            QVERIFY(store.recordAlert(old, "w01", "{}", {outbox("m1")}));
        QVERIFY(age(f, old, silentDays * 86400));
        QVERIFY(!store.registerRunner("b", 2).isEmpty());
        QCOMPARE(
            f.value(QString("SELECT count(*) FROM team_runners WHERE id = '%1'").arg(old)).toInt(),
            forgotten ? 0 : 1);
    }

    // Memory and outbox go in together or not at all; only the holder writes them.
    void alertIsRecordedWhollyOrNotAtAll_data() {
        QTest::addColumn<bool>("byHolder");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("by the holder") << true << QStringList{"m3", "m4"} << true;
        QTest::newRow("an entry's id twice") << true << QStringList{"m3", "m3"} << false;
        QTest::newRow("an id already there") << true << QStringList{"m3", "m1"} << false;
        QTest::newRow("by another runner") << false << QStringList{"m3"} << false;
    }
    void alertIsRecordedWhollyOrNotAtAll() {
        QFETCH(bool, byHolder);
        QFETCH(QStringList, ids);
        QFETCH(bool, recorded);
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(1), {}));
        const QString holder = store.registerRunner("a", 1);
        QCOMPARE(store.claimLeases(holder).held, QStringList{"w01"});
        const QString other = store.registerRunner("b", 2);
        QCOMPARE(store.claimLeases(other).held, QStringList{});
        QVERIFY(store.recordAlert(holder, "w01", "old", {outbox("m1"), outbox("m2")}));

        QVector<TeamOutboxEntry> entries;
        for (const QString& id : ids)
            entries << outbox(id);
        QString error;
        QCOMPARE(store.recordAlert(byHolder ? holder : other, "w01", "new", entries, false, &error),
                 recorded);
        QCOMPARE(error.isEmpty(), recorded);
        QCOMPARE(*store.memory("w01"), QByteArray(recorded ? "new" : "old"));
        const auto pending = store.pendingOutbox(holder);
        QVERIFY(pending);
        QCOMPARE(pending->size(), recorded ? 4 : 2);
        QCOMPARE(pending->first().message, outbox("m1").message);
        QCOMPARE(pending->first().watch, QString("w01"));
    }

    void deadRunnersOutboxIsTakenOverOnce() {
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(1), {}));
        const QString dead = store.registerRunner("a", 1);
        QCOMPARE(store.claimLeases(dead).held.size(), 1);
        QVector<TeamOutboxEntry> entries;
        for (int i = 0; i < 20; ++i)
            entries << outbox(QString("m%1").arg(i));
        QVERIFY(store.recordAlert(dead, "w01", "{}", entries));
        QVERIFY(store.markDelivered("m0", false));
        QVERIFY(store.markDelivered("m1", true));
        const QString b = store.registerRunner("b", 2);
        QCOMPARE(store.takeOverOutbox(b)->size(), 0); // its runner is alive
        QVERIFY(age(f, dead, 31));

        const QString c = store.registerRunner("c", 3);
        std::latch start(2);
        std::vector<QStringList> taken(2);
        std::vector<QString> errors(2);
        std::vector<std::thread> takers;
        const QStringList runners{b, c};
        for (int i = 0; i < 2; ++i)
            takers.emplace_back([&, i] {
                TeamWatchStore mine(f.location());
                const bool opened = mine.open(&errors[i]);
                start.arrive_and_wait();
                if (!opened)
                    return;
                if (const auto got = mine.takeOverOutbox(runners[i], &errors[i]))
                    for (const TeamOutboxEntry& e : *got)
                        taken[i] << e.id;
            });
        for (std::thread& t : takers)
            t.join();
        QVERIFY2(errors[0].isEmpty() && errors[1].isEmpty(), qPrintable(errors.front()));
        QSet<QString> all(taken[0].begin(), taken[0].end());
        QVERIFY(!all.intersects(QSet<QString>(taken[1].begin(), taken[1].end())));
        all.unite(QSet<QString>(taken[1].begin(), taken[1].end()));
        QCOMPARE(all.size(), 18); // every undelivered one, once
        QCOMPARE(taken[0].size() + taken[1].size(), 18);
        QCOMPARE(store.takeOverOutbox(b)->size(), 0);
        QCOMPARE(store.pendingOutbox(b)->size() + store.pendingOutbox(c)->size(), 18);
    }

    void copySkipsNamesAlreadyThere() {
        TEAM_FIXTURE(f);
        OPEN(store, f);
        QVERIFY(store.copyIn(list(1), {{"w01", "kept"}}));
        WatchList from = list(2);
        from.channels << desk("另一个");
        from.watches[1].notify = {"另一个"};
        QString error;
        const auto skipped = store.copyIn(from, {{"w01", "other"}, {"w02", "copied"}}, &error);
        QVERIFY2(skipped, qPrintable(error));
        QCOMPARE(skipped->channels, QStringList{"desk"});
        QCOMPARE(skipped->watches, QStringList{"w01"});
        QCOMPARE(store.readList()->watches.size(), 2);
        QCOMPARE(*store.memory("w01"), QByteArray("kept"));
        QCOMPARE(*store.memory("w02"), QByteArray("copied"));

        // A watch whose channel is nowhere: nothing at all is written.
        WatchList broken = list(0);
        broken.watches << watch("w03") << watch("w04");
        broken.watches[1].notify = {"无此渠道"};
        QVERIFY(!store.copyIn(broken, {}, &error));
        QVERIFY2(error.contains("无此渠道"), qPrintable(error));
        QCOMPARE(store.readList()->watches.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstTeamWatchStore)
#include "tst_teamwatchstore.moc"
