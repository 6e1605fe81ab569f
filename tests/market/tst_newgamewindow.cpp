// NewGameWindow against the fixture server with zero delays: the buttons through every state,
// page moves and their numbering, the name look-up, the volume look-up with pause (no request
// while paused) and stop, closing mid-load and mid-look-up, the row menu and the sort; with a
// history: what a look-up records, the two history columns of a shown page and the chart.

#include "demo/demohistory.h"
#include "demo/demomarket.h"
#include "gui/market/newgamewindow.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "market/newgames17173.h"
#include "market5173fixtures.h"
#include "waitfor.h"

#include <QAction>
#include <QChart>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <atomic>

using namespace ts;
using namespace markettest;
using tstest::waitFor;

namespace {

// Enabled states of: get list, up, down, start, pause, stop; and the pause button's caption.
using States = QString;

States states(NewGameWindow* w) {
    QString s;
    for (const char* name : {"超级按钮_获取17173列表", "超级按钮_向上", "超级按钮_向下",
                             "超级按钮_获取51数据", "超级按钮_暂停继续", "超级按钮_停止"})
        s += w->findChild<QPushButton*>(name)->isEnabled() ? QLatin1Char('y') : QLatin1Char('n');
    return s + QLatin1Char(' ') + w->findChild<QPushButton*>("超级按钮_暂停继续")->text();
}

// The new-game history at path, per folded game name.
QHash<QString, NewGameRecord> readHistory(const QString& path) {
    HistoryStore store(path);
    QVector<NewGameRecord> records;
    QString error;
    if (!store.open(&error) || !ReadNewGameHistory(store, {}, QDateTime(), &records, &error))
        qWarning() << error;
    QHash<QString, NewGameRecord> out;
    for (const NewGameRecord& r : records)
        out.insert(FoldGameName(r.name), r);
    return out;
}

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TstNewGameWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_deals = std::make_shared<Gate>();
        m_lists = std::make_shared<Gate>();
        m_server = std::make_unique<tstest::FixtureServer>();
        serveMarket(*m_server, m_deals, m_lists);
        QVERIFY(m_server->start());
        m_historyDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_historyDir->isValid());
    }
    void cleanup() {
        delete m_window;
        m_deals->open();
        m_lists->open();
        m_gameList->open();
        m_server.reset();
    }

    // initialising, idle, loading a page, page shown, looking up, paused, looking up, ended;
    // then a second look-up stopped.
    void statesPauseAndStop() {
        NewGameWindow* w = open();
        QCOMPARE(states(w), QStringLiteral("nnynnn 暂停"));
        QCOMPARE(getList(w)->text(), QStringLiteral("初始化中..."));
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        QCOMPARE(states(w), QStringLiteral("ynynnn 暂停"));
        QCOMPARE(getList(w)->text(), QStringLiteral("获取17173新游测试表"));
        QCOMPARE(w->games5173().size(), 3);

        m_lists->close();
        getList(w)->click();
        QCOMPARE(states(w), QStringLiteral("nnnnnn 暂停"));
        QCOMPARE(pane(w, 0), QStringLiteral("正在载入游戏列表..."));
        m_lists->open();
        QVERIFY(waitFor([&] { return pane(w, 0) == QStringLiteral("游戏列表载入完毕！"); }));
        QCOMPARE(states(w), QStringLiteral("ynyynn 暂停"));
        QCOMPARE(w->list()->rowCount(), 3);

        m_deals->close();
        button(w, "超级按钮_获取51数据")->click();
        QCOMPARE(states(w), QStringLiteral("nnnnyy 暂停"));
        QCOMPARE(pane(w, 0), QStringLiteral("正在获取游戏成交量信息   请稍后......"));
        QCOMPARE(pane(w, 1), QStringLiteral("运行中"));
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
        // The row's own text arrives from the worker; what reaches a paused window waits.
        QVERIFY(waitFor(
            [&] { return w->list()->text(0, kTestVolume) == QStringLiteral("数据计算中..."); }));
        QCOMPARE(w->findChild<QLabel*>("pane0")->toolTip(), QString());
        button(w, "超级按钮_暂停继续")->click();
        QCOMPARE(states(w), QStringLiteral("nnnnyy 继续"));
        QCOMPARE(pane(w, 1), QStringLiteral("暂停"));
        m_deals->open();
        QVERIFY(!waitFor([&] { return dealRequests(*m_server) > 1; }, 400));
        // Paused, the row and the status line say so rather than that it is being read.
        QCOMPARE(w->list()->text(0, kTestVolume), QStringLiteral("已暂停"));
        QCOMPARE(pane(w, 0), QStringLiteral("已暂停：已查询 0/3 个游戏，点击“继续”接着查询"));
        button(w, "超级按钮_暂停继续")->click();
        QCOMPARE(pane(w, 1), QStringLiteral("运行中"));
        QCOMPARE(pane(w, 0), QStringLiteral("正在获取游戏成交量信息   请稍后......"));
        QVERIFY(waitFor([&] { return pane(w, 1) == QStringLiteral("完毕"); }));
        QCOMPARE(pane(w, 0), QStringLiteral("游戏成交量获取完毕！"));
        QCOMPARE(states(w), QStringLiteral("ynyynn 暂停"));
        // "eternal" is inside "Eternal Saga" (22: three pages); the empty name and "剑灵" match
        // no game and ask nothing.
        QCOMPARE(dealRequests(*m_server), 4);
        QCOMPARE(column(w, kTestGameId), (QStringList{"22", "", ""}));
        QCOMPARE(column(w, kTestVolume), (QStringList{"600", "暂无交易", "暂无交易"}));
        QCOMPARE(column(w, kTestDeals), (QStringList{"3", "", ""}));

        m_deals->close();
        button(w, "超级按钮_获取51数据")->click();
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 5; }));
        QVERIFY(waitFor(
            [&] { return w->list()->text(0, kTestVolume) == QStringLiteral("数据计算中..."); }));
        button(w, "超级按钮_停止")->click();
        m_deals->open();
        QCOMPARE(pane(w, 1), QStringLiteral("停止"));
        QCOMPARE(states(w), QStringLiteral("ynyynn 暂停"));
        // The row cut by the stop shows what it showed before; the status line says stopped.
        QCOMPARE(column(w, kTestVolume), (QStringList{"600", "暂无交易", "暂无交易"}));
        QCOMPARE(pane(w, 0), QStringLiteral("已停止：已查询 0/3 个游戏"));
        QVERIFY(!waitFor([&] { return dealRequests(*m_server) > 5; }, 300));
    }

    // Down twice, up, up on page 1: the page asked for, the up button, rows numbered from 1.
    void pages() {
        NewGameWindow* w = open();
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        const auto load = [&](const char* name, int page, const QString& upState) {
            const int before = m_server->requestCount("/testing-list.html");
            if (QPushButton* b = button(w, name); b->isEnabled())
                b->click();
            else
                w->loadPreviousPage(); // the previous-page load on page 1, button or not
            QVERIFY(waitFor([&] { return !w->isLoadingPage() && states(w).startsWith('y'); }));
            QCOMPARE(m_server->requestCount("/testing-list.html"), before + 1);
            QVERIFY(m_server->lastRequest().path.contains(
                QStringLiteral("page=%1&type=0&theme=0&frame=0").arg(page).toUtf8()));
            QCOMPARE(NewGameWindow::testListPage(), page);
            QCOMPARE(states(w).mid(1, 1), upState);
            if (w->list()->rowCount() > 0)
                QCOMPARE(w->list()->text(0, kTestNumber), QStringLiteral("1"));
        };
        load("超级按钮_向下", 2, "y"); // the down button works before any first page
        QCOMPARE(column(w, kTestNumber), (QStringList{"1", "2"}));
        QCOMPARE(column(w, kTestGameId), (QStringList{"11", "33"}));
        load("超级按钮_向下", 3, "y");
        QCOMPARE(w->list()->rowCount(), 0);
        load("超级按钮_向上", 2, "y");
        load("超级按钮_向上", 1, "n");
        QCOMPARE(column(w, kTestNumber), (QStringList{"1", "2", "3"}));
        load("超级按钮_向上", 1, "n");
        load("超级按钮_获取17173列表", 1, "n");
    }

    // The down button works before the 5173 list has arrived; when the list arrives while the
    // page is read, the rows still find their 5173 games (by the list as it stands, not by a
    // copy taken at the click), and the look-up asks for their volumes.
    void gameListArrivingDuringPageLoad() {
        m_server = std::make_unique<tstest::FixtureServer>();
        serveMarket(*m_server, m_deals, m_lists, nullptr, m_gameList);
        QVERIFY(m_server->start());
        m_gameList->close();
        NewGameWindow* w = open();
        QVERIFY(waitFor([&] { return m_server->requestCount("/ajax.axd") == 1; }));
        m_lists->close();
        button(w, "超级按钮_向下")->click();
        QVERIFY(waitFor([&] { return m_server->requestCount("/testing-list.html") == 1; }));
        m_gameList->open();
        QVERIFY(waitFor([&] { return w->games5173().size() == 3; }));
        m_lists->open();
        QVERIFY(waitFor([&] { return pane(w, 0) == QStringLiteral("游戏列表载入完毕！"); }));
        QCOMPARE(column(w, kTestGameId), (QStringList{"11", "33"}));
        button(w, "超级按钮_获取51数据")->click();
        QVERIFY(waitFor([&] { return pane(w, 1) == QStringLiteral("完毕"); }));
        QCOMPARE(dealRequests(*m_server), 2);
        QVERIFY(column(w, kTestVolume).first() != QStringLiteral("暂无交易"));
    }

    void closeMidWork_data() {
        QTest::addColumn<int>("when"); // 0 game list, 1 page load, 2 look-up
        QTest::newRow("while the 5173 list loads") << 0;
        QTest::newRow("while a page loads") << 1;
        QTest::newRow("while a volume is read") << 2;
    }
    void closeMidWork() {
        QFETCH(int, when);
        if (when == 0)
            m_lists->close();
        QPointer<NewGameWindow> w = open();
        if (when == 0) {
            QVERIFY(waitFor([&] { return m_server->requestCount("/ajax.axd") == 1; }));
        } else {
            QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
            if (when == 1)
                m_lists->close();
            getList(w)->click();
            if (when == 2) {
                QVERIFY(waitFor([&] { return button(w, "超级按钮_获取51数据")->isEnabled(); }));
                m_deals->close();
                button(w, "超级按钮_获取51数据")->click();
                QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
            } else {
                QVERIFY(waitFor([&] { return m_server->requestCount("/testing-list.html") == 1; }));
            }
        }
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(w->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        m_deals->open();
        m_lists->open();
        QVERIFY(!waitFor([&] { return dealRequests(*m_server) > (when == 2 ? 1 : 0); }, 300));
    }

    void rowMenu_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::newRow("review page") << 0 << "打开评测页面"
                                     << "%1/game/es-game.html";
        QTest::newRow("gift page: game becomes sche") << 0 << "领取17173福利"
                                                      << "%1/sche/es-sche.html";
        QTest::newRow("developer page, unchanged") << 0 << "打开开发商页面"
                                                   << "http://developer.example/es";
        QTest::newRow("operator page, unchanged") << 0 << "打开运营商页面"
                                                  << "http://operator.example/o";
        QTest::newRow("a javascript: address is not opened") << 1 << "打开开发商页面"
                                                             << "";
        QTest::newRow("no row selected: nothing to open") << -1 << "打开开发商页面"
                                                          << "";
    }
    void rowMenu() {
        QFETCH(int, row);
        QFETCH(QString, item);
        QFETCH(QString, opened);
        NewGameWindow* w = open();
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        getList(w)->click();
        QVERIFY(waitFor([&] { return w->list()->rowCount() == 3; }));
        QStringList urls;
        w->setOpenUrl([&](const QUrl& url) { urls << url.toString(); });
        auto* view = w->findChild<QTreeView*>("新游测试行情");
        if (row >= 0)
            view->setCurrentIndex(w->list()->index(row, 0));
        QAction* action = w->rowMenu()->findChild<QAction*>(item);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(urls, opened.isEmpty() ? QStringList()
                                        : QStringList{QString(opened).replace(
                                              QStringLiteral("%1"), m_server->baseUrl())});
    }

    // No refusal: the first click on a column with a rule sorts descending, also mid-look-up.
    void sortWithoutRefusal() {
        NewGameWindow* w = open();
        // No direction is shown before the list is sorted.
        QVERIFY(w->findChild<QLabel*>("透明标签_排序")->isHidden());
        startLookupHeldAtFirstDeal(w);
        emit w->findChild<QTreeView*>("新游测试行情")->header()->sectionClicked(kTestNumber);
        QVERIFY(!w->findChild<QLabel*>("透明标签_排序")->isHidden());
        QCOMPARE(w->findChild<QLabel*>("透明标签_排序")->text(), QStringLiteral("降"));
        QCOMPARE(column(w, kTestNumber), (QStringList{"3", "2", "1"}));
        m_deals->open();
        QVERIFY(waitFor([&] { return pane(w, 1) == QStringLiteral("完毕"); }));
        // The figures went into the rows of their games, wherever the sort moved them.
        QCOMPARE(column(w, kTestGameName), (QStringList{"剑灵", "", "eternal"}));
        QCOMPARE(column(w, kTestVolume), (QStringList{"暂无交易", "暂无交易", "600"}));
    }

    // One snapshot per finished row with a game name (the unnamed row is no game): the volume
    // read, "暂无交易" as no deals, and a deal list that could not be read as a failure.
    void lookupRecordsFinishedRows_data() {
        QTest::addColumn<bool>("dealsFail");
        QTest::newRow("deal lists read") << false;
        QTest::newRow("a deal list fails") << true;
    }
    void lookupRecordsFinishedRows() {
        QFETCH(bool, dealsFail);
        m_volume22->store(dealsFail ? -1 : 100);
        NewGameWindow* w = openWithHistory();
        loadPageAndLookUp(w);
        const QHash<QString, NewGameRecord> h = readHistory(historyPath());
        QCOMPARE(QStringList(h.keys()).size(), 2);
        const NewGameRecord eternal = h.value(QStringLiteral("eternal"));
        QCOMPARE(eternal.points.size(), 1);
        QCOMPARE(eternal.id5173, QStringLiteral("22"));
        QCOMPARE(eternal.date, QStringLiteral("2013-01-15"));
        if (dealsFail) {
            QVERIFY(eternal.points[0].failed());
            QVERIFY(!eternal.points[0].volume); // never a zero
            QCOMPARE(eternal.points[0].volumeText, QString());
            QCOMPARE(column(w, kTestVolume).first(), DealFailedText());
        } else {
            QCOMPARE(eternal.points[0].volume, std::optional<double>(600));
            QCOMPARE(eternal.points[0].deals, std::optional<int>(3));
        }
        const NewGameRecord jl = h.value(QStringLiteral("剑灵"));
        QCOMPARE(jl.points.size(), 1);
        QCOMPARE(jl.points[0].volume, std::optional<double>(0));
        QCOMPARE(jl.points[0].volumeText, NoDealsText());
        // The columns show the record just made: first seen today, nothing to compare with.
        QCOMPARE(column(w, NewGameWindow::kFirstSeenColumn), (QStringList{today(), "", today()}));
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"", "", ""}));
        QVERIFY2(pane(w, 0).startsWith(dealsFail ? QStringLiteral("游戏成交量获取完毕，1 个游戏")
                                                 : QStringLiteral("游戏成交量获取完毕！")),
                 qPrintable(pane(w, 0)));
    }

    // A history that cannot be written leaves the look-up as it was: every figure shown, the
    // reason on the status bar at the end.
    void unwritableHistoryIsANote() {
        NewGameWindow* w = open();
        w->setHistoryPath(m_historyDir->path()); // a directory, not a store
        loadPage(w);
        lookUp(w);
        QCOMPARE(column(w, kTestVolume), (QStringList{"600", "暂无交易", "暂无交易"}));
        QCOMPARE(column(w, NewGameWindow::kFirstSeenColumn), (QStringList{"", "", ""}));
        QVERIFY2(pane(w, 0).startsWith(QStringLiteral("游戏成交量获取完毕！")) &&
                     pane(w, 0).contains(QStringLiteral("历史记录未能保存：")),
                 qPrintable(pane(w, 0)));
        QVERIFY(w->findChild<QLabel*>("pane0")->toolTip().contains("历史记录未能保存："));
    }

    // The row being read when the look-up is stopped is not recorded.
    void stoppedRowNotRecorded() {
        NewGameWindow* w = openWithHistory();
        startLookupHeldAtFirstDeal(w);
        button(w, "超级按钮_停止")->click();
        m_deals->open();
        QVERIFY(!waitFor([&] { return !readHistory(historyPath()).isEmpty(); }, 400));
    }

    // A new window on the same history shows both columns as soon as the page is in. A second
    // look-up seconds after the first shows no change (nothing 20 hours older to compare
    // with); a look-up a day old is compared with, and the title's tooltip says so.
    void reopenedWindowShowsHistory() {
        m_volume22->store(100); // 600
        loadPageAndLookUp(openWithHistory());
        delete m_window;

        m_volume22->store(300); // 1800
        NewGameWindow* w = openWithHistory();
        loadPage(w);
        QCOMPARE(column(w, NewGameWindow::kFirstSeenColumn), (QStringList{today(), "", today()}));
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"", "", ""}));
        lookUp(w);
        QCOMPARE(column(w, kTestVolume), (QStringList{"1800", "暂无交易", "暂无交易"}));
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"", "", ""}));
        delete m_window;

        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addSecs(-21 * 3600);
        {
            HistoryStore store(historyPath());
            QVERIFY(store.open());
            for (const auto& [name, volume] :
                 {std::pair{QStringLiteral("eternal"), QStringLiteral("300")},
                  std::pair{QStringLiteral("剑灵"), NoDealsText()}}) {
                QStringList cells(kTestColumnCount);
                cells[kTestGameName] = name;
                cells[kTestVolume] = volume;
                HistorySnapshot s = NewGameSnapshot(cells, {}, dayAgo);
                QVERIFY(store.record(s));
            }
        }
        w = openWithHistory();
        loadPage(w);
        const QString firstDay = dayAgo.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(column(w, NewGameWindow::kFirstSeenColumn), (QStringList{firstDay, "", firstDay}));
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"+1500", "", "0"}));
        QCOMPARE(column(w, kTestVolume), (QStringList{"", "", ""})); // no look-up yet
        QVERIFY(
            w->list()
                ->headerData(NewGameWindow::kVolumeChangeColumn, Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("至少 20 小时之前")));
        // Without a history there is nothing to show.
        w->setHistoryPath(QString());
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"", "", ""}));
    }

    // The chart of the selected game: its volumes over time, a failed look-up as a gap; a game
    // without history and a row without a game show a word instead. The history columns sort
    // as a date and as a number.
    void chartOfSelectedGame_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");     // what the title starts with
        QTest::addColumn<QList<qreal>>("runs"); // the volumes, a -1 between runs
        QTest::newRow("game with a failed look-up")
            << 0 << "Eternal 的5173成交量" << QList<qreal>{0, 100, -1, 1300};
        QTest::newRow("row without a game") << 1 << "选中一个游戏" << QList<qreal>{};
        QTest::newRow("game without history") << 2 << "剑灵：还没有历史记录" << QList<qreal>{};
    }
    void chartOfSelectedGame() {
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QList<qreal>, runs);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList cells{"1", "2013-01-15", "", "Eternal", "内测", "", "",
                                "",  "",           "", "",        "22",   ""};
        const auto snapshot = [&](int daysAgo, const QString& volume, const QString& failure) {
            QStringList c = cells;
            c[kTestVolume] = volume;
            return NewGameSnapshot(c, failure, now.addDays(-daysAgo));
        };
        {
            HistoryStore store(historyPath());
            QVERIFY(store.open());
            for (HistorySnapshot s : {snapshot(4, NoDealsText(), {}), snapshot(3, "100", {}),
                                      snapshot(2, {}, "HTTP 500"), snapshot(1, "1300", {})})
                QVERIFY(store.record(s));
        }
        NewGameWindow* w = openWithHistory();
        loadPage(w);
        QCOMPARE(column(w, NewGameWindow::kFirstSeenColumn),
                 (QStringList{now.addDays(-4).toLocalTime().toString("yyyy-MM-dd"), "", ""}));
        QCOMPARE(column(w, NewGameWindow::kVolumeChangeColumn), (QStringList{"+1200", "", ""}));

        auto* view = w->findChild<QTreeView*>("新游测试行情");
        view->setCurrentIndex(w->list()->index(row, 0));
        QVERIFY2(w->chart()->title().startsWith(title), qPrintable(w->chart()->title()));
        QList<qreal> drawn;
        for (QAbstractSeries* s : w->chart()->series()) {
            if (!drawn.isEmpty())
                drawn << -1;
            for (const QPointF& p : static_cast<QLineSeries*>(s)->points())
                drawn << p.y();
        }
        QCOMPARE(drawn, runs);
        if (row == 0) {
            // The change compares with the look-up three days ago (two days ago failed).
            const QString since =
                now.addDays(-3).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            QVERIFY2(w->chart()->title().contains(
                         QStringLiteral("交易量变化与 %1 的查询相比").arg(since)),
                     qPrintable(w->chart()->title()));
            const auto* x = static_cast<QDateTimeAxis*>(w->chart()->axes(Qt::Horizontal).first());
            QVERIFY(qAbs(x->min().secsTo(now.addDays(-4))) <= 1);
            QVERIFY(qAbs(x->max().secsTo(now.addDays(-1))) <= 1);
        }

        // 首次出现 as a date, 交易量变化 as a number ("+1200" above nothing).
        auto* header = view->header();
        emit header->sectionClicked(NewGameWindow::kVolumeChangeColumn);
        QCOMPARE(column(w, kTestGameName).first(), QStringLiteral("eternal"));
        emit header->sectionClicked(NewGameWindow::kFirstSeenColumn);
        QCOMPARE(column(w, kTestGameName).last(), QStringLiteral("eternal"));
    }

    // The sample history knows every game of the sample list's first page by its name as
    // listed: a few weeks of look-ups, one game taking off after days without deals, one failed
    // look-up among them.
    void demoHistoryKnowsTheDemoList() {
        DemoMarket market;
        QVERIFY(market.start());
        QString error;
        QVERIFY2(FillDemoHistory(historyPath(), QDateTime::currentDateTimeUtc(), 1, &error),
                 qPrintable(error));
        m_window = new NewGameWindow(market.sites());
        NewGameWindow* w = m_window;
        w->setHistoryPath(historyPath());
        loadPage(w, 10);
        int failed = 0;
        for (int r = 0; r < w->list()->rowCount(); ++r) {
            const QString name = w->list()->text(r, kTestGameName);
            if (name.isEmpty())
                continue;
            const NewGameRecord* h = w->historyOf(name);
            QVERIFY2(h, qPrintable(name));
            QVERIFY(h->firstSeen < QDateTime::currentDateTimeUtc().addDays(-2));
            QVERIFY(!w->list()->text(r, NewGameWindow::kFirstSeenColumn).isEmpty());
            for (const NewGamePoint& p : h->points)
                failed += p.failed() ? 1 : 0;
        }
        QCOMPARE(failed, 1);
        const NewGameRecord* eternal = w->historyOf(QStringLiteral("Eternal"));
        QVERIFY(eternal && eternal->points.size() > 20);
        QCOMPARE(eternal->points.constFirst().volume, std::optional<double>(0));
        QCOMPARE(eternal->points.constLast().volume, eternal->highestVolume());
        QVERIFY(*eternal->highestVolume() > 1000);
        QCOMPARE(eternal->id5173, FindGame5173(QStringLiteral("Eternal"), DemoGames5173()));
    }

private:
    NewGameWindow* openWithHistory() {
        // Game 22's deal list: one amount a page, 3 pages, of m_volume22 times the page;
        // -1: the list cannot be read.
        const auto deals = [volume = m_volume22, gate = m_deals](const tstest::RecordedRequest& r) {
            gate->pass();
            const QUrlQuery query(QUrl(QString::fromUtf8(r.path)).query());
            tstest::FixtureReply out;
            if (query.queryItemValue(QStringLiteral("gm")) != QLatin1String("22")) {
                out.body = DealListPageText({}, 0, 0).toUtf8();
            } else if (volume->load() < 0) {
                out.status = 500;
            } else {
                const int pg = query.queryItemValue(QStringLiteral("pg")).toInt();
                out.body = DealListPageText({QString::number(pg * volume->load())}, 3, 3).toUtf8();
            }
            return out;
        };
        m_server->handle("/list/viewlastestdeallist.aspx", deals);
        m_server->handle("/list/ViewLastestDealList.aspx", deals);
        NewGameWindow* w = open();
        w->setHistoryPath(historyPath());
        return w;
    }
    QString historyPath() const { return m_historyDir->filePath(QStringLiteral("history.sqlite")); }
    // Page 1 shown and its history read.
    void loadPage(NewGameWindow* w, int rows = 3) {
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        QSignalSpy shown(w, &NewGameWindow::historyShown);
        getList(w)->click();
        QVERIFY(shown.wait(10000));
        QCOMPARE(w->list()->rowCount(), rows);
    }
    void lookUp(NewGameWindow* w) {
        QSignalSpy recorded(w, &NewGameWindow::rowRecorded);
        button(w, "超级按钮_获取51数据")->click();
        QVERIFY(waitFor([&] { return pane(w, 1) == QStringLiteral("完毕"); }));
        QCOMPARE(recorded.size(), 2);
    }
    // Page 1 shown, the look-up started and its first deal request held at the gate.
    void startLookupHeldAtFirstDeal(NewGameWindow* w) {
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        getList(w)->click();
        QVERIFY(waitFor([&] { return button(w, "超级按钮_获取51数据")->isEnabled(); }));
        m_deals->close();
        button(w, "超级按钮_获取51数据")->click();
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
    }
    void loadPageAndLookUp(NewGameWindow* w) {
        loadPage(w);
        lookUp(w);
    }

    NewGameWindow* open() {
        m_window = new NewGameWindow(Sites::allAt(m_server->baseUrl()));
        m_window->setDelays(0, 0);
        m_window->setOpenUrl([](const QUrl&) {});
        return m_window;
    }
    static QPushButton* button(NewGameWindow* w, const char* name) {
        return w->findChild<QPushButton*>(name);
    }
    static QPushButton* getList(NewGameWindow* w) { return button(w, "超级按钮_获取17173列表"); }
    static QString pane(NewGameWindow* w, int i) { return w->statusText(i); }
    static QStringList column(NewGameWindow* w, int c) {
        QStringList out;
        for (int r = 0; r < w->list()->rowCount(); ++r)
            out << w->list()->text(r, c);
        return out;
    }

    std::shared_ptr<Gate> m_deals;
    std::shared_ptr<Gate> m_lists;
    std::shared_ptr<Gate> m_gameList = std::make_shared<Gate>(); // the 5173 game list only
    std::unique_ptr<tstest::FixtureServer> m_server;
    QPointer<NewGameWindow> m_window;
    std::shared_ptr<std::atomic_int> m_volume22 = std::make_shared<std::atomic_int>(100);
    std::unique_ptr<QTemporaryDir> m_historyDir; // a fresh history for every test
};

QTEST_MAIN(TstNewGameWindow)
#include "tst_newgamewindow.moc"
