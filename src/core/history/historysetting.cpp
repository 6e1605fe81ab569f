/*
 * Keeps the window's default history location in an INI file under the per-user config directory,
 * under one key. Reading trims the value; writing creates the directory, removes the key for empty
 * text, syncs and reports failure as a message. HistorySettingRefusal checks a typed location
 * through ParseHistoryLocation; WriteHistorySetting does not check anything itself.
 */
#include "history/historysetting.h"

#include "history/historylocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ts {

namespace {
const QString kKey = QStringLiteral("history/location");
}

QString HistorySettingPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tallyscope/tallyscope.ini");
}

QString ReadHistorySetting() {
    const QSettings settings(HistorySettingPath(), QSettings::IniFormat);
    return settings.value(kKey).toString().trimmed();
}

QString WriteHistorySetting(const QString& location) {
    const QString path = HistorySettingPath();
    // Created first so the INI file can be written on first use.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    if (location.trimmed().isEmpty())
        settings.remove(kKey);
    else
        settings.setValue(kKey, location.trimmed());
    // Flushed now so status() reflects this write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("设置无法保存到 %1").arg(QDir::toNativeSeparators(path));
    return {};
}

QString HistorySettingRefusal(const QString& location) {
    const QString text = location.trimmed();
    if (text.isEmpty())
        return {};
    QString error;
    const std::optional<HistoryLocation> l = ParseHistoryLocation(text, &error);
    if (!l)
        return error;
    // Refuses a password from either the user info or a ?password= pair.
    if (l->isPostgres() && !l->password.isEmpty())
        return QStringLiteral("地址里不要写密码（设置以明文保存）：请用 PGPASSWORD 环境变量或 "
                              "~/.pgpass 文件提供密码");
    return {};
}

} // namespace ts
