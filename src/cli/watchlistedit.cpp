/*
 * Wraps the shared watch-list reader and editor for the CLI commands, turning their outcomes into
 * printed messages and exit codes, and builds the "no such name" messages that list the names
 * already present.
 */
#include "cli/watchlistedit.h"

#include "team/watchlistlocation.h"

namespace ts::cli {

// Copies the list into *list only after a good read; on failure *list is left untouched and the
// caller must stop.
bool ReadWatchList(Context& ctx, WatchList* list) {
    const WatchFileRead read = ReadWatchListAt(ctx.watchesPath);
    if (!read.ok) {
        failure(ctx, read.error);
        return false;
    }
    *list = read.list;
    return true;
}

int EditWatchList(Context& ctx, const std::function<QString(WatchList&)>& edit,
                  const std::function<void()>& done) {
    const WatchFileEdit r = EditWatchListAt(ctx.watchesPath, edit);
    // Refused is the edit's own refusal, so it counts as a usage error; Failed is a file problem;
    // only Written goes on to run done().
    switch (r.outcome) {
    case WatchFileEdit::Outcome::Refused:
        return usageError(ctx, r.message);
    case WatchFileEdit::Outcome::Failed:
        return failure(ctx, r.message);
    case WatchFileEdit::Outcome::Written:
        break;
    }
    done();
    return Success;
}

namespace {
template <typename T>
QString UnknownMessage(const QString& what, const QString& name, const QVector<T>& items) {
    QStringList known;
    for (const T& item : items)
        known << item.name;
    // For channels a and b and the name x, the text lists a、b as the known ones; with none at all,
    // it says none exist yet.
    return known.isEmpty() ? QStringLiteral("没有名为 %1 的%2（还没有任何%2）。").arg(name, what)
                           : QStringLiteral("没有名为 %1 的%2（已有：%3）。")
                                 .arg(name, what, known.join(QStringLiteral("、")));
}
} // namespace

QString UnknownChannelMessage(const QString& name, const WatchList& list) {
    return UnknownMessage(QStringLiteral("通知渠道"), name, list.channels);
}

QString UnknownWatchMessage(const QString& name, const WatchList& list) {
    return UnknownMessage(QStringLiteral("监控"), name, list.watches);
}

} // namespace ts::cli
