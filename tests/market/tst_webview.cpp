// The HTML views with the real browser engine (offscreen): pages from the fixture server and
// the sample market load to the end, script dialogs are answered silently, only web addresses
// are followed, and the program's text pages show.

#include "demo/demomarket.h"
#include "fixtureserver.h"
#include "gui/market/marketwindow.h"
#include "gui/market/webview.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/messageboardpage.h"
#include "gui/shell/webenginesetup.h"
#include "waitfor.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <memory>

using namespace tstest;

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer: the browser engine's own library (Chromium inside Qt WebEngine, not
// built with the sanitizer) frees some of its objects with a sized delete of another size when
// a page goes away; the sanitizer's replacement operator delete sees that for the whole process.
// Only that check is off, only in this test; the options given in ASAN_OPTIONS still apply.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

constexpr int kDeadlineMs = 60000; // the engine's first start may be slow (sanitizer builds)

struct Load {
    bool finished = false;
    bool ok = false;
};

// Records the view's next loadFinished.
std::shared_ptr<Load> watchLoad(QWebEngineView* view) {
    auto load = std::make_shared<Load>();
    QObject::connect(view, &QWebEngineView::loadFinished, view, [load](bool ok) {
        load->finished = true;
        load->ok = ok;
    });
    return load;
}

// Counts the dialog boxes that open while it lives, and shuts each at once so that a box
// shows up as a failure instead of a test that hangs.
class DialogWatch : public QObject {
public:
    DialogWatch() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    ++shown;
                    d->reject();
                }
            }
        });
        m_timer.start(50);
    }
    int shown = 0;

private:
    QTimer m_timer;
};

QString pageText(QWebEngineView* view) {
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    waitFor([&] { return done; }, kDeadlineMs);
    return text;
}

std::unique_ptr<QWebEngineView> makeView() {
    QWidget* w = ts::gui::DefaultWebViewOps().create(nullptr);
    auto* view = qobject_cast<QWebEngineView*>(w);
    return std::unique_ptr<QWebEngineView>(view);
}

} // namespace

class TstWebView : public QObject {
    Q_OBJECT

    FixtureServer m_server;
    QString m_engineProblem; // why the engine cannot run here; empty when it can
    QTemporaryDir m_runDir;

#define REQUIRE_ENGINE()                                                                           \
    if (!m_engineProblem.isEmpty())                                                                \
    QSKIP(qPrintable(m_engineProblem))

private Q_SLOTS:
    void initTestCase() {
        m_server.serveText("/plain.html", QStringLiteral("<!DOCTYPE html><html><head><meta "
                                                         "charset=\"utf-8\"><title>行情</title>"
                                                         "</head><body>价格表</body></html>"));
        const QString dialogPage = QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>start</title></head>"
            "<body><p>对话框</p><script>%1</script></body></html>");
        m_server.serveText("/alert.html", dialogPage.arg("alert('弹出');document.title='after:'"
                                                         "+'alert';"));
        m_server.serveText("/confirm.html",
                           dialogPage.arg("document.title='after:'+confirm('确定吗');"));
        m_server.serveText("/prompt.html",
                           dialogPage.arg("document.title='after:'+prompt('输入','默认');"));
        QVERIFY(m_server.start());

        // One small page decides whether the engine runs here at all.
        auto view = makeView();
        QVERIFY(view);
        bool died = false;
        connect(view->page(), &QWebEnginePage::renderProcessTerminated, this,
                [&died] { died = true; });
        auto load = watchLoad(view.get());
        view->setHtml(QStringLiteral("<p>x</p>"));
        if (!waitFor([&] { return load->finished || died; }, kDeadlineMs) || died || !load->ok)
            m_engineProblem = QStringLiteral("Qt WebEngine cannot start here (its render process "
                                             "did not load a local page within %1 s)")
                                  .arg(kDeadlineMs / 1000);
    }

    void fixturePagesLoadAndDialogsAreSilent_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "/plain.html" << QString() << QStringLiteral("行情");
        QTest::newRow("alert") << "/alert.html"
                               << "alert"
                               << "after:alert";
        QTest::newRow("confirm answered cancel") << "/confirm.html"
                                                 << "confirm"
                                                 << "after:false";
        QTest::newRow("prompt answered cancel") << "/prompt.html"
                                                << "prompt"
                                                << "after:null";
    }

    void fixturePagesLoadAndDialogsAreSilent() {
        REQUIRE_ENGINE();
        QFETCH(QString, path);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        auto view = makeView();
        auto* page = qobject_cast<SilentPage*>(view->page());
        QVERIFY(page);
        QSignalSpy dialogs(page, &SilentPage::scriptDialogSuppressed);
        DialogWatch boxes;
        auto load = watchLoad(view.get());
        view->resize(400, 300);
        view->show();
        ts::gui::DefaultWebViewOps().load(view.get(), QUrl(m_server.url(path)));
        QVERIFY2(waitFor([&] { return load->finished; }, kDeadlineMs), "no loadFinished");
        QVERIFY(load->ok);
        QVERIFY(waitFor([&] { return view->title() == title; }, kDeadlineMs));
        QCOMPARE(dialogs.size(), dialog.isEmpty() ? 0 : 1);
        if (!dialog.isEmpty())
            QCOMPARE(dialogs.first().first().toString(), dialog);
        QCOMPARE(boxes.shown, 0);
    }

    void onlyWebAddressesAreFollowed() {
        REQUIRE_ENGINE();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret.html"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<html><body>local secret</body></html>");
        }
        auto view = makeView();
        // Straight to the page, past the view's own check.
        auto load = watchLoad(view.get());
        view->page()->load(QUrl::fromLocalFile(file));
        QVERIFY(waitFor([&] { return load->finished; }, kDeadlineMs));
        QVERIFY(!load->ok);
        QVERIFY(!pageText(view.get()).contains(QStringLiteral("local secret")));
        // The view's load step refuses it too and leaves the page shown.
        load = watchLoad(view.get());
        view->setHtml(QStringLiteral("<p>kept</p>"));
        QVERIFY(waitFor([&] { return load->finished; }, kDeadlineMs));
        ts::gui::DefaultWebViewOps().load(view.get(), QUrl::fromLocalFile(file));
        QTest::qWait(0);
        QCOMPARE(pageText(view.get()), QStringLiteral("kept"));
    }

    void marketWindowLoadsASampleMarketPage() {
        REQUIRE_ENGINE();
        ts::DemoMarket market;
        QVERIFY(market.start());
        MarketWindow w(market.baseUrl());
        w.show();
        auto* view = qobject_cast<QWebEngineView*>(w.view());
        QVERIFY(view);
        QVERIFY(qobject_cast<SilentPage*>(view->page()));
        QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
        auto load = watchLoad(view);
        w.openPanel();
        w.gameButton(26)->click(); // 仙境传说
        QVERIFY(waitFor([&] { return load->finished; }, kDeadlineMs));
        QVERIFY(load->ok);
        QCOMPARE(view->url(), QUrl(market.baseUrl() + "/NetWork/cxweb/hangqing/ro.html"));
        QVERIFY2(pageText(view).contains(QStringLiteral("仙境传说 游戏币交易行情")),
                 qPrintable(pageText(view)));
    }

    void rightClickInThePageOpensNoMenu_data() {
        QTest::addColumn<bool>("ourPolicy");
        QTest::newRow("MarketWindow's view") << true;
        // The same click with the engine's default policy: the menu that the check looks for
        // does open, so its absence above means something.
        QTest::newRow("control: default policy") << false;
    }

    void rightClickInThePageOpensNoMenu() {
        REQUIRE_ENGINE();
        QFETCH(bool, ourPolicy);
        // The page notes the contextmenu event, then (in a later task, after the engine has
        // been told to show its menu) sets the title to "after".
        m_server.serveText("/menu.html",
                           QStringLiteral("<!DOCTYPE html><html><head><title>start</title></head>"
                                          "<body style=\"height:100vh\"><script>"
                                          "addEventListener('contextmenu',function(){"
                                          "document.title='menu';setTimeout(function(){"
                                          "document.title='after';},0);});</script>"
                                          "</body></html>"));
        MarketWindow w(m_server.baseUrl());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* view = qobject_cast<QWebEngineView*>(w.view());
        if (!ourPolicy)
            view->setContextMenuPolicy(Qt::DefaultContextMenu);
        auto load = watchLoad(view);
        view->setUrl(QUrl(m_server.url("/menu.html")));
        QVERIFY(waitFor([&] { return load->finished; }, kDeadlineMs));
        QVERIFY(load->ok);
        QWidget* target = view->focusProxy();
        QVERIFY(target);
        QVERIFY(waitFor([&] { return view->title() == QStringLiteral("start"); }, kDeadlineMs));
        // The engine takes input once the page has been drawn: click until the page saw one.
        const QPoint at(200, 200);
        QVERIFY(waitFor(
            [&] {
                if (view->title() != QStringLiteral("start"))
                    return true;
                QTest::mousePress(target, Qt::RightButton, {}, at);
                QTest::mouseRelease(target, Qt::RightButton, {}, at);
                return waitFor([&] { return view->title() != QStringLiteral("start"); }, 200);
            },
            kDeadlineMs));
        QVERIFY2(waitFor([&] { return view->title() == QStringLiteral("after"); }, kDeadlineMs),
                 qPrintable(view->title()));
        QMenu* menu = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible())
                menu = m;
        QCOMPARE(menu != nullptr, !ourPolicy);
        if (menu)
            menu->close();
    }

    void unsetMakerShowsText() {
        REQUIRE_ENGINE();
        MarketWindow w(QString{});
        w.show();
        auto* view = qobject_cast<QWebEngineView*>(w.view());
        auto load = watchLoad(view);
        w.chooseGame(0);
        QVERIFY(waitFor([&] { return load->finished; }, kDeadlineMs));
        QVERIFY(load->ok);
        QVERIFY(pageText(view).contains(QStringLiteral("未设置作者网站地址")));
    }

    void messageBoardAndStatisticsLoad() {
        REQUIRE_ENGINE();
        ts::DemoMarket market;
        QVERIFY(market.start());
        ts::Sites sites;
        sites.maker = market.baseUrl();
        MainWindow w(sites, m_runDir.path());
        w.show();
        w.findChild<QTabWidget*>(QStringLiteral("选择夹1"))->setCurrentIndex(4);
        auto* board = qobject_cast<QWebEngineView*>(w.messageBoardPage()->boardView());
        auto* stats = qobject_cast<QWebEngineView*>(w.messageBoardPage()->statisticsView());
        QVERIFY(board && stats);
        auto boardLoad = watchLoad(board);
        auto statsLoad = watchLoad(stats);
        QVERIFY(waitFor([&] { return boardLoad->finished && statsLoad->finished; }, kDeadlineMs));
        QVERIFY(boardLoad->ok && statsLoad->ok);
        QVERIFY(pageText(board).contains(QStringLiteral("留言口水")));
        // 刷新留言 loads the board once more.
        boardLoad = watchLoad(board);
        w.findChild<QPushButton*>(QStringLiteral("超级按钮_刷新留言"))->click();
        QVERIFY(waitFor([&] { return boardLoad->finished; }, kDeadlineMs));
        QVERIFY(boardLoad->ok);
    }
};

int main(int argc, char** argv) {
    ts::gui::PrepareWebEngine(argc, argv);
    QApplication app(argc, argv);
    TstWebView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview.moc"
