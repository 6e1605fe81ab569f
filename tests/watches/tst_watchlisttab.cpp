// The eighth tab 监控列表 over a watches file in a temporary folder: adding a watch through its
// dialog, pausing and removing, a file it must not touch, and a file another process runs.

#include "fixtureserver.h"
#include "waitfor.h"
#include "watchfixtures.h"

#include "gui/watches/watchdialog.h"
#include "gui/watches/watchlisttab.h"
#include "gui/watches/watchtablemodel.h"
#include "watches/watchfile.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace ts;

namespace {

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

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The shown text of a watch's cell.
QString cell(const WatchListTab& tab, const QString& watch, int column) {
    return tab.model()->text(tab.model()->rowOf(watch), column);
}

struct Folder {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("watches.json"));
    void write(const WatchList& list) { QVERIFY(WriteWatchFile(path, list).isEmpty()); }
};

bool waitLoaded(WatchListTab& tab) {
    return tstest::waitFor([&] { return !tab.loading() && !tab.watchFilePath().isEmpty(); });
}

} // namespace

class TstWatchListTab : public QObject {
    Q_OBJECT

    // The catalogue the dialogs load from: nobody listens there, so each load fails at once.
    Sites m_sites = Sites::allAt(tstest::refusingAddress());

private Q_SLOTS:
    void addThroughDialog_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("bands"); // 单价小于, 单价大于, 价格小于, 价格大于
        QTest::addColumn<QString>("refusal"); // a part of it; empty: accepted
        QTest::addColumn<QString>("shown");   // the 价格区间 cell
        QTest::newRow("currency unit band") << "游戏币" << QStringList{"0.5", "", "", ""} << ""
                                            << "单价<0.5";
        QTest::newRow("two bands") << "游戏币" << QStringList{"0.5", "", "", "１００"} << ""
                                   << "单价<0.5 价格>100";
        QTest::newRow("goods price band") << "装备" << QStringList{"", "", "300", ""} << ""
                                          << "价格<300";
        QTest::newRow("no band") << "游戏币" << QStringList{"", "", "", ""} << "没有任何价格区间"
                                 << "";
        QTest::newRow("not a number") << "游戏币" << QStringList{"abc", "", "", ""} << "单价小于"
                                      << "";
        // For goods the unit boxes are off: what they hold does not make a band.
        QTest::newRow("goods ignore unit boxes")
            << "装备" << QStringList{"0.5", "", "", ""} << "没有任何价格区间"
            << "";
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
        QVERIFY(waitLoaded(tab));
        QVERIFY(tab.runner());
        QVERIFY(tab.button("按钮_添加监控")->isEnabled());

        tab.button("按钮_添加监控")->click();
        WatchDialog* d = tab.watchDialog();
        QVERIFY(d);
        QVERIFY(d->isVisible());
        d->nameEdit()->setText(QStringLiteral("便宜金币"));
        const QString entry[4] = {"幻想大陆", type, "电信一区", "青龙"};
        for (int level = 0; level < 4; ++level)
            d->entryBox(level)->setEditText(entry[level]);
        QCOMPARE(d->bandEdit(0)->isEnabled(), type == QStringLiteral("游戏币"));
        for (int i = 0; i < 4; ++i)
            d->bandEdit(i)->setText(bands[i]);
        QSignalSpy written(&tab, &WatchListTab::written);
        d->accept();

        if (!refusal.isEmpty()) {
            QVERIFY2(d->refusalLabel()->text().contains(refusal),
                     qPrintable(d->refusalLabel()->text()));
            QVERIFY(d->isVisible());
            QCOMPARE(tab.model()->rowCount(), 0);
            QVERIFY(!QFile::exists(folder.path));
            return;
        }
        QVERIFY(tstest::waitFor([&] { return !written.isEmpty(); }));
        QCOMPARE(written.first().first().toBool(), true);
        QCOMPARE(tab.model()->rowCount(), 1);
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::EntryColumn),
                 QStringLiteral("幻想大陆/电信一区/青龙/") + type);
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::BandsColumn), shown);
        QCOMPARE(cell(tab, "便宜金币", WatchTableModel::IntervalColumn), QStringLiteral("60 秒"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(folder.path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        const WatchFileRead read = ReadWatchFile(folder.path);
        QVERIFY(read.ok);
        QCOMPARE(read.list.watches.size(), 1);
        QCOMPARE(read.list.watches[0].cooldownSeconds, kDefaultWatchCooldownSeconds);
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
        tab.chooseWatch(QStringLiteral("乙"));
        QPushButton* pause = tab.button("按钮_暂停监控");
        QCOMPARE(pause->text(), QStringLiteral("暂停(&P)"));

        for (const bool enabled : {false, true}) {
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
        tab.setPrompt([&](QWidget*, const QString&, const QString& text, gui::PromptButtons) {
            asked << text;
            return answer;
        });
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        tab.chooseWatch(QStringLiteral("甲"));
        tab.button("按钮_删除监控")->click();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].contains(QStringLiteral("甲")));
        QVERIFY(!tab.writing());
        QCOMPARE(tab.model()->rowCount(), 1);

        answer = true;
        QSignalSpy written(&tab, &WatchListTab::written);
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
        QTest::newRow("a watch that fails its checks")
            << QByteArray(R"({"version": 1, "channels": [], "watches": [{"name": "x"}]})")
            << "第 1 个监控";
    }
    void fileItMustNotTouch() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Folder folder;
        {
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
        QVERIFY(!tab.runner());
        QVERIFY(!tab.editable());
        for (const char* name : {"按钮_添加监控", "按钮_编辑监控", "按钮_暂停监控", "按钮_删除监控",
                                 "按钮_立即检查", "按钮_通知渠道"})
            QVERIFY2(!tab.button(name)->isEnabled(), name);
        QVERIFY(!tab.openAddDialog());
        QVERIFY(!tab.replaceWatch(QString(), currencyWatch("甲")).isEmpty());
        QVERIFY(!tab.addChannel(watchtest::chan("桌面", ChannelKind::Desktop)).isEmpty());
        QVERIFY(!tab.writing());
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
        auto service = std::make_unique<WatchRunnerLock>(folder.path);
        QString refusal;
        QVERIFY(service->tryLock(&refusal));

        WatchListTab tab(m_sites);
        tab.setRereadIntervalMs(100);
        tab.setWatchFilePath(folder.path);
        QVERIFY(waitLoaded(tab));
        QVERIFY(tab.runByOtherProcess());
        QVERIFY2(tab.messageLabel()->text().startsWith(QStringLiteral("由后台服务运行（监控列表")),
                 qPrintable(tab.messageLabel()->text()));
        QVERIFY(tab.messageLabel()->text().contains(
            QString::number(QCoreApplication::applicationPid())));
        QVERIFY(!tab.runner());
        QCOMPARE(tab.model()->rowCount(), 1);
        QCOMPARE(cell(tab, "甲", WatchTableModel::StatusColumn), QStringLiteral("后台运行"));
        QVERIFY(!tab.button("按钮_添加监控")->isEnabled());

        // The file as the service changes it shows up here.
        list.addWatch(currencyWatch(QStringLiteral("乙")));
        folder.write(list);
        QVERIFY(tstest::waitFor([&] { return tab.model()->rowCount() == 2; }));
        QVERIFY(!tab.runner());

        // Once the service has gone, this window runs the watches.
        service.reset();
        QVERIFY(tstest::waitFor([&] { return tab.runner() != nullptr; }));
        QVERIFY(!tab.runByOtherProcess());
        QVERIFY(tab.runner()->isRunning());
        QCOMPARE(tab.runner()->list(), list);
        QVERIFY(tab.button("按钮_添加监控")->isEnabled());
        QVERIFY(tab.messageLabel()->text().isEmpty());
        WatchRunnerLock again(folder.path);
        QVERIFY(!again.tryLock(&refusal));
    }
};

QTEST_MAIN(TstWatchListTab)
#include "tst_watchlisttab.moc"
