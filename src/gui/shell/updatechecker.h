#pragma once
// UpdateChecker: the update check of the sixth page and its two buttons.
//
// check() asks the maker's site on a job, so the window never waits for it. A new version is
// offered with the question "系统检测有新的版本程序已发布,是否更新？" (OK/Cancel); on OK the
// carried updater is written into the program's data directory as "TscUpdate" (atomically,
// executable, replacing what was there) and started without arguments and without waiting;
// the program keeps running. A failed write or start is said in the status bar. An up-to-date
// or failed check is told only when the user asked (reportUpToDate); the start-up check is
// silent then. A new check supersedes one under way (its answer is dropped).
//
// The message box, the browser and the program start are replaceable for tests.

#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "shell/updatecheck.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // Starts `program` with `arguments` and `environment`, not waiting for it; false and
    // *error on failure.
    using StartFn = std::function<bool(const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& environment, QString* error)>;

    // makerSite: Sites::maker (may be empty: not configured). runDir: where the updater goes
    // (ProgramDataDir). window: parent of the message boxes.
    UpdateChecker(const QString& makerSite, const QString& runDir, QWidget* window);
    ~UpdateChecker() override;

    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }
    void setUrlOpener(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }
    void setStarter(StartFn start) { m_start = std::move(start); }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Checks now. reportUpToDate: also say when nothing is new or the check failed.
    void check(bool reportUpToDate);
    bool isChecking() const { return m_check.isRunning(); }
    // Opens the maker's software page in the browser (or says that no site is set).
    void openSoftwarePage();

    // The resource holding the updater's executable.
    static QString UpdaterResourcePath();

Q_SIGNALS:
    // For the status bar: a failed write or start of the updater.
    void statusMessage(const QString& text);
    // A check has been answered (after any message box and update start).
    void checkFinished(const ts::UpdateCheckResult& result, bool reportUpToDate);

private:
    void answer(const ts::UpdateCheckResult& result, bool reportUpToDate);
    void runUpdater();

    QString m_makerSite;
    QString m_runDir;
    QWidget* m_window;
    int m_timeoutMs = 18000;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    std::function<void(const QUrl&)> m_openUrl;
    StartFn m_start;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_check{m_jobs};
};
