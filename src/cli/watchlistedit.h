#pragma once
// What `channels` and `watches` share: the words of a subcommand, reading the watch list of
// ctx.watchesPath, and the one way every edit goes (read, change, write atomically).

#include "cli/cli.h"
#include "watches/watchfile.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <functional>

namespace ts::cli {

// The words after a subcommand: names in order, and options. Value options take the next word or
// the text after "=" ("--url=…"); only those in `repeatable` may be given more than once.
struct SubcommandArgs {
    QStringList names;
    QList<QPair<QString, QString>> values; // option, value; in the order given
    QSet<QString> flags;

    bool has(const QString& option) const;
    QString value(const QString& option) const; // the empty text when not given
    QStringList all(const QString& option) const;
};

// The empty text, or the problem (an unknown option, a missing value, an option given twice).
QString ParseSubcommandArgs(const QStringList& words, const QStringList& valueOptions,
                            const QStringList& flagOptions, const QStringList& repeatable,
                            SubcommandArgs* out);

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
