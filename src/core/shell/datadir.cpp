#include "shell/datadir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ts {

QString ProgramDataDir(const QString& runDir) {
    const QFileInfo dir(runDir);
    const QString canonical = dir.canonicalFilePath();
    const bool systemTree =
        canonical == QLatin1String("/usr") || canonical.startsWith(QLatin1String("/usr/"));
    if (dir.isDir() && dir.isWritable() && !systemTree)
        return runDir;
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share/tallyscope");
    QDir().mkpath(data);
    return data;
}

} // namespace ts
