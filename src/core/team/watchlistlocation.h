#pragma once
// Where a watch list lives: a watches file, or a team's list on a PostgreSQL server (a
// postgresql:// address in the history's forms, team/teamwatchstore.h). The front ends read,
// edit and copy a list here without caring which; every call opens what it needs on the calling
// thread (run it on a job in the window).

#include "team/teamwatchstore.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace ts {

// A postgresql:// (or postgres://) address rather than a file.
bool IsTeamWatchListAddress(const QString& location);

// The list as it is now; a missing file is an empty list (missing set), a server without the
// tables yet is an empty list too.
WatchFileRead ReadWatchListAt(const QString& location);
// One edit, as EditWatchFile makes it on a file and TeamWatchStore::edit on a server.
WatchFileEdit EditWatchListAt(const QString& location,
                              const std::function<QString(WatchList&)>& change);

// What the list's runners remember (watches/watchmemory.h): the memory file beside a file, or
// each watch's memory on a server (a server keeps no outbox here: it is empty).
WatchMemoryRead ReadWatchMemoryAt(const QString& location);

struct WatchListCopy {
    bool ok = false;
    QString error;                 // what failed, naming the list without any password
    QStringList channels, watches; // copied
    QStringList skippedChannels, skippedWatches; // the target held these names already
};
// Copies the channels and watches of `from` that `to` does not hold yet (by name), with each
// copied watch's alert memory, so that the watches do not tell again what they told. A file
// is written under its edit lock and refused while a runner runs it (its memory would be
// written over); a server in one transaction. What is still waiting in an outbox is not copied.
WatchListCopy CopyWatchList(const QString& from, const QString& to);

struct TeamRunnersRead {
    bool ok = false;
    QString error;
    QVector<TeamRunner> runners; // the live ones, oldest first
};
TeamRunnersRead ReadTeamRunners(const QString& address);

} // namespace ts
