// The price monitor's state machine with a hand-driven clock, against a fixture server whose
// page changes from poll to poll: the bands, the light and the full poll, the alarm in its
// order, the stops, the refusals and the skipped tick.

#include "fixtureserver.h"
#include "orderpages.h"
#include "tradefixtures.h"
#include "waitfor.h"

#include "trade/pricemonitor.h"

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>

using namespace ts;
using namespace tradetest;

namespace {

// The clock, ticked by hand; the alarm's pause is recorded and passes at once.
struct FakeTimer : MonitorTimer {
    int periodMs = 0;
    QList<int> shots;
    void setPeriod(int ms) override { periodMs = ms; }
    int period() const override { return periodMs; }
    void singleShot(int ms, std::function<void()> f) override {
        shots << ms;
        f();
    }
    void fire() {
        if (onTick)
            onTick();
    }
};

struct FakeAlarm : MonitorAlarm {
    QStringList events;
    bool soundWorks = true;
    bool startSound() override {
        events << "sound";
        return soundWorks;
    }
    void stopSound() override { events << "stop"; }
    void showBox(const QString& text) override { events << "box:" + text; }
};

// The fixture server's page for the next poll: the list of pages is walked one request at a
// time, the last one repeating.
struct ChangingPage {
    std::mutex mutex;
    QList<tstest::FixtureReply> replies;
    int served = 0;
    void install(tstest::FixtureServer& server) {
        server.handle(kPollPath, [this](const tstest::RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            const int i = std::min(served++, int(replies.size()) - 1);
            return replies.value(i);
        });
    }
    void set(QList<tstest::FixtureReply> r) {
        std::lock_guard<std::mutex> lock(mutex);
        replies = std::move(r);
    }
};

tstest::FixtureReply pageOf(const Sites& sites, const QList<Offer>& offers) {
    return reply(200, openOrderPage(sites, offers));
}

struct Harness {
    tstest::FixtureServer server;
    ChangingPage page;
    Sites sites;
    CatalogueChoice choice = CurrencyEntryChoice();
    MonitorBandTexts bands;
    QString interval = QStringLiteral("间隔 10 秒监控");
    QString alarmKind = QStringLiteral("弹窗报警");
    bool queryBusy = false;
    FakeTimer* timer = nullptr;
    FakeAlarm alarm;
    std::unique_ptr<PriceMonitor> monitor;
    QMap<int, QString> panes;
    QStringList states;
    QList<MonitorPoll> polls;
    QList<QList<QVariant>> marks;

    Harness() {
        page.install(server);
        server.start();
        sites = orderSites(server.baseUrl());
        bands.unitBelow = "0.05";
        PriceMonitor::Inputs in;
        in.choice = [this] { return choice; };
        in.bands = [this] { return bands; };
        in.interval = [this] { return interval; };
        in.alarmKind = [this] { return alarmKind; };
        in.openOrderQueryBusy = [this] { return queryBusy; };
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        monitor = std::make_unique<PriceMonitor>(sites, in, std::move(t), &alarm);
        QObject::connect(monitor.get(), &PriceMonitor::statusPane,
                         [this](int p, const QString& t) { panes[p] = t; });
        QObject::connect(monitor.get(), &PriceMonitor::stateText,
                         [this](const QString& t) { states << t; });
        QObject::connect(monitor.get(), &PriceMonitor::pollFinished,
                         [this](const MonitorPoll& p) { polls << p; });
        QObject::connect(monitor.get(), &PriceMonitor::markCell,
                         [this](int r, int c, quint32 t, quint32 b, bool u) {
                             marks << QList<QVariant>{r, c, t, b, u};
                         });
    }
    ~Harness() { monitor.reset(); } // its polls end before the server goes

    void serve(QList<QList<Offer>> pages) {
        QList<tstest::FixtureReply> replies;
        for (const QList<Offer>& offers : pages)
            replies << pageOf(sites, offers);
        page.set(replies);
    }
    // Waits for the poll under way (first poll or tick) to be delivered.
    bool settle() {
        // A generous deadline: a page past the row limit, read under ThreadSanitizer beside
        // other tests on two cores, takes more than 10 s.
        return tstest::waitFor([this] { return !monitor->pollRunning(); }, 60000);
    }
    bool start() {
        if (!monitor->press().isEmpty())
            return false;
        return settle();
    }
    bool tick() {
        timer->fire();
        return settle();
    }
};

} // namespace

class TstPriceMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void insideBand_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("inside");
        QTest::newRow("0.048 in (0, 0.05)") << 0.048 << 0.0 << 0.05 << true;
        QTest::newRow("0.05 on the upper bound") << 0.05 << 0.0 << 0.05 << false;
        QTest::newRow("within 1e-7 below the upper bound") << 0.04999995 << 0.0 << 0.05 << false;
        QTest::newRow("2e-7 below the upper bound") << 0.0499998 << 0.0 << 0.05 << true;
        QTest::newRow("on the lower bound") << 0.0 << 0.0 << 0.05 << false;
        QTest::newRow("empty upper bound reads 0") << 0.01 << 0.0 << 0.0 << false;
    }
    void insideBand() {
        QFETCH(double, value);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, inside);
        QCOMPARE(InsideBand(value, low, high), inside);
    }

    void periods_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("ms");
        QTest::newRow("10 s") << "间隔 10 秒监控" << 10000;
        QTest::newRow("600 s") << "间隔 600 秒监控" << 600000;
        QTest::newRow("60 s, not offered") << "间隔 60 秒监控" << 60000;
        QTest::newRow("none chosen") << "" << 0;
    }
    void periods() {
        QFETCH(QString, item);
        QFETCH(int, ms);
        QCOMPARE(MonitorPeriodMs(item), ms);
        QCOMPARE(MonitorIntervalItems().size(), 6);
    }

    // The first full poll runs at once and judges the unit band alone.
    void firstFullPoll_data() {
        QTest::addColumn<QString>("lowestUnit");
        QTest::addColumn<QString>("lowestPrice");
        QTest::addColumn<bool>("alarm");
        QTest::newRow("0.048 fires") << "0.048"
                                     << "96.00" << true;
        QTest::newRow("0.05 does not") << "0.05"
                                       << "96.00" << false;
        QTest::newRow("within 1e-7 of the bound does not") << "0.04999995"
                                                           << "96.00" << false;
        QTest::newRow("price band not tested") << "0.048"
                                               << "20000.00" << true;
    }
    void firstFullPoll() {
        QFETCH(QString, lowestUnit);
        QFETCH(QString, lowestPrice);
        QFETCH(bool, alarm);
        Harness h;
        h.serve({{{"30000.00", "0.0600", false}, {lowestPrice, lowestUnit, true}}});
        QVERIFY(h.start());
        QCOMPARE(h.server.requestCount(kPollPath), 1);
        QCOMPARE(h.polls.size(), 1);
        QVERIFY(h.polls[0].full);
        QCOMPARE(h.polls[0].rows.size(), 2);
        QCOMPARE(h.polls[0].rows[1].value(5), lowestPrice + "元"); // every column
        QCOMPARE(h.polls[0].lowestUnitPrice, lowestUnit);
        QCOMPARE(h.polls[0].alarm, alarm);
        if (alarm) {
            QCOMPARE(h.alarm.events, QStringList{"box:发现新目标订单，单价为： " + lowestUnit});
            QCOMPARE(h.timer->shots, QList<int>{500});
            QCOMPARE(h.marks, (QList<QList<QVariant>>{{0, 5, 255u, 65535u, true}}));
            // The button's last step follows the alarm of its own poll.
            QCOMPARE(h.monitor->caption(), QStringLiteral("开始监控"));
            QCOMPARE(h.monitor->modeText(), QStringLiteral("停止监控"));
            QCOMPARE(h.monitor->monitorText(), QStringLiteral("已停止监控信息..."));
            QCOMPARE(h.panes.value(0), QStringLiteral("停止监控信息！"));
            QCOMPARE(h.panes.value(1), QStringLiteral("停止监控信息！"));
            QCOMPARE(h.timer->periodMs, 0);
        } else {
            QVERIFY(h.alarm.events.isEmpty());
            QVERIFY(h.marks.isEmpty());
            QCOMPARE(h.monitor->caption(), QStringLiteral("停止监控"));
            QCOMPARE(h.monitor->modeText(), QStringLiteral("开始监控"));
            QCOMPARE(h.monitor->monitorText(), QStringLiteral("正在监控信息中..."));
            QCOMPARE(h.panes.value(0), QStringLiteral("正在监控信息！"));
            QCOMPARE(h.panes.value(1), QStringLiteral("正在监控信息！"));
            QCOMPARE(h.timer->periodMs, 10000);
        }
    }

    // Light polls on the ticks: rows hold their number only; both bands must hold before the
    // full poll runs; its alarm stops the watch.
    void lightPollsUntilAlarm() {
        Harness h;
        h.serve({{{"120.00", "0.0600"}},                           // first full poll
                 {{"120.00", "0.0600"}},                           // tick 1: nothing
                 {{"20000.00", "0.0480"}, {"15000.00", "0.07"}},   // tick 2: price out of band
                 {{"130.00", "0.07"}, {"96.00", "0.048", true}},   // tick 3: light ...
                 {{"130.00", "0.07"}, {"96.00", "0.048", true}}}); // ... and full poll
        QVERIFY(h.start());
        QVERIFY(h.monitor->running());

        QVERIFY(h.tick());
        QCOMPARE(h.server.requestCount(kPollPath), 2);
        QCOMPARE(h.polls.last().full, false);
        QCOMPARE(h.polls.last().rows,
                 (QVector<QStringList>{{"1", "", "", "", "", "", "", "", ""}}));
        QCOMPARE(h.states.last(), QStringLiteral("正在查询，请等待....."));

        QVERIFY(h.tick());
        QCOMPARE(h.server.requestCount(kPollPath), 3); // the price band held it back
        QCOMPARE(h.polls.last().full, false);
        QCOMPARE(h.polls.last().lowestUnitPrice, QStringLiteral("0.0480"));
        QCOMPARE(h.polls.last().lowestPrice, QStringLiteral("15000.00"));
        QVERIFY(h.alarm.events.isEmpty());
        QVERIFY(h.monitor->running());

        QVERIFY(h.tick());
        QCOMPARE(h.server.requestCount(kPollPath), 5);
        const MonitorPoll& last = h.polls.last();
        QVERIFY(last.full && last.alarm);
        QCOMPARE(last.prices, (QStringList{"96.00", "130.00"}));
        QCOMPARE(last.summary.minUnitPrice, QStringLiteral("0.048"));
        QCOMPARE(h.states.last(), QStringLiteral("查询完毕！"));
        QCOMPARE(h.alarm.events, QStringList{"box:发现新目标订单，单价为： 0.048"});
        QCOMPARE(h.monitor->monitorText(), QStringLiteral("发现新订单单价： 0.048"));
        QCOMPARE(h.monitor->caption(), QStringLiteral("开始监控"));
        QCOMPARE(h.monitor->modeText(), QStringLiteral("停止监控"));
        QCOMPARE(h.panes.value(1), QStringLiteral("发现新订单！"));
        QCOMPARE(h.timer->periodMs, 0);
        QCOMPARE(h.marks.size(), 1);

        // A tick that was already queued does nothing; a further press starts a new watch.
        h.timer->fire();
        QCOMPARE(h.server.requestCount(kPollPath), 5);
        h.serve({{{"120.00", "0.0600"}}});
        QVERIFY(h.start());
        QCOMPARE(h.server.requestCount(kPollPath), 6);
        QCOMPARE(h.monitor->caption(), QStringLiteral("停止监控"));
        QCOMPARE(h.timer->periodMs, 10000);
    }

    void stopByClick() {
        Harness h;
        h.serve({{{"120.00", "0.0600"}}});
        QVERIFY(h.start());
        QVERIFY(h.tick());
        QCOMPARE(h.polls.size(), 2);
        QVERIFY(h.monitor->press().isEmpty());
        QCOMPARE(h.monitor->caption(), QStringLiteral("开始监控"));
        QCOMPARE(h.monitor->modeText(), QStringLiteral("停止监控"));
        QCOMPARE(h.monitor->monitorText(), QStringLiteral("已停止监控信息..."));
        QCOMPARE(h.panes.value(0), QStringLiteral("停止监控信息！"));
        QCOMPARE(h.panes.value(1), QStringLiteral("停止监控信息！"));
        QCOMPARE(h.timer->periodMs, 0);
        h.timer->fire();
        QCOMPARE(h.server.requestCount(kPollPath), 2);
    }

    // A stop while a poll runs drops that poll: it neither fills the list nor alarms.
    void stopDuringPoll() {
        Harness h;
        h.serve({{{"120.00", "0.0600"}}});
        QVERIFY(h.start());
        tstest::FixtureReply stalled = pageOf(h.sites, {{"96.00", "0.048"}});
        stalled.stallAfter = 100;
        h.page.set({stalled});
        h.timer->fire();
        QVERIFY(tstest::waitFor([&] { return h.server.requestCount(kPollPath) == 2; }));
        QVERIFY(h.monitor->press().isEmpty());
        QVERIFY(!h.monitor->pollRunning());
        QCOMPARE(h.polls.size(), 1);
        QVERIFY(h.alarm.events.isEmpty());
    }

    // A tick while a poll runs, or while an open-order query fills the list, is skipped.
    void tickSkipped_data() {
        QTest::addColumn<bool>("queryBusy");
        QTest::newRow("poll running") << false;
        QTest::newRow("open-order query running") << true;
    }
    void tickSkipped() {
        QFETCH(bool, queryBusy);
        Harness h;
        h.serve({{{"120.00", "0.0600"}}});
        QVERIFY(h.start());
        if (queryBusy) {
            h.queryBusy = true;
            h.timer->fire();
            QCOMPARE(h.monitor->skippedTicks(), 1);
            QVERIFY(!h.monitor->pollRunning());
            QCOMPARE(h.server.requestCount(kPollPath), 1);
            return;
        }
        tstest::FixtureReply stalled = pageOf(h.sites, {{"120.00", "0.0600"}});
        stalled.stallAfter = 100;
        h.page.set({stalled});
        h.timer->fire();
        QVERIFY(tstest::waitFor([&] { return h.server.requestCount(kPollPath) == 2; }));
        h.timer->fire();
        h.timer->fire();
        QCOMPARE(h.monitor->skippedTicks(), 2);
        QCOMPARE(h.server.requestCount(kPollPath), 2);
        QVERIFY(h.monitor->press().isEmpty()); // stop: the stalled poll is cancelled
    }

    void refusals_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("no game") << "game"
                                 << "请选择您要监控的游戏名！";
        QTest::newRow("no type") << "type"
                                 << "请选择您要监控的商品类型！";
        QTest::newRow("no region") << "region"
                                   << "请选择您要监控的游戏大区！";
        QTest::newRow("no server") << "server"
                                   << "请选择您要监控的游戏服务器！";
        QTest::newRow("goods") << "goods"
                               << "价格监控只能选择 游戏币 ！";
        // A band box that is not a number would be read as 0: the watch could never fire.
        QTest::newRow("unit band not a number")
            << "unitBelow=abc"
            << "“单价小于”中的“abc”不是一个数，请填写一个数或留空。";
        QTest::newRow("price band with a trailing word")
            << "priceBelow=100元"
            << "“价格小于”中的“100元”不是一个数，请填写一个数或留空。";
        QTest::newRow("lower price band not a number")
            << "priceAbove=x1"
            << "“价格大于”中的“x1”不是一个数，请填写一个数或留空。";
    }
    void refusals() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        Harness h;
        if (change == "game")
            h.choice.gameChosen = h.choice.typeChosen = false;
        if (change == "type")
            h.choice.typeChosen = false;
        if (change == "region")
            h.choice.regionChosen = false;
        if (change == "server")
            h.choice.serverChosen = false;
        if (change == "goods")
            h.choice.typeName = "装备";
        if (change.startsWith("unitBelow="))
            h.bands.unitBelow = change.section('=', 1);
        if (change.startsWith("priceBelow="))
            h.bands.priceBelow = change.section('=', 1);
        if (change.startsWith("priceAbove="))
            h.bands.priceAbove = change.section('=', 1);
        QCOMPARE(h.monitor->press(), message);
        QCOMPARE(h.monitor->caption(), QStringLiteral("开始监控"));
        QCOMPARE(h.monitor->modeText(), QString());
        QVERIFY(!h.monitor->pollRunning());
        QCOMPARE(h.server.requestCount(), 0);
    }

    // Numbers as users type them start the watch: full-width digits, blanks around, an empty
    // box (its usual meaning), an exponent.
    void bandNumbersStart_data() {
        QTest::addColumn<QString>("unitBelow");
        QTest::newRow("plain") << "0.005";
        QTest::newRow("full-width") << "０．００５";
        QTest::newRow("blanks around") << " 0.005 ";
        QTest::newRow("empty") << "";
        QTest::newRow("exponent") << "5e-3";
    }
    void bandNumbersStart() {
        QFETCH(QString, unitBelow);
        Harness h;
        h.bands.unitBelow = unitBelow;
        h.serve({{{"120.00", "0.0600"}}});
        QVERIFY(h.start());
        QVERIFY(h.monitor->running());
    }

    // "音乐报警": the sound starts before the box and stops when it closes; without a sound
    // device the box still shows and the front end hears of it.
    void soundAlarm_data() {
        QTest::addColumn<bool>("soundWorks");
        QTest::addColumn<QStringList>("events");
        const QString box = "box:发现新目标订单，单价为： 0.048";
        QTest::newRow("sound") << true << QStringList{"sound", box, "stop"};
        QTest::newRow("no sound device") << false << QStringList{"sound", box};
    }
    void soundAlarm() {
        QFETCH(bool, soundWorks);
        QFETCH(QStringList, events);
        Harness h;
        h.alarmKind = "音乐报警";
        h.alarm.soundWorks = soundWorks;
        QSignalSpy noSound(h.monitor.get(), &PriceMonitor::soundUnavailable);
        h.serve({{{"96.00", "0.048"}}});
        QVERIFY(h.start());
        QCOMPARE(h.alarm.events, events);
        QCOMPARE(noSound.size(), soundWorks ? 0 : 1);
        QCOMPARE(h.marks.size(), 1);
    }

    // A page that cannot be read holds no order, whatever the bands; nor does one that runs
    // over the page limits, even when an order inside the band comes before the rest.
    void failedPollRaisesNoAlarm_data() {
        QTest::addColumn<bool>("overLimits");
        QTest::addColumn<QString>("failure");
        QTest::newRow("http error") << false << "HTTP 500";
        QTest::newRow("more rows than a page may give") << true << "页面过大或格式异常";
    }
    void failedPollRaisesNoAlarm() {
        QFETCH(bool, overLimits);
        QFETCH(QString, failure);
        Harness h;
        h.bands.unitAbove = "-1";
        h.bands.priceAbove = "-1";
        if (overLimits)
            h.page.set({reply(200, openOrderPage(h.sites, {{"8.00", "0.0040"}},
                                                 buyButtonPieces(h.sites, kMaxRowsPerPage + 1)))});
        else
            h.page.set({reply(500, "down")});
        QVERIFY(h.start());
        QVERIFY(h.states.last().startsWith("查询失败："));
        QVERIFY2(h.states.last().contains(failure), qPrintable(h.states.last()));
        // The first poll's failure stays in pane 1 while the watch goes on.
        QCOMPARE(h.panes.value(0), QStringLiteral("正在监控信息！"));
        QCOMPARE(h.panes.value(1), h.states.last());
        QVERIFY(h.tick());
        QVERIFY(h.states.last().startsWith("查询失败："));
        QVERIFY2(h.states.last().contains(failure), qPrintable(h.states.last()));
        QCOMPARE(h.server.requestCount(kPollPath), 2);
        QVERIFY(h.polls.last().rows.isEmpty());
        QVERIFY(h.alarm.events.isEmpty());
        QVERIFY(h.marks.isEmpty());
        QVERIFY(h.monitor->running());
    }
};

QTEST_MAIN(TstPriceMonitor)
#include "tst_pricemonitor.moc"
