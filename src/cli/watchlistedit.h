#pragma once
// What `channels` and `watches` share: reading the watch list of ctx.watchesPath (a file or a
// team's list on a server, team/watchlistlocation.h), and the one way every edit goes (read,
// change, write atomically).

#include "cli/cli.h"
#include "watches/watchfile.h"

#include <functional>

namespace ts::cli {

// Reads ctx.watchesPath: false after printing the reader's message (exit code Failure).
bool ReadWatchList(Context& ctx, WatchList* list);

// One edit of the file (EditWatchFile): `edit` returns the refusal, reported as a usage error
// with the list unchanged, or the empty text; `done` then prints what was done. Returns the exit
// code: Failure when the file cannot be locked, read or written (it is left as it was).
int EditWatchList(Context& ctx, const std::function<QString(WatchList&)>& edit,
                  const std::function<void()>& done);

// "没有名为 X 的通知渠道（已有：a、b）。" and the same for watches.
QString UnknownChannelMessage(const QString& name, const WatchList& list);
QString UnknownWatchMessage(const QString& name, const WatchList& list);

} // namespace ts::cli
