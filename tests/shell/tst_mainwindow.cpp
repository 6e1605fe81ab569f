// The main window against a catalogue service on the fixture server: loading the levels,
// choosing entries, the letter filter and keyword search, failures and stale loads.

#include "catalogue/cataloguecontroller.h"
#include "cataloguefixture.h"
#include "gui/market/newgamewindow.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/trade/serversweepwindow.h"
#include "gui/watches/watchlisttab.h"
#include "waitfor.h"
#include "watches/watchfile.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tstest;

namespace {

// Each CatEntry is {name, guid, id}, the order checkInStep reads it in. The names cover the letter
// rows of letterAndKeyword: Latin names in both cases, a digit-led name, and a character that
// belongs under no letter.
const QList<CatEntry> kGames = {
    {"DNF", "g1", "dnf"}, {"QQ飞车", "g2", "qqfc"}, {"王者之城", "g3", "wzzc"},
    {"传奇", "g4", "cq"}, {"暗夜", "g5", "ay"},     {"3D坦克", "g6", "tk3d"},
    {"丂古", "g7", "kg"}, {"qq堂", "g8", "qqt"},
};
// Regions and product types hang under a game's guid and servers under a region's guid; init
// registers them that way.
const QList<CatEntry> kRegionsG1 = {{"广东区", "r11", "dnfq1"}, {"上海区", "r12", "dnfq2"}};
const QList<CatEntry> kTypesG1 = {{"游戏币", "t11", "yxb1"}, {"装备", "t12", "zb1"}};
const QList<CatEntry> kServersR11 = {{"广东1区", "s111", "f111"}, {"广东2区", "s112", "f112"}};
const QList<CatEntry> kServersR12 = {{"上海1区", "s121", "f121"}};
const QList<CatEntry> kRegionsG2 = {{"电信区", "r21", "qq1"}};
const QList<CatEntry> kTypesG2 = {{"点券", "t21", "dq2"}};
const QList<CatEntry> kServersR21 = {{"极速服", "s211", "f211"}};

// Widget names by level index: 0 games, 1 product types, 2 regions, 3 servers. This is also the
// order checkInStep casts to ts::Level.
const char* const kListNames[4] = {"游戏列表_GameName_显", "商品类型_商品_显", "游戏分区_大区_显",
                                   "游戏伺服_服务器_显"};

// The open-order set's widgets carry the "_未" suffix; the other set's names have none.
QString suffix(int set) {
    return set == ts::OpenOrderSet ? QStringLiteral("_未") : QString();
}

QStringList names(const QList<CatEntry>& entries) {
    QStringList out;
    for (const CatEntry& e : entries)
        out << e.name;
    return out;
}

QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Sends a QInputMethodEvent with a commit string, so the text reaches the line edit through its
// input handling, as typed text does, rather than through setText.
void typeText(QWidget* edit, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(edit, &event);
}

} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<CatalogueFixture> m_fixture;
    // A fresh temporary directory per test, given to each MainWindow as its run directory so one
    // test leaves nothing for the next.
    std::unique_ptr<QTemporaryDir> m_runDir;

    std::unique_ptr<MainWindow> makeWindow() {
        return std::make_unique<MainWindow>(m_fixture->sites(), m_runDir->path());
    }
    static ts::CatalogueController* cat(MainWindow& w) { return w.catalogue(); }
    static QListWidget* list(MainWindow& w, int set, int level) {
        return w.findChild<QListWidget*>(QString::fromUtf8(kListNames[level]) + suffix(set));
    }
    // The state label is hidden, as windowAndControls checks, but its text is still readable.
    static QString state(MainWindow& w) {
        return w.findChild<QLabel*>(QStringLiteral("状态"))->text();
    }
    // Many waits pair a list count with idle(), so a follow-up load, such as product types after
    // regions, has finished too.
    static bool idle(MainWindow& w) { return w.catalogue()->jobsRunning() == 0; }
    // Both sets must be filled with all eight games before a test starts choosing.
    static bool waitGames(MainWindow& w) {
        return waitFor([&] {
            return list(w, 0, 0)->count() == kGames.size() &&
                   list(w, 1, 0)->count() == kGames.size();
        });
    }
    // setCurrentIndex alone emits currentIndexChanged, not activated. activated is emitted by hand
    // here to stand for a user's pick. An item text that is not in the combo fails the QVERIFY.
    static void chooseLetter(MainWindow& w, int set, const QString& item) {
        auto* combo = w.findChild<QComboBox*>(QStringLiteral("字母分类") + suffix(set));
        const int index = combo->findText(item);
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index); // as a user's choice in the drop-down
    }

    // Every level of both sets: the shown list is the data's name list, the current rows
    // agree, and each row's GUID and GameIdentify belong to the entry with that name.
    void checkInStep(MainWindow& w) {
        // The names are unique across all fixture lists, so a name alone identifies the guid and
        // id its row must carry.
        QMap<QString, QPair<QString, QString>> known;
        for (const auto* group : {&kGames, &kRegionsG1, &kTypesG1, &kServersR11, &kServersR12,
                                  &kRegionsG2, &kTypesG2, &kServersR21})
            for (const CatEntry& e : *group)
                known.insert(e.name, {e.guid, e.id});
        for (int set = 0; set < 2; ++set) {
            for (int level = 0; level < 4; ++level) {
                const ts::CatalogueLevel& data =
                    cat(w)->set(set).level(static_cast<ts::Level>(level));
                QListWidget* shown = list(w, set, level);
                // The shown items and current row must match the data's filtered view. The guid
                // and id lists must have the same length as the names, or a row would be paired
                // with another entry's identifiers.
                QCOMPARE(items(shown), data.names());
                QCOMPARE(shown->currentRow(), data.current());
                QCOMPARE(data.guids().size(), data.count());
                QCOMPARE(data.ids().size(), data.count());
                for (int row = 0; row < data.count(); ++row) {
                    QVERIFY(known.contains(data.names()[row]));
                    QCOMPARE(data.guids()[row], known[data.names()[row]].first);
                    QCOMPARE(data.ids()[row], known[data.names()[row]].second);
                }
            }
        }
    }

private Q_SLOTS:
    // gCase numbers as the queries show them: 1 is games (empty pID), 2 a game's regions, 4 a
    // game's product types, 3 a region's servers. Each query reads "gCase=N&pID=<parent guid>".
    void init() {
        m_fixture = std::make_unique<CatalogueFixture>();
        m_fixture->setEntries(1, "", kGames);
        m_fixture->setEntries(2, "g1", kRegionsG1);
        m_fixture->setEntries(4, "g1", kTypesG1);
        m_fixture->setEntries(3, "r11", kServersR11);
        m_fixture->setEntries(3, "r12", kServersR12);
        m_fixture->setEntries(2, "g2", kRegionsG2);
        m_fixture->setEntries(4, "g2", kTypesG2);
        m_fixture->setEntries(3, "r21", kServersR21);
        QVERIFY(m_fixture->start());
        m_runDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runDir->isValid());
    }
    // The fixture and run directory are dropped after each test. Every test therefore starts with
    // a fresh server, fresh entries and no held replies.
    void cleanup() {
        m_fixture.reset();
        m_runDir.reset();
    }

    void windowAndControls() {
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Orvenhal Tallyscope v1.000"));
        // The default window size is part of the contract; statusPanesKeepTheirWidths depends on
        // it.
        QCOMPARE(w->size(), QSize(1000, 640));
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        // The six original tabs in their order, then the market history, the watch list and
        // the ledger.
        QCOMPARE(titles, (QStringList{"DD373成交量查询", "DD373成交量统计", "DD373价格监控",
                                      "游戏币装备 排行榜 交易行情", "留言口水", "检查更新说明",
                                      "历史行情", "监控列表", "账本"}));
        auto* status = w->findChild<PaneStatusBar*>(QStringLiteral("状态条1"));
        QVERIFY(status);
        // The state label stays hidden; its text is what pane 1 of the status bar shows, as the
        // later tests compare.
        QVERIFY(w->findChild<QLabel*>(QStringLiteral("状态"))->isHidden());
        // The export notice with its progress bar, hidden until an export runs.
        auto* notice = w->findChild<QGroupBox*>(QStringLiteral("分组框2"));
        QVERIFY(notice);
        QVERIFY(notice->isHidden());
        QCOMPARE(notice->title(), QStringLiteral("正在导出Excel请稍后......"));
        QVERIFY(notice->findChild<QProgressBar*>(QStringLiteral("进度条1")));

        // Set 0's controls live on tab 0 and set 1's ("_未" names) on tab 2.
        const int pageOf[2] = {0, 2};
        for (int set = 0; set < 2; ++set) {
            QWidget* page = tabs->widget(pageOf[set]);
            auto* combo = page->findChild<QComboBox*>(QStringLiteral("字母分类") + suffix(set));
            QVERIFY(combo);
            // 27 entries: the all-games entry at index 0, then A to Z, so index 26 is "Z".
            QCOMPARE(combo->count(), 27);
            QCOMPARE(combo->itemText(0), QStringLiteral("全部游戏ALL"));
            QCOMPARE(combo->itemText(26), QStringLiteral("Z"));
            QVERIFY(page->findChild<QLineEdit*>(QStringLiteral("编辑框_关键字") + suffix(set)));
            auto* button =
                page->findChild<QPushButton*>(QStringLiteral("按钮_关键字") + suffix(set));
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("搜"));
            for (const char* name : kListNames)
                QVERIFY(page->findChild<QListWidget*>(QString::fromUtf8(name) + suffix(set)));
            QStringList captions;
            // The step captions are the only labels whose text starts with a space; they must
            // appear in this order.
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->text().startsWith(QLatin1Char(' ')))
                    captions << l->text();
            QCOMPARE(captions, (QStringList{" 1.字母分类", " 2.游戏列表", " 3.商品类型",
                                            " 4.游戏分区", " 5.游戏伺服"}));
        }
        // The window opens with focus on set 0's letter drop-down.
        QCOMPARE(w->focusWidget(), w->findChild<QComboBox*>(QStringLiteral("字母分类")));
        QVERIFY(
            w->findChild<QLabel*>(QStringLiteral("标签38"))->text().contains("10）单独日期查询"));
        const QString usage = w->findChild<QLabel*>(QStringLiteral("标签39"))->text();
        QVERIFY(usage.startsWith("使用说明："));
        // The notes cover the later windows too, each by the name the user meets it by.
        for (const char* feature : {"“监控列表”页", "“历史行情”页", "“回测”", "“买入数量”",
                                    "“跨服比价”", "“交易量变化”", "“首次出现”"})
            QVERIFY2(usage.contains(QString::fromUtf8(feature)), feature);
        // The game load is waited out, so the window is not destroyed with it still running.
        QVERIFY(waitGames(*w));
    }

    // A single "gCase=1&pID=" request fills both sets. fullNames, fullGuids and fullIds hold the
    // unfiltered list each filter works from.
    void gameListFillsBothSets() {
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        for (int set = 0; set < 2; ++set) {
            const ts::CatalogueLevel& games = cat(*w)->set(set).games;
            QCOMPARE(items(list(*w, set, 0)), names(kGames));
            QCOMPARE(games.fullNames(), names(kGames));
            for (int i = 0; i < kGames.size(); ++i) {
                QCOMPARE(games.fullGuids()[i], kGames[i].guid);
                QCOMPARE(games.fullIds()[i], kGames[i].id);
            }
        }
        checkInStep(*w);
        QCOMPARE(state(*w), QStringLiteral("游戏名列表 载入完成！"));
        QCOMPARE(w->paneStatusBar()->paneText(1), QStringLiteral("游戏名列表 载入完成！"));
        QCOMPARE(m_fixture->queries(), QStringList{"gCase=1&pID="});
    }

    void choosingAGameLoadsRegionsThenTypes() {
        // hold(2, "g1") keeps DNF's region reply back until gate->open().
        const auto gate = m_fixture->hold(2, "g1");
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        list(*w, 0, 0)->setCurrentRow(0);
        QVERIFY(waitFor([&] { return m_fixture->queries().contains("gCase=2&pID=g1"); }));
        QCOMPARE(state(*w), QStringLiteral("分区类型列表 载入中..."));
        // The product-type request is sent only after the regions have arrived, so while the
        // regions are held it must not appear.
        QVERIFY(!m_fixture->queries().contains("gCase=4&pID=g1")); // waits for the regions
        gate->open();
        QVERIFY(waitFor([&] { return list(*w, 0, 1)->count() == 2 && idle(*w); }));
        QCOMPARE(m_fixture->queries(),
                 (QStringList{"gCase=1&pID=", "gCase=2&pID=g1", "gCase=4&pID=g1"}));
        QCOMPARE(items(list(*w, 0, 2)), names(kRegionsG1));
        QCOMPARE(items(list(*w, 0, 1)), names(kTypesG1));
        QCOMPARE(state(*w), QStringLiteral("分区类型列表 载入完成！"));
        // Choices in set 0 leave set 1's region list empty.
        QCOMPARE(list(*w, 1, 2)->count(), 0); // the other set is untouched
        checkInStep(*w);
    }

    void choosingARegionLoadsItsServers() {
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        // The query flag is taken before any choice. Its value is checked at the end to still be
        // 1, so catalogue loads neither take nor free it.
        QVERIFY(w->queryBusy().tryStart()); // a query runs: choices leave its flag alone
        list(*w, 0, 0)->setCurrentRow(0);
        QVERIFY(waitFor([&] { return list(*w, 0, 1)->count() == 2 && idle(*w); }));
        // Row 1 of the regions is 上海区 (r12), so its servers are asked for with "gCase=3&pID=r12".
        list(*w, 0, 2)->setCurrentRow(1);
        QVERIFY(waitFor([&] { return list(*w, 0, 3)->count() == 1 && idle(*w); }));
        QCOMPARE(m_fixture->queries().last(), QStringLiteral("gCase=3&pID=r12"));
        QCOMPARE(items(list(*w, 0, 3)), names(kServersR12));
        QCOMPARE(state(*w), QStringLiteral("服务器列表 载入完成！"));
        list(*w, 0, 3)->setCurrentRow(0);
        list(*w, 0, 1)->setCurrentRow(1);
        checkInStep(*w);

        // The choice joins the current rows: game DNF, type 装备 (row 1), region 上海区, server 上海1区.
        // The ids are dnf, zb1, dnfq2 and f121.
        const ts::CatalogueChoice c = cat(*w)->choice(ts::CompletedTradeSet);
        QCOMPARE(c.gameName + c.typeName + c.regionName + c.serverName,
                 QStringLiteral("DNF装备上海区上海1区"));
        QCOMPARE(QStringList({c.gameId, c.typeId, c.regionId, c.serverId}),
                 (QStringList{"dnf", "zb1", "dnfq2", "f121"}));
        QVERIFY(c.gameChosen && c.serverChosen);
        QCOMPARE(w->queryBusy().value(), 1);

        // Another region empties the servers at once and loads its own.
        list(*w, 0, 2)->setCurrentRow(0);
        // Checked without waiting: the old region's servers must be gone at once, before the new
        // load answers.
        QCOMPARE(list(*w, 0, 3)->count(), 0);
        QVERIFY(!cat(*w)->choice(ts::CompletedTradeSet).serverChosen);
        QVERIFY(waitFor([&] { return list(*w, 0, 3)->count() == 2 && idle(*w); }));
        checkInStep(*w);
    }

    void filtersKeepIdentifiersInStep() {
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        list(*w, 0, 0)->setCurrentRow(0);
        QVERIFY(waitFor([&] { return list(*w, 0, 1)->count() == 2 && idle(*w); }));
        chooseLetter(*w, 0, "Q");
        // Letter Q keeps both Latin spellings in their catalogue order. The game choice is cleared
        // to -1, while the lower levels keep what they showed.
        QCOMPARE(items(list(*w, 0, 0)), (QStringList{"QQ飞车", "qq堂"}));
        QCOMPARE(cat(*w)->set(0).games.current(), -1);
        QCOMPARE(items(list(*w, 0, 2)), names(kRegionsG1)); // lower levels keep their content
        checkInStep(*w);

        // Row 0 of the filtered list must map to QQ飞车's g2. A lookup by the unfiltered row would
        // load DNF's g1 again.
        list(*w, 0, 0)->setCurrentRow(0); // QQ飞车: g2, not the g1 of row 0 before the filter
        QVERIFY(waitFor([&] { return items(list(*w, 0, 1)) == names(kTypesG2) && idle(*w); }));
        QCOMPARE(m_fixture->queries().last(), QStringLiteral("gCase=4&pID=g2"));
        QCOMPARE(cat(*w)->choice(0).gameId, QStringLiteral("qqfc"));
        checkInStep(*w);

        // Set 1 is filtered and chosen on its own; set 0's choice stays qqfc.
        chooseLetter(*w, 1, "W");
        list(*w, 1, 0)->setCurrentRow(0);
        QVERIFY(
            waitFor([&] { return m_fixture->queries().last() == "gCase=4&pID=g3" && idle(*w); }));
        QCOMPARE(cat(*w)->choice(1).gameId, QStringLiteral("wzzc"));
        QCOMPARE(cat(*w)->choice(0).gameId, QStringLiteral("qqfc"));
        checkInStep(*w);
    }

    void letterAndKeyword_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("letter"); // empty: search the keyword instead
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("shown");
        // Each row gives the games the filter must leave, in catalogue order. A letter that
        // matches nothing, such as H or K here, leaves an empty list. Keyword search is
        // case-sensitive: "qq" and "QQ" each find one game. An empty keyword shows all eight.
        QTest::newRow("D: two letters and 3D") << 0 << "D"
                                               << "" << QStringList{"DNF", "3D坦克"};
        QTest::newRow("N: second letter") << 0 << "N"
                                          << "" << QStringList{"DNF"};
        QTest::newRow("W") << 0 << "W"
                           << "" << QStringList{"王者之城"};
        QTest::newRow("C, not H") << 0 << "C"
                                  << "" << QStringList{"传奇"};
        QTest::newRow("H") << 0 << "H"
                           << "" << QStringList{};
        QTest::newRow("A: vowel reading") << 1 << "A"
                                          << "" << QStringList{"暗夜"};
        QTest::newRow("Q: either case") << 1 << "Q"
                                        << "" << QStringList{"QQ飞车", "qq堂"};
        QTest::newRow("K: GBK extension under no letter") << 0 << "K"
                                                          << "" << QStringList{};
        QTest::newRow("keyword qq") << 0 << ""
                                    << "qq" << QStringList{"qq堂"};
        QTest::newRow("keyword QQ") << 1 << ""
                                    << "QQ" << QStringList{"QQ飞车"};
        QTest::newRow("keyword Chinese") << 1 << ""
                                         << "坦克" << QStringList{"3D坦克"};
        QTest::newRow("empty keyword") << 0 << ""
                                       << "" << names(kGames);
    }
    void letterAndKeyword() {
        QFETCH(int, set);
        QFETCH(QString, letter);
        QFETCH(QString, keyword);
        QFETCH(QStringList, shown);
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        const int other = 1 - set;
        // The other set's controls hold something else: a set never reads them.
        chooseLetter(*w, other, "B");
        typeText(w->findChild<QLineEdit*>("编辑框_关键字" + suffix(other)), "飞车");
        if (!letter.isEmpty()) {
            chooseLetter(*w, set, letter);
        } else {
            typeText(w->findChild<QLineEdit*>("编辑框_关键字" + suffix(set)), keyword);
            w->findChild<QPushButton*>("按钮_关键字" + suffix(set))->click();
        }
        QCOMPARE(items(list(*w, set, 0)), shown);
        // The other set shows the result of its own B filter, which matches none of the eight
        // games.
        QCOMPARE(items(list(*w, other, 0)), QStringList{});
        checkInStep(*w);
    }

    // Narrowing chosen while the game list is still on its way holds when the list arrives.
    void filterBeforeGameListArrives_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("letter"); // empty: search the keyword instead
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("letter D") << 0 << "D"
                                  << "" << QStringList{"DNF", "3D坦克"};
        QTest::newRow("keyword QQ, open-order set") << 1 << ""
                                                    << "QQ" << QStringList{"QQ飞车"};
    }
    // The letter or keyword is applied while the game reply is held. Once it arrives, that set
    // shows the narrowed list and the other set shows all games.
    void filterBeforeGameListArrives() {
        QFETCH(int, set);
        QFETCH(QString, letter);
        QFETCH(QString, keyword);
        QFETCH(QStringList, shown);
        const auto gate = m_fixture->hold(1, "");
        auto w = makeWindow();
        QVERIFY(waitFor([&] { return m_fixture->queries().contains("gCase=1&pID="); }));
        if (!letter.isEmpty()) {
            chooseLetter(*w, set, letter);
        } else {
            typeText(w->findChild<QLineEdit*>("编辑框_关键字" + suffix(set)), keyword);
            w->findChild<QPushButton*>("按钮_关键字" + suffix(set))->click();
        }
        gate->open();
        QVERIFY(waitFor([&] { return idle(*w); }));
        QCOMPARE(items(list(*w, set, 0)), shown);
        QCOMPARE(items(list(*w, 1 - set, 0)), names(kGames));
        checkInStep(*w);
    }

    void statusPanesKeepTheirWidths() {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* status = w->findChild<PaneStatusBar*>(QStringLiteral("状态条1"));
        // Side by side, pane 2 reaching the bar's right end.
        auto laidOut = [&](int first) {
            const QRect a = status->pane(0)->geometry(), b = status->pane(1)->geometry(),
                        c = status->pane(2)->geometry();
            return a.width() == first && b.left() > a.right() && c.left() > b.right() &&
                   c.right() > status->width() - 30;
        };
        // At width 1000 pane 0 is 650 wide. After resizing to 1300 it is 950 wide, so pane 0 takes
        // all 300 extra pixels while panes 1 and 2 keep their widths.
        QVERIFY(waitFor([&] { return laidOut(650); }));
        QCOMPARE(status->pane(1)->width(), 150);
        const int rest = status->pane(2)->width();
        QVERIFY(rest > 100);
        w->resize(1300, 640);
        QVERIFY(waitFor([&] { return laidOut(950); }));
        QCOMPARE(status->pane(1)->width(), 150);
        QCOMPARE(status->pane(2)->width(), rest);
    }

    void allGamesTwiceLeavesOneCopy() {
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        chooseLetter(*w, 1, "D");
        // Choosing the all-games entry reloads the game list from the service; the second
        // "gCase=1&pID=" query shows it.
        chooseLetter(*w, 1, "全部游戏ALL");
        QVERIFY(waitFor([&] { return idle(*w); }));
        QCOMPARE(items(list(*w, 1, 0)), names(kGames));
        QCOMPARE(m_fixture->queries().count("gCase=1&pID="), 2);
        chooseLetter(*w, 0, "全部游戏ALL");
        // The second choice comes while the first reload is still running. Both replies arriving
        // must still leave eight games, not sixteen, in the list and in fullNames.
        chooseLetter(*w, 0, "全部游戏ALL"); // while the first reload still runs
        QVERIFY(waitFor([&] { return idle(*w); }));
        for (int set = 0; set < 2; ++set) {
            QCOMPARE(items(list(*w, set, 0)), names(kGames));
            QCOMPARE(cat(*w)->set(set).games.fullNames(), names(kGames));
        }
        QCOMPARE(state(*w), QStringLiteral("游戏名列表 载入完成！"));
        checkInStep(*w);
    }

    void failedLoadSaysWhatFailed_data() {
        QTest::addColumn<int>("gCase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // the state text starts with it
        // A status 200 error page fails like an error status, while an empty JSON list is a
        // completed load with no entries.
        QTest::newRow("games: error status")
            << 1 << 503 << QByteArray("[]") << QString("游戏名列表 载入失败：");
        QTest::newRow("games: error page")
            << 1 << 200 << QByteArray("<html>系统维护</html>") << QString("游戏名列表 载入失败：");
        QTest::newRow("games: no entry")
            << 1 << 200 << QByteArray("[]") << QString("游戏名列表 载入完成！");
        QTest::newRow("regions: error status")
            << 2 << 500 << QByteArray() << QString("分区类型列表 载入失败：");
        QTest::newRow("product types: error status")
            << 4 << 500 << QByteArray() << QString("商品类型列表 载入失败：");
    }
    void failedLoadSaysWhatFailed() {
        QFETCH(int, gCase);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // jsonReply wraps the body and the status is overridden per row. Games are keyed by an
        // empty parent, the other cases by DNF's g1.
        FixtureReply reply = CatalogueFixture::jsonReply(body);
        reply.status = status;
        m_fixture->setReply(gCase, gCase == 1 ? "" : "g1", reply);
        auto w = makeWindow();
        QVERIFY(waitFor([&] { return idle(*w); }));
        if (gCase != 1) {
            list(*w, 0, 0)->setCurrentRow(0);
            // Choosing DNF sends the region and product-type queries, so three queries in all,
            // counting the games. When the regions fail, the product types are still asked for.
            QVERIFY(waitFor([&] { return m_fixture->queries().size() == 3 && idle(*w); }));
        }
        QVERIFY2(state(*w).startsWith(text), qPrintable(state(*w)));
        QCOMPARE(w->paneStatusBar()->paneText(1), state(*w));
        // Maps the failed case to its list index: games 0, regions 2, product types 1. The list
        // that failed must be empty.
        const int level = gCase == 1 ? 0 : gCase == 2 ? 2 : 1;
        QCOMPARE(list(*w, 0, level)->count(), 0);
        checkInStep(*w);
    }

    void unreachableServiceSaysWhatFailed() {
        QString base;
        {
            FixtureServer gone;
            QVERIFY(gone.start());
            base = gone.baseUrl();
        }
        MainWindow w(ts::Sites::allAt(base), m_runDir->path());
        QVERIFY(waitFor([&] { return idle(w); }));
        QVERIFY2(state(w).startsWith("游戏名列表 载入失败："), qPrintable(state(w)));
        // The failure text must go beyond its prefix, so it carries a reason.
        QVERIFY(state(w).size() > QString("游戏名列表 载入失败：").size());
    }

    void staleRegionLoadIsDropped() {
        const auto gate = m_fixture->hold(2, "g1");
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        list(*w, 0, 0)->setCurrentRow(0); // DNF: its regions are held back
        QVERIFY(waitFor([&] { return m_fixture->queries().contains("gCase=2&pID=g1"); }));
        // Switching to QQ飞车 while DNF's regions are held lets the newer choice load its own
        // regions and product types.
        list(*w, 0, 0)->setCurrentRow(1); // QQ飞车 wins
        QVERIFY(waitFor([&] { return items(list(*w, 0, 1)) == names(kTypesG2); }));
        gate->open();
        QVERIFY(waitFor([&] { return idle(*w); }));
        QCOMPARE(items(list(*w, 0, 2)), names(kRegionsG2));
        QCOMPARE(items(list(*w, 0, 1)), names(kTypesG2));
        // When the held g1 reply finally arrives it changes nothing: the lists stay with QQ飞车, and
        // no product types are asked for g1.
        QVERIFY(!m_fixture->queries().contains("gCase=4&pID=g1"));
        checkInStep(*w);
    }

    // A filter while the regions load leaves no game chosen; the product types that follow
    // still belong to the game whose regions were loaded.
    void typesFollowTheGameOfTheirRegions_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("letter"); // empty: search a keyword instead
        QTest::newRow("letter filter") << 0 << "Q";
        QTest::newRow("keyword search, open-order set") << 1 << "";
    }
    // The filter clears the game choice while DNF's regions are held. Once they arrive, product
    // types are still asked for g1, the game the regions belong to.
    void typesFollowTheGameOfTheirRegions() {
        QFETCH(int, set);
        QFETCH(QString, letter);
        const auto gate = m_fixture->hold(2, "g1");
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        list(*w, set, 0)->setCurrentRow(0); // DNF
        QVERIFY(waitFor([&] { return m_fixture->queries().contains("gCase=2&pID=g1"); }));
        if (!letter.isEmpty()) {
            chooseLetter(*w, set, letter);
        } else {
            typeText(w->findChild<QLineEdit*>("编辑框_关键字" + suffix(set)), "坦克");
            w->findChild<QPushButton*>("按钮_关键字" + suffix(set))->click();
        }
        QCOMPARE(cat(*w)->set(set).games.current(), -1);
        gate->open();
        QVERIFY(waitFor([&] { return list(*w, set, 2)->count() == 2 && idle(*w); }));
        QCOMPARE(m_fixture->queries().last(), QStringLiteral("gCase=4&pID=g1"));
        QCOMPARE(items(list(*w, set, 2)), names(kRegionsG1));
        QCOMPARE(items(list(*w, set, 1)), names(kTypesG1));
        checkInStep(*w);
    }

    void staleServerLoadIsDropped() {
        const auto gate = m_fixture->hold(3, "r11");
        auto w = makeWindow();
        QVERIFY(waitGames(*w));
        list(*w, 0, 0)->setCurrentRow(0);
        QVERIFY(waitFor([&] { return list(*w, 0, 1)->count() == 2 && idle(*w); }));
        list(*w, 0, 2)->setCurrentRow(0);
        QVERIFY(waitFor([&] { return m_fixture->queries().contains("gCase=3&pID=r11"); }));
        list(*w, 0, 2)->setCurrentRow(1);
        // r12's single server is shown while r11's reply is still held. After that reply is
        // released, the list and the state stay with r12.
        QVERIFY(waitFor([&] { return list(*w, 0, 3)->count() == 1; }));
        gate->open();
        QVERIFY(waitFor([&] { return idle(*w); }));
        QCOMPARE(items(list(*w, 0, 3)), names(kServersR12));
        QCOMPARE(state(*w), QStringLiteral("服务器列表 载入完成！"));
        checkInStep(*w);
    }

    void enterSearchesTheFocusedSet() {
        auto w = makeWindow();
        w->show();
        // Focus and the default button only follow an active window, so the test waits until this
        // one is active.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(waitGames(*w));
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("编辑框_关键字_未"));
        auto* own = w->findChild<QPushButton*>(QStringLiteral("按钮_关键字_未"));
        auto* other = w->findChild<QPushButton*>(QStringLiteral("按钮_关键字"));
        tabs->setCurrentIndex(2);
        edit->setFocus();
        QVERIFY(waitFor([&] { return edit->hasFocus(); }));
        // Focusing a set's keyword edit makes that set's search button the default, so Return
        // searches only that set.
        QVERIFY(own->isDefault());
        QVERIFY(!other->isDefault());
        typeText(edit, "坦克");
        QTest::keyClick(edit, Qt::Key_Return);
        // Return searched set 1 for 坦克; set 0 still shows every game.
        QCOMPARE(items(list(*w, 1, 0)), QStringList{"3D坦克"});
        QCOMPARE(items(list(*w, 0, 0)), names(kGames));

        tabs->setCurrentIndex(0);
        auto* edit0 = w->findChild<QLineEdit*>(QStringLiteral("编辑框_关键字"));
        edit0->setFocus();
        QVERIFY(waitFor([&] { return edit0->hasFocus(); }));
        QVERIFY(other->isDefault());
        QVERIFY(!own->isDefault());
    }

    // The scan and the look-up are process-wide: the fourth tab keeps one window of each kind,
    // a second press brings it to the front, and after it was closed a new one opens.
    void fourthTabKeepsOneWindowOfEachKind_data() {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("all-games scan") << "超级按钮_5173总排行"
                                        << "VolumeScanWindow";
        QTest::newRow("new-game look-up") << "超级按钮_17173交易"
                                          << "NewGameWindow";
    }
    void fourthTabKeepsOneWindowOfEachKind() {
        QFETCH(QString, buttonName);
        QFETCH(QString, windowClass);
        auto w = makeWindow();
        auto* open = w->findChild<QPushButton*>(buttonName);
        QVERIFY(open);
        // windows() lists direct children of the class under test, so the windows are parented to
        // the main window.
        const auto windows = [&] {
            QList<QWidget*> found;
            for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (windowClass == QLatin1String(child->metaObject()->className()))
                    found << child;
            return found;
        };
        open->click();
        QCOMPARE(windows().size(), 1);
        QWidget* first = windows().first();
        QVERIFY(first->isVisible());
        open->click();
        // The second press returns the same window rather than a new one.
        QCOMPARE(windows(), QList<QWidget*>{first});
        first->close();
        // QTRY waits because the closed window is deleted later, not at once.
        QTRY_COMPARE(windows().size(), 0);
        open->click();
        QCOMPARE(windows().size(), 1);
    }

    // The new-game window records into the history the main window records into, from its
    // opening and after the location changed; none when recording is off.
    void newGameWindowFollowsHistoryLocation() {
        // setHistoryPath on the main window also moves the already open new-game window. An empty
        // path turns recording off for both.
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("a.sqlite"));
        const QString second = dir.filePath(QStringLiteral("b.sqlite"));
        auto w = makeWindow();
        w->setHistoryPath(first);
        NewGameWindow* games = w->openNewGameWindow();
        QCOMPARE(games->historyPath(), first);
        w->setHistoryPath(second);
        QCOMPARE(games->historyPath(), second);
        w->setHistoryPath(QString());
        QCOMPARE(games->historyPath(), QString());
    }

    // Closing the main window ends the program: the new-game and comparison windows close
    // with it. When it runs watches it asks first; "no" keeps everything as it was.
    void closingEndsTheProgram_data() {
        QTest::addColumn<bool>("watches");
        QTest::addColumn<bool>("answer");
        QTest::newRow("no watches: no question") << false << true;
        QTest::newRow("watches run, the user goes on") << true << true;
        QTest::newRow("watches run, the user stays") << true << false;
    }
    void closingEndsTheProgram() {
        QFETCH(bool, watches);
        QFETCH(bool, answer);
        QTemporaryDir dir;
        auto w = makeWindow();
        QStringList asked;
        // The prompt is replaced so no dialog blocks the test. It records each question's text and
        // answers with this row's value.
        w->setPrompt([&](QWidget*, const QString&, const QString& text, ts::gui::PromptButtons) {
            asked << text;
            return answer;
        });
        // A single watch is written to a file and loaded through setWatchFilePath; the test waits
        // until it runs.
        if (watches) {
            ts::WatchList list;
            ts::Watch watch;
            watch.name = QStringLiteral("便宜金币");
            watch.game = QStringLiteral("DNF");
            watch.region = QStringLiteral("广东区");
            watch.server = QStringLiteral("广东1区");
            watch.type = QStringLiteral("游戏币");
            watch.bands.unitBelow = 0.5;
            list.addWatch(watch);
            const QString path = dir.filePath(QStringLiteral("watches.json"));
            QCOMPARE(ts::WriteWatchFile(path, list), QString());
            w->setWatchFilePath(path);
            QVERIFY(waitFor([&] { return w->runningWatchCount() == 1; }));
        }
        w->show();
        // QPointer turns null when its window is deleted; the wait after closing relies on that.
        QPointer<QWidget> games = w->openNewGameWindow();
        QPointer<QWidget> sweep = w->openServerSweepWindow();
        QVERIFY(games->isVisible() && sweep->isVisible());

        w->close();
        // The question is asked only while watches run, and it names their count.
        QCOMPARE(asked.size(), watches ? 1 : 0);
        if (watches)
            QVERIFY2(asked[0].contains(QStringLiteral("1 个监控")), qPrintable(asked[0]));
        // Answering no keeps all three windows open and the watch running.
        if (watches && !answer) {
            QVERIFY(w->isVisible());
            QVERIFY(games && games->isVisible() && sweep && sweep->isVisible());
            QCOMPARE(w->runningWatchCount(), 1);
            return;
        }
        QVERIFY(!w->isVisible());
        QVERIFY(waitFor([&] { return !games && !sweep; })); // closed and deleted
        QCOMPARE(w->runningWatchCount(), 0);
        // After closing, the watch runner is gone as well as the count reaching zero.
        QVERIFY(!w->watchListTab()->runner());
    }

    void closingStopsRunningLoads() {
        // The game reply is held, so a catalogue job is still running when the window closes.
        const auto gate = m_fixture->hold(1, "");
        auto w = makeWindow();
        w->show();
        QVERIFY(waitFor([&] { return m_fixture->queries().size() == 1; }));
        QElapsedTimer timer;
        timer.start();
        w->close();
        w.reset(); // the held job is stopped, not waited out, and writes nowhere
        // Destroying the window must take well under the 5-second bound, not wait for the held
        // reply.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // The gate is opened only after the window is gone, so the held reply has no window left
        // to reach.
        gate->open();
    }
};

// QTEST_MAIN creates a full QApplication because these tests build widgets, unlike the GUI-less
// mains of the other tests.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
