// tallyscope-cli watches replay NAME [--days N]: the watch of ctx.watchesPath run over its
// entry's open-order snapshots in the market history of the last N days, as if each had been
// a poll (watches/watchreplay.h); the alerts it would have sent, one line each, or the JSON
// document {"checked", "alerts"}. Its form is one of the `watches` command's.

#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "watches/watchreplay.h"

using namespace ts;
using namespace ts::cli;

namespace {

int Replay(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return commandUsageError(ctx, QStringLiteral("watches"), QStringLiteral("replay"),
                                 QStringLiteral("watches replay 需要一个监控名称"));
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    const QString name = a.positional[0];
    const Watch* watch = list.watch(name);
    if (!watch)
        return usageError(ctx, UnknownWatchMessage(name, list));
    if (watch->isNewGames())
        return usageError(
            ctx, QStringLiteral("监控 %1 是17173新游戏监控，只有价格监控可以回测").arg(name));
    if (watch->isMine())
        return usageError(ctx, MineReplayRefusal(*watch));
    HistoryStore store(ctx.historyPath);
    if (const int code = openHistoryForReading(ctx, store); code != Success)
        return code;
    const WatchReplayResult r =
        ReplayWatch(store, *watch, QDateTime::currentDateTimeUtc(),
                    a.integer(QStringLiteral("--days"), kDefaultReplayDays));
    if (!r.error.isEmpty())
        return failure(ctx, r.error);
    for (const QString& note : r.notes)
        ctx.err << "tallyscope-cli: " << terminalText(note) << "\n";
    ctx.err.flush();
    if (ctx.json) {
        printJson(ctx, WatchReplayJson(r));
        return Success;
    }
    ctx.out
        << terminalText(
               QStringLiteral("回测：%1 次记录中 %2 次会报警").arg(r.checked).arg(r.alerts.size()))
        << "\n";
    for (const QString& line : WatchReplayLines(r))
        ctx.out << terminalText(line) << "\n";
    ctx.out.flush();
    return Success;
}

} // namespace

namespace ts::cli {

CommandForm WatchReplayForm() {
    return {QStringLiteral("replay"),
            QStringLiteral("NAME"),
            {Option::integer("--days", "N", "回测最近 N 天的挂单记录", 1, 3650)
                 .byDefault(QString::number(kDefaultReplayDays))},
            Replay};
}

} // namespace ts::cli
