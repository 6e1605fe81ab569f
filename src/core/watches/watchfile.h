#pragma once
// watches.json: the channels and the watches in one JSON file, and the lock that lets one
// process at a time run the watches of a file.
//
//   {"version": 1, "channels": [ChannelToJson...], "watches": [WatchToJson...]}
//
// The file holds robot keys and mail passwords: it is written with mode 0600, to a temporary
// file in the same folder that replaces the old one only once it is complete (a crash or a
// full disk leaves the old file). A file that cannot be read, is not such JSON, holds an entry
// that fails its checks, or carries a newer version is reported and never written over: the
// writer reads the file again first and refuses, so a front end that ignored the read error
// cannot destroy the user's list.

#include "watches/watch.h"

#include <QLockFile>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace ts {

inline constexpr int kWatchFileVersion = 1;
inline constexpr qint64 kMaxWatchFileBytes = 16 * 1024 * 1024;

struct WatchList {
    QVector<Channel> channels;
    QVector<Watch> watches;

    const Channel* channel(const QString& name) const;
    const Watch* watch(const QString& name) const;
    Watch* watch(const QString& name);

    // The edits of `channels add|remove` and `watches add|remove|pause|resume`: the refusal
    // (and the list unchanged) or the empty text. A name is unique among channels and among
    // watches; a channel a watch still notifies is not removed (the file would no longer
    // pass its own checks); a mine watch is added with at least one order.
    QString addChannel(const Channel& channel);
    QString removeChannel(const QString& name);
    QString addWatch(const Watch& watch);
    QString removeWatch(const QString& name);
    QString setWatchEnabled(const QString& name, bool enabled);
    bool operator==(const WatchList&) const = default;
};

// $XDG_CONFIG_HOME/tallyscope/watches.json (~/.config/tallyscope/watches.json).
QString DefaultWatchFilePath();

struct WatchFileRead {
    bool ok = false;      // false: `error` says why; the file must not be written
    bool missing = false; // no file yet: ok, with an empty list
    QString error;        // names the file
    WatchList list;
};
WatchFileRead ReadWatchFile(const QString& path);

// The file's bytes (indented JSON, UTF-8).
QByteArray WatchFileBytes(const WatchList& list);

// Writes the list (its folder created when missing). The empty text on success, else what
// failed, naming the file; an existing file that ReadWatchFile refuses is left as it is.
QString WriteWatchFile(const QString& path, const WatchList& list);

// One edit of the file, as every front end makes it: under the file's edit lock
// ("<resolved path>.edit-lock", waited for at most kWatchFileEditWaitMs, so that two edits at
// once cannot lose one), on the file as it is now (a change made elsewhere since it was shown
// is kept): read, `change`, write atomically. `change` returns the refusal or the empty text.
inline constexpr int kWatchFileEditWaitMs = 10000; // another edit ends within moments
struct WatchFileEdit {
    enum class Outcome { Written, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    QString message;         // the refusal (Refused) or what failed, naming the file (Failed)
    WatchList list;          // the list as written (Written)
    bool unreadable = false; // Failed because the file could not be read: it is left as it is
};
WatchFileEdit EditWatchFile(const QString& path, const std::function<QString(WatchList&)>& change);

// The file's identity for noticing edits: its modification time and size; empty when missing.
QString WatchFileStamp(const QString& path);

// The resolved path of a file that may not exist yet (symlinks and "..", of its folder when
// the file itself is missing).
QString ResolvedFilePath(const QString& path);

// Writes the bytes to a temporary file of mode 0600 in the same folder (made when missing) that
// then replaces `path`. The empty text, or what failed.
QString WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes);

// One runner per watches file: a QLockFile "<file>.lock" beside the file's resolved path. A lock
// left by a process that no longer runs is taken over.
class WatchRunnerLock {
public:
    explicit WatchRunnerLock(const QString& watchFile);
    ~WatchRunnerLock();
    static QString lockPathFor(const QString& watchFile);

    // True when this object now holds the lock. Otherwise *refusal says who holds it, naming
    // the running process's id ("...已由进程 1234（tallyscope-cli）运行...").
    bool tryLock(QString* refusal);
    void unlock();
    bool isLocked() const;

private:
    QString m_file;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace ts
