// MarketWindow without a browser engine: the sliding game panel, every game's page address,
// the free places, the prompt, the context menu and an unset maker site.

#include "gui/market/marketwindow.h"
#include "webrecorder.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tstest;

namespace {

// The maker address that page loads are expected under: kMaker + "/NetWork/cxweb/hangqing" + the
// game's path. Loads are only recorded, so this host is never contacted.
const QString kMaker = QStringLiteral("http://maker.test:8080");

// The panel's top-left corner within the window: y is 580 when closed (the window's height, just
// out of view) and 430 when open.
QPoint panelPos(MarketWindow& w) {
    return w.findChild<QGroupBox*>(QStringLiteral("分组框1"))->pos();
}

QLabel* label(MarketWindow& w, const char* name) {
    return w.findChild<QLabel*>(QString::fromUtf8(name));
}

// Buttons are found by number: 1–33 are the games, 34–39 are the free places, and no button 40
// exists.
QPushButton* button(MarketWindow& w, int n) {
    return w.findChild<QPushButton*>(QStringLiteral("超级按钮%1").arg(n));
}

} // namespace

// m_rec is replaced on every make(), so created, events and loads describe only the latest window.
class TstMarketWindow : public QObject {
    Q_OBJECT

    std::shared_ptr<WebRecorder> m_rec;
    // The window gets no parent and RecordingOps, so making its view, loading pages and setting
    // texts are recorded in m_rec instead of reaching a browser engine.
    std::unique_ptr<MarketWindow> make(const QString& maker = kMaker) {
        m_rec = std::make_shared<WebRecorder>();
        return std::make_unique<MarketWindow>(maker, nullptr, RecordingOps(m_rec));
    }

private Q_SLOTS:
    // Before anything is clicked, the prompt is shown, the panel sits at y 580 (equal to the
    // window height), exactly one view of 995 x 550 exists, and nothing has been loaded.
    void opensClosedWithPromptAndNoPage() {
        auto w = make();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tallyscope-5173交易行情"));
        QCOMPARE(panelPos(*w), QPoint(0, 580));
        QVERIFY(label(*w, "标签1")->isVisible());
        QVERIFY(label(*w, "透明标签2")->isVisible());
        QCOMPARE(label(*w, "透明标签2")->text(), QStringLiteral("请选择您要查询的游戏名！"));
        QCOMPARE(label(*w, "透明标签2")->geometry(), QRect(300, 150, 400, 80));
        // The view is made with the window, nothing is loaded yet; the closed panel lies just
        // below what is seen.
        QCOMPARE(m_rec->created, 1);
        QCOMPARE(w->view()->objectName(), QStringLiteral("超文本浏览框_交易行情"));
        QCOMPARE(w->view()->geometry(), QRect(0, 0, 995, 550));
        QCOMPARE(m_rec->events.size(), 0);
        QCOMPARE(w->height(), 580);
    }

    void barsOpenAndClosePanel() {
        auto w = make();
        w->show();
        QLabel* openBar = label(*w, "标签1");
        QLabel* closeBar = label(*w, "标签2");
        // A right press does nothing; a left press opens, the panel's own bar closes.
        QTest::mousePress(openBar, Qt::RightButton);
        QCOMPARE(panelPos(*w), QPoint(0, 580));
        // An open panel moves up 150 pixels, from 580 to 430, and the opening bar hides.
        QTest::mousePress(openBar, Qt::LeftButton);
        QCOMPARE(panelPos(*w), QPoint(0, 430));
        QVERIFY(!openBar->isVisible());
        QVERIFY(w->panelOpen());
        QTest::mousePress(closeBar, Qt::LeftButton);
        QCOMPARE(panelPos(*w), QPoint(0, 580));
        QVERIFY(openBar->isVisible());
        QVERIFY(!w->panelOpen());
    }

    // The 33 games in button order. Each button is 100 x 30 and placed ten to a row: x = ((n-1) %
    // 10) * 100 and y = 30 + ((n-1) / 10) * 30. For example, n=11 gives (0, 60) and n=33 gives
    // (200, 120).
    void gamePages_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QString>("path");
        const struct {
            const char* caption;
            int x, y;
            const char* path;
        } rows[] = {{"暗黑破坏神3", 0, 30, "/daboluo3.html"},
                    {"地下城与勇士", 100, 30, "/dnf.html"},
                    {"斗战神", 200, 30, "/douzhanshen.html"},
                    {"第九大陆", 300, 30, "/c9.html"},
                    {"剑侠情缘Ⅲ", 400, 30, "/jian3.html"},
                    {"九阴真经", 500, 30, "/9yin.html"},
                    {"剑灵", 600, 30, "/bns.html"},
                    {"龙之谷", 700, 30, "/dn.html"},
                    {"诺亚传说", 800, 30, "/nuoyachuanshuo.html"},
                    {"QQ华夏-游戏币", 900, 30, "/QQhuaxia-youxibi.html"},
                    {"QQ华夏-元宝", 0, 60, "/QQhuaxia-yuanbao.html"},
                    {"QQ三国", 100, 60, "/QQsanguo.html"},
                    {"晴空物语", 200, 60, "/qingkongwuyu.html"},
                    {"热血传奇", 300, 60, "/mir2.html"},
                    {"圣斗士星矢", 400, 60, "/seiya.html"},
                    {"圣王-灵石", 500, 60, "/shengwang-lingshi.html"},
                    {"圣王-游戏币", 600, 60, "/shengwang-youxibi.html"},
                    {"时空裂痕", 700, 60, "/rift.html"},
                    {"蜀门", 800, 60, "/shumen.html"},
                    {"颓废之心", 900, 60, "/tuifeizhixin.html"},
                    {"新天堂II", 0, 90, "/xintiantang2.html"},
                    {"问道-游戏币", 100, 90, "/wendao-youxibi.html"},
                    {"问道-元宝", 200, 90, "/wendao-yuanbao.html"},
                    {"笑傲江湖", 300, 90, "/xiaoaojianghu.html"},
                    {"新天龙八部", 400, 90, "/xintianlongbabu.html"},
                    {"轩辕传奇", 500, 90, "/xuanyuanchuanqi.html"},
                    {"仙境传说", 600, 90, "/ro.html"},
                    {"新寻仙", 700, 90, "/xinxunxian.html"},
                    {"仙侠世界", 800, 90, "/xianxiashijie.html"},
                    {"寻龙记", 900, 90, "/xunlongji.html"},
                    {"御龙在天", 0, 120, "/yulongzaitian.html"},
                    {"征途2S", 100, 120, "/zhengtu2.html"},
                    {"诛仙2", 200, 120, "/zhuxian2.html"}};
        // Counting from 1 keeps each row's number equal to its button's number.
        int n = 0;
        for (const auto& r : rows) {
            ++n;
            QTest::addRow("%d %s", n, r.path) << n << QString::fromUtf8(r.caption)
                                              << QPoint(r.x, r.y) << QString::fromUtf8(r.path);
        }
    }

    void gamePages() {
        QFETCH(int, number);
        QFETCH(QString, caption);
        QFETCH(QPoint, place);
        QFETCH(QString, path);
        auto w = make();
        w->show();
        // The panel is opened first, as a user would before reaching a game button.
        QTest::mousePress(label(*w, "标签1"), Qt::LeftButton);
        QPushButton* b = button(*w, number);
        QVERIFY(b);
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("分组框1"));
        QCOMPARE(b->geometry(), QRect(place, QSize(100, 30)));
        // A single click must record exactly one load, of the full page address; the window also
        // keeps the base and the path apart.
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(m_rec->loadsOf(w->view()),
                 QList<QUrl>{QUrl(kMaker + QStringLiteral("/NetWork/cxweb/hangqing") + path)});
        QCOMPARE(w->pagesBase(), kMaker + QStringLiteral("/NetWork/cxweb/hangqing"));
        QCOMPARE(w->pagePath(), path);
        // The choice leaves the panel open and the prompt gone.
        QCOMPARE(panelPos(*w), QPoint(0, 430));
        QVERIFY(!label(*w, "透明标签2")->isVisible());
    }

    void freePlacesChangeNothing_data() {
        QTest::addColumn<bool>("afterChoice");
        QTest::newRow("before any choice") << false;
        QTest::newRow("after a choice") << true;
    }

    void freePlacesChangeNothing() {
        QFETCH(bool, afterChoice);
        auto w = make();
        w->show();
        QTest::mousePress(label(*w, "标签1"), Qt::LeftButton);
        // Button 27 is the game at (600, 90).
        if (afterChoice)
            QTest::mouseClick(button(*w, 27), Qt::LeftButton); // 仙境传说
        const int events = m_rec->events.size();
        const QString path = w->pagePath();
        const bool prompt = label(*w, "透明标签2")->isVisible();
        for (int n = 34; n <= 39; ++n) {
            QPushButton* b = button(*w, n);
            QCOMPARE(b->text(), QStringLiteral("待加入"));
            // The free places continue the last row after game 33: n=34 is at x 300 and n=39 at x
            // 800, all at y 120.
            QCOMPARE(b->geometry(), QRect(300 + (n - 34) * 100, 120, 100, 30));
            QTest::mouseClick(b, Qt::LeftButton);
        }
        // Clicking the free places adds no recorded event, keeps the page path and the prompt as
        // they were, and leaves the panel open.
        QCOMPARE(m_rec->events.size(), events);
        QCOMPARE(w->pagePath(), path);
        QCOMPARE(label(*w, "透明标签2")->isVisible(), prompt);
        QCOMPARE(panelPos(*w), QPoint(0, 430));
        QVERIFY(!button(*w, 40));
    }

    void promptStaysHiddenForTheWindowsLife() {
        auto w = make();
        w->show();
        QLabel* prompt = label(*w, "透明标签2");
        QTest::mousePress(label(*w, "标签1"), Qt::LeftButton);
        QTest::mouseClick(button(*w, 2), Qt::LeftButton);
        QVERIFY(!prompt->isVisible());
        // Closing and opening the panel, another game, hiding and showing the window: gone.
        QTest::mousePress(label(*w, "标签2"), Qt::LeftButton);
        QTest::mousePress(label(*w, "标签1"), Qt::LeftButton);
        QTest::mouseClick(button(*w, 14), Qt::LeftButton);
        w->hide();
        w->show();
        QVERIFY(!prompt->isVisible());
        // Two game choices give two loads, and hiding and showing the window creates no second
        // view.
        QCOMPARE(m_rec->loadCount(), 2);
        QCOMPARE(m_rec->created, 1);
    }

    void pageOpensNoContextMenu() {
        auto w = make();
        w->show();
        QCOMPARE(w->view()->contextMenuPolicy(), Qt::NoContextMenu);
    }

    // An empty maker address, a file address and a javascript address must each load nothing and
    // show text instead.
    void unsetOrUnusableMakerShowsTextAndLoadsNothing_data() {
        QTest::addColumn<QString>("maker");
        QTest::newRow("unset") << QString();
        QTest::newRow("not a web address") << QStringLiteral("file:///etc");
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)//");
    }

    void unsetOrUnusableMakerShowsTextAndLoadsNothing() {
        QFETCH(QString, maker);
        auto w = make(maker);
        w->show();
        QTest::mousePress(label(*w, "标签1"), Qt::LeftButton);
        QTest::mouseClick(button(*w, 1), Qt::LeftButton);
        // Nothing is loaded; the view gets exactly one text, which says the maker address is not
        // set.
        QCOMPARE(m_rec->loadCount(), 0);
        const QStringList texts = m_rec->textsOf(w->view());
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(QStringLiteral("未设置作者网站地址")),
                 qPrintable(texts.first()));
    }

    // The view is created lazily on the first show; before that, neither the view nor a child with
    // its object name exists.
    void viewIsMadeOnFirstShowOnly() {
        auto w = make();
        QVERIFY(!w->view());
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("超文本浏览框_交易行情")));
        QCOMPARE(m_rec->created, 0);
        w->show();
        w->hide();
        w->show();
        QCOMPARE(m_rec->created, 1);
    }
};

// QTEST_MAIN rather than the GUI-less form, because these tests show widgets and press mouse
// buttons on them.
QTEST_MAIN(TstMarketWindow)
#include "tst_marketwindow.moc"
