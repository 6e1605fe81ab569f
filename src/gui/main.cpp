// tallyscope: the desktop program.
//   --demo           read the built-in sample market
//   --sites FILE     read the site addresses from FILE
//   --history FILE   keep the market history in FILE (default: the per-user data directory;
//                    with --demo a fresh temporary file holding a few made-up days)
//   --no-history     keep no market history
#include "gui/shell/mainwindow.h"
#include "gui/shell/programicon.h"
#include "gui/shell/programstart.h"
#include "gui/shell/webenginesetup.h"
#include "shell/datadir.h"

#include <QApplication>
#include <QCommandLineParser>
#include <memory>
#include <optional>

int main(int argc, char** argv) {
    // The browser engine's environment (sandbox as root, GPU without a display) is read when
    // the engine starts; it is set before anything of Qt runs.
    ts::gui::PrepareWebEngine(argc, argv);
    std::unique_ptr<QCoreApplication> core;
    std::optional<QApplication> gui;
    if (ts::gui::AsksOnlyForText(argc, argv))
        core = std::make_unique<QCoreApplication>(argc, argv);
    else
        gui.emplace(argc, argv);
    ts::gui::SetProgramIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tallyscope"));
    parser.addHelpOption();
    parser.addVersionOption();
    const ts::gui::StartOptions options;
    options.addTo(parser);
    if (core) {
        parser.process(*core); // prints and exits, unless "--help" was the value of an option
        core.reset();
        gui.emplace(argc, argv);
    } else {
        parser.process(*gui);
    }
    QApplication::setWindowIcon(ts::gui::ProgramIcon()); // every window's title bar
    ts::gui::LoadQtTranslations();

    ts::gui::ProgramStart start;
    if (!start.prepare(parser, options))
        return 1;
    MainWindow window(start.sites(), ts::ProgramDataDir(QCoreApplication::applicationDirPath()));
    window.setHistoryPath(start.historyPath()); // before the watch list: its runner records there
    window.setWatchFilePath(start.watchesPath());
    window.show();
    return gui->exec();
}
