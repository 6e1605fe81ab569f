/*
 * Runs the update check and, when the user accepts a newer version, installs and starts the
 * carried updater. check either reports a missing maker site at once or starts an UpdateCheckJob,
 * whose result reaches answer(). answer() shows the prompt that fits the result and the
 * reportUpToDate flag, then emits checkFinished. runUpdater copies the updater resource into the
 * run directory with WriteExecutable, passes the maker site to it through the environment and
 * starts it through m_start, reporting each failure as a status message.
 */
#include "gui/shell/updatechecker.h"

#include "web/webaddress.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QWidget>

namespace {

const QString kTitle = QStringLiteral("友情提示");

// The owner may read, write and run the file; the group and others may read and run it.
constexpr QFileDevice::Permissions kExecutable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

bool StartDetached(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // The updater starts in its own directory, not in this process's working directory.
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (process.startDetached())
        return true;
    *error = process.errorString();
    return false;
}

// Writes bytes to path through a temporary file renamed over it, so that a failed write leaves
// any earlier file whole (and a running one is replaced, not overwritten). Empty on success.
QString WriteExecutable(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Permissions are set on the temporary file before the commit, so the renamed file can run
    // from its first moment. Any failure discards the temporary file and leaves the old one in
    // place.
    if (file.write(bytes) != bytes.size() || !file.setPermissions(kExecutable)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    // Checked again after the rename, in case the committed file did not keep the permissions.
    if (!QFileInfo(path).isExecutable() && !QFile::setPermissions(path, kExecutable))
        return QStringLiteral("无法设为可执行");
    return QString();
}

} // namespace

UpdateChecker::UpdateChecker(const QString& makerSite, const QString& runDir, QWidget* window)
    : QObject(window), m_makerSite(makerSite), m_runDir(runDir), m_window(window),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }), m_start(StartDetached) {}

UpdateChecker::~UpdateChecker() = default;

QString UpdateChecker::UpdaterResourcePath() {
    return QStringLiteral(":/tallyscope/TscUpdate");
}

void UpdateChecker::check(bool reportUpToDate) {
    if (ts::VersionPageAddress(m_makerSite).isEmpty()) {
        ts::UpdateCheckResult result;
        result.failure = ts::NoMakerSiteText();
        // A check still under way is cancelled before this answer is given.
        m_check.cancel();
        if (reportUpToDate)
            m_prompt(m_window, kTitle, ts::NoMakerSiteText() + QStringLiteral("，无法检查更新"),
                     ts::gui::PromptButtons::Information);
        // Emitted even when nothing was shown, so listeners learn of every check.
        emit checkFinished(result, reportUpToDate);
        return;
    }
    // A newer check supersedes one under way: only the last one answers.
    m_check.start(QStringLiteral("update check"),
                  ts::UpdateCheckJob(
                      m_makerSite,
                      [this, reportUpToDate](const ts::UpdateCheckResult& result) {
                          answer(result, reportUpToDate);
                      },
                      m_timeoutMs));
}

void UpdateChecker::answer(const ts::UpdateCheckResult& result, bool reportUpToDate) {
    switch (result.kind) {
    case ts::UpdateCheckResult::NewVersion:
        // The updater runs only when the prompt returns true, that is, when the user chose OK.
        if (m_prompt(m_window, kTitle, QStringLiteral("系统检测有新的版本程序已发布,是否更新？"),
                     ts::gui::PromptButtons::OkCancel))
            runUpdater();
        break;
    case ts::UpdateCheckResult::UpToDate:
        if (reportUpToDate)
            m_prompt(m_window, kTitle, QStringLiteral("当前版本已是最新版本"),
                     ts::gui::PromptButtons::Information);
        break;
    case ts::UpdateCheckResult::Failed:
        if (reportUpToDate)
            m_prompt(m_window, QStringLiteral("警告"),
                     QStringLiteral("无法连接更新网站，未能检查更新：") + result.failure,
                     ts::gui::PromptButtons::Ok);
        break;
    }
    emit checkFinished(result, reportUpToDate);
}

void UpdateChecker::runUpdater() {
    const QString path = QDir(m_runDir).filePath(ts::UpdaterFileName());
    const QString shown = QDir::toNativeSeparators(path);
    QFile resource(UpdaterResourcePath());
    if (!resource.open(QIODevice::ReadOnly)) {
        emit statusMessage(QStringLiteral("更新失败：程序缺少更新程序"));
        return;
    }
    if (const QString error = WriteExecutable(path, resource.readAll()); !error.isEmpty()) {
        emit statusMessage(QStringLiteral("更新失败：无法写入更新程序 %1（%2）").arg(shown, error));
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is set to this checker's site, or removed when the site has no usable address,
    // so the updater never sees a different value inherited from this process's environment.
    if (ts::VersionPageAddress(m_makerSite).isEmpty())
        environment.remove(QString::fromLatin1(ts::MakerSiteVariable()));
    else
        environment.insert(QString::fromLatin1(ts::MakerSiteVariable()), m_makerSite);
    QString error;
    if (!m_start(path, QStringList(), environment, &error)) {
        emit statusMessage(QStringLiteral("更新失败：无法启动更新程序 %1（%2）").arg(shown, error));
        return;
    }
    emit statusMessage(QStringLiteral("已启动更新程序 %1").arg(shown));
}

void UpdateChecker::openSoftwarePage() {
    const QUrl page(ts::SoftwarePageAddress(m_makerSite));
    // An address that IsWebAddress rejects gets the same no-site message that check gives.
    if (!ts::IsWebAddress(page)) {
        m_prompt(m_window, kTitle, ts::NoMakerSiteText() + QStringLiteral("，无法打开软件页面"),
                 ts::gui::PromptButtons::Information);
        return;
    }
    m_openUrl(page);
}
