// NewGameWindow against the fixture server with zero delays: the buttons through every state,
// page moves and their numbering, the name look-up, the volume look-up with pause (no request
// while paused) and stop, closing mid-load and mid-look-up, the row menu and the sort.

#include "gui/market/newgamewindow.h"
#include "market/newgames17173.h"
#include "market5173fixtures.h"
#include "waitfor.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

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
        QCOMPARE(w->list()->text(0, kTestVolume), QStringLiteral("数据计算中..."));
        button(w, "超级按钮_暂停继续")->click();
        QCOMPARE(pane(w, 1), QStringLiteral("运行中"));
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
        button(w, "超级按钮_停止")->click();
        m_deals->open();
        QCOMPARE(pane(w, 1), QStringLiteral("停止"));
        QCOMPARE(states(w), QStringLiteral("ynyynn 暂停"));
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
        QVERIFY(waitFor([&] { return getList(w)->isEnabled(); }));
        getList(w)->click();
        QVERIFY(waitFor([&] { return button(w, "超级按钮_获取51数据")->isEnabled(); }));
        m_deals->close();
        button(w, "超级按钮_获取51数据")->click();
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
        emit w->findChild<QTreeView*>("新游测试行情")->header()->sectionClicked(kTestNumber);
        QCOMPARE(w->findChild<QLabel*>("透明标签_排序")->text(), QStringLiteral("降"));
        QCOMPARE(column(w, kTestNumber), (QStringList{"3", "2", "1"}));
        m_deals->open();
        QVERIFY(waitFor([&] { return pane(w, 1) == QStringLiteral("完毕"); }));
        // The figures went into the rows of their games, wherever the sort moved them.
        QCOMPARE(column(w, kTestGameName), (QStringList{"剑灵", "", "eternal"}));
        QCOMPARE(column(w, kTestVolume), (QStringList{"暂无交易", "暂无交易", "600"}));
    }

private:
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
};

QTEST_MAIN(TstNewGameWindow)
#include "tst_newgamewindow.moc"
