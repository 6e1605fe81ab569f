// The watch of the user's own orders in the eighth tab: its kind in the watch dialog (the
// orders typed or removed, 压价阈值 %, the interval, the market fields hidden, the refusals),
// the rank and the count of cheaper orders in its row from a poll, and the third tab's orders
// put into a new or an existing such watch. The sites point at a closed port: nothing here
// needs a page.

#include "fixtureserver.h"
#include "waitfor.h"

#include "catalogue/cataloguelevel.h"
#include "gui/ledger/ledgertab.h"
#include "gui/shell/mainwindow.h"
#include "gui/trade/openorderpanel.h"
#include "gui/watches/watchdialog.h"
#include "gui/watches/watchlisttab.h"
#include "gui/watches/watchtablemodel.h"
#include "watches/watchfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ts;

namespace {

const QString kOrderA = QStringLiteral("http://www.example.test/detail/1001.html");
const QString kOrderB = QStringLiteral("1002");
const QStringList kEntry = {"幻想大陆", "游戏币", "电信一区", "青龙"}; // game, type, region, server

Sites closedSites() {
    return Sites::allAt(tstest::refusingAddress());
}

void fillEntry(WatchDialog* d) {
    for (int level = 0; level < 4; ++level)
        d->entryBox(level)->setEditText(kEntry[level]);
}

QStringList orders(const WatchDialog* d) {
    QStringList out;
    for (int i = 0; i < d->orderList()->count(); ++i)
        out << d->orderList()->item(i)->text();
    return out;
}

Watch mineWatch(const QString& name, const QStringList& orders) {
    Watch w;
    w.kind = WatchKind::Mine;
    w.name = name;
    w.game = kEntry[0];
    w.type = kEntry[1];
    w.region = kEntry[2];
    w.server = kEntry[3];
    w.orders = orders;
    w.intervalSeconds = kDefaultMineIntervalSeconds;
    return w;
}

} // namespace

class TstMineWatchUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The mine kind shows its own fields and hides the market's; its default interval follows
    // the switch, and one typed stays.
    void kindFields() {
        WatchDialog d(closedSites(), {}, nullptr);
        d.show();
        QCOMPARE(d.kindBox()->itemText(2), QStringLiteral("我的订单监控"));
        QVERIFY(!d.orderList()->isVisible());
        d.kindBox()->setCurrentIndex(2);
        QVERIFY(d.orderList()->isVisible());
        QVERIFY(d.undercutEdit()->isVisible());
        QVERIFY(d.entryBox(0)->isVisible());
        QVERIFY(d.intervalBox()->isVisible());
        QVERIFY(d.channelList()->isVisible());
        for (QWidget* market :
             std::initializer_list<QWidget*>{d.bandEdit(0), d.titleEdit(), d.cooldownBox(),
                                             d.onceBox(), d.belowMedianEdit(), d.pagesBox()})
            QVERIFY2(!market->isVisible(), qPrintable(market->objectName()));
        QCOMPARE(d.intervalBox()->value(), kDefaultMineIntervalSeconds);
        d.kindBox()->setCurrentIndex(0);
        QCOMPARE(d.intervalBox()->value(), kDefaultWatchIntervalSeconds);
        QVERIFY(d.bandEdit(0)->isVisible());
        d.kindBox()->setCurrentIndex(2);
        d.intervalBox()->setValue(300);
        d.kindBox()->setCurrentIndex(0);
        QCOMPARE(d.intervalBox()->value(), 300);
    }

    // Typed addresses go in each once (several at a time split at blanks); the selected ones
    // come out.
    void orderListEdits() {
        WatchDialog d(closedSites(), {}, nullptr);
        d.kindBox()->setCurrentIndex(2);
        d.orderEdit()->setText(kOrderA + QStringLiteral("  ") + kOrderB);
        d.addOrderButton()->click();
        QCOMPARE(orders(&d), (QStringList{kOrderA, kOrderB}));
        QVERIFY(d.orderEdit()->text().isEmpty());
        d.orderEdit()->setText(kOrderB);
        QTest::keyClick(d.orderEdit(), Qt::Key_Return);
        QCOMPARE(orders(&d), (QStringList{kOrderA, kOrderB}));
        d.orderList()->item(0)->setSelected(true);
        d.removeOrderButton()->click();
        QCOMPARE(orders(&d), QStringList{kOrderB});
    }

    void dialogRefusals_data() {
        QTest::addColumn<QStringList>("typed"); // the orders
        QTest::addColumn<QString>("pct");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: accepted
        QTest::newRow("two orders and a threshold")
            << QStringList{kOrderA, kOrderB} << "5" << 120 << "";
        QTest::newRow("no threshold") << QStringList{kOrderA} << "" << 30 << "";
        QTest::newRow("threshold not a number")
            << QStringList{kOrderA} << "abc" << 120 << "压价阈值";
        QTest::newRow("threshold of 100") << QStringList{kOrderA} << "100" << 120 << "100";
        QTest::newRow("negative threshold") << QStringList{kOrderA} << "-1" << 120 << "0";
        QTest::newRow("interval under 30 s") << QStringList{kOrderA} << "5" << 29 << "30";
    }
    void dialogRefusals() {
        QFETCH(QStringList, typed);
        QFETCH(QString, pct);
        QFETCH(int, interval);
        QFETCH(QString, refusal);
        WatchDialog d(closedSites(), {}, nullptr);
        d.show();
        d.nameEdit()->setText(QStringLiteral("我的金币"));
        d.kindBox()->setCurrentIndex(2);
        fillEntry(&d);
        for (const QString& t : typed) {
            d.orderEdit()->setText(t);
            d.addOrderButton()->click();
        }
        d.undercutEdit()->setText(pct);
        d.intervalBox()->setValue(interval);
        d.accept();
        if (!refusal.isEmpty()) {
            QVERIFY2(d.refusalLabel()->text().contains(refusal),
                     qPrintable(d.refusalLabel()->text()));
            QCOMPARE(d.result(), int(QDialog::Rejected));
            return;
        }
        QVERIFY2(d.refusalLabel()->text().isEmpty(), qPrintable(d.refusalLabel()->text()));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const Watch w = d.watch();
        QVERIFY(w.isMine());
        QCOMPARE(w.orders, typed);
        QCOMPARE(w.undercutBy, pct.isEmpty() ? 0.0 : pct.toDouble());
        QCOMPARE(w.intervalSeconds, interval);
        QCOMPARE(w.entryText(), QStringLiteral("幻想大陆/电信一区/青龙/游戏币"));
        QVERIFY(!w.bands.unitBelow && w.titleHas.isEmpty());
    }

    void dialogNeedsAnOrder() {
        WatchDialog d(closedSites(), {}, nullptr);
        d.nameEdit()->setText(QStringLiteral("我的金币"));
        d.kindBox()->setCurrentIndex(2);
        fillEntry(&d);
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.refusalLabel()->text(), QStringLiteral("请至少添加一个订单的交易地址。"));
        // An edited watch may keep none.
        const Watch none = mineWatch(QStringLiteral("我的金币"), {});
        WatchDialog edited(closedSites(), {}, &none);
        edited.accept();
        QVERIFY2(edited.refusalLabel()->text().isEmpty(),
                 qPrintable(edited.refusalLabel()->text()));
        QCOMPARE(edited.result(), int(QDialog::Accepted));
        QVERIFY(edited.watch().isMine());
    }

    // A mine watch's row shows the rank and the orders cheaper than the user's from its last
    // poll; a market watch's row shows neither.
    void rowRank_data() {
        QTest::addColumn<QString>("watch");
        QTest::addColumn<bool>("mineEvent");
        QTest::addColumn<int>("rank"); // -1: none
        QTest::addColumn<int>("cheaper");
        QTest::addColumn<QString>("rankText");
        QTest::addColumn<QString>("cheaperText");
        QTest::newRow("cheapest") << "我的" << true << 1 << 0 << "1"
                                  << "0";
        QTest::newRow("undercut") << "我的" << true << 3 << 2 << "3"
                                  << "2";
        QTest::newRow("none of mine open") << "我的" << true << -1 << -1 << "无"
                                           << "无";
        QTest::newRow("market watch") << "市场" << false << -1 << -1 << ""
                                      << "";
        QTest::newRow("market watch, mine event") << "市场" << true << 2 << 1 << ""
                                                  << "";
    }
    void rowRank() {
        QFETCH(QString, watch);
        QFETCH(bool, mineEvent);
        QFETCH(int, rank);
        QFETCH(int, cheaper);
        QFETCH(QString, rankText);
        QFETCH(QString, cheaperText);
        Watch market = mineWatch(QStringLiteral("市场"), {});
        market.kind = WatchKind::Market;
        market.bands.unitBelow = 0.5;
        WatchTableModel model;
        model.setWatches({market, mineWatch(QStringLiteral("我的"), {kOrderA})});
        const int row = model.rowOf(watch);
        // Before any poll: empty.
        QCOMPARE(model.text(row, WatchTableModel::RankColumn), QString());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        WatchPollEvent e;
        e.watch = watch;
        e.time = QDateTime::currentDateTime();
        e.mine = mineEvent;
        if (rank >= 0)
            e.rank = rank;
        if (cheaper >= 0)
            e.cheaperThanMine = cheaper;
        model.setPoll(e);
        QCOMPARE(model.text(row, WatchTableModel::RankColumn), rankText);
        QCOMPARE(model.text(row, WatchTableModel::CheaperColumn), cheaperText);
        QCOMPARE(changed.isEmpty(), rankText.isEmpty());
        QCOMPARE(model.headerData(WatchTableModel::RankColumn, Qt::Horizontal).toString(),
                 QStringLiteral("排名"));
        QCOMPARE(model.headerData(WatchTableModel::CheaperColumn, Qt::Horizontal).toString(),
                 QStringLiteral("比我便宜"));
        // 区间内订单 means nothing to a watch of one's own orders.
        WatchState state;
        state.name = watch;
        state.lastPoll = e.time;
        model.setState(state);
        QCOMPARE(model.text(row, WatchTableModel::InBandColumn),
                 watch == QStringLiteral("市场") ? QStringLiteral("0") : QString());
        // The list read again keeps what the poll said.
        model.setWatches(model.watches());
        QCOMPARE(model.text(row, WatchTableModel::RankColumn), rankText);
    }

    // 这是我的订单 on the third tab: a new watch of the user's orders with the entry and the
    // orders filled, or the entry's existing one with the orders added (each once).
    void ownOrdersIntoWatch_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new watch") << false;
        QTest::newRow("existing watch") << true;
    }
    void ownOrdersIntoWatch() {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("watches.json"));
        WatchList list;
        Watch market = mineWatch(QStringLiteral("市场"), {});
        market.kind = WatchKind::Market;
        market.bands.unitBelow = 0.5;
        list.watches << market;
        if (existing)
            list.watches << mineWatch(QStringLiteral("青龙金币"), {kOrderA});
        QVERIFY(WriteWatchFile(path, list).isEmpty());
        WatchListTab tab(closedSites());
        tab.setWatchFilePath(path);
        QVERIFY(tstest::waitFor([&] { return !tab.loading() && tab.editable(); }));

        WatchDialog* d = tab.addOwnOrders(kEntry, {kOrderA, kOrderB});
        QVERIFY(d);
        QCOMPARE(d->kindBox()->currentIndex(), 2);
        QCOMPARE(orders(d), (QStringList{kOrderA, kOrderB}));
        for (int level = 0; level < 4; ++level)
            QCOMPARE(d->entryBox(level)->currentText(), kEntry[level]);
        QCOMPARE(d->originalName(), existing ? QStringLiteral("青龙金币") : QString());
        QVERIFY(!d->nameEdit()->text().isEmpty());
        // A second hand-over while the dialog is open is refused, not mixed into it.
        QVERIFY(!tab.addOwnOrders(kEntry, {QStringLiteral("1003")}));

        QSignalSpy written(&tab, &WatchListTab::written);
        d->accept();
        QVERIFY2(d->refusalLabel()->text().isEmpty(), qPrintable(d->refusalLabel()->text()));
        QVERIFY(written.wait(10000));
        QCOMPARE(written.first().first().toBool(), true);
        const WatchFileRead read = ReadWatchFile(path);
        QVERIFY(read.ok);
        QCOMPARE(read.list.watches.size(), 2);
        const Watch& w = read.list.watches[1];
        QVERIFY(w.isMine());
        QCOMPARE(w.orders, (QStringList{kOrderA, kOrderB}));
        QCOMPARE(w.entryText(), QStringLiteral("幻想大陆/电信一区/青龙/游戏币"));
        QCOMPARE(read.list.watches[0], market);
    }

    // In the window: the third tab's 这是我的订单 shows the eighth tab with the dialog filled,
    // and the ninth tab keeps its ledger in the window's history.
    void windowWiring() {
        QTemporaryDir dir;
        const QString watches = dir.filePath(QStringLiteral("watches.json"));
        const QString history = dir.filePath(QStringLiteral("history.sqlite"));
        MainWindow window(closedSites(), dir.path());
        window.setPrompt(
            [](QWidget*, const QString&, const QString&, gui::PromptButtons) { return true; });
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        QCOMPARE(tabs->widget(8), window.ledgerTab());
        window.setHistoryPath(history);
        QCOMPARE(window.ledgerTab()->historyPath(), history);
        window.setWatchFilePath(watches);
        WatchListTab* tab = window.watchListTab();
        QVERIFY(tstest::waitFor([&] { return !tab->loading() && tab->editable(); }));

        CatalogueChoice entry;
        entry.gameName = kEntry[0];
        entry.typeName = kEntry[1];
        entry.regionName = kEntry[2];
        entry.serverName = kEntry[3];
        Q_EMIT window.openOrderPanel()->ownOrdersChosen(entry, {kOrderA, kOrderB});
        QCOMPARE(tabs->currentWidget(), tab);
        WatchDialog* d = tab->watchDialog();
        QVERIFY(d);
        QCOMPARE(d->kindBox()->currentIndex(), 2);
        QCOMPARE(orders(d), (QStringList{kOrderA, kOrderB}));
        QCOMPARE(d->entryBox(int(Level::Server))->currentText(), kEntry[3]);
        d->reject();
        tab->stopRunning();
    }
};

QTEST_MAIN(TstMineWatchUi)
#include "tst_minewatchui.moc"
