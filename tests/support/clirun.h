#pragma once
// Runs tallyscope-cli for the command-line tests: a sites file in a fresh temporary directory
// holds the given lines of its [sites] section, and the program's exit code and output come
// back. The including test names the program with TS_CLI_PATH.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tstest {

struct CliRun {
    int exitCode = -1; // -1: the program could not be started or did not end in time
    QByteArray out, err;
};

// siteLines: "key = address" lines, e.g. "maker = http://127.0.0.1:4000\n".
inline CliRun RunCli(const QString& siteLines, const QStringList& args, int timeoutMs = 30000) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sites.ini"));
    QFile f(ini);
    if (!dir.isValid() || !f.open(QIODevice::WriteOnly))
        return {};
    f.write("[sites]\n" + siteLines.toUtf8());
    f.close();
    QProcess p;
    p.start(QStringLiteral(TS_CLI_PATH), QStringList{QStringLiteral("--sites"), ini} + args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace tstest
