#pragma once
// What the program and the documentation-picture tool share when they start: the application's
// name and version, the options that say where to read and where to keep the history, and what
// those options set up (the sample market for --demo, the site addresses, the history file).

#include "web/sites.h"

#include <QCommandLineOption>
#include <QLocale>
#include <QString>
#include <memory>

class QCommandLineParser;

class QTemporaryDir;

namespace ts {
class DemoMarket;
}

namespace ts::gui {

// Name, version and desktop file name of the running application.
void SetProgramIdentity();

// Qt's own texts (standard buttons, file dialogs) in the language of the locale, from Qt's
// translations (Debian's qt6-translations-l10n). False when there are none for it; the texts then
// stay as Qt writes them.
bool LoadQtTranslations(const QLocale& locale = QLocale());

// True when the arguments ask only for --help or --version: these are answered by a core
// application, which needs no display (a QApplication aborts without one).
bool AsksOnlyForText(int argc, char** argv);

// --demo, --sites FILE, --history FILE, --no-history and --watches FILE.
struct StartOptions {
    StartOptions();
    void addTo(QCommandLineParser& parser) const;

    QCommandLineOption demo;
    QCommandLineOption sites;
    QCommandLineOption history;
    QCommandLineOption noHistory;
    QCommandLineOption watches;
};

// What the options set up. Holds the sample market and the demo history for as long as the
// program runs.
class ProgramStart {
public:
    ProgramStart();
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // Starts the sample market or resolves the sites file, and picks the history file. A
    // failure that keeps the program from starting is shown in a box and returns false.
    bool prepare(const QCommandLineParser& parser, const StartOptions& options);

    const ts::Sites& sites() const { return sites_; }
    // Empty: keep no history.
    const QString& historyPath() const { return historyPath_; }
    // The watch list of the eighth tab: --watches, the demo's own, or the per-user default.
    const QString& watchesPath() const { return watchesPath_; }

private:
    std::unique_ptr<ts::DemoMarket> market_;
    std::unique_ptr<QTemporaryDir> demoHistory_;
    ts::Sites sites_;
    QString historyPath_;
    QString watchesPath_;
};

} // namespace ts::gui
