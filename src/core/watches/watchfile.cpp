/*
 * Reads, checks, edits and writes the watch list file, and holds the lock that keeps a file to one
 * runner. ReadWatchFile checks the JSON's version and array shapes. It then rebuilds channels and
 * watches one entry at a time, through ChannelFromJson/WatchFromJson and the same refusal checks
 * the edit methods use, and stops at the first failure. Every write goes through WriteWatchFile,
 * which reads the file again and leaves one it cannot read untouched, then writes owner-only
 * through QSaveFile. EditWatchFile wraps read, change and write in a per-file edit lock, while
 * WatchRunnerLock holds a separate lock file for as long as a runner lives.
 */
#include "watches/watchfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace ts {

namespace {

// The path as the platform shows it, used in every error text.
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Linear search, first match wins. The returned pointer points into `items` and is valid only
// until that vector is changed. Names are kept unique by addChannel, addWatch and ReadWatchFile.
template <typename T> const T* byName(const QVector<T>& items, const QString& name) {
    for (const T& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// A failed read keeps ok false and the list empty, so a caller that writes must stop. The message
// names the file and the reason.
WatchFileRead failed(const QString& path, const QString& why) {
    WatchFileRead r;
    r.error = QStringLiteral("无法读取监控列表 %1：%2").arg(shown(path), why);
    return r;
}

} // namespace

const Channel* WatchList::channel(const QString& name) const {
    return byName(channels, name);
}

const Watch* WatchList::watch(const QString& name) const {
    return byName(watches, name);
}

// Same first-match search as the const overload, but it returns a writable pointer so
// setWatchEnabled can change the list's own element in place.
Watch* WatchList::watch(const QString& name) {
    // Through the non-const iterators: a list copied from another gets its own watches before
    // one is changed (the copies share them until then).
    for (Watch& w : watches)
        if (w.name == name)
            return &w;
    return nullptr;
}

// The channel's own checks run first, then name uniqueness. On any refusal `channels` is left
// unchanged and the text is returned.
QString WatchList::addChannel(const Channel& c) {
    if (const QString refusal = ChannelRefusal(c); !refusal.isEmpty())
        return refusal;
    if (channel(c.name))
        return QStringLiteral("已有名为 %1 的通知渠道。").arg(c.name);
    channels << c;
    return {};
}

QString WatchList::removeChannel(const QString& name) {
    if (!channel(name))
        return QStringLiteral("没有名为 %1 的通知渠道。").arg(name);
    // Gathers every watch whose notify list names the channel, so the refusal can name them all at
    // once rather than one per attempt.
    QStringList users;
    for (const Watch& w : watches)
        if (w.notify.contains(name))
            users << w.name;
    if (!users.isEmpty())
        return QStringLiteral("通知渠道 %1 仍被监控 %2 使用，请先修改或删除这些监控。")
            .arg(name, users.join(QStringLiteral("、")));
    // Reached only after the channel exists and no watch uses it. It removes every channel
    // carrying that name.
    channels.removeIf([&name](const Channel& c) { return c.name == name; });
    return {};
}

QString WatchList::addWatch(const Watch& w) {
    // The watch is checked against the list's current channels first, then for the order a mine
    // watch needs, then for a unique name.
    if (const QString refusal = WatchRefusal(w, channels); !refusal.isEmpty())
        return refusal;
    // A mine watch is added with an order (its last one may be taken out later).
    if (w.isMine() && w.orders.isEmpty())
        return QStringLiteral("我的订单监控 %1 至少需要一个订单。").arg(w.name);
    if (watch(w.name))
        return QStringLiteral("已有名为 %1 的监控。").arg(w.name);
    watches << w;
    return {};
}

QString WatchList::removeWatch(const QString& name) {
    if (!watch(name))
        return QStringLiteral("没有名为 %1 的监控。").arg(name);
    // The existence check above turns a missing name into a refusal instead of a silent no-op.
    watches.removeIf([&name](const Watch& w) { return w.name == name; });
    return {};
}

QString WatchList::setWatchEnabled(const QString& name, bool enabled) {
    // Goes through the non-const watch(), so the flag lands on the list's own copy.
    Watch* w = watch(name);
    if (!w)
        return QStringLiteral("没有名为 %1 的监控。").arg(name);
    w->enabled = enabled;
    return {};
}

QString DefaultWatchFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tallyscope/watches.json"));
}

WatchFileRead ReadWatchFile(const QString& path) {
    const QFileInfo info(path);
    // A dangling symlink reports exists() false but isSymLink() true, so it is not taken as
    // missing. It goes on to fail at open. Only a truly absent path reads as ok with an empty
    // list.
    if (!info.exists() && !info.isSymLink()) {
        WatchFileRead r;
        r.ok = true;
        r.missing = true;
        return r;
    }
    if (info.isDir())
        return failed(path, QStringLiteral("这是一个文件夹"));
    // This size check avoids opening a huge file. The bounded read below checks again because the
    // file can grow between the two steps.
    if (info.size() > kMaxWatchFileBytes)
        return failed(path, QStringLiteral("文件过大"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(path, file.errorString());
    // Reads at most one byte past the limit. A file of exactly kMaxWatchFileBytes passes, and
    // anything longer yields limit+1 bytes and is refused.
    const QByteArray bytes = file.read(kMaxWatchFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(path, file.errorString());
    if (bytes.size() > kMaxWatchFileBytes)
        return failed(path, QStringLiteral("文件过大"));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(path, QStringLiteral("不是有效的 JSON（第 %1 个字节：%2）")
                                .arg(parseError.offset)
                                .arg(parseError.errorString()));
    if (!doc.isObject())
        return failed(path, QStringLiteral("内容不是一个 JSON 对象"));
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // The version must be a whole number of at least 1. For example, 1 passes; 1.5 fails because
    // toInt() gives 0 for a non-integral double and 0 != 1.5; the string "1" fails isDouble().
    if (!version.isDouble() || version.toDouble() < 1 ||
        version.toDouble() != double(version.toInt()))
        return failed(path, QStringLiteral("缺少有效的“version”"));
    if (version.toInt() > kWatchFileVersion)
        return failed(path, QStringLiteral("文件版本 %1 比本程序支持的版本 %2 新，请升级程序")
                                .arg(version.toInt())
                                .arg(kWatchFileVersion));
    // An absent "channels" or "watches" is allowed and reads as an empty list through toArray().
    // Any other non-array value is refused.
    for (const char* key : {"channels", "watches"}) {
        const QJsonValue v = root.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isArray())
            return failed(path, QStringLiteral("“%1”应为列表").arg(QLatin1String(key)));
    }

    WatchFileRead r;
    // Counts from 1 and appears in the message so the user can find the bad entry.
    int index = 0;
    for (const QJsonValue& v : root.value(QStringLiteral("channels")).toArray()) {
        ++index;
        Channel c;
        QString error;
        // A non-object entry leaves `error` empty, which is why the generic "should be an object"
        // text is the fallback.
        if (!v.isObject() || !ChannelFromJson(v.toObject(), &c, &error))
            return failed(path, QStringLiteral("第 %1 个通知渠道：%2")
                                    .arg(index)
                                    .arg(error.isEmpty() ? QStringLiteral("应为对象") : error));
        if (const QString refusal = ChannelRefusal(c); !refusal.isEmpty())
            return failed(path, refusal);
        // Checked against the entries already accepted, so the second of two same-named channels
        // is the one reported.
        if (r.list.channel(c.name))
            return failed(path, QStringLiteral("通知渠道 %1 出现了两次").arg(c.name));
        r.list.channels << c;
    }
    index = 0;
    for (const QJsonValue& v : root.value(QStringLiteral("watches")).toArray()) {
        ++index;
        Watch w;
        QString error;
        if (!v.isObject() || !WatchFromJson(v.toObject(), &w, &error))
            return failed(path, QStringLiteral("第 %1 个监控：%2")
                                    .arg(index)
                                    .arg(error.isEmpty() ? QStringLiteral("应为对象") : error));
        // Channels are read first so the watch's checks see every channel the file defines.
        if (const QString refusal = WatchRefusal(w, r.list.channels); !refusal.isEmpty())
            return failed(path, refusal);
        if (r.list.watch(w.name))
            return failed(path, QStringLiteral("监控 %1 出现了两次").arg(w.name));
        r.list.watches << w;
    }
    r.ok = true;
    return r;
}

// Keeps the order of channels and watches and always stamps the current version, in the shape
// ReadWatchFile accepts.
QByteArray WatchFileBytes(const WatchList& list) {
    QJsonArray channels, watches;
    for (const Channel& c : list.channels)
        channels << ChannelToJson(c);
    for (const Watch& w : list.watches)
        watches << WatchToJson(w);
    QJsonObject root;
    root[QStringLiteral("version")] = kWatchFileVersion;
    root[QStringLiteral("channels")] = channels;
    root[QStringLiteral("watches")] = watches;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The modification time in ms and the size, joined by a slash. For example, mtime M and 2048 bytes
// give "M/2048". A missing file gives an empty string.
QString WatchFileStamp(const QString& path) {
    const QFileInfo f(path);
    return f.exists() ? QString::number(f.lastModified().toMSecsSinceEpoch()) + u'/' +
                            QString::number(f.size())
                      : QString();
}

// canonicalFilePath() is empty for a file that does not exist. In that case the folder is resolved
// and the file name appended. If the folder is missing too, the plain absolute path is used.
QString ResolvedFilePath(const QString& path) {
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    const QString dir = info.absoluteDir().canonicalPath();
    return dir.isEmpty() ? info.absoluteFilePath() : QDir(dir).filePath(info.fileName());
}

QString WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes) {
    const QDir dir = QFileInfo(path).absoluteDir();
    // mkpath also creates any missing parent folders.
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        return QStringLiteral("无法创建文件夹 %1").arg(shown(dir.absolutePath()));
    // QSaveFile writes to a temporary file in the same folder and renames it over `path` only on
    // commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Owner only, before a byte of it is written (the temporary file becomes the file).
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return QStringLiteral("无法把权限设为 0600");
    }
    // A short write counts as a failure. cancelWriting() discards the temporary file so the old
    // file stays.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // If the final rename fails, the old file is kept and the reason is returned.
    if (!file.commit())
        return file.errorString();
    return {};
}

QString WriteWatchFile(const QString& path, const WatchList& list) {
    // Reading again here means a missing file is fine (ok, missing), but an unreadable, malformed
    // or newer file is never replaced, even when the caller ignored its own read error.
    const WatchFileRead existing = ReadWatchFile(path);
    if (!existing.ok)
        return existing.error + QStringLiteral("；为保护它，没有写入");
    const QString error = WriteOwnerOnlyFile(path, WatchFileBytes(list));
    if (error.isEmpty())
        return {};
    return QStringLiteral("无法写入监控列表 %1：%2").arg(shown(path), error);
}

WatchFileEdit EditWatchFile(const QString& path, const std::function<QString(WatchList&)>& change) {
    WatchFileEdit r;
    // The folder must exist before locking, because the edit lock file is created in it.
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists() && !QDir().mkpath(folder.absolutePath())) {
        r.message = QStringLiteral("无法写入监控列表 %1：无法创建文件夹 %2")
                        .arg(shown(path), shown(folder.absolutePath()));
        return r;
    }
    // The ".edit-lock" name differs from the runner's ".lock", so an edit can proceed while a
    // runner holds the file.
    QLockFile lock(ResolvedFilePath(path) + QStringLiteral(".edit-lock"));
    // Waits up to kWatchFileEditWaitMs. LockFailedError means another process holds the lock; any
    // other error means the lock file could not be made.
    if (!lock.tryLock(kWatchFileEditWaitMs)) {
        r.message =
            lock.error() == QLockFile::LockFailedError
                ? QStringLiteral("监控列表 %1 正由另一个进程修改，请稍后再试。").arg(shown(path))
                : QStringLiteral("无法写入监控列表 %1：无法创建锁文件").arg(shown(path));
        return r;
    }
    // The file is read under the lock, so the change applies to the file as it is now and keeps
    // changes made elsewhere since it was shown.
    const WatchFileRead current = ReadWatchFile(path);
    if (!current.ok) {
        r.message = current.error + QStringLiteral("；为保护它，没有写入");
        r.unreadable = true;
        return r;
    }
    // `change` works on a copy. A refusal returns before anything is written, so the file stays as
    // it was.
    WatchList list = current.list;
    if (const QString refusal = change(list); !refusal.isEmpty()) {
        r.outcome = WatchFileEdit::Outcome::Refused;
        r.message = refusal;
        return r;
    }
    // WriteWatchFile reads and checks the file once more. If the write fails, the outcome stays
    // Failed with unreadable false.
    if (const QString error = WriteWatchFile(path, list); !error.isEmpty()) {
        r.message = error;
        return r;
    }
    r.outcome = WatchFileEdit::Outcome::Written;
    // The caller gets exactly the list that was written.
    r.list = list;
    return r;
}

WatchRunnerLock::WatchRunnerLock(const QString& watchFile) : m_file(watchFile) {}

WatchRunnerLock::~WatchRunnerLock() = default;

QString WatchRunnerLock::lockPathFor(const QString& watchFile) {
    // The file's resolved path: a runner started through a symlink or another path to the same
    // file finds the same lock.
    return ResolvedFilePath(watchFile) + QStringLiteral(".lock");
}

// Calling again while the lock is held returns true without touching the file.
bool WatchRunnerLock::tryLock(QString* refusal) {
    if (isLocked())
        return true;
    const QString path = lockPathFor(m_file);
    // If the folder cannot be made, tryLock below fails with an error other than LockFailedError,
    // and the refusal names the lock file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    // Only a lock whose process is gone is stale, however long a runner has been running.
    lock->setStaleLockTime(0);
    // tryLock(0) tries once without waiting. On success, ownership moves to m_lock, which keeps
    // the lock until unlock() or destruction.
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return true;
    }
    // LockFailedError means another live process holds the lock. getLockInfo reads its pid and
    // application name for the refusal, with a generic text when that info is unreadable.
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (lock->getLockInfo(&pid, &host, &app)) {
            const QString who =
                app.isEmpty() ? QString::number(pid) : QStringLiteral("%1（%2）").arg(pid).arg(app);
            *refusal =
                QStringLiteral("监控列表 %1 已由进程 %2 运行，同一个监控列表只能有一个运行者。")
                    .arg(shown(m_file), who);
        } else {
            *refusal = QStringLiteral("监控列表 %1 已由另一个进程运行。").arg(shown(m_file));
        }
    } else {
        *refusal = QStringLiteral("无法创建锁文件 %1").arg(shown(path));
    }
    // Every false path has written *refusal, so the caller must pass a non-null pointer.
    return false;
}

void WatchRunnerLock::unlock() {
    // Destroying the QLockFile releases the lock and removes its file.
    m_lock.reset();
}

bool WatchRunnerLock::isLocked() const {
    // False before a successful tryLock and after unlock().
    return m_lock && m_lock->isLocked();
}

} // namespace ts
