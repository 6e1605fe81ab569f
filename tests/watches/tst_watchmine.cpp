// The watch of the user's own orders on the scheduler, against a fixture market whose open
// orders and completed trades change between polls: each fact once, the undercut threshold's
// boundary, an address typed in either form, partial sales, gone and back, the rank in every
// poll event, the exact webhook bodies, what a new runner on the same memory tells (nothing
// again), an edit of the order set, and the sell entries a sale writes to the ledger (once).
// Every poll is asked for by hand (pollNow on a runner that is not started).

#include "history/ledgerhistory.h"
#include "minemarket.h"
#include "waitfor.h"
#include "watches/minealert.h"
#include "watches/watchdigest.h"
#include "watches/watchevents.h"
#include "watches/watchmemory.h"
#include "watches/watchrunner.h"
#include "watchlistfixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace tradetest;
using watchtest::MineMarket;
using watchtest::MineOffer;

namespace minetest {

// One poll: the market as it is then, and what it tells ("KIND ID", the undercutting order's
// id for an undercut, the user's otherwise) and where the user's cheapest order stands
// (rank 0: none open).
struct Step {
    QList<MineOffer> open;
    QList<MineOffer> completed;
    QStringList facts;
    int rank = 0;
    int cheaper = 0;
};

} // namespace minetest

Q_DECLARE_METATYPE(QVector<minetest::Step>)

using minetest::Step;

namespace {

const QString kWatch = QStringLiteral("我的青龙");

MineOffer offer(const char* id, const char* price, const char* unit, const char* stock) {
    return {QLatin1String(id), QLatin1String(price), QLatin1String(unit), QLatin1String(stock)};
}

} // namespace

class TstWatchMine : public QObject {
    Q_OBJECT

    // The market and the hook's bodies outlive the server: handlers run on its threads.
    MineMarket m_market;
    std::mutex m_mutex;
    QList<QByteArray> m_bodies;
    tstest::FixtureServer m_server;

    QList<QByteArray> bodies() {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    QString address(const QString& id) const {
        return m_server.url(QStringLiteral("/detail/%1.html").arg(id));
    }

    ts::WatchRunnerOptions options(const QString& history, const QString& memory = {}) {
        ts::WatchRunnerOptions o;
        o.sites = orderSites(m_server.baseUrl());
        o.hostGapMs = 0;
        o.historyPath = history;
        o.memoryPath = memory;
        o.timeoutMs = 5000;
        o.delivery.retryDelaysMs = {10, 10, 10};
        return o;
    }

    ts::Watch mineWatch(const QStringList& orders, double undercutBy = 0) const {
        ts::Watch w;
        w.kind = ts::WatchKind::Mine;
        w.name = kWatch;
        w.game = QStringLiteral("幻想大陆");
        w.region = QStringLiteral("电信一区");
        w.server = QStringLiteral("青龙");
        w.type = QStringLiteral("游戏币");
        w.orders = orders;
        w.undercutBy = undercutBy;
        w.intervalSeconds = ts::kDefaultMineIntervalSeconds;
        w.notify = {QStringLiteral("hook")};
        return w;
    }

    ts::WatchList listOf(const ts::Watch& w) {
        return tstest::HookList(m_server.url(QStringLiteral("/hook")), {w});
    }

    // One poll asked for by hand; the event of a successful one.
    static ts::WatchPollEvent pollOnce(ts::WatchRunner& runner, QSignalSpy& polled) {
        return tstest::PollOnce(runner, polled, kWatch);
    }

    // "KIND ID" of each alert from `from` on.
    static QStringList factsOf(const QSignalSpy& alerted, qsizetype from) {
        QStringList facts;
        for (qsizetype i = from; i < alerted.size(); ++i) {
            const ts::WatchAlertEvent a = alerted.at(i).at(0).value<ts::WatchAlertEvent>();
            if (!a.mine)
                continue;
            const QString shown = a.mine->other ? a.mine->other->address : a.mine->mine.address;
            facts << a.mine->kind + u' ' + ts::OrderAddressKey(shown);
        }
        return facts;
    }

private Q_SLOTS:
    void initTestCase() {
        ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        m_server.handle("/hook", [this](const tstest::RecordedRequest& request) {
            std::lock_guard lock(m_mutex);
            m_bodies << request.body;
            tstest::FixtureReply r;
            r.body = "ok";
            return r;
        });
        QVERIFY(m_server.start());
    }

    void init() {
        m_market.set({});
        std::lock_guard lock(m_mutex);
        m_bodies.clear();
    }

    // Poll after poll against a changing market: each fact once, where the user's cheapest
    // order stands, every address in the texts the full one.
    void factsOnce_data() {
        QTest::addColumn<double>("undercutBy");
        QTest::addColumn<bool>("typedInFull");
        QTest::addColumn<QVector<Step>>("steps");
        const MineOffer m1 = offer("m1", "12.00", "0.0120", "5");
        const MineOffer o1 = offer("o1", "11.00", "0.0110", "9");
        const MineOffer o1Lower = offer("o1", "10.50", "0.0105", "9");
        QTest::newRow("undercut once, again when it lowers, not when it rises back")
            << 0.0 << false
            << QVector<Step>{{{o1, m1}, {}, {"undercut o1"}, 2, 1},
                             {{o1, m1}, {}, {}, 2, 1},
                             {{o1Lower, m1}, {}, {"undercut o1"}, 2, 1},
                             {{o1, m1}, {}, {}, 2, 1}};
        // 10 %: 0.0090 is exactly 10 % under 0.0100, 0.0089 just over.
        const MineOffer mine = offer("m1", "10.00", "0.0100", "5");
        QTest::newRow("the threshold: exactly PCT under is not told, just over is")
            << 10.0 << true
            << QVector<Step>{
                   {{offer("o2", "8.90", "0.0089", "1"), offer("o1", "9.00", "0.0090", "1"), mine},
                    {},
                    {"undercut o2"},
                    3,
                    2}};
        QTest::newRow("an order no dearer than mine is no undercut")
            << 0.0 << false
            << QVector<Step>{{{mine, offer("o1", "10.00", "0.0100", "1")}, {}, {}, 1, 0}};
        const MineOffer m1Less = offer("m1", "12.00", "0.0120", "3");
        for (bool full : {false, true})
            QTest::newRow(full ? "partly sold, then sold (typed in full)"
                               : "partly sold, then sold (typed as its last segment)")
                << 0.0 << full
                << QVector<Step>{{{m1}, {}, {}, 1, 0},
                                 {{m1Less}, {}, {"partly_sold m1"}, 1, 0},
                                 {{}, {m1Less}, {"sold m1"}, 0, 0},
                                 {{}, {m1Less}, {}, 0, 0}};
        QTest::newRow("gone once, again only after it came back")
            << 0.0 << false
            << QVector<Step>{{{m1}, {}, {}, 1, 0},
                             {{}, {}, {"gone m1"}, 0, 0},
                             {{}, {}, {}, 0, 0},
                             {{m1}, {}, {}, 1, 0},
                             {{}, {}, {"gone m1"}, 0, 0}};
    }
    void factsOnce() {
        QFETCH(double, undercutBy);
        QFETCH(bool, typedInFull);
        QFETCH(QVector<Step>, steps);
        const QString typed = typedInFull ? address("m1") : QStringLiteral("m1");
        ts::WatchRunner runner(options({}));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
        runner.setList(listOf(mineWatch({typed}, undercutBy)));
        int told = 0;
        for (int i = 0; i < steps.size(); ++i) {
            const Step& step = steps.at(i);
            m_market.set(step.open, step.completed);
            const auto before = alerted.size();
            const ts::WatchPollEvent e = pollOnce(runner, polled);
            QVERIFY2(e.mine, qPrintable(QStringLiteral("poll %1").arg(i + 1)));
            QCOMPARE(factsOf(alerted, before), step.facts);
            QCOMPARE(e.rank, step.rank ? std::optional<int>(step.rank) : std::nullopt);
            QCOMPARE(e.cheaperThanMine,
                     step.rank ? std::optional<int>(step.cheaper) : std::nullopt);
            const QJsonObject json = ts::PollEventJson(e);
            QCOMPARE(json.value("rank"), step.rank ? QJsonValue(step.rank) : QJsonValue());
            QCOMPARE(json.value("cheaper_than_mine"),
                     step.rank ? QJsonValue(step.cheaper) : QJsonValue());
            told += int(step.facts.size());
        }
        // Every alert names the order by its full address, whatever form was typed.
        for (const QList<QVariant>& args : alerted) {
            const ts::WatchAlertEvent a = args.at(0).value<ts::WatchAlertEvent>();
            QVERIFY2(a.text.contains(m_server.url(QStringLiteral("/detail/"))), qPrintable(a.text));
        }
        QVERIFY(tstest::waitFor([&] { return bodies().size() == told; }));
    }

    // What a receiver gets: the exact text and body of an undercut, a partial sale and a sale.
    void webhookBodies() {
        ts::WatchRunner runner(options({}));
        QSignalSpy polled(&runner, &ts::WatchRunner::polled);
        runner.setList(listOf(mineWatch({QStringLiteral("m1")}, 5)));
        m_market.set({offer("o1", "11.00", "0.0110", "9"), offer("m1", "12.00", "0.0120", "5")});
        pollOnce(runner, polled);
        m_market.set({offer("o1", "11.00", "0.0110", "9"), offer("m1", "12.00", "0.0120", "2")});
        pollOnce(runner, polled);
        m_market.set({offer("o1", "11.00", "0.0110", "9")}, {offer("m1", "12.00", "0.0120", "")});
        pollOnce(runner, polled);
        QVERIFY(tstest::waitFor([&] { return bodies().size() == 3; }));

        const QString entry =
            QStringLiteral("【Tallyscope】我的青龙：幻想大陆/电信一区/青龙/游戏币，");
        const QJsonObject mineAfter{{"title", "12.00元 金币"},
                                    {"unit_price", 0.012},
                                    {"price", 12},
                                    {"stock", 2},
                                    {"address", address("m1")}};
        QJsonObject mineBefore = mineAfter;
        mineBefore["stock"] = 5;
        const QJsonObject other{{"title", "11.00元 金币"},
                                {"unit_price", 0.011},
                                {"price", 11},
                                {"stock", 9},
                                {"address", address("o1")}};
        const struct {
            const char* kind;
            QJsonObject mine;
            QJsonValue other;
            QString text;
        } expected[] = {
            {"undercut", mineBefore, other,
             entry + QStringLiteral("被压价：单价 0.0110 低于你的 0.0120（价格 11.00，库存 9）") +
                 address("o1")},
            {"partly_sold", mineAfter, QJsonValue(),
             entry + QStringLiteral("你的订单部分成交：库存 5 → 2 ") + address("m1")},
            {"sold", mineAfter, QJsonValue(),
             entry + QStringLiteral("你的订单已成交：价格 12.00 ") + address("m1")},
        };
        const QList<QByteArray> got = bodies();
        for (int i = 0; i < 3; ++i) {
            QJsonObject body = QJsonDocument::fromJson(got.at(i)).object();
            QVERIFY(!body.take("time").toString().isEmpty());
            const QJsonObject want{
                {"watch", kWatch},          {"kind", QLatin1String(expected[i].kind)},
                {"game", "幻想大陆"},       {"region", "电信一区"},
                {"server", "青龙"},         {"type", "游戏币"},
                {"mine", expected[i].mine}, {"other", expected[i].other},
                {"text", expected[i].text}};
            QCOMPARE(body, want);
        }
    }

    // A new runner on the same memory tells nothing again; an order added to the set is told
    // about alone, and one taken out is forgotten without a word.
    void restartAndEditedSet() {
        QTemporaryDir dir;
        const QString memory = dir.filePath("watches.json.memory");
        const QList<MineOffer> market{offer("o1", "11.00", "0.0110", "9"),
                                      offer("m1", "12.00", "0.0120", "5")};
        m_market.set(market);
        {
            ts::WatchRunner first(options({}, memory));
            QSignalSpy polled(&first, &ts::WatchRunner::polled);
            QSignalSpy alerted(&first, &ts::WatchRunner::alerted);
            first.setList(listOf(mineWatch({QStringLiteral("m1")})));
            pollOnce(first, polled);
            QCOMPARE(factsOf(alerted, 0), QStringList{"undercut o1"});
            QVERIFY(tstest::waitFor([&] { return first.deliveriesPending() == 0; }));
        }
        // Its alert counts in the daily digest like any other watch's.
        const ts::WatchMemoryRead kept = ts::ReadWatchMemory(memory);
        QVERIFY2(kept.ok, qPrintable(kept.error));
        const QDateTime now = QDateTime::currentDateTime();
        const ts::Digest digest =
            ts::BuildDigest(listOf(mineWatch({QStringLiteral("m1")})), QStringLiteral("hook"), {},
                            kept.memory.watches, now, now.date());
        QCOMPARE(digest.lines.size(), 1);
        QCOMPARE(digest.lines.at(0).alerts24h, 1);
        ts::WatchRunner again(options({}, memory));
        QCOMPARE(again.memoryError(), QString());
        QSignalSpy polled(&again, &ts::WatchRunner::polled);
        QSignalSpy alerted(&again, &ts::WatchRunner::alerted);
        again.setList(listOf(mineWatch({QStringLiteral("m1")})));
        pollOnce(again, polled);
        QCOMPARE(factsOf(alerted, 0), QStringList());

        again.setList(listOf(mineWatch({QStringLiteral("m1"), address("m2")})));
        pollOnce(again, polled);
        QCOMPARE(factsOf(alerted, 0), QStringList{"gone m2"});
        QVERIFY2(alerted.constLast().at(0).value<ts::WatchAlertEvent>().text.endsWith(
                     QStringLiteral("你的订单已不在售：") + address("m2")),
                 "an order never seen is named as typed");
        again.setList(listOf(mineWatch({QStringLiteral("m1")})));
        pollOnce(again, polled);
        QCOMPARE(factsOf(alerted, 0), QStringList{"gone m2"});
    }

    // The memory file: a file written before mine watches reads and writes back to the same
    // bytes; a mine watch's memory comes back as it was.
    void memoryFile() {
        const QByteArray old =
            R"({"outbox":[],"version":1,"watches":{"金币":{"alerted":[],"alerts":[],)"
            R"("baseline_done":false,"failures":[],"finished":false,"lowest_told":false,)"
            R"("sales":{"learned":false,"new":[],"seen":[],"told":false},"seen":[],)"
            R"("terms":{"name":"金币"}}}})";
        QTemporaryDir dir;
        const QString path = dir.filePath("watches.json.memory");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        ts::WatchMemoryRead read = ts::ReadWatchMemory(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(ts::WatchMemoryBytes(read.memory), old);

        ts::WatchMemoryEntry& e = read.memory.watches[kWatch];
        e.mine.undercuts.insert(QStringLiteral("o1"), 0.0105);
        ts::MineRule::OrderState seen;
        seen.lastSeen = {address("m1"), QStringLiteral("金币"), QStringLiteral("0.0120"),
                         QStringLiteral("12.00"), QStringLiteral("3")};
        seen.gone = true;
        e.mine.orders.insert(QStringLiteral("m1"), seen);
        ts::MineRule::OrderState sold;
        sold.sold = true;
        sold.sales = 2;
        e.mine.orders.insert(QStringLiteral("m2"), sold);
        QCOMPARE(ts::WriteWatchMemory(path, read.memory), QString());
        const ts::WatchMemoryRead back = ts::ReadWatchMemory(path);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.memory.watches.value(kWatch).mine, e.mine);
        QCOMPARE(back.memory.watches.value(QStringLiteral("金币")),
                 read.memory.watches.value(QStringLiteral("金币")));
    }

    // A sale writes its sell entry to the ledger before the watch remembers it; the same lots
    // give one entry, also when a second runner decides them again from an older memory.
    void ledgerEntriesOnce() {
        QTemporaryDir dir;
        const QString history = dir.filePath("history.sqlite");
        const QString memory = dir.filePath("watches.json.memory");
        m_market.set({offer("m1", "12.00", "0.0120", "5")});
        {
            ts::WatchRunner runner(options(history, memory));
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            runner.setList(listOf(mineWatch({QStringLiteral("m1")})));
            pollOnce(runner, polled);
        }
        if (const ts::LedgerRead none = ts::ReadLedger(history);
            !none.ok && none.error.contains(QStringLiteral("尚不可用")))
            QSKIP("the ledger store is not in this build");
        QFile::copy(memory, memory + QStringLiteral(".before"));
        m_market.set({offer("m1", "12.00", "0.0120", "3")});
        for (int run = 0; run < 2; ++run) {
            // The second run starts from the memory of before the sale, as if killed between
            // the ledger's write and the memory's.
            if (run == 1) {
                QFile::remove(memory);
                QVERIFY(QFile::copy(memory + QStringLiteral(".before"), memory));
            }
            ts::WatchRunner runner(options(history, memory));
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            QSignalSpy alerted(&runner, &ts::WatchRunner::alerted);
            runner.setList(listOf(mineWatch({QStringLiteral("m1")})));
            pollOnce(runner, polled);
            QCOMPARE(factsOf(alerted, 0), QStringList{"partly_sold m1"});
        }
        m_market.set({}, {offer("m1", "12.00", "0.0120", "")});
        {
            ts::WatchRunner runner(options(history, memory));
            QSignalSpy polled(&runner, &ts::WatchRunner::polled);
            runner.setList(listOf(mineWatch({QStringLiteral("m1")})));
            pollOnce(runner, polled);
            pollOnce(runner, polled);
        }
        const ts::LedgerRead read = ts::ReadLedger(history);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.entries.size(), 2);
        // 2 lots, then the 3 left, of 12.00 yuan for 1,000 units each.
        const double quantities[] = {2000, 3000}, amounts[] = {24, 36};
        for (int i = 0; i < 2; ++i) {
            const ts::LedgerEntry& e = read.entries.at(i);
            QCOMPARE(e.side, ts::LedgerSide::Sell);
            QCOMPARE(e.source, QStringLiteral("watch:") + kWatch);
            QCOMPARE(e.address, address("m1"));
            QCOMPARE(e.quantity, quantities[i]);
            QCOMPARE(e.amount, amounts[i]);
            QCOMPARE(e.fee, 0.0);
        }
    }
};

QTEST_GUILESS_MAIN(TstWatchMine)
#include "tst_watchmine.moc"
