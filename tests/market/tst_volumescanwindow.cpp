// VolumeScanWindow against the fixture server with zero delays: the buttons and the progress
// label through every state, pause holding the scan (no request while paused), stop, closing
// mid-load and mid-scan, one scan per start, the sort refusal (also in a reopened window) and
// the export's columns.

#include "gui/market/volumescanwindow.h"
#include "gui/tables/exportaction.h"
#include "market/deals5173.h"
#include "market5173fixtures.h"
#include "waitfor.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace ts;
using namespace markettest;
using tstest::waitFor;

namespace {

struct Buttons {
    bool start, pause, stop;
    QString pauseCaption;
    bool operator==(const Buttons& o) const {
        return start == o.start && pause == o.pause && stop == o.stop &&
               pauseCaption == o.pauseCaption;
    }
};

char* toString(const Buttons& b) {
    return QTest::toString(QStringLiteral("start %1 pause %2 (%3) stop %4")
                               .arg(b.start)
                               .arg(b.pause)
                               .arg(b.pauseCaption)
                               .arg(b.stop));
}

} // namespace

class TstVolumeScanWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        VolumeScanWindow::setScanEnded(false);
        m_deals = std::make_shared<Gate>();
        m_lists = std::make_shared<Gate>();
        m_server = std::make_unique<tstest::FixtureServer>();
        serveMarket(*m_server, m_deals, m_lists);
        QVERIFY(m_server->start());
        m_prompts.clear();
    }
    void cleanup() {
        delete m_window;
        m_deals->open();
        m_lists->open();
        m_server.reset();
    }

    // Loading, ready, scanning, paused, scanning again, finished, paused in the finished state,
    // stopped: the buttons and the label of each, and the requests of each step.
    void statesAndPause() {
        VolumeScanWindow* w = open();
        QCOMPARE(buttons(w), (Buttons{false, false, false, "暂停"}));
        QCOMPARE(label(w), QStringLiteral("初始化中..."));
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        QCOMPARE(buttons(w), (Buttons{true, false, false, "暂停"}));
        QCOMPARE(w->list()->rowCount(), 3);
        QCOMPARE(w->list()->rowTexts(1), (QStringList{"2", "Eternal Saga", "22", "", "", ""}));

        m_deals->close();
        click(w, "超级按钮_获取51数据");
        QCOMPARE(buttons(w), (Buttons{false, true, true, "暂停"}));
        QVERIFY(!VolumeScanWindow::scanEnded());
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
        QVERIFY(waitFor([&] { return label(w) == ScanRunningText(1, 3); }));
        QCOMPARE(label(w), QStringLiteral("查询进度：1/3     状态：运行中..."));
        QCOMPARE(w->list()->text(0, 5), QStringLiteral("数据计算中..."));

        click(w, "超级按钮_暂停继续");
        QCOMPARE(buttons(w), (Buttons{false, true, true, "继续"}));
        QCOMPARE(label(w), QStringLiteral("查询进度：1/3     状态：暂停..."));
        m_deals->open();
        // The first game's page was under way; after it nothing is asked while paused, and its
        // results wait as well.
        QVERIFY(!waitFor([&] { return dealRequests(*m_server) > 1; }, 400));
        QCOMPARE(w->list()->text(0, 5), QStringLiteral("数据计算中..."));

        click(w, "超级按钮_暂停继续");
        QCOMPARE(buttons(w), (Buttons{false, true, true, "暂停"}));
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("完成"); }));
        QVERIFY(VolumeScanWindow::scanEnded());
        QCOMPARE(buttons(w), (Buttons{false, true, true, "暂停"})); // finished
        QCOMPARE(dealRequests(*m_server), 1 + 4 + 1);
        QCOMPARE(w->list()->rowTexts(0),
                 (QStringList{"1", "天龙八部", "11", "1235.5", "2", "完成"}));
        QCOMPARE(w->list()->rowTexts(1),
                 (QStringList{"2", "Eternal Saga", "22", "600", "3", "完成"}));
        QCOMPARE(w->list()->rowTexts(2), (QStringList{"3", "诛仙", "33", "暂无交易", "", "完成"}));

        click(w, "超级按钮_暂停继续");
        QCOMPARE(buttons(w), (Buttons{false, true, true, "继续"}));
        QCOMPARE(label(w), QStringLiteral("查询进度：3/3     状态：暂停..."));
        click(w, "超级按钮_停止");
        QCOMPARE(buttons(w), (Buttons{false, false, false, "继续"}));
        QCOMPARE(label(w), QStringLiteral("查询进度：3/3     状态：停止..."));
        QVERIFY(VolumeScanWindow::scanEnded());
    }

    // A deal list that cannot be read is never "暂无交易"/"完成": the row says 查询失败, the other
    // games go on, and the end of the scan says how many failed and why (label tooltip).
    void failedDealListSaidInTheRow() {
        const auto refuse = [](const tstest::RecordedRequest& r) {
            tstest::FixtureReply out;
            if (r.path.contains("gm=22")) {
                out.status = 500;
                out.body = "down";
            } else {
                out.body = ts::DealListPageText({}, 0, 0).toUtf8();
            }
            return out;
        };
        m_server->handle("/list/viewlastestdeallist.aspx", refuse);
        m_server->handle("/list/ViewLastestDealList.aspx", refuse);
        VolumeScanWindow* w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        click(w, "超级按钮_获取51数据");
        QVERIFY(waitFor([&] { return VolumeScanWindow::scanEnded(); }));
        QCOMPARE(w->list()->rowTexts(1),
                 (QStringList{"2", "Eternal Saga", "22", "查询失败", "", "查询失败"}));
        QCOMPARE(w->list()->text(0, 5), QStringLiteral("完成"));
        QCOMPARE(label(w), QStringLiteral("完成：1 个游戏未能完整查询（原因见提示）"));
        const QString why = w->findChild<QLabel*>("标签1")->toolTip();
        QVERIFY2(why.startsWith(QStringLiteral("Eternal Saga：")) && why.contains("500"),
                 qPrintable(why));
    }

    // The estimate of the time left stands in the label's tooltip once a game is done.
    void timeLeft() {
        // A fixture of its own whose second game waits, so the scan is caught between games.
        auto game22 = std::make_shared<Gate>();
        game22->close();
        m_server = std::make_unique<tstest::FixtureServer>();
        serveMarket(*m_server, m_deals, m_lists, game22);
        QVERIFY(m_server->start());
        VolumeScanWindow* w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        QLabel* progress = w->findChild<QLabel*>("标签1");
        click(w, "超级按钮_获取51数据");
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 2; }));
        QVERIFY(waitFor([&] { return !progress->toolTip().isEmpty(); }));
        QVERIFY(progress->toolTip().startsWith(QStringLiteral("预计剩余")));
        delete m_window; // before game22 opens: the request under way ends with the window
        game22->open();
    }

    void stopMidScan() {
        VolumeScanWindow* w = open();
        QVERIFY(waitFor(
            [&] { return w->findChild<QPushButton*>("超级按钮_获取51数据")->isEnabled(); }));
        m_deals->close();
        click(w, "超级按钮_获取51数据");
        QVERIFY(waitFor([&] { return w->list()->text(0, 5) == QStringLiteral("数据计算中..."); }));
        QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
        click(w, "超级按钮_停止");
        m_deals->open();
        QCOMPARE(buttons(w), (Buttons{false, false, false, "暂停"}));
        QCOMPARE(label(w), QStringLiteral("查询进度：1/3     状态：停止..."));
        QVERIFY(VolumeScanWindow::scanEnded());
        QVERIFY(waitFor([&] { return !w->isScanning(); }));
        QCOMPARE(dealRequests(*m_server), 1);
        QCOMPARE(w->list()->text(0, 5), QStringLiteral("数据计算中..."));
        QCOMPARE(w->list()->text(0, 3), QString());
    }

    // A second start never starts a second scan.
    void startTwice() {
        VolumeScanWindow* w = open();
        QVERIFY(waitFor(
            [&] { return w->findChild<QPushButton*>("超级按钮_获取51数据")->isEnabled(); }));
        w->startScan();
        w->startScan();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("完成"); }));
        QCOMPARE(dealRequests(*m_server), 1 + 4 + 1);
    }

    void closeMidWork_data() {
        QTest::addColumn<bool>("duringLoad");
        QTest::newRow("while the game list loads") << true;
        QTest::newRow("while a deal page is read") << false;
    }
    void closeMidWork() {
        QFETCH(bool, duringLoad);
        if (duringLoad)
            m_lists->close();
        QPointer<VolumeScanWindow> w = open();
        if (duringLoad) {
            QVERIFY(waitFor([&] { return m_server->requestCount("/ajax.axd") == 1; }));
        } else {
            QVERIFY(waitFor(
                [&] { return w->findChild<QPushButton*>("超级按钮_获取51数据")->isEnabled(); }));
            m_deals->close();
            click(w, "超级按钮_获取51数据");
            QVERIFY(waitFor([&] { return dealRequests(*m_server) == 1; }));
        }
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(w->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        m_deals->open();
        m_lists->open();
        // Nothing is asked after the window went, and a scan closed mid-way has not ended.
        QVERIFY(!waitFor([&] { return dealRequests(*m_server) > (duringLoad ? 0 : 1); }, 300));
        QVERIFY(!VolumeScanWindow::scanEnded());
    }

    // Before any scan has ended the sort is refused; after a finished or stopped one it sorts,
    // also in a window opened afterwards; a window closed mid-scan leaves it refused.
    void sortRefusal() {
        VolumeScanWindow* w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        clickTitle(w, 3);
        QCOMPARE(m_prompts, (QStringList{"信息：|需停止查询或所有游戏查询结束后，才能进行排序！"}));
        QCOMPARE(w->list()->text(0, 1), QStringLiteral("天龙八部"));

        click(w, "超级按钮_获取51数据");
        clickTitle(w, 3); // refused while scanning
        QCOMPARE(m_prompts.size(), 2);
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("完成"); }));
        clickTitle(w, 3); // "降": ascending by total; "暂无交易" reads as 0
        QCOMPARE(m_prompts.size(), 2);
        QCOMPARE(w->findChild<QLabel*>("透明标签_排序")->text(), QStringLiteral("升"));
        QCOMPARE(w->list()->text(0, 1), QStringLiteral("诛仙"));
        QCOMPARE(w->list()->text(2, 1), QStringLiteral("天龙八部"));

        // A window opened after the scan ended sorts at once.
        delete m_window;
        w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        QCOMPARE(w->findChild<QLabel*>("透明标签_排序")->text(), QStringLiteral("降"));
        clickTitle(w, 0);
        QCOMPARE(m_prompts.size(), 2);
        QCOMPARE(w->list()->text(0, 0), QStringLiteral("1"));

        // A scan started and the window closed: refused again in the next window.
        m_deals->close();
        click(w, "超级按钮_获取51数据");
        QVERIFY(waitFor([&] { return dealRequests(*m_server) > 6; }));
        delete m_window;
        m_deals->open();
        w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        clickTitle(w, 0);
        QCOMPARE(m_prompts.size(), 3);
    }

    void exportColumns() {
        VolumeScanWindow* w = open();
        QVERIFY(waitFor([&] { return label(w) == QStringLiteral("初始化完毕..."); }));
        QTemporaryDir dir;
        const QString file = dir.filePath("scan.csv");
        QString offered;
        ExportAction* exporter = ExportAction::forWindow(w);
        exporter->setSaveDialog(
            [&](QWidget*, const QString&, const QString& name, const QStringList&, QString*) {
                offered = name;
                return file;
            });
        exporter->setPrompt(
            [](QWidget*, const QString&, const QString&, gui::PromptButtons) { return true; });
        click(w, "超级按钮_导出5173");
        QVERIFY(waitFor([&] { return !exporter->isRunning() && QFile::exists(file); }));
        QVERIFY(offered.startsWith(QStringLiteral("5173游戏总交易量-OrvenhalLedgerkite")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains(QStringLiteral("序号,游戏名,总交易量,交易笔数,状态")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral(",22,")));
    }

private:
    VolumeScanWindow* open() {
        m_window = new VolumeScanWindow(Sites::allAt(m_server->baseUrl()));
        m_window->setDelays(0, 0);
        m_window->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, gui::PromptButtons) {
                m_prompts << title + QStringLiteral("|") + text;
                return true;
            });
        return m_window;
    }
    static QString label(VolumeScanWindow* w) { return w->findChild<QLabel*>("标签1")->text(); }
    static Buttons buttons(VolumeScanWindow* w) {
        const auto b = [w](const char* name) { return w->findChild<QPushButton*>(name); };
        return {b("超级按钮_获取51数据")->isEnabled(), b("超级按钮_暂停继续")->isEnabled(),
                b("超级按钮_停止")->isEnabled(), b("超级按钮_暂停继续")->text()};
    }
    static void click(VolumeScanWindow* w, const char* name) {
        QPushButton* b = w->findChild<QPushButton*>(name);
        QVERIFY(b);
        b->click();
    }
    static void clickTitle(VolumeScanWindow* w, int column) {
        emit w->findChild<QTreeView*>("超级列表框_5173游戏列表")->header()->sectionClicked(column);
    }

    std::shared_ptr<Gate> m_deals;
    std::shared_ptr<Gate> m_lists;
    std::unique_ptr<tstest::FixtureServer> m_server;
    QPointer<VolumeScanWindow> m_window;
    QStringList m_prompts;
};

QTEST_MAIN(TstVolumeScanWindow)
#include "tst_volumescanwindow.moc"
