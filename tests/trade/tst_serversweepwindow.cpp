// 跨服比价 against the fixture site (sweepfixtures.h): a run's rows in the sweep's order, bad
// input refused, the column sort, the change since the last sweep and the age of rows, pause
// and stop (the servers left unread stay listed), closing mid-sweep, unit prices written as the
// history tab writes them, one window from the third tab's button, and a double click that walks
// the open-order set to the server and reads its open orders.

#include "catalogue/cataloguecontroller.h"
#include "gate.h"
#include "gui/catalogue/cataloguesetwidget.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/panestatusbar.h"
#include "gui/tables/exportaction.h"
#include "gui/trade/openorderpanel.h"
#include "gui/trade/serversweepwindow.h"
#include "sweepfixtures.h"
#include "waitfor.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <memory>

using namespace tradetest;
using tstest::waitFor;

namespace {

struct Prompted {
    QString title, text;
};

QString column(const ServerSweepWindow& w, const QString& title) {
    QStringList cells;
    const int c = w.columnOf(title);
    for (int row = 0; row < w.list()->rowCount(); ++row)
        cells << w.list()->text(row, c);
    return cells.join(u' ');
}

// Requests for list pages (not the catalogue).
int listRequests(const tstest::FixtureServer& server) {
    int n = 0;
    for (const tstest::RecordedRequest& r : server.requests())
        n += r.path.startsWith("/list/") ? 1 : 0;
    return n;
}

QPushButton* button(QWidget* w, const char* name) {
    return w->findChild<QPushButton*>(QString::fromUtf8(name));
}

QString label(QWidget* w, const char* name) {
    return w->findChild<QLabel*>(QString::fromUtf8(name))->text();
}

} // namespace

class TstServerSweepWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<tstest::FixtureServer> m_server;
    QList<Prompted> m_prompts;

    // The fixture site; `wrap` may hold replies back.
    void serve(const SweepReplyWrap& wrap = {}) {
        m_server = std::make_unique<tstest::FixtureServer>();
        ServeSweepCatalogue(*m_server);
        ServeSweepPages(*m_server, wrap);
        QVERIFY(m_server->start());
    }
    ts::Sites sites() const { return orderSites(m_server->baseUrl()); }

    std::unique_ptr<ServerSweepWindow> window() {
        auto w = std::make_unique<ServerSweepWindow>(sites(), nullptr);
        w->setPrompt(
            [this](QWidget*, const QString& title, const QString& text, ts::gui::PromptButtons) {
                m_prompts << Prompted{title, text};
                return true;
            });
        return w;
    }

    static void fill(ServerSweepWindow& w, const QString& game, const QString& type,
                     const QString& region = QString(), const QString& buy = QString(),
                     int concurrency = 2) {
        w.findChild<QComboBox*>(QStringLiteral("组合框_比价游戏"))->setCurrentText(game);
        w.findChild<QComboBox*>(QStringLiteral("组合框_比价商品类型"))->setCurrentText(type);
        if (!region.isEmpty())
            w.findChild<QComboBox*>(QStringLiteral("组合框_比价分区"))->setCurrentText(region);
        w.findChild<QLineEdit*>(QStringLiteral("编辑框_买入数量"))->setText(buy);
        w.findChild<QSpinBox*>(QStringLiteral("数值框_并发"))->setValue(concurrency);
    }

    static bool idle(const ServerSweepWindow& w) { return !w.isBusy(); }

    // Starts and waits for the end.
    static bool run(ServerSweepWindow& w) {
        button(&w, "按钮_开始比价")->click();
        return waitFor([&] { return idle(w); }, 20000);
    }

private Q_SLOTS:
    void init() { m_prompts.clear(); }
    void cleanup() { m_server.reset(); }

    // A run: the rows come in the sweep's order, with the figures of each server, the
    // progress at its end and the cheapest server under the table.
    void runInOrder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("buy");
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("cheapest");
        QTest::newRow("unit price, every region") << "游戏币"
                                                  << ""
                                                  << "" << 2 << "朱雀 青龙 白虎 麒麟 玄武 无货 坏服"
                                                  << "最便宜：电信一区 / 朱雀，最低单价 0.009";
        QTest::newRow("buy 5000, one at a time")
            << "游戏币"
            << ""
            << "5000" << 1 << "麒麟 青龙 白虎 玄武 朱雀 无货 坏服"
            << "最便宜：网通一区 / 麒麟，买入花费 50 元";
        QTest::newRow("goods, one region") << "装备"
                                           << "电信一区"
                                           << "" << 4 << "青龙 白虎 朱雀"
                                           << "最便宜：电信一区 / 青龙，最低价 80";
    }
    void runInOrder() {
        QFETCH(QString, type);
        QFETCH(QString, region);
        QFETCH(QString, buy);
        QFETCH(int, concurrency);
        QFETCH(QString, servers);
        QFETCH(QString, cheapest);
        serve();
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), type, region, buy, concurrency);
        QVERIFY(run(*w));
        QCOMPARE(column(*w, QStringLiteral("服务器")), servers);
        const int n = int(servers.split(u' ').size());
        QStringList ranks;
        for (int i = 1; i <= n; ++i)
            ranks << QString::number(i);
        QCOMPARE(column(*w, QStringLiteral("名次")), ranks.join(u' '));
        QCOMPARE(w->columnOf(QStringLiteral("买入花费")) >= 0, !buy.isEmpty());
        auto* bar = w->findChild<QProgressBar*>(QStringLiteral("进度条_比价"));
        QCOMPARE(bar->value(), n);
        QCOMPARE(bar->maximum(), n);
        QCOMPARE(label(w.get(), "标签_最便宜"), cheapest);
        const bool broken = servers.contains(QStringLiteral("坏服"));
        QCOMPARE(label(w.get(), "标签_比价进度"),
                 QStringLiteral("完成：已读取 %1 个服务器").arg(n) +
                     (broken ? QStringLiteral("，1 个读取失败") : QString()));
        if (broken) {
            QCOMPARE(w->list()->text(n - 1, w->columnOf(QStringLiteral("订单数"))),
                     QStringLiteral("-"));
            QVERIFY(w->list()->text(n - 1, w->columnOf(QStringLiteral("错误"))).contains("500"));
        }
        QCOMPARE(m_prompts.size(), 0);
        QVERIFY(button(w.get(), "按钮_开始比价")->isEnabled());
    }

    // Unit prices and the figures made of them are written as the history tab writes them:
    // four decimals at most, the average not cut to three.
    void unitPriceDecimals_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("average of 0.0131, 0.0133, 0.01327") << "平均单价"
                                                            << "0.0132";
        QTest::newRow("median") << "单价中位数"
                                << "0.0133";
        QTest::newRow("lowest, as read") << "最低单价"
                                         << "0.009";
    }
    void unitPriceDecimals() {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        auto pageSites = std::make_shared<ts::Sites>(); // written before the first request
        serve([pageSites](const tstest::RecordedRequest& req, tstest::FixtureReply r) {
            if (req.path.contains("-s3-yxb1-") && req.path.contains("-1000-0-"))
                r.body = CurrencyTradesPage(
                    *pageSites, {{"10.00", "0.0131"}, {"10.00", "0.0133"}, {"10.00", "0.01327"}});
            return r;
        });
        *pageSites = sites();
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"), QStringLiteral("电信一区"));
        QVERIFY(run(*w));
        const int row = int(column(*w, QStringLiteral("服务器")).split(u' ').indexOf("朱雀"));
        QVERIFY(row >= 0);
        QCOMPARE(w->list()->text(row, w->columnOf(title)), shown);
    }

    // What cannot be swept is refused with a message; no server page is asked for.
    void refused_data() {
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("buy");
        QTest::addColumn<QString>("message");
        QTest::newRow("no game") << ""
                                 << "游戏币"
                                 << ""
                                 << ""
                                 << "请先填写游戏和商品类型";
        QTest::newRow("buy not a number") << "幻想大陆"
                                          << "游戏币"
                                          << ""
                                          << "abc"
                                          << "大于 0";
        QTest::newRow("buy zero") << "幻想大陆"
                                  << "游戏币"
                                  << ""
                                  << "0"
                                  << "大于 0";
        QTest::newRow("unknown game") << "无此游戏"
                                      << "游戏币"
                                      << ""
                                      << ""
                                      << "现有的游戏：暗夜纪元、幻想大陆";
        QTest::newRow("unknown region") << "幻想大陆"
                                        << "游戏币"
                                        << "华南区"
                                        << ""
                                        << "现有的游戏分区";
        QTest::newRow("buy for goods") << "幻想大陆"
                                       << "装备"
                                       << ""
                                       << "10"
                                       << "只适用于游戏币";
    }
    void refused() {
        QFETCH(QString, game);
        QFETCH(QString, type);
        QFETCH(QString, region);
        QFETCH(QString, buy);
        QFETCH(QString, message);
        serve();
        auto w = window();
        fill(*w, game, type, region, buy);
        QVERIFY(run(*w));
        QCOMPARE(m_prompts.size(), 1);
        QVERIFY2(m_prompts.first().text.contains(message), qPrintable(m_prompts.first().text));
        QCOMPARE(listRequests(*m_server), 0);
        QCOMPARE(w->list()->rowCount(), 0);
        QVERIFY(button(w.get(), "按钮_开始比价")->isEnabled());
    }

    // A title click sorts by that column, a second one the other way; servers without the
    // figure stay last, ties keep the sweep's order; 名次 gives the sweep's order back.
    void sortByColumn_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("servers");
        QTest::newRow("lowest unit price")
            << QStringList{"最低单价"} << "朱雀 青龙 白虎 麒麟 玄武 无货 坏服";
        QTest::newRow("lowest unit price, descending")
            << QStringList{"最低单价", "最低单价"} << "玄武 青龙 白虎 麒麟 朱雀 无货 坏服";
        QTest::newRow("trades") << QStringList{"成交笔数"} << "白虎 麒麟 玄武 朱雀 无货 青龙 坏服";
        QTest::newRow("trades, descending")
            << QStringList{"成交笔数", "成交笔数"} << "青龙 无货 朱雀 白虎 麒麟 玄武 坏服";
        QTest::newRow("rank again")
            << QStringList{"成交笔数", "名次"} << "朱雀 青龙 白虎 麒麟 玄武 无货 坏服";
    }
    void sortByColumn() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, servers);
        serve();
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"));
        QVERIFY(run(*w));
        for (const QString& title : clicks) {
            const int c = w->columnOf(title);
            QVERIFY(c >= 0);
            Q_EMIT w->view()->header()->sectionClicked(c);
        }
        QCOMPARE(column(*w, QStringLiteral("服务器")), servers);
        // The rows' own figures moved with them.
        for (int row = 0; row < w->list()->rowCount(); ++row)
            QCOMPARE(w->list()->text(row, w->columnOf(QStringLiteral("服务器"))),
                     w->shownResults()[row].serverName);
    }

    // With a history, the first sweep says 首次 and the next one the change of the lowest unit
    // price; the age of each row follows the clock.
    void changeAndAge() {
        // The server's threads may still answer a request while the test ends: what the route
        // uses is its own, not the test's.
        auto cheaperFlag = std::make_shared<std::atomic_bool>(false);
        auto pageSites = std::make_shared<ts::Sites>(); // written before cheaper is set
        std::atomic_bool& cheaper = *cheaperFlag;
        serve([cheaperFlag, pageSites](const tstest::RecordedRequest& req, tstest::FixtureReply r) {
            if (cheaperFlag->load() && req.path.contains("-s3-yxb1-") && req.path.contains("-su-"))
                r.body = openOrderPage(*pageSites, {{"10.00", "0.0080"}});
            return r;
        });
        *pageSites = sites();
        QTemporaryDir dir;
        auto w = window();
        w->setHistoryPath(dir.filePath(QStringLiteral("history.sqlite")));
        qint64 shift = 0;
        w->setClock([&shift] { return QDateTime::currentDateTimeUtc().addSecs(shift); });
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"), QStringLiteral("电信一区"));
        QVERIFY(run(*w));
        QCOMPARE(column(*w, QStringLiteral("较上次")), QStringLiteral("首次 首次 首次"));
        cheaper.store(true);
        QVERIFY(run(*w));
        QCOMPARE(column(*w, QStringLiteral("服务器")), QStringLiteral("朱雀 青龙 白虎"));
        QCOMPARE(column(*w, QStringLiteral("较上次")), QStringLiteral("-0.001 0 0"));

        shift = 150;
        QVERIFY(waitFor([&] {
            return column(*w, QStringLiteral("距今")) == QStringLiteral("2分钟前 2分钟前 2分钟前");
        }));
        shift = 2 * 3600 + 5;
        QVERIFY(waitFor(
            [&] { return w->list()->text(0, w->columnOf(QStringLiteral("距今"))) == "2小时前"; }));
    }

    // Paused, nothing new is asked for; 继续 runs it to the end. 停止: the requests in flight
    // finish, nothing new starts, the rows read so far stay.
    void pauseAndStop() {
        // Shared with the route: the server's threads may still run it as the test ends.
        auto gateHolder = std::make_shared<tstest::Gate>();
        auto holdFlag = std::make_shared<std::atomic_bool>(true);
        tstest::Gate& gate = *gateHolder;
        std::atomic_bool& hold = *holdFlag;
        serve([gateHolder, holdFlag](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            if (holdFlag->load())
                gateHolder->wait();
            return r;
        });
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"), QString(), QString(), 1);
        button(w.get(), "按钮_开始比价")->click();
        QVERIFY(waitFor([&] { return m_server->inFlight() == 1 && w->isSweeping(); }));
        const int asked = listRequests(*m_server);
        QPushButton* pause = button(w.get(), "按钮_暂停比价");
        QVERIFY(pause->isEnabled());
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("继续(&P)"));
        QVERIFY(label(w.get(), "标签_比价进度").startsWith(QStringLiteral("已暂停")));
        hold.store(false);
        gate.open();
        QVERIFY(waitFor([&] { return m_server->inFlight() == 0; }));
        QVERIFY(!waitFor([&] { return listRequests(*m_server) > asked; }, 300));
        QVERIFY(w->isSweeping());
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("暂停(&P)"));
        QVERIFY(waitFor([&] { return idle(*w); }, 20000));
        QCOMPARE(w->list()->rowCount(), 7);
        QVERIFY(label(w.get(), "标签_比价进度").startsWith(QStringLiteral("完成")));
    }

    void stopMidSweep() {
        // Shared with the route: the server's threads may still run it as the test ends.
        auto gateHolder = std::make_shared<tstest::Gate>();
        tstest::Gate& gate = *gateHolder;
        serve([gateHolder](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            gateHolder->wait();
            return r;
        });
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"));
        button(w.get(), "按钮_开始比价")->click();
        QVERIFY(waitFor([&] { return m_server->inFlight() == 2; }));
        button(w.get(), "按钮_停止比价")->click();
        QCOMPARE(label(w.get(), "标签_比价进度"),
                 QStringLiteral("正在停止：等待进行中的请求结束..."));
        QVERIFY(!button(w.get(), "按钮_开始比价")->isEnabled());
        QVERIFY(!button(w.get(), "按钮_停止比价")->isEnabled());
        gate.open();
        QVERIFY(waitFor([&] { return idle(*w); }, 20000));
        QCOMPARE(label(w.get(), "标签_比价进度"), QStringLiteral("已停止：读取了 0/7 个服务器"));
        QCOMPARE(listRequests(*m_server), 2);
        QVERIFY(button(w.get(), "按钮_开始比价")->isEnabled());
        // Every server is still listed, as not read.
        QCOMPARE(w->list()->rowCount(), 7);
        QCOMPARE(column(*w, QStringLiteral("错误")),
                 QStringList(7, QStringLiteral("未读取（比价已停止）")).join(u' '));
    }

    // Stopped after one server: it ranks alone, the six left unread follow it as such, and
    // the cheapest line says it compared one of seven.
    void stopKeepsUnreadServers() {
        // Shared with the route: the server's threads may still run it as the test ends.
        auto gateHolder = std::make_shared<tstest::Gate>();
        auto asked = std::make_shared<std::atomic_int>(0);
        serve([gateHolder, asked](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            if (asked->fetch_add(1) >= 2) // the first server's two pages pass
                gateHolder->wait();
            return r;
        });
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"), QString(), QString(), 1);
        button(w.get(), "按钮_开始比价")->click();
        QVERIFY(
            waitFor([&] { return m_server->inFlight() == 1 && w->shownResults().size() == 1; }));
        button(w.get(), "按钮_停止比价")->click();
        gateHolder->open();
        QVERIFY(waitFor([&] { return idle(*w); }, 20000));
        QCOMPARE(label(w.get(), "标签_比价进度"), QStringLiteral("已停止：读取了 1/7 个服务器"));
        QCOMPARE(w->list()->rowCount(), 7);
        const QString first = w->shownResults().first().serverName;
        QStringList servers = column(*w, QStringLiteral("服务器")).split(u' ');
        QCOMPARE(servers.first(), first);
        servers.sort();
        QCOMPARE(servers.join(u' '), QStringLiteral("坏服 无货 朱雀 玄武 白虎 青龙 麒麟"));
        QCOMPARE(column(*w, QStringLiteral("名次")), QStringLiteral("1 - - - - - -"));
        const QStringList errors = column(*w, QStringLiteral("错误")).split(u' ');
        QCOMPARE(errors.first(), QString());
        QCOMPARE(errors.mid(1), QStringList(6, QStringLiteral("未读取（比价已停止）")));
        QCOMPARE(w->list()->text(1, w->columnOf(QStringLiteral("读取时间"))), QString());
        const QString line = label(w.get(), "标签_最便宜");
        QVERIFY2(line.startsWith(
                     QStringLiteral("只比较了已读取的 1/7 个服务器（6 个未读取）；最便宜：") +
                     w->shownResults().first().regionName + QStringLiteral(" / ") + first),
                 qPrintable(line));
        // A click on a title sorts the read rows; the unread ones stay last.
        Q_EMIT w->view()->header()->sectionClicked(w->columnOf(QStringLiteral("服务器")));
        QCOMPARE(column(*w, QStringLiteral("服务器")).split(u' ').first(), first);
    }

    // Closing the window mid-sweep (also a paused one) ends its transfers at once; nothing
    // arrives afterwards.
    void closeMidSweep_data() {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }
    void closeMidSweep() {
        QFETCH(bool, paused);
        // Shared with the route: the server's threads may still run it as the test ends.
        auto gateHolder = std::make_shared<tstest::Gate>();
        tstest::Gate& gate = *gateHolder;
        serve([gateHolder](const tstest::RecordedRequest&, tstest::FixtureReply r) {
            gateHolder->wait();
            return r;
        });
        QPointer<ServerSweepWindow> w = window().release();
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"));
        button(w, "按钮_开始比价")->click();
        QVERIFY(waitFor([&] { return m_server->inFlight() == 2; }));
        if (paused)
            button(w, "按钮_暂停比价")->click();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(w->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        gate.open();
        QVERIFY(!waitFor([&] { return listRequests(*m_server) > 2; }, 300));
    }

    // The export writes the table as it is shown, under the window's default file name.
    void exportShownOrder() {
        serve();
        auto w = window();
        fill(*w, QStringLiteral("幻想大陆"), QStringLiteral("游戏币"));
        QVERIFY(run(*w));
        Q_EMIT w->view()->header()->sectionClicked(w->columnOf(QStringLiteral("成交笔数")));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("compare.csv"));
        QString offered;
        ExportAction* exporter = ExportAction::forWindow(w.get());
        exporter->setSaveDialog(
            [&](QWidget*, const QString&, const QString& name, const QStringList&, QString*) {
                offered = name;
                return file;
            });
        exporter->setPrompt(
            [](QWidget*, const QString&, const QString&, ts::gui::PromptButtons) { return true; });
        button(w.get(), "按钮_导出比价")->click();
        QVERIFY(waitFor([&] { return !exporter->isRunning() && QFile::exists(file); }));
        QVERIFY2(offered.startsWith(QStringLiteral("跨服比价-幻想大陆-游戏币-")),
                 qPrintable(offered));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(f.readAll()).split(QRegularExpression("\\r?\\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 8);
        QVERIFY2(lines[0].contains(QStringLiteral("名次,分区,服务器,订单数,库存,最低单价")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("3,电信一区,白虎,1,3,0.01,20")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[7].contains(QStringLiteral("坏服")), qPrintable(lines[7]));
    }

    // The third tab's button beside the order box keeps one window; closed, a new one opens.
    // The window records where the main window does.
    void oneWindowFromButton() {
        serve();
        QTemporaryDir runDir;
        MainWindow main(sites(), runDir.path());
        main.setHistoryPath(runDir.filePath(QStringLiteral("h.sqlite")));
        auto* open = main.findChild<QPushButton*>(QStringLiteral("按钮_跨服比价"));
        QVERIFY(open);
        QHBoxLayout* row = main.openOrderPanel()->queryRow();
        QCOMPARE(row->indexOf(open), row->indexOf(main.openOrderPanel()->sortCombo()) + 1);
        const auto windows = [&] {
            return main.findChildren<ServerSweepWindow*>(Qt::FindDirectChildrenOnly);
        };
        open->click();
        QCOMPARE(windows().size(), 1);
        ServerSweepWindow* first = windows().first();
        QVERIFY(first->isVisible());
        QCOMPARE(first->historyPath(), main.historyPath());
        open->click();
        QCOMPARE(windows(), QList<ServerSweepWindow*>{first});
        first->close();
        QVERIFY(waitFor([&] { return windows().isEmpty(); }));
        open->click();
        QCOMPARE(windows().size(), 1);
    }

    // A double click (or Enter) on a row walks the open-order set to that server and shows the
    // third tab, also when a keyword had hidden the game.
    void rowChoosesServer_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("double click") << false << false;
        QTest::newRow("enter, game hidden by a keyword") << true << true;
    }
    void rowChoosesServer() {
        QFETCH(bool, hidden);
        QFETCH(bool, byKey);
        serve();
        QTemporaryDir runDir;
        ts::Sites s = ts::Sites::allAt(m_server->baseUrl());
        s.dd373_images = sites().dd373_images;
        MainWindow main(s, runDir.path());
        ts::CatalogueController* c = main.catalogue();
        QVERIFY(waitFor([&] { return c->set(ts::OpenOrderSet).games.count() == 2; }));
        if (hidden) {
            c->searchKeyword(ts::OpenOrderSet, QStringLiteral("暗夜"));
            QCOMPARE(c->set(ts::OpenOrderSet).games.names(), QStringList{"暗夜纪元"});
        }
        ServerSweepWindow* w = main.openServerSweepWindow();
        auto* games = w->findChild<QComboBox*>(QStringLiteral("组合框_比价游戏"));
        QCOMPARE(games->count(), 2); // the main window's game list
        games->setCurrentIndex(games->findText(QStringLiteral("幻想大陆")));
        Q_EMIT games->activated(games->currentIndex());
        // The game's product types and regions fill their boxes.
        auto* regions = w->findChild<QComboBox*>(QStringLiteral("组合框_比价分区"));
        QVERIFY(waitFor([&] { return regions->count() == 4; }));
        QCOMPARE(regions->itemText(0), QStringLiteral("全部分区"));
        QVERIFY(run(*w));
        const int row = int(column(*w, QStringLiteral("服务器")).split(u' ').indexOf("麒麟"));
        QVERIFY(row >= 0);
        const QModelIndex index = w->list()->index(row, 2);
        if (byKey) {
            w->view()->setCurrentIndex(index);
            QTest::keyClick(w->view(), Qt::Key_Return);
        } else {
            // As a real double click: a click, then the second press.
            const QPoint at = w->view()->visualRect(index).center();
            QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(w->view()->viewport(), Qt::LeftButton, {}, at);
        }
        QVERIFY(waitFor([&] { return c->choice(ts::OpenOrderSet).serverChosen; }));
        const ts::CatalogueChoice choice = c->choice(ts::OpenOrderSet);
        QCOMPARE(choice.gameName, QStringLiteral("幻想大陆"));
        QCOMPARE(choice.typeName, QStringLiteral("游戏币"));
        QCOMPARE(choice.regionName, QStringLiteral("网通一区"));
        QCOMPARE(choice.serverName, QStringLiteral("麒麟"));
        QCOMPARE(choice.serverId, QStringLiteral("s5"));
        CatalogueSetWidget* set = main.catalogueSetWidget(ts::OpenOrderSet);
        for (int level = 0; level < 4; ++level) {
            const ts::CatalogueLevel& data = c->set(ts::OpenOrderSet).level(ts::Level(level));
            QCOMPARE(set->list(level)->currentRow(), data.current());
        }
        if (hidden)
            QCOMPARE(set->keywordEdit()->text(), QStringLiteral("幻想大陆"));
        auto* tabs = main.findChild<QTabWidget*>(QStringLiteral("选择夹1"));
        QCOMPARE(tabs->currentIndex(), 2);
        // The server's open orders are read, as 获取未交易信息 reads them.
        OpenOrderPanel* orders = main.openOrderPanel();
        const auto asked = [&] {
            int n = 0;
            for (const tstest::RecordedRequest& r : m_server->requests())
                n += r.path.startsWith("/list/g1-r2-s5-yxb1-0-0-0-1000-" +
                                       orders->sortCode().toUtf8() + "-");
            return n;
        };
        // The sweep read that page once (the panel's sort code "0" is its trade list's too).
        QCOMPARE(orders->sortCode(), QStringLiteral("0"));
        QVERIFY(waitFor([&] { return asked() == 2 && !orders->queryRunning(); }));
        const QString target = label(orders, "查询目标_未");
        QVERIFY2(target.contains(QStringLiteral("网通一区")) &&
                     target.contains(QStringLiteral("麒麟")),
                 qPrintable(target));
    }

    // An entry that is not there is reported in the status bar; a game chosen by hand while
    // the walk waits for lists wins, without a message.
    void walkFallsShort_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<QString>("message");
        QTest::newRow("game") << QStringList{"无此游戏", "游戏币", "电信一区", "青龙"} << false
                              << "无法选中服务器：游戏列表中没有“无此游戏”";
        QTest::newRow("type") << QStringList{"幻想大陆", "点券", "电信一区", "青龙"} << false
                              << "无法选中服务器：商品类型列表中没有“点券”";
        QTest::newRow("region") << QStringList{"幻想大陆", "游戏币", "华南区", "青龙"} << false
                                << "无法选中服务器：分区列表中没有“华南区”";
        QTest::newRow("server") << QStringList{"幻想大陆", "游戏币", "电信一区", "无此服"} << false
                                << "无法选中服务器：服务器列表中没有“无此服”";
        QTest::newRow("another game by hand")
            << QStringList{"幻想大陆", "游戏币", "电信一区", "青龙"} << true << "";
    }
    void walkFallsShort() {
        QFETCH(QStringList, names);
        QFETCH(bool, byHand);
        QFETCH(QString, message);
        serve();
        QTemporaryDir runDir;
        MainWindow main(sites(), runDir.path());
        ts::CatalogueController* c = main.catalogue();
        QVERIFY(waitFor([&] { return c->set(ts::OpenOrderSet).games.count() == 2; }));
        main.chooseOpenOrderEntry({names[0], names[1], names[2], names[3]});
        if (byHand)
            main.catalogueSetWidget(ts::OpenOrderSet)->list(0)->setCurrentRow(0); // 暗夜纪元
        QVERIFY(waitFor([&] { return c->jobsRunning() == 0; }));
        QCOMPARE(main.paneStatusBar()->currentMessage(), message);
        QVERIFY(!c->choice(ts::OpenOrderSet).serverChosen);
        if (byHand)
            QCOMPARE(c->choice(ts::OpenOrderSet).gameName, QStringLiteral("暗夜纪元"));
    }

    // A running price monitor keeps its server: the choice is refused, with a message.
    void monitorKeepsItsServer() {
        serve();
        QTemporaryDir runDir;
        MainWindow main(sites(), runDir.path());
        ts::CatalogueController* c = main.catalogue();
        QVERIFY(waitFor([&] { return c->set(ts::OpenOrderSet).games.count() == 2; }));
        main.chooseOpenOrderEntry({"幻想大陆", "游戏币", "电信一区", "青龙"});
        QVERIFY(waitFor([&] { return c->choice(ts::OpenOrderSet).serverChosen; }));
        OpenOrderPanel* panel = main.openOrderPanel();
        panel->setPrompt(
            [](QWidget*, const QString&, const QString&, ts::gui::PromptButtons) { return true; });
        panel->findChild<QLineEdit*>(QStringLiteral("编辑框_单价小于"))->setText("0.0001");
        panel->pressMonitor();
        QVERIFY(panel->monitor()->running());
        main.chooseOpenOrderEntry({"幻想大陆", "游戏币", "网通一区", "麒麟"});
        QCOMPARE(main.paneStatusBar()->currentMessage(),
                 QStringLiteral("价格监控运行中：停止监控后才能选中其他服务器"));
        QVERIFY(!waitFor([&] { return c->jobsRunning() > 0; }, 300));
        QCOMPARE(c->choice(ts::OpenOrderSet).serverName, QStringLiteral("青龙"));
        panel->pressMonitor();
        QVERIFY(waitFor([&] { return !panel->monitor()->running(); }));
    }
};

QTEST_MAIN(TstServerSweepWindow)
#include "tst_serversweepwindow.moc"
