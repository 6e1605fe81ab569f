// tallyscope: the desktop program.
//   --demo           read the built-in sample market
//   --sites FILE     read the site addresses from FILE
//   --history FILE   keep the market history in FILE (default: the per-user data directory;
//                    with --demo a fresh temporary file holding a few made-up days)
//   --no-history     keep no market history
//   --screenshot F   (for documentation) save a picture of the window once the catalogue of
//                    one game is loaded, then quit
//   --screenshot-rankings DIR  (for documentation) fetch the latest ranking week, save
//                    DIR/rankings.png (the fourth tab) and DIR/rankingwindow.png, then quit
//   --screenshot-monitor F  (for documentation) the same of the third tab after a price alarm
//   --screenshot-market DIR  (for documentation) DIR/volumescanwindow.png and
//                    DIR/newgamewindow.png, each window mid-work, then quit
//   --screenshot-history DIR  (for documentation) DIR/history.png (the seventh tab on the demo
//                    history) and DIR/replay.png (the third tab after a band replay)
//   --skin-tint HUE,SATURATION  (for documentation) this tint instead of the random one of
//                    the start, as the sliders and the start apply it
//   --screenshot-web DIR  (for documentation) DIR/marketwindow.png, DIR/messageboard.png and
//                    DIR/updatetab.png (the sixth tab)
//   --measure-web    (for docs/performance.md) start-up time and memory before and after the
//                    first HTML view, printed as key=value lines
#include "catalogue/cataloguecontroller.h"
#include "demo/demohistory.h"
#include "demo/demomarket.h"
#include "gui/cataloguesetwidget.h"
#include "gui/completedtradepanel.h"
#include "gui/historypanel.h"
#include "gui/mainwindow.h"
#include "gui/newgamewindow.h"
#include "gui/openorderpanel.h"
#include "gui/programicon.h"
#include "gui/rankingpanel.h"
#include "gui/rankingwindow.h"
#include "gui/replaybuybox.h"
#include "gui/volumescanwindow.h"
#include "gui/webenginesetup.h"
#include "gui/webshots.h"
#include "history/historystore.h"
#include "shell/datadir.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <string_view>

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

// --help and --version print and quit: they are answered by a core application, which needs no
// display (a QApplication aborts without one).
bool AsksOnlyForText(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        if (word == "--")
            break;
        // not --help-all: it lists the window application's own options as well
        if (word == "-h" || word == "--help" || word == "-v" || word == "--version")
            return true;
    }
    return false;
}

// An option for documentation and measurement runs, left out of --help.
QCommandLineOption hiddenOption(const QString& name, const QString& description,
                                const QString& valueName = QString()) {
    QCommandLineOption option(name, description, valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

int main(int argc, char** argv) {
    // The browser engine's environment (sandbox as root, GPU without a display) is read when
    // the engine starts; it is set before anything of Qt runs.
    ts::gui::PrepareWebEngine(argc, argv);
    std::unique_ptr<QCoreApplication> core;
    std::optional<QApplication> gui;
    if (AsksOnlyForText(argc, argv))
        core = std::make_unique<QCoreApplication>(argc, argv);
    else
        gui.emplace(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tallyscope"));
    QApplication::setApplicationVersion(QStringLiteral(TS_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallyscope")); // tallyscope.desktop

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tallyscope"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Read the built-in sample market."));
    const QCommandLineOption sitesOption(QStringLiteral("sites"),
                                         QStringLiteral("Read the site addresses from FILE."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption screenshotOption = hiddenOption(
        QStringLiteral("screenshot"), QStringLiteral("Save a picture of the window and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption rankingShotsOption =
        hiddenOption(QStringLiteral("screenshot-rankings"),
                     QStringLiteral("Save pictures of the ranking tab and RankingWindow and quit."),
                     QStringLiteral("DIR"));

    const QCommandLineOption monitorShotOption =
        hiddenOption(QStringLiteral("screenshot-monitor"),
                     QStringLiteral("Save a picture of the price monitor after an alarm and quit."),
                     QStringLiteral("FILE"));
    const QCommandLineOption historyOption(QStringLiteral("history"),
                                           QStringLiteral("Keep the market history in FILE."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption noHistoryOption(QStringLiteral("no-history"),
                                             QStringLiteral("Keep no market history."));
    const QCommandLineOption historyShotsOption = hiddenOption(
        QStringLiteral("screenshot-history"),
        QStringLiteral("Save pictures of the history tab and of a band replay and quit."),
        QStringLiteral("DIR"));

    const QCommandLineOption marketShotsOption = hiddenOption(
        QStringLiteral("screenshot-market"),
        QStringLiteral("Save pictures of VolumeScanWindow and NewGameWindow at work and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption skinTintOption =
        hiddenOption(QStringLiteral("skin-tint"),
                     QStringLiteral("Tint the skin with HUE,SATURATION instead of a random tint."),
                     QStringLiteral("HUE,SATURATION"));
    const QCommandLineOption webShotsOption = hiddenOption(
        QStringLiteral("screenshot-web"),
        QStringLiteral(
            "Save pictures of MarketWindow, the message board and the sixth tab and quit."),
        QStringLiteral("DIR"));
    const QCommandLineOption measureWebOption = hiddenOption(
        QStringLiteral("measure-web"),
        QStringLiteral("Print start-up time and memory before and after the first HTML view."));
    parser.addOptions({demoOption, sitesOption, historyOption, noHistoryOption, screenshotOption,
                       rankingShotsOption, monitorShotOption, marketShotsOption, historyShotsOption,
                       skinTintOption, webShotsOption, measureWebOption});
    if (core) {
        parser.process(*core); // prints and exits, unless "--help" was the value of an option
        core.reset();
        gui.emplace(argc, argv);
    } else {
        parser.process(*gui);
    }
    QApplication::setWindowIcon(ts::gui::ProgramIcon()); // every window's title bar

    std::unique_ptr<ts::DemoMarket> market;
    ts::Sites sites;
    if (parser.isSet(demoOption)) {
        market = std::make_unique<ts::DemoMarket>();
        if (!market->start()) {
            QMessageBox::warning(nullptr, QStringLiteral("警告"),
                                 QStringLiteral("示例市场无法启动。"));
            return 1;
        }
        sites = market->sites();
    } else {
        QString error;
        const auto resolved = ts::Sites::resolve(parser.value(sitesOption),
                                                 QCoreApplication::applicationDirPath(), &error);
        if (!resolved) {
            QMessageBox::warning(nullptr, QStringLiteral("警告"), error);
            return 1;
        }
        sites = *resolved;
    }

    QString historyPath;
    std::unique_ptr<QTemporaryDir> demoHistory;
    if (parser.isSet(noHistoryOption)) {
        // nothing kept
    } else if (parser.isSet(historyOption)) {
        historyPath = parser.value(historyOption);
    } else if (market) {
        demoHistory = std::make_unique<QTemporaryDir>();
        historyPath = demoHistory->filePath(QStringLiteral("history.sqlite"));
        QString error;
        if (!demoHistory->isValid() ||
            !ts::FillDemoHistory(historyPath, QDateTime::currentDateTimeUtc(), 4, &error))
            QMessageBox::warning(nullptr, QStringLiteral("警告"),
                                 QStringLiteral("示例历史记录无法建立：%1").arg(error));
    } else {
        historyPath = ts::DefaultHistoryPath();
    }

    MainWindow window(sites, ts::ProgramDataDir(QCoreApplication::applicationDirPath()));
    window.setHistoryPath(historyPath);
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
    else if (parser.isSet(webShotsOption))
        ScheduleWebScreenshots(&window, parser.value(webShotsOption));
    else if (parser.isSet(measureWebOption))
        ScheduleWebMeasurement(&window);
    window.show();
    return gui->exec();
}
