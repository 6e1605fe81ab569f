// `tallyscope-cli watches run` stopped at the worst moments and started again: killed with
// SIGKILL after the receiver answered, while a delivery waits for its retry, while the receiver
// holds its reply; stopped with SIGTERM or --max-seconds while a delivery is being retried.
// What arrives at a fixture webhook is counted: every alert arrives, and nothing is told twice.
// Also: one runner per file whatever path names it, and a damaged memory file.

#include "childprocess.h"
#include "clirun.h"
#include "eventlines.h"
#include "gate.h"
#include "history/ledgerhistory.h"
#include "waitfor.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"
#include "watchmarket.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <sys/stat.h>

using namespace tradetest;
using watchtest::ChildProcess;
using watchtest::Events;
using watchtest::Market;

namespace {

enum class Hook { Ok, Fail, Hold };

int Count(const QList<QJsonObject>& events, const char* kind) {
    int n = 0;
    for (const QJsonObject& e : events)
        n += e.value("event").toString() == QLatin1String(kind) ? 1 : 0;
    return n;
}

} // namespace

class TstWatchRestart : public QObject {
    Q_OBJECT

    // The market and the hook's state outlive the server: handlers run on its threads.
    Market m_market;
    std::atomic<Hook> m_hook{Hook::Ok};
    std::atomic_int m_answered200{0};
    std::unique_ptr<tstest::Gate> m_hold;
    std::mutex m_keysMutex;
    QStringList m_keys; // Idempotency-Key of every request to the hook
    tstest::FixtureServer m_server;
    QTemporaryDir m_dir;
    QString m_ini;
    QString m_history;

    QStringList keys() {
        std::lock_guard lock(m_keysMutex);
        return m_keys;
    }

    // A list with one watch that alerts at its first poll (one order inside its band, or, with
    // lowestAbove, the lowest unit price above 0.009, or with mine "undercut", a watch of the
    // dearer order that the cheaper one undercuts, or with "partly sold", a watch that saw that
    // order with 5 in stock before and sees 3), a day's cooldown, to the hook.
    QString writeList(const QString& folder, bool once, bool lowestAbove = false,
                      const QString& mine = {}) {
        ts::WatchList list;
        ts::Channel hook;
        hook.name = QStringLiteral("hook");
        hook.kind = ts::ChannelKind::Webhook;
        hook.url = m_server.url("/hook");
        list.channels << hook;
        ts::Watch w;
        w.name = QStringLiteral("青龙便宜");
        w.game = QStringLiteral("幻想大陆");
        w.region = QStringLiteral("电信一区");
        w.server = QStringLiteral("青龙");
        w.type = QStringLiteral("游戏币");
        if (lowestAbove)
            w.lowestAbove = 0.009;
        else
            w.bands.unitBelow = 0.011;
        w.intervalSeconds = 5;
        w.cooldownSeconds = 86400;
        w.once = once;
        w.notify = {QStringLiteral("hook")};
        if (!mine.isEmpty()) {
            w.kind = ts::WatchKind::Mine;
            w.bands = {};
            w.cooldownSeconds = ts::kDefaultWatchCooldownSeconds;
            w.intervalSeconds = ts::kMinMineIntervalSeconds;
            w.orders = {QStringLiteral("502")};
            if (mine == QLatin1String("partly sold"))
                w.undercutBy = 50; // no undercut: the sale alone
        }
        list.watches << w;
        const QString path = QDir(folder).filePath(QStringLiteral("watches.json"));
        if (!ts::WriteWatchFile(path, list).isEmpty())
            return {};
        if (mine == QLatin1String("partly sold")) {
            ts::WatchMemory memory;
            ts::WatchMemoryEntry e;
            e.terms = ts::WatchToJson(w);
            ts::MineRule::OrderState seen;
            seen.lastSeen = {m_server.url("/detail/502.html"), QStringLiteral("50.00元 金币"),
                             QStringLiteral("0.0125"), QStringLiteral("50.00"),
                             QStringLiteral("5")};
            e.mine.orders.insert(QStringLiteral("502"), seen);
            memory.watches.insert(w.name, e);
            if (!ts::WriteWatchMemory(ts::WatchMemoryPathFor(path), memory).isEmpty())
                return {};
        }
        return path;
    }

    // Without a history unless m_history names one.
    QStringList runArgs(const QString& watches, const QStringList& more = {}) const {
        const QStringList history =
            m_history.isEmpty() ? QStringList{"--no-history"} : QStringList{"--history", m_history};
        return QStringList{"--sites", m_ini} + history +
               QStringList{"--watches", watches, "--json", "watches", "run", "--host-gap", "0"} +
               more;
    }

    void resetHook(Hook mode) {
        m_hook = mode;
        m_answered200 = 0;
        m_hold = std::make_unique<tstest::Gate>();
        std::lock_guard lock(m_keysMutex);
        m_keys.clear();
    }

private Q_SLOTS:
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        m_hold = std::make_unique<tstest::Gate>();
        m_server.handle("/hook", [this](const tstest::RecordedRequest& request) {
            {
                std::lock_guard lock(m_keysMutex);
                m_keys << QString::fromLatin1(request.header("Idempotency-Key"));
            }
            tstest::FixtureReply r;
            switch (m_hook.load()) {
            case Hook::Fail:
                r.status = 500;
                r.body = "busy";
                return r;
            case Hook::Hold:
                m_hold->wait();
                break;
            case Hook::Ok:
                break;
            }
            ++m_answered200;
            r.body = "ok";
            return r;
        });
        // 青龙's completed trades, for a mine watch: none of its orders.
        m_server.handle(SweepListPath(SweepServers().at(0), "yxb1", "0"),
                        [this](const tstest::RecordedRequest&) {
                            return reply(200, CurrencyTradesPage(orderSites(m_server.baseUrl()),
                                                                 {{"10.00", "0.0100"}}));
                        });
        QVERIFY(m_server.start());
        m_market.set("s1", {{"30.00", "0.0100"}, {"50.00", "0.0125"}});
        m_ini = m_dir.filePath("sites.ini");
        QFile f(m_ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[sites]\n" + SweepSiteLines(m_server).toUtf8());
    }

    void init() { m_history.clear(); }

    // The runner ends at a moment of the alert's delivery; the next run delivers what was not
    // delivered and tells nothing that was.
    void stoppedAndStartedAgain_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("once");
        QTest::addColumn<bool>("lowestAbove");
        QTest::addColumn<QString>("mine");
        QTest::newRow("killed after the receiver's 200")
            << "after 200" << false << false << QString();
        QTest::newRow("stopped cleanly after the receiver's 200")
            << "clean" << false << false << QString();
        QTest::newRow("killed during a retry wait") << "retry wait" << false << false << QString();
        QTest::newRow("killed during a slow reply") << "slow reply" << false << false << QString();
        QTest::newRow("once, killed during a retry wait")
            << "retry wait" << true << false << QString();
        // The crossing is kept with the message: told once, whatever the moment.
        QTest::newRow("lowest above, killed after the receiver's 200")
            << "after 200" << false << true << QString();
        QTest::newRow("lowest above, killed during a retry wait")
            << "retry wait" << false << true << QString();
        // A mine watch's undercut is kept with its message the same way.
        QTest::newRow("mine, killed after the receiver's 200")
            << "after 200" << false << false << "undercut";
        QTest::newRow("mine, killed during a retry wait")
            << "retry wait" << false << false << "undercut";
        // A sale's ledger entry is written before the watch remembers it: once, whatever the
        // moment.
        QTest::newRow("mine sold in part, killed after the receiver's 200")
            << "after 200" << false << false << "partly sold";
        QTest::newRow("mine sold in part, killed during a retry wait")
            << "retry wait" << false << false << "partly sold";
    }
    void stoppedAndStartedAgain() {
        QFETCH(QString, moment);
        QFETCH(bool, once);
        QFETCH(bool, lowestAbove);
        QFETCH(QString, mine);
        QTemporaryDir dir;
        // A sale's ledger entry goes to the history.
        m_history =
            mine == QLatin1String("partly sold") ? dir.filePath("history.sqlite") : QString();
        const QString watches = writeList(dir.path(), once, lowestAbove, mine);
        QVERIFY(!watches.isEmpty());
        resetHook(moment == "retry wait"   ? Hook::Fail
                  : moment == "slow reply" ? Hook::Hold
                                           : Hook::Ok);

        if (moment == "clean") {
            const tstest::CliRun r =
                tstest::RunCli(SweepSiteLines(m_server), runArgs(watches, {"--max-seconds", "3"}));
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(Count(Events(r.out), "delivered"), 1);
        } else {
            ChildProcess first;
            QVERIFY(first.start(QStringLiteral(TS_CLI_PATH), runArgs(watches)));
            if (moment == "after 200") {
                // Killed once it has said the alert was delivered.
                // (waitFor may ask again once it holds: the answer stays.)
                bool delivered = false;
                QVERIFY(tstest::waitFor(
                    [&] {
                        return delivered = delivered ||
                                           first.readLine(100).contains("\"event\":\"delivered\"");
                    },
                    20000));
            } else {
                // The receiver has the request: failed (a retry waits) or held.
                QVERIFY(tstest::waitFor([&] { return keys().size() >= 1; }, 20000));
            }
            first.kill();
            m_hold->open();
            // The held reply ends (into a closed connection) before the next run.
            if (moment == "slow reply")
                QVERIFY(tstest::waitFor([&] { return m_answered200.load() == 1; }));
        }
        QCOMPARE(keys().size() >= 1, true);
        const int answeredBefore = m_answered200.load();
        m_hook = Hook::Ok;

        const tstest::CliRun again =
            tstest::RunCli(SweepSiteLines(m_server), runArgs(watches, {"--max-seconds", "3"}));
        QCOMPARE(again.exitCode, 0);
        const QList<QJsonObject> events = Events(again.out);
        // The order is not alerted again within its cooldown, the crossing not before the lowest
        // was back at or under its bound.
        QCOMPARE(Count(events, "alert"), 0);
        QVERIFY2(Count(events, "poll") >= (once ? 0 : 1), again.out.constData());
        if (moment == "after 200" || moment == "clean") {
            QCOMPARE(Count(events, "delivered"), 0);
            QCOMPARE(keys().size(), 1);
            QCOMPARE(m_answered200.load(), 1);
        } else {
            // What was not delivered is delivered now: the same message (one key).
            QCOMPARE(Count(events, "delivered"), 1);
            QCOMPARE(m_answered200.load(), answeredBefore + 1);
            QStringList distinct = keys();
            distinct.removeDuplicates();
            QCOMPARE(distinct.size(), 1);
            QVERIFY(!distinct.at(0).isEmpty());
        }
        if (!m_history.isEmpty()) {
            const ts::LedgerRead ledger = ts::ReadLedger(m_history);
            QVERIFY2(ledger.ok, qPrintable(ledger.error));
            QCOMPARE(ledger.entries.size(), 1);
            // 2 lots of 50.00 yuan at 0.0125 yuan a unit.
            QCOMPARE(ledger.entries.at(0).quantity, 8000.0);
            QCOMPARE(ledger.entries.at(0).amount, 100.0);
            QCOMPARE(ledger.entries.at(0).source, QStringLiteral("watch:青龙便宜"));
        }
        // Nothing left to send.
        const ts::WatchMemoryRead memory = ts::ReadWatchMemory(ts::WatchMemoryPathFor(watches));
        QVERIFY2(memory.ok, qPrintable(memory.error));
        QCOMPARE(memory.memory.outbox.size(), 0);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(ts::WatchMemoryPathFor(watches)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        if (once) {
            // Paused only now that its alert is delivered.
            const ts::WatchFileRead read = ts::ReadWatchFile(watches);
            QVERIFY(read.ok);
            QVERIFY(!read.list.watches.at(0).enabled);
        }
    }

    // A stop while a delivery waits for its retry says so, keeps the alert, and the next start
    // sends it.
    void stopDuringRetry_data() {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("SIGTERM") << true;
        QTest::newRow("--max-seconds") << false; // while its retry waits
    }
    void stopDuringRetry() {
        QFETCH(bool, terminate);
        QTemporaryDir dir;
        const QString watches = writeList(dir.path(), true);
        QVERIFY(!watches.isEmpty());
        resetHook(Hook::Fail);

        QByteArray out;
        if (terminate) {
            ChildProcess first;
            QVERIFY(first.start(QStringLiteral(TS_CLI_PATH), runArgs(watches)));
            QVERIFY(tstest::waitFor([&] { return keys().size() >= 1; }, 20000));
            ::kill(first.pid(), SIGTERM);
            for (QByteArray line = first.readLine(15000); !line.isEmpty();
                 line = first.readLine(15000))
                out += line + '\n';
            QCOMPARE(first.waitForExit(15000), 0);
        } else {
            const tstest::CliRun r =
                tstest::RunCli(SweepSiteLines(m_server), runArgs(watches, {"--max-seconds", "3"}));
            QCOMPARE(r.exitCode, 0);
            out = r.out;
        }
        QJsonObject failed;
        for (const QJsonObject& e : Events(out))
            if (e.value("event").toString() == QLatin1String("delivery_failed"))
                failed = e;
        QVERIFY2(!failed.isEmpty(), out.constData());
        QCOMPARE(failed.value("channel").toString(), QStringLiteral("hook"));
        QVERIFY2(failed.value("error").toString().contains(QStringLiteral("下次启动时发送")),
                 out.constData());
        QCOMPARE(ts::ReadWatchMemory(ts::WatchMemoryPathFor(watches)).memory.outbox.size(), 1);
        // Not paused: its alert is not delivered yet.
        QVERIFY(ts::ReadWatchFile(watches).list.watches.at(0).enabled);

        m_hook = Hook::Ok;
        const tstest::CliRun again =
            tstest::RunCli(SweepSiteLines(m_server), runArgs(watches, {"--max-seconds", "3"}));
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(Count(Events(again.out), "delivered"), 1);
        QCOMPARE(Count(Events(again.out), "alert"), 0);
        QCOMPARE(m_answered200.load(), 1);
        QVERIFY(!ts::ReadWatchFile(watches).list.watches.at(0).enabled);
    }

    // One runner per file, whatever path names it.
    void oneRunnerWhateverThePath_data() {
        QTest::addColumn<QString>("other");
        QTest::newRow("symlink") << "link.json";
        QTest::newRow("path through ..") << "sub/../watches.json";
        QTest::newRow("symlinked folder") << "alias/watches.json";
    }
    void oneRunnerWhateverThePath() {
        QFETCH(QString, other);
        QTemporaryDir dir;
        const QString watches = writeList(dir.path(), false);
        QVERIFY(!watches.isEmpty());
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QVERIFY(QFile::link(watches, dir.filePath("link.json")));
        QVERIFY(QFile::link(dir.path(), dir.filePath("alias")));
        resetHook(Hook::Ok);
        ChildProcess first;
        QVERIFY(first.start(QStringLiteral(TS_CLI_PATH), runArgs(watches)));
        QVERIFY(!first.readLine(20000).isEmpty()); // running: its first event is out

        const tstest::CliRun second = tstest::RunCli(
            SweepSiteLines(m_server), runArgs(dir.filePath(other), {"--max-seconds", "1"}));
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(QString::fromUtf8(second.err).contains(QString::number(first.pid())),
                 second.err.constData());
    }

    // A memory file that cannot be read: the run refuses, naming it, and leaves it as it is.
    void damagedMemory_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,");
        QTest::newRow("newer version") << QByteArray("{\"version\":99}");
        QTest::newRow("bad outbox entry")
            << QByteArray("{\"version\":1,\"watches\":{},\"outbox\":[{\"id\":\"x\\r\\nEvil: 1\","
                          "\"channel\":\"hook\",\"time\":\"2026-12-13T10:00:00.000+08:00\"}]}");
    }
    void damagedMemory() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString watches = writeList(dir.path(), false);
        QFile f(ts::WatchMemoryPathFor(watches));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const tstest::CliRun r =
            tstest::RunCli(SweepSiteLines(m_server), runArgs(watches, {"--max-seconds", "1"}));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(f.fileName()), r.err.constData());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(TstWatchRestart)
#include "tst_watchrestart.moc"
