#include "shell/datadir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ts {

namespace {

bool InSystemTree(const QFileInfo& dir) {
    const QString canonical = dir.canonicalFilePath();
    return canonical == QLatin1String("/usr") || canonical.startsWith(QLatin1String("/usr/"));
}

// Creates (and removes) a hidden file in dir: the one check that answers "may we write here"
// for every user, root included.
bool MayCreateFilesIn(const QString& dir) {
    QTemporaryFile probe(dir + QStringLiteral("/.tallyscope-write-check-XXXXXX"));
    return probe.open();
}

} // namespace

QString ProgramDataDir(const QString& runDir) {
    if (!runDir.isEmpty()) {
        const QString absolute = QDir::cleanPath(QDir(runDir).absolutePath());
        const QFileInfo dir(absolute);
        if (dir.isDir() && !InSystemTree(dir) && MayCreateFilesIn(absolute))
            return absolute;
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share/tallyscope");
    QDir().mkpath(data);
    return data;
}

} // namespace ts
