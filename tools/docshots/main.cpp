// tallyscope-docshots: the documentation pictures and the start-up measurement, taken of the
// program's own windows on the sample market. Not part of the program; README's "Generated
// files" lists its commands.
//   --demo, --sites FILE, --history FILE, --no-history   as for the program
//   --screenshot F   save a picture of the window once the catalogue of one game is loaded and
//                    a query has run, then quit
//   --screenshot-rankings DIR  fetch the latest ranking week, save DIR/rankings.png (the
//                    fourth tab) and DIR/rankingwindow.png, then quit
//   --screenshot-monitor F  the same of the third tab after a price alarm
//   --screenshot-market DIR  DIR/volumescanwindow.png and DIR/newgamewindow.png, each window
//                    mid-work, then quit
//   --screenshot-history DIR  DIR/history.png (the seventh tab on the demo history) and
//                    DIR/replay.png (the third tab after a band replay)
//   --screenshot-compare F  跨服比价 on the sample market's 云海仙途 / 游戏币, the sweep run to
//                    its end
//   --screenshot-watches F  the eighth tab once a sample watch has alerted and its alert has
//                    reached the sample market's webhook
//   --screenshot-newgames F  the new-game window on page 1 of the sample test list with the
//                    sample history, the game that takes off chosen and charted
//   --screenshot-ledger F  the ninth tab with the history's ledger (a few sample entries are
//                    written first when it has none) and its report by entry
//   --screenshot-mine F  the eighth tab's dialog for a watch of one's own orders, filled as
//                    这是我的订单 fills it with the demo's own order, then (F-row.png) the tab
//                    once the watch's first poll has ranked it
//   --skin-tint HUE,SATURATION  this tint instead of the random one of the start, as the
//                    sliders and the start apply it
//   --screenshot-web DIR  DIR/marketwindow.png, DIR/messageboard.png and DIR/updatetab.png
//                    (the sixth tab)
//   --measure-web    start-up time and memory before and after the first HTML view, printed
//                    as key=value lines (docs/performance.md)
#include "catalogue/cataloguecontroller.h"
#include "demo/demoledger.h"
#include "demo/demotradepages.h"
#include "gui/catalogue/cataloguesetwidget.h"
#include "gui/history/historypanel.h"
#include "gui/ledger/ledgertab.h"
#include "gui/market/newgamewindow.h"
#include "gui/market/rankingpanel.h"
#include "gui/market/rankingwindow.h"
#include "gui/market/volumescanwindow.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/programicon.h"
#include "gui/shell/programstart.h"
#include "gui/shell/webenginesetup.h"
#include "gui/trade/completedtradepanel.h"
#include "gui/trade/openorderpanel.h"
#include "gui/trade/replaybuybox.h"
#include "gui/trade/serversweepwindow.h"
#include "gui/watches/watchdialog.h"
#include "gui/watches/watchlisttab.h"
#include "gui/watches/watchtablemodel.h"
#include "shell/datadir.h"
#include "webshots.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <memory>

namespace {

// Walks the first set down to a server (the fourth game, first region, first server, first
// product type), runs the completed-trade query, then saves the window's picture and quits.
void scheduleScreenshot(MainWindow* window, const QString& file) {
    ts::CatalogueController* c = window->catalogue();
    CatalogueSetWidget* set = window->catalogueSetWidget(ts::CompletedTradeSet);
    const auto pick = [set](ts::Level level, int row) {
        QListWidget* list = set->list(static_cast<int>(level));
        if (list->count() > row)
            list->setCurrentRow(row);
    };
    QObject::connect(c, &ts::CatalogueController::loadFinished, window,
                     [=](int which, int level, bool) {
                         if (which == -1) {
                             pick(ts::Level::Game, 3);
                         } else if (which != ts::CompletedTradeSet) {
                             return;
                         } else if (level == static_cast<int>(ts::Level::ProductType)) {
                             pick(ts::Level::ProductType, 0);
                             pick(ts::Level::Region, 0);
                         } else if (level == static_cast<int>(ts::Level::Server)) {
                             pick(ts::Level::Server, 0);
                             window->completedTradePanel()->startQuery();
                         }
                     });
    QObject::connect(window->completedTradePanel(), &CompletedTradePanel::queryFinished, window,
                     [=] {
                         QTimer::singleShot(200, window, [=] {
                             const bool saved = window->grab().save(file);
                             QCoreApplication::exit(saved ? 0 : 1);
                         });
                     });
    QTimer::singleShot(30000, window, [] { QCoreApplication::exit(1); });
}

// Shows the fourth tab, fetches the latest ranking week, saves the window's picture, opens
// RankingWindow, saves its picture once the chart has arrived, and quits.
void scheduleRankingScreenshots(MainWindow* window, const QString& dir) {
    RankingPanel* panel = window->rankingPanel();
    const auto save = [](QWidget* w, const QString& file) {
        if (!w->grab().save(file))
            QCoreApplication::exit(1);
    };
    QObject::connect(panel, &RankingPanel::fetchFinished, window, [=] {
        QTimer::singleShot(300, window, [=] {
            save(window, QDir(dir).filePath(QStringLiteral("rankings.png")));
            RankingWindow* big = panel->openRankingWindow();
            QObject::connect(big, &RankingWindow::chartShown, window, [=] {
                QTimer::singleShot(300, window, [=] {
                    save(big, QDir(dir).filePath(QStringLiteral("rankingwindow.png")));
                    QCoreApplication::exit(0);
                });
            });
        });
    });
    QTimer::singleShot(0, window, [=] {
        if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
            tabs->setCurrentIndex(3);
        panel->fetchLatestWeek();
    });
    QTimer::singleShot(30000, window, [] { QCoreApplication::exit(1); });
}

// Walks the open-order set to the sample market's 传世群英 / 双线区 / 天元 / 游戏币, starts the
// price monitor with a unit-price band that the first poll already meets, answers the alarm
// box, then saves the third tab's picture and quits.
void scheduleMonitorScreenshot(MainWindow* window, const QString& file) {
    ts::CatalogueController* c = window->catalogue();
    CatalogueSetWidget* set = window->catalogueSetWidget(ts::OpenOrderSet);
    OpenOrderPanel* panel = window->openOrderPanel();
    const auto pick = [set](ts::Level level, const QString& name) {
        QListWidget* list = set->list(static_cast<int>(level));
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == name)
                list->setCurrentRow(row);
    };
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
        tabs->setCurrentIndex(2);
    panel->setPrompt([](QWidget*, const QString&, const QString&, ts::gui::PromptButtons) {
        return true; // the picture shows the window behind the box
    });
    QObject::connect(c, &ts::CatalogueController::loadFinished, window,
                     [=](int which, int level, bool) {
                         if (which == -1) {
                             pick(ts::Level::Game, QStringLiteral("传世群英"));
                         } else if (which != ts::OpenOrderSet) {
                             return;
                         } else if (level == static_cast<int>(ts::Level::ProductType)) {
                             pick(ts::Level::ProductType, QStringLiteral("游戏币"));
                             pick(ts::Level::Region, QStringLiteral("双线区"));
                         } else if (level == static_cast<int>(ts::Level::Server)) {
                             pick(ts::Level::Server, QStringLiteral("天元"));
                             panel->findChild<QLineEdit*>(QStringLiteral("编辑框_单价小于"))
                                 ->setText(QStringLiteral("0.02"));
                             panel->pressMonitor();
                         }
                     });
    QObject::connect(panel->monitor(), &ts::PriceMonitor::stopped, window, [=] {
        QTimer::singleShot(300, window, [=] {
            const bool saved = window->grab().save(file);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    QTimer::singleShot(30000, window, [] { QCoreApplication::exit(1); });
}

// Opens VolumeScanWindow and scans until four games are done, saves its picture; then opens
// NewGameWindow, loads the first page and looks up volumes until three rows have theirs, saves
// that picture, and quits. Short waits keep the pictures quick to take.
void scheduleMarketScreenshots(MainWindow* window, const QString& dir) {
    const auto save = [](QWidget* w, const QString& file) {
        if (!w->grab().save(file))
            QCoreApplication::exit(1);
    };
    const auto poll = [window](std::function<bool()> ready, std::function<void()> then) {
        auto* timer = new QTimer(window);
        QObject::connect(timer, &QTimer::timeout, window, [timer, ready, then] {
            if (!ready())
                return;
            timer->deleteLater();
            then();
        });
        timer->start(100);
    };
    QTimer::singleShot(0, window, [=] {
        VolumeScanWindow* scan = window->openVolumeScanWindow();
        scan->setDelays(100, 200);
        poll([scan] { return scan->list()->rowCount() > 0 && !scan->isLoading(); },
             [=] {
                 scan->startScan();
                 poll([scan] { return scan->list()->text(3, 5) == QStringLiteral("完成"); },
                      [=] {
                          save(scan, QDir(dir).filePath(QStringLiteral("volumescanwindow.png")));
                          scan->close();
                          NewGameWindow* games = window->openNewGameWindow();
                          games->setDelays(100, 200);
                          poll([games] { return !games->games5173().isEmpty(); },
                               [=] {
                                   games->loadFirstPage();
                                   poll(
                                       [games] {
                                           return games->list()->rowCount() > 0 &&
                                                  !games->isLoadingPage();
                                       },
                                       [=] {
                                           games->startLookup();
                                           poll(
                                               [games] {
                                                   return !games->list()->text(2, 10).isEmpty() &&
                                                          games->list()->text(2, 10) !=
                                                              QStringLiteral("数据计算中...");
                                               },
                                               [=] {
                                                   save(games, QDir(dir).filePath(QStringLiteral(
                                                                   "newgamewindow.png")));
                                                   QCoreApplication::exit(0);
                                               });
                                       });
                               });
                      });
             });
    });
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}

// Shows the seventh tab on the demo history, saves DIR/history.png; then chooses the first
// sample game's currency on the third tab, replays a band over its history, saves
// DIR/replay.png and quits.
void scheduleHistoryScreenshots(MainWindow* window, const QString& dir) {
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1"));
    HistoryPanel* history = window->historyPanel();
    ReplayBuyBox* box = window->replayBuyBox();
    ts::CatalogueController* c = window->catalogue();
    CatalogueSetWidget* set = window->catalogueSetWidget(ts::OpenOrderSet);
    const auto pick = [set](ts::Level level, int row) {
        QListWidget* list = set->list(static_cast<int>(level));
        if (list->count() > row)
            list->setCurrentRow(row);
    };
    auto shotTaken = std::make_shared<bool>(false);
    auto entryReady = std::make_shared<bool>(false);
    auto replay = [=] {
        if (!*shotTaken || !*entryReady)
            return;
        tabs->setCurrentIndex(2);
        window->openOrderPanel()
            ->findChild<QLineEdit*>(QStringLiteral("编辑框_单价小于"))
            ->setText(QStringLiteral("0.0095"));
        box->replayButton()->click();
    };
    QObject::connect(c, &ts::CatalogueController::loadFinished, window,
                     [=](int which, int level, bool) {
                         if (which == -1) {
                             pick(ts::Level::Game, 0);
                         } else if (which != ts::OpenOrderSet) {
                             return;
                         } else if (level == static_cast<int>(ts::Level::ProductType)) {
                             pick(ts::Level::ProductType, 0);
                             pick(ts::Level::Region, 0);
                         } else if (level == static_cast<int>(ts::Level::Server)) {
                             pick(ts::Level::Server, 0);
                             *entryReady = true;
                             replay();
                         }
                     });
    QObject::connect(history, &HistoryPanel::loaded, window, [=] {
        if (*shotTaken || history->currentEntry().gameId.isEmpty())
            return;
        QTimer::singleShot(500, window, [=] {
            if (*shotTaken)
                return;
            if (!window->grab().save(QDir(dir).filePath(QStringLiteral("history.png"))))
                QCoreApplication::exit(1);
            *shotTaken = true;
            replay();
        });
    });
    QObject::connect(box, &ReplayBuyBox::replayFinished, window, [=] {
        QTimer::singleShot(300, window, [=] {
            const bool saved =
                window->grab().save(QDir(dir).filePath(QStringLiteral("replay.png")));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    tabs->setCurrentWidget(history);
    QTimer::singleShot(30000, window, [] { QCoreApplication::exit(1); });
}

// Shows the eighth tab; once a watch has alerted and the alert has been delivered, saves the
// window's picture and quits.
void scheduleWatchesScreenshot(MainWindow* window, const QString& file) {
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
        tabs->setCurrentWidget(window->watchListTab());
    auto hooked = std::make_shared<bool>(false);
    auto hook = [=] {
        ts::WatchRunner* runner = window->watchListTab()->runner();
        if (!runner || *hooked)
            return;
        *hooked = true;
        QObject::connect(runner, &ts::WatchRunner::delivered, window,
                         [=](const ts::DeliveryResult& r) {
                             if (r.kind != QStringLiteral("alert"))
                                 return;
                             QTimer::singleShot(1500, window, [=] {
                                 const bool saved = window->grab().save(file);
                                 QCoreApplication::exit(saved ? 0 : 1);
                             });
                         });
    };
    QObject::connect(window->watchListTab(), &WatchListTab::loaded, window, hook);
    hook();
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}

// Shows the ninth tab; when the history holds no ledger yet, records the demo's sample ledger,
// then saves the window's picture once the list and the report show it, and quits.
void scheduleLedgerScreenshot(MainWindow* window, const QString& file) {
    LedgerTab* ledger = window->ledgerTab();
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
        tabs->setCurrentWidget(ledger);
    const QVector<ts::LedgerEntry> samples = ts::DemoLedgerEntries(QDateTime::currentDateTime());
    auto seeded = std::make_shared<bool>(false);
    auto taken = std::make_shared<bool>(false);
    auto writesEnded = std::make_shared<int>(0);
    QObject::connect(ledger, &LedgerTab::written, window, [=] { ++*writesEnded; });
    QObject::connect(ledger, &LedgerTab::loaded, window, [=] {
        if (*taken)
            return;
        if (ledger->allEntries().isEmpty() && !*seeded) {
            *seeded = true;
            for (const ts::LedgerEntry& e : samples)
                ledger->addEntry(e);
            return; // each write reads the ledger again
        }
        // Once every sample write has ended (a failed one is shown as the tab shows it).
        if (*seeded && *writesEnded < samples.size())
            return;
        *taken = true;
        QTimer::singleShot(500, window, [=] {
            const bool saved = window->grab().save(file);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}

// Shows the eighth tab once its list is read and hands it the sample user's order on the demo's
// seller entry, as 这是我的订单 does; saves the dialog's picture to FILE, keeps the watch, and
// once its first poll has ranked the order saves the window to FILE with "-row" before the
// ending, and quits.
void scheduleMineDialogScreenshot(MainWindow* window, const QString& file) {
    WatchListTab* tab = window->watchListTab();
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
        tabs->setCurrentWidget(tab);
    const QFileInfo info(file);
    const QString rowFile =
        info.dir().filePath(info.completeBaseName() + QStringLiteral("-row.") + info.suffix());
    auto opened = std::make_shared<bool>(false);
    auto open = [=] {
        if (*opened || !tab->editable())
            return;
        *opened = true;
        WatchDialog* d = tab->addOwnOrders({QStringLiteral("暗夜纪元"), QStringLiteral("游戏币"),
                                            QStringLiteral("电信一区"), QStringLiteral("星落谷")},
                                           {ts::kDemoSellerOrder});
        if (!d) {
            QCoreApplication::exit(1);
            return;
        }
        d->undercutEdit()->setText(QStringLiteral("2"));
        const QString name = d->nameEdit()->text();
        QTimer::singleShot(800, window, [=] {
            if (!d->grab().save(file)) {
                QCoreApplication::exit(1);
                return;
            }
            QObject::connect(tab, &WatchListTab::written, window, [=] {
                ts::WatchRunner* runner = tab->runner();
                if (!runner) {
                    QCoreApplication::exit(1);
                    return;
                }
                QObject::connect(
                    runner, &ts::WatchRunner::polled, window, [=](const ts::WatchPollEvent& e) {
                        if (e.watch != name || !e.mine)
                            return;
                        // The rank's columns stand last in the row.
                        tab->view()->scrollTo(
                            tab->sortModel()->index(0, WatchTableModel::CheaperColumn));
                        QTimer::singleShot(500, window, [=] {
                            const bool saved = window->grab().save(rowFile);
                            QCoreApplication::exit(saved ? 0 : 1);
                        });
                    });
            });
            d->accept();
        });
    };
    QObject::connect(tab, &WatchListTab::loaded, window, open);
    QTimer::singleShot(0, window, open);
    QTimer::singleShot(90000, window, [] { QCoreApplication::exit(1); });
}

// Opens the new-game window, loads page 1 of the sample test list, chooses the sample game that
// takes off (Eternal) once the page's history is in, saves the window's picture with its chart
// and quits.
void scheduleNewGamesScreenshot(MainWindow* window, const QString& file) {
    QTimer::singleShot(0, window, [=] {
        if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
            tabs->setCurrentIndex(3);
        NewGameWindow* games = window->openNewGameWindow();
        QObject::connect(games, &NewGameWindow::historyShown, window, [=] {
            auto* view = games->findChild<QTreeView*>(QStringLiteral("新游测试行情"));
            for (int r = 0; r < games->list()->rowCount(); ++r)
                if (games->list()->text(r, ts::kTestGameName) == QStringLiteral("Eternal"))
                    view->setCurrentIndex(games->list()->index(r, ts::kTestGameName));
        });
        QObject::connect(games, &NewGameWindow::chartShown, window, [=](const QString& name) {
            if (name != QStringLiteral("Eternal"))
                return;
            QTimer::singleShot(500, window, [=] {
                const bool saved = games->grab().save(file);
                QCoreApplication::exit(saved ? 0 : 1);
            });
        });
        // The page is asked for once the 5173 game list is in, as a user would.
        auto* timer = new QTimer(window);
        QObject::connect(timer, &QTimer::timeout, window, [=] {
            if (games->games5173().isEmpty())
                return;
            timer->deleteLater();
            games->loadFirstPage();
        });
        timer->start(100);
    });
    QTimer::singleShot(30000, window, [] { QCoreApplication::exit(1); });
}

// Opens 跨服比价 on the sample market's 云海仙途 / 游戏币 once the game list is in, runs the sweep
// over its twelve servers to the end, saves the window's picture and quits.
void scheduleCompareScreenshot(MainWindow* window, const QString& file) {
    QObject::connect(window->catalogue(), &ts::CatalogueController::loadFinished, window,
                     [=](int which, int level, bool) {
                         if (which != -1 || level != static_cast<int>(ts::Level::Game))
                             return;
                         if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("选择夹1")))
                             tabs->setCurrentIndex(2);
                         ServerSweepWindow* sweep = window->openServerSweepWindow();
                         auto* game =
                             sweep->findChild<QComboBox*>(QStringLiteral("组合框_比价游戏"));
                         game->setCurrentIndex(game->findText(QStringLiteral("云海仙途")));
                         Q_EMIT game->activated(game->currentIndex());
                         sweep->findChild<QComboBox*>(QStringLiteral("组合框_比价商品类型"))
                             ->setCurrentText(QStringLiteral("游戏币"));
                         QObject::connect(sweep, &ServerSweepWindow::sweepFinished, window, [=] {
                             QTimer::singleShot(300, window, [=] {
                                 const bool saved = sweep->grab().save(file);
                                 QCoreApplication::exit(saved ? 0 : 1);
                             });
                         });
                         sweep->start();
                     });
    QTimer::singleShot(60000, window, [] { QCoreApplication::exit(1); });
}

} // namespace

int main(int argc, char** argv) {
    ts::gui::PrepareWebEngine(argc, argv);
    QApplication app(argc, argv);
    ts::gui::SetProgramIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tallyscope's documentation pictures and start-up measurement"));
    parser.addHelpOption();
    const ts::gui::StartOptions start;
    start.addTo(parser);
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"), QStringLiteral("Save a picture of the window and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption rankingShotsOption(
        QStringLiteral("screenshot-rankings"),
        QStringLiteral("Save pictures of the ranking tab and RankingWindow and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption monitorShotOption(
        QStringLiteral("screenshot-monitor"),
        QStringLiteral("Save a picture of the price monitor after an alarm and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption historyShotsOption(
        QStringLiteral("screenshot-history"),
        QStringLiteral("Save pictures of the history tab and of a band replay and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption marketShotsOption(
        QStringLiteral("screenshot-market"),
        QStringLiteral("Save pictures of VolumeScanWindow and NewGameWindow at work and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption compareShotOption(
        QStringLiteral("screenshot-compare"),
        QStringLiteral("Save a picture of 跨服比价 after a sweep of the sample game and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption watchesShotOption(
        QStringLiteral("screenshot-watches"),
        QStringLiteral("Save a picture of the watch list after a sample alert and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption newGamesShotOption(
        QStringLiteral("screenshot-newgames"),
        QStringLiteral("Save a picture of NewGameWindow with the sample history and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption ledgerShotOption(
        QStringLiteral("screenshot-ledger"),
        QStringLiteral("Save a picture of the ledger tab with a few entries and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption mineShotOption(
        QStringLiteral("screenshot-mine"),
        QStringLiteral("Save a picture of the watch dialog for one's own orders and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption skinTintOption(
        QStringLiteral("skin-tint"),
        QStringLiteral("Tint the skin with HUE,SATURATION instead of a random tint."),
        QStringLiteral("HUE,SATURATION"));
    const QCommandLineOption webShotsOption(
        QStringLiteral("screenshot-web"),
        QStringLiteral(
            "Save pictures of MarketWindow, the message board and the sixth tab and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption measureWebOption(
        QStringLiteral("measure-web"),
        QStringLiteral("Print start-up time and memory before and after the first HTML view."));
    parser.addOptions({screenshotOption, rankingShotsOption, monitorShotOption, marketShotsOption,
                       historyShotsOption, compareShotOption, watchesShotOption, newGamesShotOption,
                       ledgerShotOption, mineShotOption, skinTintOption, webShotsOption,
                       measureWebOption});
    parser.process(app);
    QApplication::setWindowIcon(ts::gui::ProgramIcon());
    ts::gui::LoadQtTranslations();

    ts::gui::ProgramStart program;
    if (!program.prepare(parser, start))
        return 1;
    MainWindow window(program.sites(), ts::ProgramDataDir(QCoreApplication::applicationDirPath()));
    window.setHistoryPath(program.historyPath());
    window.setWatchFilePath(program.watchesPath());
    if (parser.isSet(skinTintOption)) {
        const QStringList parts = parser.value(skinTintOption).split(QLatin1Char(','));
        bool hueOk = false;
        bool saturationOk = false;
        const int hue = parts.value(0).trimmed().toInt(&hueOk);
        const int saturation = parts.value(1).trimmed().toInt(&saturationOk);
        if (parts.size() != 2 || !hueOk || !saturationOk) {
            QMessageBox::warning(nullptr, QStringLiteral("警告"),
                                 QStringLiteral("--skin-tint 需要“色相,饱和度”，例如 120,60。"));
            return 2;
        }
        window.applySkin(hue, saturation);
    }
    if (parser.isSet(screenshotOption))
        scheduleScreenshot(&window, parser.value(screenshotOption));
    else if (parser.isSet(rankingShotsOption))
        scheduleRankingScreenshots(&window, parser.value(rankingShotsOption));
    else if (parser.isSet(monitorShotOption))
        scheduleMonitorScreenshot(&window, parser.value(monitorShotOption));
    else if (parser.isSet(marketShotsOption))
        scheduleMarketScreenshots(&window, parser.value(marketShotsOption));
    else if (parser.isSet(historyShotsOption))
        scheduleHistoryScreenshots(&window, parser.value(historyShotsOption));
    else if (parser.isSet(compareShotOption))
        scheduleCompareScreenshot(&window, parser.value(compareShotOption));
    else if (parser.isSet(watchesShotOption))
        scheduleWatchesScreenshot(&window, parser.value(watchesShotOption));
    else if (parser.isSet(newGamesShotOption))
        scheduleNewGamesScreenshot(&window, parser.value(newGamesShotOption));
    else if (parser.isSet(ledgerShotOption))
        scheduleLedgerScreenshot(&window, parser.value(ledgerShotOption));
    else if (parser.isSet(mineShotOption))
        scheduleMineDialogScreenshot(&window, parser.value(mineShotOption));
    else if (parser.isSet(webShotsOption))
        ScheduleWebScreenshots(&window, parser.value(webShotsOption));
    else if (parser.isSet(measureWebOption))
        ScheduleWebMeasurement(&window);
    window.show();
    return app.exec();
}
