#pragma once
// The history the window uses when no option names one: the "历史数据库" field of the seventh
// tab, kept in the per-user settings ($XDG_CONFIG_HOME/tallyscope/tallyscope.ini, key
// history/location). Empty: the default file. The options --history and --no-history win.

#include <QString>

namespace ts {

QString HistorySettingPath();
// The chosen location, or the empty text (the default file).
QString ReadHistorySetting();
// Keeps the location (empty: back to the default file). The empty text on success, else why not.
QString WriteHistorySetting(const QString& location);
// Why a typed location cannot be used: an address that cannot be read, or one holding a
// password (settings are plain text: the password belongs in PGPASSWORD or ~/.pgpass).
// The empty text when it can.
QString HistorySettingRefusal(const QString& location);

} // namespace ts
