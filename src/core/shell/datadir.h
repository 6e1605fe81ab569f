#pragma once
// Where the program keeps the files it writes for itself: the settings file "配置.ini", the
// alarm sound "alarm.mp3" and the updater "TscUpdate".
//
// An unpacked (portable) build keeps them beside the program, as it always has. An installed
// program cannot write beside itself, so it keeps them in the per-user data directory.

#include <QString>

namespace ts {

// The program's directory runDir (made absolute and clean, symlinks kept as named) when it is
// a directory this process may create files in (tried, not read off the permission bits, so
// root's override, read-only mounts and ACLs all count as they would for the real files) and
// it does not lie, after resolving symlinks, in the system's install tree (/usr, where
// packages put the program: even root keeps its files out of there).
// Otherwise QStandardPaths::AppDataLocation, created when missing. Never empty.
QString ProgramDataDir(const QString& runDir);

} // namespace ts
