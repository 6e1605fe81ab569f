// The fifth tab and the fourth tab's 5173游戏币行情 without a browser engine: views made when
// first shown, the board reloaded, the maker's home page handed to the browser, an unset site.

#include "gui/market/marketwindow.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/messageboardpage.h"
#include "webrecorder.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tstest;

namespace {

// Site used by most tests. The expected URLs are built by appending paths to it exactly as
// written, port included, so the page must keep the configured scheme, host and port.
const QString kMaker = QStringLiteral("http://maker.test:8080");

} // namespace

class TstMessageBoard : public QObject {
    Q_OBJECT

    QTemporaryDir m_runDir;
    // Recorder behind the web-view operations that make() installs. It is replaced for each
    // window, so created and loadCount count only what the current test's window did.
    std::shared_ptr<WebRecorder> m_rec;
    // URLs handed to the page's opener in place of a real browser. It is cleared in make(), so an
    // empty list means this test's window opened nothing.
    QList<QUrl> m_opened;

    // The window gets no site but the maker's. The ops and the opener are set right after
    // construction and before any show, so every view the window makes is counted by the recorder.
    std::unique_ptr<MainWindow> make(const QString& maker) {
        ts::Sites sites; // nothing but the maker's site: no catalogue load goes out
        sites.maker = maker;
        auto w = std::make_unique<MainWindow>(sites, m_runDir.path());
        m_rec = std::make_shared<WebRecorder>();
        m_opened.clear();
        w->setWebViewOps(RecordingOps(m_rec));
        // The lambda captures this. It holds only while the test object outlives the returned
        // window, which is true for every window made inside a test slot.
        w->messageBoardPage()->setUrlOpener([this](const QUrl& url) { m_opened << url; });
        return w;
    }
    static QTabWidget* tabs(MainWindow& w) {
        return w.findChild<QTabWidget*>(QStringLiteral("选择夹1"));
    }
    static QPushButton* button(QWidget* w, const char* name) {
        return w->findChild<QPushButton*>(QString::fromUtf8(name));
    }

private Q_SLOTS:
    void viewsAreMadeWhenTheTabIsFirstShown() {
        auto w = make(kMaker);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(tabs(*w)->tabText(4), QStringLiteral("留言口水"));
        // No view exists yet, although the window is shown: another tab is current, and neither
        // construction nor the first show of the window makes the views.
        QCOMPARE(m_rec->created, 0);
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("超文本浏览框1")));
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("超文本浏览框2")));

        // Selecting index 4 makes both views in one step, so created goes from 0 to 2.
        tabs(*w)->setCurrentIndex(4);
        QCOMPARE(m_rec->created, 2);
        QWidget* board = w->findChild<QWidget*>(QStringLiteral("超文本浏览框1"));
        QWidget* stats = w->findChild<QWidget*>(QStringLiteral("超文本浏览框2"));
        QVERIFY(board && stats);
        QCOMPARE(board->parentWidget()->objectName(), QStringLiteral("分组框3"));
        QVERIFY(board->isVisible());
        // The statistics view is made and loaded but stays hidden, at a fixed geometry.
        QVERIFY(!stats->isVisible());
        QCOMPARE(stats->geometry(), QRect(824, 536, 40, 32));
        // Each view is loaded exactly once, with its own path appended to kMaker.
        QCOMPARE(m_rec->loadsOf(board), QList<QUrl>{QUrl(kMaker + "/koushui/index.asp")});
        QCOMPARE(m_rec->loadsOf(stats),
                 QList<QUrl>{QUrl(kMaker + "/NetWork/orvensoft/DD373/tongji.html")});

        // Coming back to the tab makes and loads nothing more.
        tabs(*w)->setCurrentIndex(0);
        // A second visit to the tab must not repeat the first-show work: the counts stay at 2
        // views and 2 loads.
        tabs(*w)->setCurrentIndex(4);
        QCOMPARE(m_rec->created, 2);
        QCOMPARE(m_rec->loadCount(), 2);
    }

    void reloadLoadsTheBoardAgain() {
        auto w = make(kMaker);
        w->show();
        tabs(*w)->setCurrentIndex(4);
        MessageBoardPage* page = w->messageBoardPage();
        QPushButton* reload = button(page, "超级按钮_刷新留言");
        QCOMPARE(reload->text(), QStringLiteral("刷新留言"));
        QVERIFY(reload->isEnabled());
        QTest::mouseClick(reload, Qt::LeftButton);
        QTest::mouseClick(reload, Qt::LeftButton);
        const QUrl board(kMaker + "/koushui/index.asp");
        // Three loads of the same URL: one from the first show and one from each click. The
        // statistics view stays at one load, so the reload touches only the board.
        QCOMPARE(m_rec->loadsOf(page->boardView()), (QList<QUrl>{board, board, board}));
        QCOMPARE(m_rec->loadsOf(page->statisticsView()).size(), 1);
        QVERIFY(m_opened.isEmpty());
    }

    void visitOpensOnlyTheHomePage() {
        auto w = make(kMaker);
        w->show();
        tabs(*w)->setCurrentIndex(4);
        QPushButton* visit = button(w->messageBoardPage(), "超级按钮_网站访问");
        QCOMPARE(visit->text(), QStringLiteral("Orvenhal网"));
        // Loads are taken after the first show. Any change after the click would come from the
        // visit button itself.
        const int loads = m_rec->loadCount();
        QTest::mouseClick(visit, Qt::LeftButton);
        // The opener gets kMaker itself, with no path, and the unchanged load count shows that no
        // view loaded it.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(kMaker)});
        QCOMPARE(m_rec->loadCount(), loads);
    }

    void unsetOrUnusableMakerShowsTextOpensNothing_data() {
        QTest::addColumn<QString>("maker");
        // An empty string, a file scheme and an ftp scheme must all count as unusable. Only the
        // http site in kMaker is shown to work.
        QTest::newRow("unset") << QString();
        QTest::newRow("local file") << QStringLiteral("file:///etc");
        QTest::newRow("other scheme") << QStringLiteral("ftp://maker.test");
    }

    void unsetOrUnusableMakerShowsTextOpensNothing() {
        QFETCH(QString, maker);
        auto w = make(maker);
        w->show();
        tabs(*w)->setCurrentIndex(4);
        MessageBoardPage* page = w->messageBoardPage();
        QPushButton* visit = button(page, "超级按钮_网站访问");
        QVERIFY(!visit->isEnabled());
        // A direct call is also refused, so the check is in visitSite itself and not only in the
        // disabled button.
        page->visitSite(); // even when called directly
        QTest::mouseClick(button(page, "超级按钮_刷新留言"), Qt::LeftButton);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_rec->loadCount(), 0);
        const QStringList texts = m_rec->textsOf(page->boardView());
        // The two texts come from the first show and the click on 刷新留言. visitSite adds none, and
        // no URL load happens at any point.
        QCOMPARE(texts.size(), 2); // first show, then 刷新留言
        QVERIFY2(texts.first().contains(QStringLiteral("未设置作者网站地址")),
                 qPrintable(texts.first()));
    }

    void marketButtonOpensOneWindow() {
        auto w = make(kMaker);
        w->show();
        QPushButton* open = button(w.get(), "超级按钮_打开5173交易行情");
        QCOMPARE(open->text(), QStringLiteral("5173游戏币行情"));
        QVERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);
        QList<MarketWindow*> windows = w->findChildren<MarketWindow*>();
        QCOMPARE(windows.size(), 1);
        MarketWindow* market = windows.first();
        QVERIFY(market->isVisible());
        QVERIFY(!market->isModal());
        // The market window's page base is derived from the same maker site.
        QCOMPARE(market->pagesBase(), kMaker + "/NetWork/cxweb/hangqing");
        // A second press brings the same window back; after it was closed a new one opens.
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(w->findChildren<MarketWindow*>().size(), 1);
        market->close();
        // The closed window leaves the children list only once events are processed, so the count
        // is polled until it reaches 0.
        QTRY_COMPARE(w->findChildren<MarketWindow*>().size(), 0);
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(w->findChildren<MarketWindow*>().size(), 1);
        // The fifth tab is never shown here, so both creations come from the two market windows,
        // one each. Bringing the open window back made no new view.
        QCOMPARE(m_rec->created, 2);
    }
};

// Creates the application and runs the private slots in declaration order.
QTEST_MAIN(TstMessageBoard)
#include "tst_messageboard.moc"
