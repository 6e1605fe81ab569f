/*
 * Routes each watch-list call by its location: to a watches file with its memory file beside it,
 * or to a team list through TeamWatchStore when IsTeamWatchListAddress accepts the location.
 * Reading, editing and memory reading open what they need anew on each call. A copy first gathers
 * the source's list and every watch's memory entry as bytes through ReadWithMemory, whatever kind
 * the source is. It then hands them to CopyIntoServer or CopyIntoFile by the kind of the target,
 * and both paths fill one WatchListCopy with copied and skipped names.
 */
#include "team/watchlistlocation.h"

#include "history/historylocation.h"

#include <QHash>
#include <QSet>

namespace ts {

namespace {

// The source's list and each watch's memory entry as bytes.
struct ListWithMemory {
    WatchList list;
    QHash<QString, QByteArray> memory;
};

// Returns false at the first step that fails, with that step's message in error. On the file side
// out->memory is added to rather than replaced, so out must start empty, as CopyWatchList gives
// it.
bool ReadWithMemory(const QString& location, ListWithMemory* out, QString* error) {
    if (IsTeamWatchListAddress(location)) {
        TeamWatchStore store(location);
        if (!store.open(error))
            return false;
        const std::optional<WatchList> list = store.readList(error);
        if (!list)
            return false;
        const std::optional<QHash<QString, QByteArray>> memory = store.memories(error);
        if (!memory)
            return false;
        out->list = *list;
        out->memory = *memory;
        return true;
    }
    const WatchFileRead read = ReadWatchFile(location);
    if (!read.ok) {
        *error = read.error;
        return false;
    }
    const WatchMemoryRead memory = ReadWatchMemory(WatchMemoryPathFor(location));
    if (!memory.ok) {
        *error = memory.error;
        return false;
    }
    out->list = read.list;
    // File entries are turned into the same bytes a server keeps, so both copy paths take memory
    // in one form.
    for (auto it = memory.memory.watches.cbegin(); it != memory.memory.watches.cend(); ++it)
        out->memory.insert(it.key(), WatchMemoryEntryBytes(*it));
    return true;
}

// Works on any range of items with a name member; here it is used for channels and for watches.
QStringList Names(const auto& items) {
    QStringList names;
    for (const auto& item : items)
        names << item.name;
    return names;
}

// The copied watches' memory is written first, then the list (under its edit lock): a copy
// killed in between leaves memory of watches the list does not hold yet (a copy run again
// finds it), never copied watches without what they told.
bool WriteCopiedMemory(const ListWithMemory& source, const QString& file,
                       const QStringList& watches, QString* error) {
    // The target's existing memory file is read and added to, so the entries of watches it already
    // held stay as they were.
    const QString memoryPath = WatchMemoryPathFor(file);
    WatchMemoryRead memory = ReadWatchMemory(memoryPath);
    if (!memory.ok) {
        *error = memory.error;
        return false;
    }
    bool changed = false;
    for (const QString& name : watches) {
        WatchMemoryEntry entry;
        const auto bytes = source.memory.constFind(name);
        if (bytes == source.memory.constEnd() || !WatchMemoryEntryFromBytes(*bytes, &entry))
            continue; // nothing told yet (or nothing readable): it starts afresh
        memory.memory.watches.insert(name, entry);
        changed = true;
    }
    // The file is written only when an entry was added. With nothing to add, the result rests on
    // error being empty on entry, as CopyIntoFile passes it.
    if (changed)
        *error = WriteWatchMemory(memoryPath, memory.memory);
    return error->isEmpty();
}

// Into a file: the names it lacks, with their memory, under the file's edit lock.
bool CopyIntoFile(const ListWithMemory& source, const QString& file, WatchListCopy* r) {
    // Held for the whole copy: tryLock refuses while a runner runs the file, and that refusal
    // becomes the copy's error.
    WatchRunnerLock runner(file);
    QString refusal;
    if (!runner.tryLock(&refusal)) {
        r->error = refusal;
        return false;
    }
    const WatchFileEdit edit = EditWatchFile(file, [&source, &file, r](WatchList& list) {
        // Reset inside the change, so r names only what this run of the change added.
        r->channels.clear();
        r->watches.clear();
        r->skippedChannels.clear();
        r->skippedWatches.clear();
        // Names are matched against the list as it grows, so a repeated name in the source is
        // skipped on its second use: source channels x, x give channels x and skippedChannels x.
        for (const Channel& c : source.list.channels) {
            if (list.channel(c.name)) {
                r->skippedChannels << c.name;
                continue;
            }
            list.channels << c;
            r->channels << c.name;
        }
        for (const Watch& w : source.list.watches) {
            if (list.watch(w.name)) {
                r->skippedWatches << w.name;
                continue;
            }
            list.watches << w;
            r->watches << w.name;
        }
        QString error;
        // Only watches added here get memory, so a watch the target already held keeps its own;
        // this memory is written before EditWatchFile writes the list.
        WriteCopiedMemory(source, file, r->watches, &error);
        return error; // a refusal leaves the list as it was
    });
    if (edit.outcome != WatchFileEdit::Outcome::Written) {
        r->error = edit.message;
        return false;
    }
    return true;
}

bool CopyIntoServer(const ListWithMemory& source, const QString& address, WatchListCopy* r) {
    TeamWatchStore store(address);
    if (!store.open(&r->error))
        return false;
    // The store reports the names it held already, and every other source name counts as copied:
    // source channels a, b with b skipped give channels a.
    const std::optional<TeamCopySkipped> skipped =
        store.copyIn(source.list, source.memory, &r->error);
    if (!skipped)
        return false;
    r->skippedChannels = skipped->channels;
    r->skippedWatches = skipped->watches;
    for (const QString& name : Names(source.list.channels))
        if (!r->skippedChannels.contains(name))
            r->channels << name;
    for (const QString& name : Names(source.list.watches))
        if (!r->skippedWatches.contains(name))
            r->watches << name;
    return true;
}

} // namespace

// Team addresses are exactly the addresses the history server accepts.
bool IsTeamWatchListAddress(const QString& location) {
    return IsHistoryServerAddress(location);
}

WatchFileRead ReadWatchListAt(const QString& location) {
    if (!IsTeamWatchListAddress(location))
        return ReadWatchFile(location);
    WatchFileRead r;
    TeamWatchStore store(location);
    if (!store.open(&r.error))
        return r;
    const std::optional<WatchList> list = store.readList(&r.error);
    if (!list)
        return r;
    r.ok = true;
    r.list = *list;
    return r;
}

WatchFileEdit EditWatchListAt(const QString& location,
                              const std::function<QString(WatchList&)>& change) {
    if (!IsTeamWatchListAddress(location))
        return EditWatchFile(location, change);
    TeamWatchStore store(location);
    WatchFileEdit r;
    if (!store.open(&r.message))
        return r;
    return store.edit(change);
}

WatchMemoryRead ReadWatchMemoryAt(const QString& location) {
    if (!IsTeamWatchListAddress(location))
        return ReadWatchMemory(WatchMemoryPathFor(location));
    WatchMemoryRead r;
    TeamWatchStore store(location);
    if (!store.open(&r.error))
        return r;
    const std::optional<QHash<QString, QByteArray>> memory = store.memories(&r.error);
    if (!memory)
        return r;
    // Every stored entry must decode. The first one that does not ends the read with a message
    // naming the list's display location and that watch, and r.ok stays false.
    for (auto it = memory->cbegin(); it != memory->cend(); ++it) {
        WatchMemoryEntry entry;
        if (!WatchMemoryEntryFromBytes(*it, &entry)) {
            r.error = QStringLiteral("团队监控列表 %1 中监控 %2 的记忆无法读取")
                          .arg(store.displayLocation(), it.key());
            return r;
        }
        r.memory.watches.insert(it.key(), entry);
    }
    r.ok = true;
    return r;
}

WatchListCopy CopyWatchList(const QString& from, const QString& to) {
    WatchListCopy r;
    ListWithMemory source;
    // A source that cannot be read leaves ok false with its error, and the target is not touched.
    if (!ReadWithMemory(from, &source, &r.error))
        return r;
    // The kind of the target alone picks the copy path; the source may be of either kind.
    r.ok =
        IsTeamWatchListAddress(to) ? CopyIntoServer(source, to, &r) : CopyIntoFile(source, to, &r);
    return r;
}

TeamRunnersRead ReadTeamRunners(const QString& address) {
    TeamRunnersRead r;
    // The address is always treated as a server; there is no file case here.
    TeamWatchStore store(address);
    if (!store.open(&r.error))
        return r;
    const std::optional<QVector<TeamRunner>> runners = store.liveRunners(&r.error);
    if (!runners)
        return r;
    r.ok = true;
    r.runners = *runners;
    return r;
}

} // namespace ts
