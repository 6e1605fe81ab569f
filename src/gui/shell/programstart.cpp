/*
 * Sets the application's identity, installs Qt's translations, spots arguments that only ask for
 * help or version, and declares the start options. ProgramStart::prepare turns the parsed options
 * into the site addresses, the history path and the watch-list path, in that order; the later demo
 * branches depend on market_ set in the first step. Only a sample market that fails to start or a
 * sites file that cannot be resolved makes prepare return false. Problems with the demo history or
 * demo watch list are shown as warnings and the start goes on.
 */
#include "gui/shell/programstart.h"

#include "demo/charts/demorankingchart.h"
#include "demo/demohistory.h"
#include "demo/demomarket.h"
#include "demo/demowatches.h"
#include "history/historysetting.h"
#include "history/historystore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <string_view>

namespace ts::gui {

void SetProgramIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("tallyscope"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TS_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tallyscope")); // tallyscope.desktop
}

bool LoadQtTranslations(const QLocale& locale) {
    // Parented to the application so an installed translator lives as long as it; on failure it is
    // deleted at once.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt" gathers qtbase and the other modules' catalogues
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

bool AsksOnlyForText(int argc, char** argv) {
    // Index 0 is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        // Words after "--" are positional, so "prog -- --help" is not a help request.
        if (word == "--")
            break;
        // not --help-all: it lists the window application's own options as well
        if (word == "-h" || word == "--help" || word == "-v" || word == "--version")
            return true;
    }
    return false;
}

StartOptions::StartOptions()
    : demo(QStringLiteral("demo"), QStringLiteral("Read the built-in sample market.")),
      sites(QStringLiteral("sites"), QStringLiteral("Read the site addresses from FILE."),
            QStringLiteral("FILE")),
      history(QStringLiteral("history"), QStringLiteral("Keep the market history in FILE."),
              QStringLiteral("FILE")),
      noHistory(QStringLiteral("no-history"), QStringLiteral("Keep no market history.")),
      watches(QStringLiteral("watches"), QStringLiteral("Read the watch list from FILE."),
              QStringLiteral("FILE")) {}

void StartOptions::addTo(QCommandLineParser& parser) const {
    parser.addOptions({demo, sites, history, noHistory, watches});
}

ProgramStart::ProgramStart() = default;
ProgramStart::~ProgramStart() = default;

bool ProgramStart::prepare(const QCommandLineParser& parser, const StartOptions& options) {
    const QString warning = QStringLiteral("警告");
    // With --demo the --sites option is not read at all.
    if (parser.isSet(options.demo)) {
        ts::UseDemoCharts();
        market_ = std::make_unique<ts::DemoMarket>();
        if (!market_->start()) {
            QMessageBox::warning(nullptr, warning, QStringLiteral("示例市场无法启动。"));
            return false;
        }
        sites_ = market_->sites();
    } else {
        QString error;
        const auto resolved = ts::Sites::resolve(parser.value(options.sites),
                                                 QCoreApplication::applicationDirPath(), &error);
        if (!resolved) {
            QMessageBox::warning(nullptr, warning, error);
            return false;
        }
        sites_ = *resolved;
    }

    // Precedence is --no-history, then --history, then the demo's temporary file, then the saved
    // setting, then the default; for example "--demo --history f.sqlite" uses f.sqlite and creates
    // no temporary directory.
    if (parser.isSet(options.noHistory)) {
        historyPath_.clear();
    } else if (parser.isSet(options.history)) {
        historyPath_ = parser.value(options.history);
    } else if (market_) {
        // a fresh file that starts with a few made-up days
        demoHistory_ = std::make_unique<QTemporaryDir>();
        historyPath_ = demoHistory_->filePath(QStringLiteral("history.sqlite"));
        QString error;
        // On failure the path is kept and prepare still returns true; a directory that could not
        // be made skips the fill.
        if (!demoHistory_->isValid() ||
            !ts::FillDemoHistory(historyPath_, QDateTime::currentDateTimeUtc(), 4, &error))
            QMessageBox::warning(nullptr, warning,
                                 QStringLiteral("示例历史记录无法建立：%1").arg(error));
    } else {
        // The seventh tab's 历史数据库, else the default file.
        const QString chosen = ts::ReadHistorySetting();
        // An empty saved setting falls back to the default file.
        historyPath_ = chosen.isEmpty() ? ts::DefaultHistoryPath() : chosen;
    }

    if (parser.isSet(options.watches)) {
        watchesPath_ = parser.value(options.watches);
    } else if (market_) {
        // the demo's own list, its webhook pointed at this run's sample market
        watchesPath_ = ts::DemoWatchFilePath();
        // An empty error text means the demo list was prepared; otherwise the warning is shown and
        // the path is still used.
        const QString error = ts::PrepareDemoWatchFile(market_->baseUrl());
        if (!error.isEmpty())
            QMessageBox::warning(nullptr, warning,
                                 QStringLiteral("示例监控列表无法建立：%1").arg(error));
    } else {
        watchesPath_ = ts::DefaultWatchFilePath();
    }
    // Reaching here means sites_ is set; historyPath_ may be empty, meaning no history is kept.
    return true;
}

} // namespace ts::gui
