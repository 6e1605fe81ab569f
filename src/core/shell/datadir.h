#pragma once
// Where the program keeps the files it writes for itself: the settings file "配置.ini", the
// alarm sound "alarm.mp3" and the updater "TscUpdate".
//
// An unpacked (portable) build keeps them beside the program, as it always has. An installed
// program cannot write beside itself, so it keeps them in the per-user data directory.

#include <QString>

namespace ts {

// The program's directory runDir when it is a writable directory outside the system's install
// tree (/usr); otherwise QStandardPaths::AppDataLocation, created when missing. Never empty.
QString ProgramDataDir(const QString& runDir);

} // namespace ts
