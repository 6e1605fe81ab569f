/*
 * Runs the `apprise` program as a child process to deliver one message, asks it for its version to
 * show that it is installed, and splits apprise URLs into the pieces that the delivery masks in
 * its errors. RunApprise finds the program, writes the URLs to a temporary configuration file and
 * starts the program in a process group of its own. It then polls every 50 ms, keeping only the
 * tail of the merged output. Timeout, crash and exit code each become a DeliveryOutcome, whose
 * reason is the output's last lines. The helpers above RunApprise are shared with AppriseVersion.
 */
#include "watches/apprise.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace ts {

namespace {

// What the program printed is kept up to this size, the end of it.
constexpr qsizetype kOutputCap = 16 * 1024;
// How many of the last non-blank output lines make up a failure's reason.
constexpr int kReasonLines = 3;

// The program's path; empty when there is none to run.
QString programPath(const QString& program) {
    // A name holding a slash is checked as a path, relative to the working directory when not
    // absolute; any other name is looked up on PATH, and findExecutable answers empty when nothing
    // is found.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QString missingText(const QString& program) {
    return QStringLiteral("未安装 apprise（找不到程序 %1），未发送；请安装 apprise 软件包")
        .arg(program);
}

// Drops bytes from the front, so only the latest kOutputCap bytes are kept: 16,000 held plus 1,000
// more makes 17,000, then the first 616 go and 16,384 remain.
void keepTail(QByteArray* output, const QByteArray& more) {
    output->append(more);
    if (output->size() > kOutputCap)
        output->remove(0, output->size() - kOutputCap);
}

// The last lines of the output, control characters as spaces, joined on one line.
QString lastLines(const QByteArray& output) {
    // Tabs and carriage returns are control characters too, so they become spaces before the
    // blank-line check. For the output "a\nb\n\nc\nd\n" the blank lines drop out and the reason is
    // "b / c / d", cut to its last 600 characters.
    QStringList lines;
    for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
        QString clean;
        for (QChar c : line)
            clean += (c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u' ') : c;
        if (!clean.trimmed().isEmpty())
            lines << clean.trimmed();
    }
    // The max keeps the start at 0 when fewer than three lines are left.
    return lines.mid(std::max<qsizetype>(0, lines.size() - kReasonLines))
        .join(QStringLiteral(" / "))
        .right(600);
}

} // namespace

AppriseOutcome RunApprise(const QString& program, const QStringList& urls, const QString& title,
                          const QString& text, int timeoutMs, const std::atomic_bool* cancel) {
    // Every early failure is a Failed verdict that is not marked as cancelled.
    const auto failed = [](const QString& error) {
        return AppriseOutcome{{DeliveryVerdict::Failed, error}, false};
    };
    const QString path = programPath(program);
    if (path.isEmpty())
        return failed(missingText(program));

    // 0600 from the start (QTemporaryFile creates it so); removed when this returns.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/tallyscope-apprise-XXXXXX.cfg"));
    // The URLs go one per line with a closing newline, and are flushed so the child reads the
    // whole list; any failure here returns before a process is started.
    if (!config.open() || !config.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        config.write(urls.join(u'\n').toUtf8() + '\n') < 0 || !config.flush())
        return failed(QStringLiteral("无法写入 apprise 的临时配置文件，未发送"));

    QProcess process;
    process.setProgram(path);
    process.setArguments({QStringLiteral("-t"), title, QStringLiteral("-b"), text,
                          QStringLiteral("-c"), config.fileName(),
                          // -v: its warnings (why a service failed) are the failure's reason.
                          QStringLiteral("-v")});
    // With merged channels, stderr is read together with stdout, so the warnings asked for by -v
    // reach the reason. Stdin is the null device, so the program cannot wait for input.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own: a kill reaches whatever it started too, not only the program.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    // FailedToStart, for example a file that cannot be executed, is reported with the same text as
    // a missing program.
    if (!process.waitForStarted(10000))
        return failed(process.error() == QProcess::FailedToStart
                          ? missingText(program)
                          : QStringLiteral("无法启动 apprise：%1").arg(process.errorString()));

    // A negative pid sends SIGKILL to the whole group made by setpgid. The direct child is then
    // killed too, and it is reaped for up to 5 seconds.
    const auto killAll = [&process] {
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    };
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    // Each 50 ms round drains the output, so the child does not stall on a full pipe, and checks
    // the cancel flag and the time limit. A timeout therefore overshoots by at most one round.
    while (!process.waitForFinished(50)) {
        keepTail(&output, process.readAll());
        // waitForFinished also answers false for a process that has already stopped; the loop
        // breaks then instead of spinning.
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancel && cancel->load()) {
            killAll();
            // A cancelled run carries no error text: the caller reports nothing.
            return {{DeliveryVerdict::Failed, {}}, true};
        }
        if (clock.elapsed() >= timeoutMs) {
            timedOut = true;
            killAll();
            break;
        }
    }
    // Takes what was printed between the last poll and the exit.
    keepTail(&output, process.readAll());
    const QString reason = lastLines(output);
    const QString tail = reason.isEmpty() ? QString() : QStringLiteral("：") + reason;
    // Rounds the limit up to whole seconds: 60000 gives 60, 1500 gives 2.
    if (timedOut)
        return failed(QStringLiteral("apprise 在 %1 秒内没有结束，已终止，可能未送达%2")
                          .arg((timeoutMs + 999) / 1000)
                          .arg(tail));
    // Timeout is checked first, then a crash, then a nonzero exit code; only exit code 0 is
    // success.
    if (process.exitStatus() != QProcess::NormalExit)
        return failed(QStringLiteral("apprise 异常退出，未能确认送达%1").arg(tail));
    if (process.exitCode() != 0)
        return failed(
            QStringLiteral("apprise 发送失败（退出码 %1）%2").arg(process.exitCode()).arg(tail));
    return {{DeliveryVerdict::Delivered, {}}, false};
}

// Blocks for up to 20 seconds. The pattern takes the first dotted number, with or without a
// leading v, so "apprise v1.6.0" gives "1.6.0", while a bare "7" does not count as a version.
// *error is written only on failure.
QString AppriseVersion(const QString& program, QString* error) {
    const QString path = programPath(program);
    if (path.isEmpty()) {
        *error = missingText(program);
        return {};
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, {QStringLiteral("--version")});
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        *error = QStringLiteral("apprise --version 没有回答（%1）").arg(path);
        return {};
    }
    static const QRegularExpression version(QStringLiteral("\\bv?(\\d+(?:\\.\\d+)+)"));
    const QRegularExpressionMatch m = version.match(QString::fromUtf8(process.readAll()));
    if (process.exitCode() != 0 || !m.hasMatch()) {
        *error = QStringLiteral("%1 不像是 apprise 程序（--version 没有给出版本）").arg(path);
        return {};
    }
    return m.captured(1);
}

QStringList AppriseUrlSecrets(const QString& url) {
    QStringList secrets;
    const auto add = [&secrets](const QString& text) {
        if (text.size() >= 4 && !secrets.contains(text))
            secrets << text;
    };
    add(url);
    // What follows the first "://"; empty when there is none, and the length check then drops it.
    const QString rest = url.section(QStringLiteral("://"), 1);
    add(rest);
    // Read by hand rather than by QUrl: a Telegram bot token ("123:ABC") is no valid host.
    static const QRegularExpression pieces(QStringLiteral("[/?&=#@]"));
    for (const QString& piece : rest.split(pieces, Qt::SkipEmptyParts)) {
        for (const QString& part : QStringList{piece} + piece.split(u':')) {
            add(part);
            add(QUrl::fromPercentEncoding(part.toUtf8()));
        }
    }
    // Longest first, so that a long secret is replaced whole before a shorter one inside it could
    // split it.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return secrets;
}

} // namespace ts
