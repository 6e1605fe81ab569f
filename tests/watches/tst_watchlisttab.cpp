// The eighth tab 监控列表 over a watches file in a temporary folder and the watch tests' fixture
// market: adding a watch through its dialog (typed, or picked from the catalogue), pausing and
// removing, the channels, the countdown, an alert shown in its row and in the window's status
// bar, a file it must not touch, and a file another process runs.

#include "fixtureserver.h"
#include "waitfor.h"
#include "watchfixtures.h"
#include "watchmarket.h"

#include "catalogue/cataloguelevel.h"
#include "gui/shell/alarmplayer.h"
#include "gui/shell/mainwindow.h"
#include "gui/watches/channelsdialog.h"
#include "gui/watches/watchdialog.h"
#include "gui/watches/watchlisttab.h"
#include "gui/watches/watchtablemodel.h"
#include "history/historystore.h"
#include "watches/watchfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimeEdit>
#include <QTreeWidget>
#include <limits>
#include <sys/stat.h>

using namespace ts;

namespace {

// A market currency watch on the fixture's game, region and server with one unit band, so it
// passes the list's checks; tests change fields on the returned copy.
Watch currencyWatch(const QString& name) {
    Watch w;
    w.name = name;
    w.game = QStringLiteral("幻想大陆");
    w.region = QStringLiteral("电信一区");
    w.server = QStringLiteral("青龙");
    w.type = QStringLiteral("游戏币");
    w.bands.unitBelow = 0.5;
    return w;
}

// Returns an empty array when the file cannot be opened; used where the file must hold given
// bytes.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shown text of a watch's cell.
QString cell(const WatchListTab& tab, const QString& watch, int column) {
    // Looks the row up by name in the source model, so sorting in the view does not change which
    // row is read.
    return tab.model()->text(tab.model()->rowOf(watch), column);
}

// Records what the sound did.
struct FakePlayer : AlarmPlayer {
    // Not owned: the list must outlive the player.
    QStringList* events;
    explicit FakePlayer(QStringList* e) : events(e) {}
    bool play() override {
        *events << "play";
        return true;
    }
    void stop() override { *events << "stop"; }
};

// A temporary folder and the watches.json path in it; path is initialised after dir because
// members initialise in declaration order.
struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("watches.json"));
    // Writes through the same writer the tab reads with, failing the test on any error text.
    void write(const WatchList& list) { QVERIFY(WriteWatchFile(path, list).isEmpty()); }
};

// Waits until the tab's load has ended and the tab reports the path it took; both are needed since
// loading may not have begun when this is called.
bool waitLoaded(WatchListTab& tab) {
    return tstest::waitFor([&] { return !tab.loading() && !tab.watchFilePath().isEmpty(); });
}

} // namespace

class TstWatchListTab : public QObject {
    Q_OBJECT

    // The market outlives the server: its handlers run on the server's threads until it stops.
    watchtest::Market m_market;
    // The fixture catalogue and the watch market both answer from this server; every site points
    // at its base URL.
    tstest::FixtureServer m_server;
    // Every site at the fixture server, set in initTestCase; each tab is given a copy.
    Sites m_sites;

    // The runner at a fast pace: one second of intervals lasts msPerSecond milliseconds.
    WatchRunnerOptions fast(int msPerSecond) const {
        // Example: fast(20) makes a 60 s interval last 60 × 20 = 1200 ms. The three short delivery
        // retries let a failing channel give up within the tests' waits.
        WatchRunnerOptions o;
        o.sites = m_sites;
        o.msPerSecond = msPerSecond;
        o.hostGapMs = 0;
        o.timeoutMs = 5000;
        o.delivery.retryDelaysMs = {10, 10, 10};
        return o;
    }

private Q_SLOTS:
    void initTestCase() {
        // The catalogue is served so the watch dialog can list games, types, regions and servers.
        tradetest::ServeSweepCatalogue(m_server);
        m_market.serve(m_server);
        QVERIFY(m_server.start());
        m_sites = Sites::allAt(m_server.baseUrl());
        m_sites.dd373_images = tradetest::kImageHost;
        // Server s1 gets two orders with units 0.0100 and 0.0125, so a band below 0.011 holds
        // exactly one of them and a band below 0.001 holds none.
        m_market.set("s1", {{"30.00", "0.0100"}, {"50.00", "0.0125"}});
    }

    void addThroughDialog_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("bands"); // 单价小于, 单价大于, 价格小于, 价格大于
        QTest::addColumn<QString>("refusal"); // a part of it; empty: accepted
        QTest::addColumn<QString>("shown");   // the 价格区间 cell
        // A unit band alone is accepted and shown as its rule.
        QTest::newRow("currency unit band") << "游戏币" << QStringList{"0.5", "", "", ""} << ""
                                            << "单价小于 0.5";
        // The fullwidth digits １００ in the price-above box are taken as 100, and the two bands are
        // joined by ；.
        QTest::newRow("two bands") << "游戏币" << QStringList{"0.5", "", "", "１００"} << ""
                                   << "单价小于 0.5；价格大于 100";
        // Goods use the price boxes only; 300 below is accepted.
        QTest::newRow("goods price band") << "装备" << QStringList{"", "", "300", ""} << ""
                                          << "价格小于 300";
        // All four boxes empty: refused, nothing added.
        QTest::newRow("no band") << "游戏币" << QStringList{"", "", "", ""} << "没有任何价格区间"
                                 << "";
        // Text that is not a number is refused with a message naming the box it was in.
        QTest::newRow("not a number") << "游戏币" << QStringList{"abc", "", "", ""} << "单价小于"
                                      << "";
        // For goods the unit boxes are off: what they hold does not make a band.
        QTest::newRow("goods ignore unit boxes")
            << "装备" << QStringList{"0.5", "", "", ""} << "没有任何价格区间"
            << "";
        // Unit below 0.1 and above 0.2 can never both hold, so the band is refused as empty.
        QTest::newRow("empty band")
            << "游戏币" << QStringList{"0.1", "0.2", "", ""} << "没有单价能落在这个区间内"
            << "";
    }
    void addThroughDialog() {
        QFETCH(QString, type);
        QFETCH(QStringList, bands);
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        // An empty folder: the tab loads an empty list and still starts a runner, so adding is
        // enabled.
        QVERIFY(waitLoaded(tab));
        QVERIFY(tab.runner());
        QVERIFY(tab.button("按钮_添加监控")->isEnabled());

        tab.button("按钮_添加监控")->click();
        WatchDialog* d = tab.watchDialog();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        d->nameEdit()->setText(QStringLiteral("便宜金币"));
        // entryBox levels 0 to 3 are filled in the order game, type, region, server, typed instead
        // of picked from the catalogue.
        const QString entry[4] = {"幻想大陆", type, "电信一区", "青龙"};
        for (int level = 0; level < 4; ++level)
            d->entryBox(level)->setEditText(entry[level]);
        // The unit boxes are enabled only for 游戏币, which is why the goods row's 0.5 makes no band.
        QCOMPARE(d->bandEdit(0)->isEnabled(), type == QStringLiteral("游戏币"));
        for (int i = 0; i < 4; ++i)
            d->bandEdit(i)->setText(bands[i]);
        // The spy is set up before accept, since the write happens after accept returns.
        QSignalSpy written(&tab, &WatchListTab::written);
        // A refused form keeps the dialog open, shows the refusal and writes nothing.
        d->accept();

        if (!refusal.isEmpty()) {
            QVERIFY2(d->refusalLabel()->text().contains(refusal),
                     qPrintable(d->refusalLabel()->text()));
            QVERIFY(d->isVisible());
            QCOMPARE(tab.model()->rowCount(), 0);
            // The file was never created: a refused dialog touches no disk.
            QVERIFY(!QFile::exists(folder.path));
            return;
        }
        // The write completes asynchronously; written's first argument tells whether it succeeded.
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        QCOMPARE(written.first().first().toBool(), true);
        QCOMPARE(tab.model()->rowCount(), 1);
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::EntryColumn),
                 QStringLiteral("幻想大陆/电信一区/青龙/") + type);
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::BandsColumn), shown);
        // 60 秒 is the interval a new watch gets when the dialog's interval is left alone.
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::IntervalColumn), QStringLiteral("60 秒"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder.path).constData(), &st), 0);
        // The file the tab creates is owner-only, 0600.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        const WatchFileRead read = ReadWatchFile(folder.path);
        QVERIFY(read.ok);
        QCOMPARE(read.list.watches.size(), 1);
        // The dialog sets no cooldown of its own; the file holds kDefaultWatchCooldownSeconds.
        QCOMPARE(read.list.watches[0].cooldownSeconds, kDefaultWatchCooldownSeconds);
        // The running runner holds exactly the list that is on disk.
        QCOMPARE(tab.runner()->list(), read.list);
    }

    void pauseAndResume() {
        Folder folder;
        WatchList list;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        list.addWatch(currencyWatch(QStringLiteral("乙")));
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QCOMPARE(tab.model()->rowCount(), 2);
        // chooseWatch selects the row by name, which is what the pause button acts on.
        tab.chooseWatch(QStringLiteral("乙"));
        QPushButton* pause = tab.button("按钮_暂停监控");
        QCOMPARE(pause->text(), QStringLiteral("暂停(&P)"));

        // The first click pauses 乙 and the second resumes it; each time the file, the runner, the
        // status cell and the button's label follow, while 甲 stays enabled.
        for (const bool enabled : {false, true}) {
            // A new spy each round so the wait sees only this click's write.
            QSignalSpy written(&tab, &WatchListTab::written);
            pause->click();
            QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
            QCOMPARE(ReadWatchFile(folder.path).list.watch("乙")->enabled, enabled);
            QCOMPARE(ReadWatchFile(folder.path).list.watch("甲")->enabled, true);
            QCOMPARE(tab.runner()->list().watch("乙")->enabled, enabled);
            QCOMPARE(cell(tab, "乙", WatchTableModel::StatusColumn) == QStringLiteral("已暂停"),
                     !enabled);
            QCOMPARE(pause->text(),
                     enabled ? QStringLiteral("暂停(&P)") : QStringLiteral("恢复(&P)"));
        }
    }

    void removeAsksFirst() {
        Folder folder;
        WatchList list;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        folder.write(list);
        WatchListTab tab(m_sites);
        QStringList asked;
        bool answer = false;
        // The prompt is a lambda recording the question and returning the test's answer, so no
        // real box blocks the test.
        tab.setPrompt([&](QWidget*, const QString&, const QString& text, gui::PromptButtons) {
            asked << text;
            return answer;
        });
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.show();
        tab.activateWindow();
        // The window must be active for the key press to reach the view.
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.view()->setFocus();
        tab.chooseWatch(QStringLiteral("甲"));
        // The Delete key on the list does what the button does.
        QTest::keyClick(tab.view(), Qt::Key_Delete);
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains(QStringLiteral("甲")));
        // Declined: no write started and the row is still there.
        QVERIFY(!tab.writing());
        QCOMPARE(tab.model()->rowCount(), 1);

        answer = true;
        QSignalSpy written(&tab, &WatchListTab::written);
        // Now accepted: the button asks the same question and removes the watch from the file.
        tab.button("按钮_删除监控")->click();
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        QCOMPARE(tab.model()->rowCount(), 0);
        QVERIFY(ReadWatchFile(folder.path).list.watches.isEmpty());
    }

    void fileItMustNotTouch_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer version")
            << QByteArray(R"({"version": 9, "channels": [], "watches": []})")
            << "比本程序支持的版本";
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"watches\": [")
                                  << "不是有效的 JSON";
        // A watch with only a name fails its checks; the message names it as the first watch.
        QTest::newRow("a watch that fails its checks")
            << QByteArray(R"({"version": 1, "channels": [], "watches": [{"name": "x"}]})")
            << "第 1 个监控";
    }
    void fileItMustNotTouch() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Folder folder;
        {
            // Raw bytes written directly, since the writer would only produce a valid file.
            QFile f(folder.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QVERIFY2(tab.messageLabel()->text().contains(message),
                 qPrintable(tab.messageLabel()->text()));
        QVERIFY(tab.messageLabel()->isVisibleTo(&tab));
        // No runner starts on a file the tab cannot read.
        QVERIFY(!tab.runner());
        // The tab is read-only: every editing button is disabled.
        QVERIFY(!tab.editable());
        for (const char* name : {"按钮_添加监控", "按钮_编辑监控", "按钮_暂停监控", "按钮_删除监控",
                                 "按钮_立即检查", "按钮_通知渠道"})
            QVERIFY2(!tab.button(name)->isEnabled(), name);
        // The calls behind the buttons are refused too: no dialog opens, and replaceWatch and
        // addChannel return refusal text.
        QVERIFY(!tab.openAddDialog());
        QVERIFY(!tab.replaceWatch(QString(), currencyWatch("甲")).isEmpty());
        QVERIFY(!tab.addChannel(watchtest::chan("桌面", ChannelKind::Desktop)).isEmpty());
        QVERIFY(!tab.writing());
        // The file still holds exactly the bytes written at the start.
        QCOMPARE(fileBytes(folder.path), bytes);
        // Nothing runs it here, so nothing holds its lock either.
        WatchRunnerLock other(folder.path);
        QString refusal;
        QVERIFY(other.tryLock(&refusal));
    }

    void runByAnotherProcess() {
        Folder folder;
        WatchList list;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        folder.write(list);
        // The lock is taken by this process before the tab loads, so the tab finds the file held
        // by another runner; the process id it reports is then its own.
        auto service = std::make_unique<WatchRunnerLock>(folder.path);
        QString refusal;
        QVERIFY(service->tryLock(&refusal));

        WatchListTab tab(m_sites);
        // Re-read every 100 ms so that changes made in the file show up within the waits below.
        tab.setRereadIntervalMs(100);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QVERIFY(tab.runByOtherProcess());
        // The message says a background service runs the list and names the process id holding the
        // lock.
        QVERIFY2(tab.messageLabel()->text().startsWith(QStringLiteral("由后台服务运行（监控列表")),
                 qPrintable(tab.messageLabel()->text()));
        QVERIFY(tab.messageLabel()->text().contains(
            QString::number(QCoreApplication::applicationPid())));
        QVERIFY(!tab.runner());
        QCOMPARE(tab.model()->rowCount(), 1);
        // Rows run elsewhere show 后台运行 instead of this tab's countdown.
        QCOMPARE(cell(tab, "甲", WatchTableModel::StatusColumn), QStringLiteral("后台运行"));
        // Poll now is disabled, since no runner here could poll.
        QVERIFY(!tab.button("按钮_立即检查")->isEnabled());

        // An edit goes to the file, for the service to read; nothing starts here.
        tab.chooseWatch(QStringLiteral("甲"));
        // Choosing a row may set off a load; the wait keeps the click from landing in the middle
        // of it.
        QVERIFY(tstest::waitFor([&] { return !tab.loading(); }));
        QSignalSpy written(&tab, &WatchListTab::written);
        tab.button("按钮_暂停监控")->click();
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        // The edit is written to the file even though no runner runs here.
        QCOMPARE(written.first().first().toBool(), true);
        list = ReadWatchFile(folder.path).list;
        QVERIFY(!list.watch("甲")->enabled);
        // The row shows the paused state read from the file.
        QCOMPARE(cell(tab, "甲", WatchTableModel::StatusColumn), QStringLiteral("已暂停"));
        QVERIFY(!tab.runner());

        // The file as the service changes it shows up here.
        list.addWatch(currencyWatch(QStringLiteral("乙")));
        folder.write(list);
        // The re-read picks up the second watch without any action in the tab.
        QVERIFY(tstest::waitFor([&] { return tab.model()->rowCount() == 2; }));
        QVERIFY(!tab.runner());

        // Once the service has gone, this window runs the watches.
        service.reset();
        QVERIFY(tstest::waitFor([&] { return tab.runner() != nullptr; }));
        QVERIFY(!tab.runByOtherProcess());
        QVERIFY(tab.runner()->isRunning());
        // The runner starts with the list as the file holds it now, both watches.
        QCOMPARE(tab.runner()->list(), list);
        QVERIFY(tab.button("按钮_添加监控")->isEnabled());
        QVERIFY(tab.messageLabel()->text().isEmpty());
        WatchRunnerLock again(folder.path);
        // The tab now holds the lock, so another lock on the same file is refused.
        QVERIFY(!again.tryLock(&refusal));
    }

    // What the 状态 and 下次检查 cells say of a runner's state.
    void statusAndCountdownTexts_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("known"); // the runner has said something of the watch
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("lateSeconds");
        QTest::addColumn<int>("nextInMs"); // from the runner's now; INT_MIN: none
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("countdown");
        // INT_MIN marks a row whose state has no next poll.
        const int none = std::numeric_limits<int>::min();
        const int waiting = int(WatchState::Phase::Waiting);
        // Before the runner says anything of a watch, the row shows the idle text and no
        // countdown.
        QTest::newRow("nothing runs it") << true << false << waiting << 0 << none << "后台运行"
                                         << "";
        QTest::newRow("paused") << false << true << int(WatchState::Phase::Paused) << 0 << none
                                << "已暂停"
                                << "";
        // 42000 ms ahead shows 42 秒.
        QTest::newRow("waiting") << true << true << waiting << 0 << 42000 << "等待"
                                 << "42 秒";
        // 2500 ms shows 3 秒: part of a second counts as a whole one, rounding up.
        QTest::newRow("part of a second counts whole")
            << true << true << waiting << 0 << 2500 << "等待"
            << "3 秒";
        // A next poll 800 ms in the past shows 0 秒, never a negative count.
        QTest::newRow("due now") << true << true << waiting << 0 << -800 << "等待"
                                 << "0 秒";
        // lateSeconds 7 goes into the status as 迟 7 秒; the countdown still shows its own 30 秒.
        QTest::newRow("late") << true << true << waiting << 7 << 30000 << "等待（迟 7 秒）"
                              << "30 秒";
        // 5 h 59 min 1 s shows as 5 小时 59 分: from an hour upward, hours and minutes with the
        // seconds dropped.
        QTest::newRow("an hour and more in hours and minutes")
            << true << true << waiting << 0 << (5 * 3600 + 59 * 60 + 1) * 1000 << "等待"
            << "5 小时 59 分";
        // Exactly six hours drops the zero minutes.
        QTest::newRow("whole hours") << true << true << waiting << 0 << 6 * 3600 * 1000 << "等待"
                                     << "6 小时";
        // While polling the countdown is blank, even with a next poll set 5 s ahead.
        QTest::newRow("polling") << true << true << int(WatchState::Phase::Polling) << 0 << 5000
                                 << "检查中"
                                 << "";
        QTest::newRow("finished") << true << true << int(WatchState::Phase::Finished) << 0 << none
                                  << "已结束"
                                  << "";
    }
    void statusAndCountdownTexts() {
        QFETCH(bool, enabled);
        QFETCH(bool, known);
        QFETCH(int, phase);
        QFETCH(int, lateSeconds);
        QFETCH(int, nextInMs);
        QFETCH(QString, status);
        QFETCH(QString, countdown);
        const QDateTime now = QDateTime::currentDateTime();
        WatchTableModel model;
        // A fixed clock, so the countdown is measured from the same now the state was built from.
        model.setClock([now] { return now; });
        // The text a row shows while the runner has said nothing of it.
        model.setIdleText(QStringLiteral("后台运行"));
        Watch w = currencyWatch(QStringLiteral("甲"));
        w.enabled = enabled;
        model.setWatches({w});
        if (known) {
            WatchState s;
            s.name = w.name;
            s.phase = WatchState::Phase(phase);
            s.lateSeconds = lateSeconds;
            // Without a next poll, nextPoll stays an invalid date.
            if (nextInMs != std::numeric_limits<int>::min())
                s.nextPoll = now.addMSecs(nextInMs);
            model.setState(s);
        }
        QCOMPARE(model.text(0, WatchTableModel::StatusColumn), status);
        QCOMPARE(model.text(0, WatchTableModel::NextPollColumn), countdown);
    }

    // 最近错误: a channel's failed delivery stays until that channel takes a later message,
    // whatever the polls since; a poll's error goes at the next good poll.
    void errorCell_data() {
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("lastDeliveryError");
        QTest::addColumn<QStringList>("channelErrors"); // channel, error, ...
        QTest::addColumn<QString>("shown");
        // No poll error and one channel error kept: the cell shows the channel's error.
        QTest::newRow("failed channel after a good poll")
            << ""
            << "群：HTTP 500" << QStringList{"群", "HTTP 500"} << "群：HTTP 500";
        // The same text as the poll's error and in the channel map is shown once, not twice.
        QTest::newRow("the delivery's error told once")
            << "群：HTTP 500"
            << "群：HTTP 500" << QStringList{"群", "HTTP 500"} << "群：HTTP 500";
        // A poll error and a channel error are joined by ；, the poll's error first.
        QTest::newRow("poll error and a failed channel")
            << "列表页读取失败：超时"
            << "群：HTTP 500" << QStringList{"群", "HTTP 500"}
            << "列表页读取失败：超时；群：HTTP 500";
        // Both channels' errors are shown, 群 before 邮件, though lastDeliveryError holds only the
        // later one.
        QTest::newRow("two failed channels")
            << ""
            << "邮件：连接被拒绝" << QStringList{"群", "HTTP 500", "邮件", "连接被拒绝"}
            << "群：HTTP 500；邮件：连接被拒绝";
        // The channel map is empty, so even the repeated delivery text in lastError is not shown.
        QTest::newRow("the channel took a later message") << "群：HTTP 500"
                                                          << "群：HTTP 500" << QStringList{} << "";
        // 旧群 is not in the watch's notify list (群, 邮件), so its error is not shown.
        QTest::newRow("a channel the watch no longer tells")
            << ""
            << "旧群：HTTP 500" << QStringList{"旧群", "HTTP 500"} << "";
    }
    void errorCell() {
        QFETCH(QString, lastError);
        QFETCH(QString, lastDeliveryError);
        QFETCH(QStringList, channelErrors);
        QFETCH(QString, shown);
        WatchTableModel model;
        Watch w = currencyWatch(QStringLiteral("甲"));
        w.notify = {QStringLiteral("群"), QStringLiteral("邮件")};
        model.setWatches({w});
        WatchState s;
        s.name = w.name;
        s.lastPoll = QDateTime::currentDateTime();
        s.lastError = lastError;
        s.lastDeliveryError = lastDeliveryError;
        // The flat list is read in name and error pairs.
        for (int i = 0; i + 1 < channelErrors.size(); i += 2)
            s.channelErrors.insert(channelErrors[i], channelErrors[i + 1]);
        model.setState(s);
        QCOMPARE(model.text(0, WatchTableModel::ErrorColumn), shown);
        const QString tip =
            model.data(model.index(0, WatchTableModel::NameColumn), Qt::ToolTipRole).toString();
        // Each part of the cell, split on ；, must also appear in the name cell's tooltip.
        for (const QString& part : shown.split(QStringLiteral("；"), Qt::SkipEmptyParts))
            QVERIFY2(tip.contains(part), qPrintable(tip));
    }

    // Times in the list: the date when not today, the year when not this year.
    void timeTexts_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("shown");
        // A fixed now, so each row's date relation to it is known.
        const QDateTime now(QDate(2026, 12, 13), QTime(10, 0, 0));
        // The same day shows the time only.
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 13), QTime(0, 0, 1)) << now
                               << "00:00:01";
        // One second before midnight the day before shows month-day and time.
        QTest::newRow("yesterday")
            << QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59)) << now << "12-12 23:59:59";
        // A different year shows the full date.
        QTest::newRow("last year")
            << QDateTime(QDate(2025, 12, 13), QTime(9, 0, 0)) << now << "2025-12-13 09:00:00";
        // An invalid time shows an empty cell.
        QTest::newRow("none") << QDateTime() << now << "";
    }
    void timeTexts() {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, shown);
        // The static formatter is checked first, then the same time through the model's clock.
        QCOMPARE(WatchTableModel::timeText(time, now), shown);
        WatchTableModel model;
        model.setClock([now] { return now; });
        model.setWatches({currencyWatch(QStringLiteral("甲"))});
        WatchState s;
        s.name = QStringLiteral("甲");
        s.lastAlert = time;
        model.setState(s);
        QCOMPARE(model.text(0, WatchTableModel::LastAlertColumn), shown);
    }

    // What a watch does, in its row: the rule with its title and "只提醒一次", the channels in a
    // column; the tooltip says the whole, with the last alert and its order.
    void describesTheWatch() {
        WatchTableModel model;
        Watch goods = currencyWatch(QStringLiteral("便宜装备"));
        goods.type = QStringLiteral("装备");
        goods.bands = {};
        goods.bands.priceBelow = 300;
        goods.titleHas = QStringLiteral("屠龙刀");
        goods.once = true;
        goods.notify = {QStringLiteral("群"), QStringLiteral("桌面")};
        Watch quiet = currencyWatch(QStringLiteral("金币"));
        model.setWatches({goods, quiet});
        // The price band, the title condition in quotes and the once flag are joined by ；.
        QCOMPARE(model.text(0, WatchTableModel::BandsColumn),
                 QStringLiteral("价格小于 300；标题含“屠龙刀”；只提醒一次"));
        // Channels are joined with 、; a watch with none shows （无）.
        QCOMPARE(model.text(0, WatchTableModel::ChannelsColumn), QStringLiteral("群、桌面"));
        QCOMPARE(model.text(1, WatchTableModel::ChannelsColumn), QStringLiteral("（无）"));
        QCOMPARE(model.headerData(WatchTableModel::ChannelsColumn, Qt::Horizontal).toString(),
                 QStringLiteral("通知渠道"));

        WatchState s;
        s.name = goods.name;
        s.lastAlert = QDateTime(QDate(2026, 12, 12), QTime(8, 30, 0));
        s.lastAlertText = QStringLiteral("【Tallyscope】便宜装备：发现 1 个订单在价格区间内");
        s.lastAlertAddress = QStringLiteral("http://127.0.0.1:9/detail/42.html");
        s.lastPoll = QDateTime(QDate(2026, 12, 12), QTime(23, 59, 0));
        model.setState(s);
        // The status cell's tooltip carries the whole: entry, rule, channels, both times with full
        // dates, and the last alert's text and address.
        const QString tip =
            model.data(model.index(0, WatchTableModel::StatusColumn), Qt::ToolTipRole).toString();
        for (const QString& part :
             {QStringLiteral("幻想大陆"), QStringLiteral("电信一区"), QStringLiteral("青龙"),
              QStringLiteral("装备"), QStringLiteral("价格小于 300；标题含“屠龙刀”；只提醒一次"),
              QStringLiteral("群、桌面"), QStringLiteral("2026-12-12 08:30:00"),
              QStringLiteral("2026-12-12 23:59:00"), s.lastAlertText, s.lastAlertAddress})
            QVERIFY2(tip.contains(part), qPrintable(part + u'\n' + tip));
    }

    // Editing (Enter on the row) keeps the watch in its place in the file; a name another
    // watch has is refused in the dialog, which stays open.
    void editKeepsItsPlace() {
        Folder folder;
        WatchList list;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        list.addWatch(currencyWatch(QStringLiteral("乙")));
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.chooseWatch(QStringLiteral("甲"));
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.view()->setFocus();
        // Enter on the chosen row opens its edit dialog.
        QTest::keyClick(tab.view(), Qt::Key_Return);
        WatchDialog* d = tab.watchDialog();
        QVERIFY(d);
        QCOMPARE(d->nameEdit()->text(), QStringLiteral("甲"));
        QCOMPARE(d->bandEdit(0)->text(), QStringLiteral("0.5"));
        // The dialog is filled from the watch, the server box included.
        QCOMPARE(d->entryBox(int(Level::Server))->currentText(), QStringLiteral("青龙"));
        // The other watch's name is refused and the dialog stays open.
        d->nameEdit()->setText(QStringLiteral("乙"));
        d->accept();
        QVERIFY(d->refusalLabel()->text().contains(QStringLiteral("已有名为 乙 的监控")));
        QVERIFY(d->isVisible());

        d->nameEdit()->setText(QStringLiteral("丙"));
        d->bandEdit(0)->setText(QStringLiteral("0.3"));
        // A new interval of 90 s goes to the file with the rename and the new band.
        d->intervalBox()->setValue(90);
        QSignalSpy written(&tab, &WatchListTab::written);
        d->accept();
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        const WatchList after = ReadWatchFile(folder.path).list;
        // The edited watch keeps index 0 under its new name instead of moving to the end.
        QCOMPARE(after.watches.size(), 2);
        QCOMPARE(after.watches[0].name, QStringLiteral("丙"));
        QCOMPARE(after.watches[0].bands.unitBelow, std::optional<double>(0.3));
        QCOMPARE(after.watches[0].intervalSeconds, 90);
        QCOMPARE(after.watches[1].name, QStringLiteral("乙"));
        QCOMPARE(cell(tab, "丙", WatchTableModel::BandsColumn), QStringLiteral("单价小于 0.3"));
    }

    // A new-game watch in the table and in its dialog: its own fields, its kind kept by an
    // edit; a new one added by choosing the kind.
    void newGameWatch() {
        Folder folder;
        WatchList list;
        Watch n = NewGameWatch(QStringLiteral("新游"));
        n.pages = 2;
        n.volumeAbove = 50000;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        list.addWatch(n);
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QCOMPARE(cell(tab, "新游", WatchTableModel::EntryColumn),
                 QStringLiteral("17173新游戏（前2页）"));
        QCOMPARE(cell(tab, "新游", WatchTableModel::BandsColumn),
                 QStringLiteral("新游戏；交易量超过 50000"));
        // Built by NewGameWatch with no interval of its own, the watch's interval shows as 6 小时.
        QCOMPARE(cell(tab, "新游", WatchTableModel::IntervalColumn), QStringLiteral("6 小时"));

        tab.chooseWatch(QStringLiteral("新游"));
        WatchDialog* d = tab.openEditDialog();
        QVERIFY(d);
        // Index 1 is the new-game kind; the box is disabled so an edit cannot change the kind.
        QCOMPARE(d->kindBox()->currentIndex(), 1);
        QVERIFY(!d->kindBox()->isEnabled());
        // The new-game fields show and the market's band and title fields are hidden.
        QVERIFY(d->pagesBox()->isVisibleTo(d));
        QVERIFY(!d->bandEdit(0)->isVisibleTo(d));
        QVERIFY(!d->titleEdit()->isVisibleTo(d));
        QCOMPARE(d->pagesBox()->value(), 2);
        QCOMPARE(d->volumeEdit()->text(), QStringLiteral("50000"));
        // A negative volume is refused in the dialog.
        d->volumeEdit()->setText(QStringLiteral("-1"));
        d->accept();
        QVERIFY(d->refusalLabel()->text().contains(QStringLiteral("交易量的界限不能为负数")));
        d->pagesBox()->setValue(3);
        // Clearing the volume removes the limit: the file then matches a plain new-game watch with
        // pages 3.
        d->volumeEdit()->clear();
        QSignalSpy written(&tab, &WatchListTab::written);
        d->accept();
        QVERIFY(tstest::waitFor([&] { return written.size() == 1; }));
        Watch edited = NewGameWatch(QStringLiteral("新游"));
        edited.pages = 3;
        // value(1) gives a default watch if the index is missing, so the comparison fails instead
        // of crashing.
        QCOMPARE(ReadWatchFile(folder.path).list.watches.value(1), edited);

        d = tab.openAddDialog();
        QVERIFY(d);
        QVERIFY(d->bandEdit(0)->isVisibleTo(d));
        // Choosing the kind resets the interval to the new-game default and hides the market
        // fields.
        d->kindBox()->setCurrentIndex(1);
        QCOMPARE(d->intervalBox()->value(), kDefaultNewGameIntervalSeconds);
        QVERIFY(!d->bandEdit(0)->isVisibleTo(d));
        d->nameEdit()->setText(QStringLiteral("新游二"));
        // Fullwidth digits in the volume are read as 1000.
        d->volumeEdit()->setText(QStringLiteral("１０００"));
        d->accept();
        QVERIFY(tstest::waitFor([&] { return written.size() == 2; }));
        Watch added = NewGameWatch(QStringLiteral("新游二"));
        added.volumeAbove = 1000;
        QCOMPARE(ReadWatchFile(folder.path).list.watches.value(2), added);
        // The runner follows both writes.
        QCOMPARE(tab.runner()->list(), ReadWatchFile(folder.path).list);
    }

    // An interval below the kind's minimum, typed into the dialog, stays as typed and is
    // refused at once naming the minimum; the refusal goes when the field is right again. So
    // does OK's refusal once its field is fixed.
    void intervalBelowMinimum_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal"); // a part of it
        QTest::addColumn<QString>("fixed");
        // fixed is a value at or above the kind's minimum, which clears the interval refusal.
        QTest::newRow("0 s") << 0 << "0"
                             << "检查间隔至少 5 秒（现为 0 秒）"
                             << "30";
        QTest::newRow("3 s") << 0 << "3"
                             << "检查间隔至少 5 秒（现为 3 秒）"
                             << "5";
        QTest::newRow("new-game 600 s") << 1 << "600"
                                        << "新游戏监控的检查间隔至少 3600 秒（1 小时，现为 600 秒）"
                                        << "3600";
    }
    void intervalBelowMinimum() {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, fixed);
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.show();
        WatchDialog* d = tab.openAddDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        // Index 0 is the market kind, 1 the new-game kind.
        d->kindBox()->setCurrentIndex(kind);
        QSpinBox* interval = d->intervalBox();
        interval->setFocus();
        interval->selectAll();
        QTest::keyClicks(interval, typed);
        d->nameEdit()->setFocus(); // the box left: a spin box puts back a value it does not take
        // The spin box keeps a value below the kind's minimum, so the dialog can name it.
        QCOMPARE(interval->value(), typed.toInt());
        QVERIFY2(d->refusalLabel()->text().contains(refusal),
                 qPrintable(d->refusalLabel()->text()));
        d->accept();
        // OK is refused while the interval is too low; the dialog stays open with the same
        // refusal.
        QVERIFY(d->isVisible());
        QVERIFY2(d->refusalLabel()->text().contains(refusal),
                 qPrintable(d->refusalLabel()->text()));
        interval->setValue(fixed.toInt());
        // OK's refusal now is the next one (the empty name); naming the watch clears it.
        QVERIFY(!d->refusalLabel()->text().contains(refusal));
        d->nameEdit()->setText(QStringLiteral("甲"));
        // The market kind's entry and band fields are still empty, so only the new-game row
        // expects no refusal once named.
        if (kind == 1)
            QCOMPARE(d->refusalLabel()->text(), QString());
        // Nothing was ever written.
        QVERIFY(!QFile::exists(folder.path));
    }

    // The new-game kind has fewer fields: they stay together at the top, without the room the
    // market fields took spread between them.
    void newGameFormHasNoGaps() {
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.show();
        WatchDialog* d = tab.openAddDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->kindBox()->setCurrentIndex(1);
        // Pending layout events are handled and the layout is activated so the geometries reflect
        // the rows hidden by the kind change.
        QCoreApplication::processEvents();
        d->layout()->activate();
        // Row after row: 名称, 类型, 测试表, 交易量, 检查间隔, 通知渠道.
        const QList<QWidget*> rows = {static_cast<QWidget*>(d->nameEdit()),
                                      d->kindBox(),
                                      d->pagesBox(),
                                      d->volumeEdit(),
                                      d->intervalBox(),
                                      d->channelList()};
        // Each row's top must be at most 12 px below the previous row's bottom.
        for (int i = 1; i < rows.size(); ++i) {
            const int gap = rows[i]->geometry().top() - rows[i - 1]->geometry().bottom();
            QVERIFY2(gap <= 12, qPrintable(QStringLiteral("%1 px above row %2").arg(gap).arg(i)));
        }
    }

    // A title click sorts (names by their GBK codes, intervals as numbers); Ctrl+C copies the
    // chosen rows as shown.
    void sortAndCopy() {
        Folder folder;
        WatchList list;
        // Intervals 30, 10 and 600 seconds, in this file order.
        for (const auto& [name, interval] : {std::pair{"乙", 30}, {"甲", 10}, {"丁", 600}}) {
            Watch w = currencyWatch(QString::fromUtf8(name));
            w.intervalSeconds = interval;
            list.addWatch(w);
        }
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        const auto shown = [&](int column) {
            QStringList out;
            for (int row = 0; row < tab.sortModel()->rowCount(); ++row)
                out << tab.sortModel()->index(row, column).data().toString();
            return out;
        };
        QCOMPARE(shown(0), (QStringList{"乙", "甲", "丁"})); // the file's order
        tab.view()->sortByColumn(WatchTableModel::NameColumn, Qt::AscendingOrder);
        QCOMPARE(shown(0), (QStringList{"丁", "甲", "乙"})); // D6A1, BCD7, D2D2 in GBK
        tab.view()->sortByColumn(WatchTableModel::IntervalColumn, Qt::DescendingOrder);
        // Descending by interval: 600, 30, 10 seconds.
        QCOMPARE(shown(0), (QStringList{"丁", "乙", "甲"}));

        tab.view()->selectAll();
        // Rows are split on newlines and cells on tabs.
        const QStringList lines = tab.selectionText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The first four cells as the table shows them: name, entry, rule, interval.
        QCOMPARE(lines[0].split(u'\t').mid(0, 4),
                 (QStringList{"丁", "幻想大陆/电信一区/青龙/游戏币", "单价小于 0.5", "600 秒"}));
        // A copied row holds every column.
        QCOMPARE(lines[0].split(u'\t').size(), int(WatchTableModel::ColumnCount));
    }

    // The list changed in the file since the tab read it (the command line added one watch
    // and removed another): an edit is made on the file as it is now, keeping that change; an
    // edit that no longer applies is refused and the tab reads the file again.
    void changeMadeElsewhereIsKept() {
        Folder folder;
        WatchList list;
        list.addWatch(currencyWatch(QStringLiteral("甲")));
        list.addWatch(currencyWatch(QStringLiteral("丙")));
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        // The change made elsewhere: 乙 added and 丙 removed.
        WatchList elsewhere = list;
        elsewhere.addWatch(currencyWatch(QStringLiteral("乙")));
        elsewhere.removeWatch(QStringLiteral("丙"));
        // The file now holds 甲 and 乙, while the tab still shows 甲 and 丙.
        folder.write(elsewhere);

        tab.chooseWatch(QStringLiteral("甲"));
        QSignalSpy written(&tab, &WatchListTab::written);
        tab.button("按钮_暂停监控")->click();
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        QCOMPARE(written.first().first().toBool(), true);
        WatchList expected = elsewhere;
        expected.setWatchEnabled(QStringLiteral("甲"), false);
        // The pause was applied to the file as it is now: 乙 stays and 丙 stays gone.
        QCOMPARE(ReadWatchFile(folder.path).list, expected);
        QCOMPARE(tab.list(), expected);
        QCOMPARE(tab.runner()->list(), expected);
        // The table follows the file: 甲 and 乙.
        QCOMPARE(tab.model()->rowCount(), 2);

        // 乙 is taken out elsewhere while the tab still shows it.
        elsewhere = expected;
        elsewhere.removeWatch(QStringLiteral("乙"));
        folder.write(elsewhere);
        tab.chooseWatch(QStringLiteral("乙"));
        written.clear();
        tab.button("按钮_暂停监控")->click();
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        // written reports false: the edit no longer applied, so nothing was written.
        QCOMPARE(written.first().first().toBool(), false);
        // The file is exactly as it was changed elsewhere.
        QCOMPARE(ReadWatchFile(folder.path).list, elsewhere);
        // The tab reads the file again and shows one row, with the refusal in its message.
        QVERIFY(tstest::waitFor([&] { return !tab.loading() && tab.model()->rowCount() == 1; }));
        QVERIFY2(tab.messageLabel()->text().contains(QStringLiteral("没有名为 乙 的监控")),
                 qPrintable(tab.messageLabel()->text()));
        // The runner follows the file on its own.
        QVERIFY(tstest::waitFor([&] { return tab.runner()->list() == elsewhere; }));

        // Read every few seconds: a watch added elsewhere runs here without a word from the user.
        tab.setRereadIntervalMs(50);
        elsewhere.addWatch(currencyWatch(QStringLiteral("丁")));
        folder.write(elsewhere);
        // (The runner follows the file on its own; the table shows it at its next read.)
        QVERIFY(tstest::waitFor(
            [&] { return tab.runner()->list() == elsewhere && tab.model()->rowCount() == 2; }));
    }

    // The desktop message without a notification service: the window's own box, not modal,
    // with the sound, which stops when the box closes; a second message reuses the box.
    void desktopFallbackBox() {
        WatchListTab tab(m_sites);
        QStringList sound;
        // The tab owns the player.
        tab.setAlarmPlayer(std::make_unique<FakePlayer>(&sound));
        OutgoingMessage m;
        m.kind = QStringLiteral("alert");
        m.text = QStringLiteral("【Tallyscope】甲：发现 1 个订单在价格区间内");
        tab.showAlertBox(m);
        QMessageBox* box = tab.alertBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // The box is not modal, so the window stays usable while it is open.
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), m.text);
        QCOMPARE(sound, QStringList{"play"});
        m.text = QStringLiteral("【Tallyscope】乙：发现 2 个订单在价格区间内");
        tab.showAlertBox(m);
        // The second message reuses the open box and replaces its text.
        QCOMPARE(tab.alertBox(), box);
        QCOMPARE(box->text(), m.text);
        box->button(QMessageBox::Ok)->click();
        // Each message plays the sound; the single stop comes when the box is closed.
        QCOMPARE(sound, (QStringList{"play", "play", "stop"}));
        // The box may go after the click returns, hence the wait.
        QVERIFY(tstest::waitFor([&] { return !tab.alertBox(); }));
    }

    // The box's order address is a link on a line of its own that never breaks, and a click
    // goes to the browser only for http/https; its button speaks Chinese without Qt's
    // translations.
    void desktopFallbackBoxLink_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("linked");
        QTest::newRow("http")
            << "http://127.0.0.1:38423/detail/333003-some-long-order-id.html?x=1&y=2" << true;
        QTest::newRow("https") << "https://trading.example.com/order/9" << true;
        // No host: the address is not made a link.
        QTest::newRow("no host") << "http:///etc/passwd" << false;
    }
    void desktopFallbackBoxLink() {
        QFETCH(QString, address);
        QFETCH(bool, linked);
        WatchListTab tab(m_sites);
        QList<QUrl> opened;
        tab.setUrlOpener([&](const QUrl& url) { opened << url; });
        OutgoingMessage m;
        m.kind = QStringLiteral("alert");
        m.text =
            QStringLiteral("【Tallyscope】甲：幻想大陆/电信一区/青龙/游戏币，发现 1 个订单在价格"
                           "区间内，最低单价 0.0100（价格 30.00，库存 3）<b>") +
            address;
        tab.showAlertBox(m);
        QMessageBox* box = tab.alertBox();
        QVERIFY(box);
        // The button's text is 确定 without Qt's translations loaded.
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QTextDocument doc;
        doc.setHtml(box->text());
        // Without line breaks the plain text equals the message, so the box adds no text of its
        // own and <b> shows as typed.
        QCOMPARE(doc.toPlainText().remove(u'\n'), m.text); // "<b>" shown as typed
        // Forty pixels, far narrower than the address, so a breakable address would wrap.
        doc.setTextWidth(40);                              // far narrower than the address
        // size() forces layout, so each block's line count is real.
        doc.size();
        bool found = false;
        // A linked address has a block of its own holding exactly it, laid out on one line.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            if (b.text() != address)
                continue;
            found = true;
            QCOMPARE(b.layout()->lineCount(), 1);
        }
        // For the unlinked address no block holds it alone.
        QCOMPARE(found, linked);
        QCOMPARE(box->text().contains(QStringLiteral("<a href=")), linked);

        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The label's link signal is emitted directly, once with the address and once with a file
        // URL; only an http or https address with a host reaches the opener.
        Q_EMIT label->linkActivated(address);
        Q_EMIT label->linkActivated(QStringLiteral("file:///etc/passwd"));
        QCOMPARE(opened, linked ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
    }

    // The order of a watch's last alert: a double click on 最近提醒 (or the context menu) opens
    // it, http/https only; without one the double click edits the watch as anywhere else.
    void openLastAlertOrder_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << "http://127.0.0.1:9/detail/42.html" << true;
        QTest::newRow("https") << "https://trading.example.com/order/9" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // No address: a double click edits the watch.
        QTest::newRow("none") << "" << false;
    }
    void openLastAlertOrder() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        Folder folder;
        WatchList list;
        Watch w = currencyWatch(QStringLiteral("甲"));
        w.enabled = false; // nothing the runner says replaces the state set below
        list.addWatch(w);
        folder.write(list);
        WatchListTab tab(m_sites);
        QList<QUrl> opened;
        tab.setUrlOpener([&](const QUrl& url) { opened << url; });
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        // The model's current state for the watch, with only its last alert changed.
        WatchState s = tab.model()->state(w.name);
        s.name = w.name;
        s.lastAlert = QDateTime::currentDateTime();
        s.lastAlertAddress = address;
        tab.model()->setState(s);
        tab.chooseWatch(w.name);
        // Wide enough that the 最近提醒 column can be scrolled into view.
        tab.resize(1000, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        const QModelIndex cell =
            tab.sortModel()->mapFromSource(tab.model()->index(0, WatchTableModel::LastAlertColumn));
        tab.view()->scrollTo(cell);
        // Nothing failed: the errors' column leaves the room to the others.
        const QHeaderView* header = tab.view()->horizontalHeader();
        QVERIFY(tab.view()->columnWidth(WatchTableModel::ErrorColumn) <=
                header->fontMetrics().horizontalAdvance(QStringLiteral("最近错误")) + 40);
        // The centre of the 最近提醒 cell in viewport coordinates.
        const QPoint at = tab.view()->visualRect(cell).center();
        // As a real double click: a click, then the second press.
        QTest::mouseClick(tab.view()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tab.view()->viewport(), Qt::LeftButton, {}, at);
        // The address is opened only for http and https.
        QCOMPARE(opened, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
        // A double click either opens the order or opens the edit dialog, never both.
        QCOMPARE(tab.watchDialog() != nullptr, !opens);
        if (tab.watchDialog())
            tab.watchDialog()->reject();
        // The context-menu action gives the same answer; a second opening brings the count to 2.
        QCOMPARE(tab.openLastAlertOrder(), opens);
        QCOMPARE(opened.size(), opens ? 2 : 0);
    }

    // A channel whose delivery failed stays in the row's 最近错误 through the good polls after
    // it, beside the alert's time, order and text.
    void failedChannelStaysInTheRow() {
        Folder folder;
        tstest::FixtureServer hook;
        tstest::FixtureReply missing;
        // The hook answers 404, so every delivery to it fails.
        missing.status = 404;
        missing.body = "no such hook";
        hook.serve("/hook", missing);
        QVERIFY(hook.start());
        WatchList list;
        Channel group;
        group.name = QStringLiteral("群");
        group.kind = ChannelKind::Webhook;
        group.url = hook.url(QStringLiteral("/hook"));
        QVERIFY(list.addChannel(group).isEmpty());
        Watch w = currencyWatch(QStringLiteral("青龙便宜"));
        w.bands.unitBelow = 0.011; // one order inside: an alert at the first poll only
        w.notify = {group.name};
        QVERIFY(list.addWatch(w).isEmpty());
        folder.write(list);
        WatchListTab tab(m_sites);
        // fast(20): the 60 s interval lasts 1200 ms.
        tab.setRunnerOptions(fast(20));
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        const auto state = [&] { return tab.runner()->state(w.name); };
        // The first poll alerts and the delivery to 群 fails.
        QVERIFY(tstest::waitFor([&] { return state().channelErrors.contains(group.name); }));
        const QDateTime failedAt = state().lastPoll;
        // A later poll completes; with the one order already reported, it sends nothing.
        QVERIFY(tstest::waitFor([&] { return state().lastPoll > failedAt; }));
        QVERIFY(state().lastError.isEmpty()); // the poll after it went well
        const QString error = cell(tab, w.name, WatchTableModel::ErrorColumn);
        // The cell keeps the channel's error, 群： and the 404 status, after a good poll.
        QVERIFY2(error.startsWith(QStringLiteral("群：")) && error.contains(QStringLiteral("404")),
                 qPrintable(error));
        QVERIFY(!cell(tab, w.name, WatchTableModel::LastAlertColumn).isEmpty());
        QCOMPARE(cell(tab, w.name, WatchTableModel::ChannelsColumn), QStringLiteral("群"));
        // The column widens to its errors (up to a bound; the tooltip has the rest).
        QVERIFY(tab.view()->columnWidth(WatchTableModel::ErrorColumn) >=
                std::min(tab.view()->fontMetrics().horizontalAdvance(error), 300));
        const QString tip =
            tab.model()
                ->data(tab.model()->index(0, WatchTableModel::NameColumn), Qt::ToolTipRole)
                .toString();
        // The name cell's tooltip holds the error and the last alert's address, which must not be
        // empty.
        QVERIFY2(tip.contains(error) && tip.contains(state().lastAlertAddress) &&
                     !state().lastAlertAddress.isEmpty(),
                 qPrintable(tip));
    }

    // The entry picked from the catalogue the dialog loads itself; the unit bands follow the
    // product type.
    void dialogPicksFromCatalogue() {
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        WatchDialog* d = tab.openAddDialog();
        QVERIFY(d);
        QComboBox* game = d->entryBox(int(Level::Game));
        QComboBox* type = d->entryBox(int(Level::ProductType));
        QComboBox* region = d->entryBox(int(Level::Region));
        QComboBox* server = d->entryBox(int(Level::Server));
        // Sets the index and emits activated, as a choice made in the drop-down.
        const auto activate = [](QComboBox* box, const QString& text) {
            const int index = box->findText(text);
            QVERIFY2(index >= 0, qPrintable(text));
            box->setCurrentIndex(index);
            Q_EMIT box->activated(index); // as a choice in the drop-down
        };
        // Wait until the dialog has loaded the games from the catalogue.
        QVERIFY(tstest::waitFor([&] { return game->count() == 2; }));
        activate(game, QStringLiteral("幻想大陆"));
        // Choosing the game loads its types and regions.
        QVERIFY(tstest::waitFor([&] { return type->count() == 2 && region->count() == 3; }));
        activate(type, QStringLiteral("装备"));
        // Goods disable the unit boxes and keep the price boxes.
        QVERIFY(!d->bandEdit(0)->isEnabled());
        QVERIFY(d->bandEdit(2)->isEnabled());
        activate(type, QStringLiteral("游戏币"));
        QVERIFY(d->bandEdit(0)->isEnabled());
        activate(region, QStringLiteral("电信一区"));
        // The servers load after the region is chosen.
        QVERIFY(tstest::waitFor([&] { return server->findText(QStringLiteral("青龙")) >= 0; }));
        activate(server, QStringLiteral("青龙"));
        d->nameEdit()->setText(QStringLiteral("青龙金币"));
        d->bandEdit(0)->setText(QStringLiteral("0.02"));
        QSignalSpy written(&tab, &WatchListTab::written);
        d->accept();
        QVERIFY2(d->refusalLabel()->text().isEmpty(), qPrintable(d->refusalLabel()->text()));
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        // The entry is written as game/region/server/type.
        QCOMPARE(ReadWatchFile(folder.path).list.watch("青龙金币")->entryText(),
                 QStringLiteral("幻想大陆/电信一区/青龙/游戏币"));
    }

    // The channels dialog sets the chosen channel's daily digest: on at a time, a new time, off;
    // the day last sent stays in the file. (Times a few hours ahead: the tab's runner has no
    // digest to send meanwhile.)
    void channelDigest() {
        const QTime now = QTime::currentTime();
        // Two and three hours ahead, on the minute; addSecs wraps past midnight, so 23:10 gives
        // 01:10 and 02:10.
        const QTime first(now.addSecs(2 * 3600).hour(), now.minute());
        const QTime second(now.addSecs(3 * 3600).hour(), now.minute());
        Folder folder;
        WatchList list;
        list.channels << watchtest::chan("hook", ChannelKind::Webhook, "http://127.0.0.1:1/hook")
                      << watchtest::chan("mail", ChannelKind::Webhook, "http://127.0.0.1:1/mail");
        // The day last sent, which edits to the digest time must keep.
        list.channels[0].digestSent = QStringLiteral("2026-12-12");
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        ChannelsDialog* d = tab.openChannelsDialog();
        QVERIFY(d);
        QVERIFY(!d->digestBox()->isEnabled()); // no channel chosen
        QTreeWidget* view = d->channelView();
        // Choosing hook enables the digest controls.
        view->setCurrentItem(view->findItems(QStringLiteral("hook"), Qt::MatchExactly).first());
        QVERIFY(d->digestBox()->isEnabled());
        QVERIFY(!d->digestBox()->isChecked());

        const auto digestOf = [&](const char* name) {
            return ReadWatchFile(folder.path).list.channel(QString::fromUtf8(name))->digestAt;
        };
        QSignalSpy written(&tab, &WatchListTab::written);
        d->digestTimeEdit()->setTime(first);
        // Checking the box writes the chosen time to the file.
        d->digestBox()->setChecked(true);
        QVERIFY(tstest::waitFor([&] { return written.size() == 1; }));
        QCOMPARE(digestOf("hook"), first);
        // Only the chosen channel's digest changes.
        QVERIFY(!digestOf("mail").isValid());

        d->digestTimeEdit()->setTime(second);
        // The new time is written on editingFinished, emitted here as a finished edit would.
        Q_EMIT d->digestTimeEdit()->editingFinished();
        QVERIFY(tstest::waitFor([&] { return written.size() == 2; }));
        QCOMPARE(digestOf("hook"), second);

        // Another channel shows its own (none); back on the first, its time.
        view->setCurrentItem(view->findItems(QStringLiteral("mail"), Qt::MatchExactly).first());
        // mail has no digest, so the box shows unchecked.
        QVERIFY(!d->digestBox()->isChecked());
        view->setCurrentItem(view->findItems(QStringLiteral("hook"), Qt::MatchExactly).first());
        QVERIFY(d->digestBox()->isChecked());
        QCOMPARE(d->digestTimeEdit()->time(), second);

        d->digestBox()->setChecked(false);
        QVERIFY(tstest::waitFor([&] { return written.size() == 3; }));
        // Unchecking clears the time in the file.
        QVERIFY(!digestOf("hook").isValid());
        QCOMPARE(ReadWatchFile(folder.path).list.channel("hook")->digestSent,
                 QStringLiteral("2026-12-12"));
    }

    // Channels: added with its secret in the file and *** on the screen; one still in use is
    // not removed; "测试通知" shows its result beside the channel.
    void channels() {
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        ChannelsDialog* d = tab.openChannelsDialog();
        QVERIFY(d);
        d->nameEdit()->setText(QStringLiteral("群机器人"));
        d->kindBox()->setCurrentIndex(d->kindBox()->findData(QStringLiteral("wecom")));
        // The sender field is disabled for this kind.
        QVERIFY(!d->field("渠道发件人")->isEnabled());
        const QString url = m_server.url("/cgi-bin/webhook/send?key=SECRET-KEY-123");
        d->field("渠道地址")->setText(url);
        QSignalSpy written(&tab, &WatchListTab::written);
        d->addButton()->click();
        QVERIFY2(d->messageLabel()->text().isEmpty(), qPrintable(d->messageLabel()->text()));
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        // The file keeps the full address, key included.
        QCOMPARE(ReadWatchFile(folder.path).list.channel("群机器人")->url, url);
        QTreeWidget* view = d->channelView();
        QCOMPARE(view->topLevelItemCount(), 1);
        QCOMPARE(view->topLevelItem(0)->text(1), QStringLiteral("企业微信机器人"));
        // The list shows the key's value as ***.
        QCOMPARE(view->topLevelItem(0)->text(2), m_server.url("/cgi-bin/webhook/send?key=***"));
        // The address field is cleared after adding.
        QVERIFY(d->field("渠道地址")->text().isEmpty());

        Watch w = currencyWatch(QStringLiteral("甲"));
        w.notify = {QStringLiteral("群机器人")};
        written.clear();
        // An empty old name makes replaceWatch add the watch.
        QVERIFY(tab.replaceWatch(QString(), w).isEmpty());
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        view->setCurrentItem(view->topLevelItem(0));
        d->removeButton()->click();
        // 群机器人 is named by 甲, so removing it is refused and nothing is written.
        QVERIFY(d->messageLabel()->text().contains(QStringLiteral("仍被监控 甲 使用")));
        QVERIFY(!tab.writing());

        QSignalSpy tested(&tab, &WatchListTab::channelTested);
        d->testButton()->click();
        // Up to 20 s, for the delivery and its retries.
        QVERIFY(tstest::waitFor([&] { return !tested.isEmpty(); }, 20000));
        const auto result = tested.first().first().value<DeliveryResult>();
        QCOMPARE(result.channel, QStringLiteral("群机器人"));
        // The result column shows 已送达 or 失败： with the error.
        QCOMPARE(view->topLevelItem(0)->text(3), result.delivered
                                                     ? QStringLiteral("已送达")
                                                     : QStringLiteral("失败：") + result.error);
        // No column shows the secret key.
        for (int c = 0; c < view->columnCount(); ++c)
            QVERIFY(!view->topLevelItem(0)->text(c).contains(QStringLiteral("SECRET")));
    }

    // The phone kinds: only their fields are taken, the key and apprise's URLs stay off the
    // screen, a push service without an address posts to the public one.
    void phoneChannels_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("fields"); // object name, text, ...
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QJsonObject>("stored");
        QTest::newRow("pushplus") << "pushplus" << QStringList{"渠道推送密钥", "PP-SECRET-1"}
                                  << "https://www.pushplus.plus/send"
                                  << QJsonObject{{"url", "https://www.pushplus.plus/send"},
                                                 {"key", "PP-SECRET-1"}};
        // UIDs separated by a fullwidth comma become two array items.
        QTest::newRow("wxpusher") << "wxpusher"
                                  << QStringList{"渠道推送密钥", "AT_SECRET",  "渠道用户UID",
                                                 "UID_1，UID_2", "渠道主题ID", "7"}
                                  << "https://wxpusher.zjiecode.com/api/send/message"
                                  << QJsonObject{{"key", "AT_SECRET"},
                                                 {"uids", QJsonArray{"UID_1", "UID_2"}},
                                                 {"topic_ids", QJsonArray{"7"}}};
        QTest::newRow("apprise") << "apprise"
                                 << QStringList{"渠道地址", "tgram://1:SECRETBOT/2 ntfys://SECRET9"}
                                 << "tgram://***, ntfys://***"
                                 << QJsonObject{{"urls", QJsonArray{"tgram://1:SECRETBOT/2",
                                                                    "ntfys://SECRET9"}}};
    }
    void phoneChannels() {
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        QFETCH(QString, shown);
        QFETCH(QJsonObject, stored);
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        ChannelsDialog* d = tab.openChannelsDialog();
        QVERIFY(d);
        d->nameEdit()->setText(QStringLiteral("手机"));
        d->kindBox()->setCurrentIndex(d->kindBox()->findData(kind));
        // The push-key field is enabled for every kind here except apprise.
        QCOMPARE(d->field("渠道推送密钥")->isEnabled(), kind != QLatin1String("apprise"));
        QCOMPARE(d->field("渠道用户UID")->isEnabled(), kind == QLatin1String("wxpusher"));
        QVERIFY(!d->field("渠道密钥")->isEnabled());
        // Keys are entered hidden; for apprise the address field is hidden too.
        QCOMPARE(d->field("渠道推送密钥")->echoMode(), QLineEdit::Password);
        QCOMPARE(d->field("渠道地址")->echoMode(),
                 kind == QLatin1String("apprise") ? QLineEdit::Password : QLineEdit::Normal);
        for (int i = 0; i + 1 < fields.size(); i += 2)
            d->field(fields[i])->setText(fields[i + 1]);
        QSignalSpy written(&tab, &WatchListTab::written);
        d->addButton()->click();
        QVERIFY2(d->messageLabel()->text().isEmpty(), qPrintable(d->messageLabel()->text()));
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        // Each expected key is compared in the channel's JSON as stored.
        const QJsonObject file = ChannelToJson(*ReadWatchFile(folder.path).list.channel("手机"));
        for (auto it = stored.begin(); it != stored.end(); ++it)
            QCOMPARE(file.value(it.key()), it.value());
        QTreeWidget* view = d->channelView();
        QCOMPARE(view->topLevelItem(0)->text(2), shown);
        for (int c = 0; c < view->columnCount(); ++c)
            QVERIFY(!view->topLevelItem(0)->text(c).contains(QStringLiteral("SECRET")));
        // The key field is cleared after adding.
        QVERIFY(d->field("渠道推送密钥")->text().isEmpty());
    }

    // A channel just added is the chosen one (测试通知 tests it); a message that comes or goes
    // moves no button; the test result's whole text is there to read.
    void channelAddedIsChosen() {
        Folder folder;
        WatchListTab tab(m_sites);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.show();
        ChannelsDialog* d = tab.openChannelsDialog();
        QVERIFY(d);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QTreeWidget* view = d->channelView();
        QSignalSpy written(&tab, &WatchListTab::written);
        for (const QString& name : {QStringLiteral("桌面一"), QStringLiteral("桌面二")}) {
            d->nameEdit()->setText(name);
            d->kindBox()->setCurrentIndex(d->kindBox()->findData(QStringLiteral("desktop")));
            // The count before this add, so the wait sees only this write.
            const int before = int(written.size());
            d->addButton()->click();
            QVERIFY(tstest::waitFor([&] { return written.size() > before; }));
            // The channel just added is the current item, so 测试通知 tests it.
            QVERIFY(view->currentItem());
            QCOMPARE(view->currentItem()->text(0), name);
            QVERIFY(d->testButton()->isEnabled());
        }

        QCoreApplication::processEvents();
        // Geometries before the refusal, with layout events handled.
        const QRect test = d->testButton()->geometry(), add = d->addButton()->geometry();
        d->addButton()->click(); // no name: refused, the message line says so
        QVERIFY(!d->messageLabel()->text().isEmpty());
        d->layout()->activate();
        // The message line appearing moves neither button.
        QCOMPARE(d->testButton()->geometry(), test);
        QCOMPARE(d->addButton()->geometry(), add);

        DeliveryResult failed;
        failed.channel = QStringLiteral("桌面二");
        failed.kind = QStringLiteral("test");
        failed.error = QStringLiteral("HTTP 500 Internal Server Error（重试 3 次后放弃）");
        // The tested signal is emitted by hand with a failed result.
        Q_EMIT tab.channelTested(failed);
        const QString result = QStringLiteral("失败：") + failed.error;
        QCOMPARE(view->currentItem()->text(3), result);
        // The column is wide enough to show the whole result text.
        QVERIFY2(view->columnWidth(3) >= view->fontMetrics().horizontalAdvance(result),
                 qPrintable(QString::number(view->columnWidth(3))));
    }

    // One timer counts every row down; 立即检查 polls before the interval is over.
    void countdownAndPollNow() {
        Folder folder;
        WatchList list;
        Watch w = currencyWatch(QStringLiteral("甲"));
        w.server = QStringLiteral("青龙");
        w.bands.unitBelow = 0.001; // never inside: no alert
        list.addWatch(w);
        folder.write(list);
        WatchListTab tab(m_sites);
        // The 60 s interval lasts 60 × 200 ms = 12 s.
        tab.setRunnerOptions(fast(200)); // the 60 s interval lasts 12 s
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        // The first poll may be in before a spy could be: the row tells.
        const auto lastPoll = [&] { return tab.runner()->state(QStringLiteral("甲")).lastPoll; };
        QVERIFY(tstest::waitFor([&] { return lastPoll().isValid(); }));
        const QDateTime firstPoll = lastPoll();
        const auto seconds = [&] {
            const QString t = cell(tab, "甲", WatchTableModel::NextPollColumn);
            // The countdown in whole seconds, or -1 when it shows hours or is blank.
            return t.endsWith(QStringLiteral(" 秒")) ? t.chopped(2).toInt() : -1;
        };
        QVERIFY(tstest::waitFor([&] { return seconds() > 0; }));
        const int first = seconds();
        // At most 60, the interval's length.
        QVERIFY(first <= 60);
        // Within 3 s the countdown must drop; at fast(200) each shown second lasts 200 ms.
        QVERIFY(tstest::waitFor([&] { return seconds() >= 0 && seconds() < first; }, 3000));
        // No poll happened while the countdown ran.
        QCOMPARE(lastPoll(), firstPoll);
        QVERIFY(!cell(tab, "甲", WatchTableModel::LastPollColumn).isEmpty());
        // The lowest unit on s1, 0.0100.
        QCOMPARE(cell(tab, "甲", WatchTableModel::LowestUnitColumn), QStringLiteral("0.0100"));
        // No order is below 0.001.
        QCOMPARE(cell(tab, "甲", WatchTableModel::InBandColumn), QStringLiteral("0"));

        tab.chooseWatch(QStringLiteral("甲"));
        tab.button("按钮_立即检查")->click();
        // Poll now polls before the 12 s interval is over.
        QVERIFY(tstest::waitFor([&] { return lastPoll() > firstPoll; }, 5000));
        // The countdown restarted after the poll.
        QVERIFY(seconds() > 0);
    }

    // A relative watch's row shows the median it compared with at its last poll, or 无 and why
    // (in the tooltip) while the history holds too few snapshots.
    void baselineInTheRow_data() {
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        // Five snapshots are enough for a median; 0.01234 shows as 0.0123.
        QTest::newRow("five snapshots") << 5 << "0.0123"
                                        << "中位基准：0.0123";
        // Four are too few: the cell shows 无 and the tooltip says fewer than 5.
        QTest::newRow("four snapshots") << 4 << "无"
                                        << "不足 5 次";
    }
    void baselineInTheRow() {
        QFETCH(int, snapshots);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        Folder folder;
        const QString history = folder.dir.filePath("history.sqlite");
        {
            HistoryStore store(history);
            QVERIFY(store.open());
            for (int i = 0; i < snapshots; ++i) {
                HistorySnapshot s;
                s.entry = {"幻想大陆", "g1", "电信一区", "r1", "青龙", "s1", "游戏币", "yxb1"};
                s.kind = SnapshotKind::Polls;
                // Snapshots one hour apart, going back from now.
                s.time = QDateTime::currentDateTimeUtc().addSecs(-3600 * (i + 1));
                // One empty order row with its price and unit.
                s.rows << QStringList(OrderColumnCount);
                s.prices << QStringLiteral("10.00");
                s.unitPrices << QStringLiteral("0.01234");
                QVERIFY(store.record(s));
            }
        }
        WatchList list;
        Watch w = currencyWatch(QStringLiteral("相对"));
        w.server = QStringLiteral("青龙");
        // Compared with the median, the watch fires below 50 of it.
        w.belowMedian = 50;
        list.addWatch(w);
        folder.write(list);
        WatchListTab tab(m_sites);
        tab.setRunnerOptions(fast(200));
        // The history path is set before the file path, so the runner starts with it.
        tab.setHistoryPath(history);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QVERIFY(tstest::waitFor(
            [&] { return !cell(tab, "相对", WatchTableModel::BaselineColumn).isEmpty(); }));
        QCOMPARE(cell(tab, "相对", WatchTableModel::BaselineColumn), shown);
        const QString tooltip = tab.model()->toolTip(0);
        QVERIFY2(tooltip.contains(tip), qPrintable(tooltip));
    }

    // A watch fires in the window: its row's 最近提醒, the status bar, the poll in the window's
    // history; closing the window stops the watch and frees the file.
    void alertInTheWindow() {
        Folder folder;
        WatchList list;
        Watch w = currencyWatch(QStringLiteral("青龙便宜"));
        w.server = QStringLiteral("青龙");
        w.bands.unitBelow = 0.011;
        list.addWatch(w);
        folder.write(list);
        QTemporaryDir runDir;
        const QString history = folder.dir.filePath("history.sqlite");

        // runDir is the window's own run folder.
        MainWindow window(m_sites, runDir.path());
        int asked = 0; // closing the window that runs a watch asks first
        window.setPrompt([&](QWidget*, const QString&, const QString&, gui::PromptButtons) {
            ++asked;
            return true;
        });
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        // The eighth tab, index 7, is the watch list.
        QCOMPARE(tabs->tabText(7), QStringLiteral("监控列表"));
        WatchListTab* tab = window.watchListTab();
        QCOMPARE(tabs->widget(7), tab);
        // fast(20): the 60 s interval lasts 1200 ms.
        tab->setRunnerOptions(fast(20));
        window.setHistoryPath(history);
        window.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(*tab));
        QVERIFY(tab->runner());
        QVERIFY(tstest::waitFor(
            [&] { return !cell(*tab, "青龙便宜", WatchTableModel::LastAlertColumn).isEmpty(); }));
        // One order is below 0.011.
        QCOMPARE(cell(*tab, "青龙便宜", WatchTableModel::InBandColumn), QStringLiteral("1"));
        // The status bar shows the alert's text.
        QVERIFY2(window.statusBar()->currentMessage().startsWith(
                     QStringLiteral("【Tallyscope】青龙便宜：幻想大陆/电信一区/青龙/游戏币")),
                 qPrintable(window.statusBar()->currentMessage()));
        {
            HistoryStore store(history);
            QVERIFY(store.open());
            // The poll was recorded in the history as one entry.
            QCOMPARE(store.entries().size(), 1);
        }

        window.close();
        // Closing asked once, since a watch was running.
        QCOMPARE(asked, 1);
        // Closing stopped the runner.
        QVERIFY(!tab->runner());
        WatchRunnerLock after(folder.path);
        QString refusal;
        // The lock is free again.
        QVERIFY2(after.tryLock(&refusal), qPrintable(refusal));
    }
};

QTEST_MAIN(TstWatchListTab)
#include "tst_watchlisttab.moc"
