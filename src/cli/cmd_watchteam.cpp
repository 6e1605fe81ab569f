// tallyscope-cli watches copy --from FILE_OR_URI --to FILE_OR_URI: the channels and watches of
// one watch list (with each watch's alert memory) copied into another, a file or a team's list
// on a PostgreSQL server (team/watchlistlocation.h); names the target holds already are skipped
// and listed. JSON {"copied":{"channels","watches"},"skipped":{"channels","watches"}}.
//
// tallyscope-cli watches runners: the live runners of the team's list of --watches
// postgresql://…, JSON {"runners":[{"id","host","pid","started","heartbeat","watches"}]}
// (times ISO 8601 with the local offset).

#include "cli/cli.h"
#include "history/historylocation.h"
#include "team/watchlistlocation.h"

#include <QJsonArray>

using namespace ts;
using namespace ts::cli;

namespace {

// A team list address goes through HistoryAddressWithoutPassword before it is printed, so messages
// show the password-stripped form. A file path is shown as given.
QString Shown(const QString& location) {
    return IsTeamWatchListAddress(location) ? HistoryAddressWithoutPassword(location) : location;
}

// Converts to local time and then to a fixed offset equal to the local one. That way Qt::ISODate
// ends the text with the offset, as in "09:30:00+08:00", which it leaves out for a plain local
// time.
QString IsoTime(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

int Copy(Context& ctx, const ParsedArgs& a) {
    if (!a.positional.isEmpty())
        return commandUsageError(ctx, QStringLiteral("watches"), QStringLiteral("copy"),
                                 QStringLiteral("watches copy 只接受 --from 和 --to"));
    const QString from = a.text(QStringLiteral("--from"));
    const QString to = a.text(QStringLiteral("--to"));
    // This compares the two texts only, and the check happens before either list is opened.
    if (from == to)
        return usageError(ctx, QStringLiteral("--from 和 --to 是同一个监控列表"));
    // CopyWatchList does all the copying, including skipping names that the target already holds.
    // This function only reports its result.
    const WatchListCopy r = CopyWatchList(from, to);
    if (!r.ok)
        return failure(
            ctx,
            QStringLiteral("监控列表无法从 %1 复制到 %2：%3").arg(Shown(from), Shown(to), r.error));
    // JSON mode prints the name lists, not counts, and no text lines.
    if (ctx.json) {
        printJson(ctx, {{"copied", QJsonObject{{"channels", QJsonArray::fromStringList(r.channels)},
                                               {"watches", QJsonArray::fromStringList(r.watches)}}},
                        {"skipped",
                         QJsonObject{{"channels", QJsonArray::fromStringList(r.skippedChannels)},
                                     {"watches", QJsonArray::fromStringList(r.skippedWatches)}}}});
        return Success;
    }
    // An empty list is shown as "无"; otherwise the names are joined with "、".
    const auto names = [](const QStringList& n) {
        return n.isEmpty() ? QStringLiteral("无") : n.join(QStringLiteral("、"));
    };
    ctx.out << terminalText(QStringLiteral("已复制 %1 个通知渠道、%2 个监控到 %3")
                                .arg(r.channels.size())
                                .arg(r.watches.size())
                                .arg(Shown(to)))
            << "\n";
    // The line about skipped names is printed only when at least one channel or watch was skipped.
    if (!r.skippedChannels.isEmpty() || !r.skippedWatches.isEmpty())
        ctx.out << terminalText(QStringLiteral("已有同名而跳过：通知渠道 %1；监控 %2")
                                    .arg(names(r.skippedChannels), names(r.skippedWatches)))
                << "\n";
    ctx.out.flush();
    return Success;
}

int Runners(Context& ctx, const ParsedArgs& a) {
    if (!a.positional.isEmpty())
        return commandUsageError(ctx, QStringLiteral("watches"), QStringLiteral("runners"),
                                 QStringLiteral("watches runners 不接受参数"));
    if (!IsTeamWatchListAddress(ctx.watchesPath))
        return usageError(ctx, QStringLiteral("watches runners 只用于团队监控列表（--watches "
                                              "postgresql://…）；%1 是一个文件")
                                   .arg(ctx.watchesPath));
    const TeamRunnersRead r = ReadTeamRunners(ctx.watchesPath);
    // The read's error is passed on unchanged as a failure.
    if (!r.ok)
        return failure(ctx, r.error);
    if (ctx.json) {
        QJsonArray runners;
        // Each runner becomes one object, and its two times go through IsoTime.
        for (const TeamRunner& t : r.runners)
            runners << QJsonObject{{"id", t.id},
                                   {"host", t.host},
                                   {"pid", t.pid},
                                   {"started", IsoTime(t.started)},
                                   {"heartbeat", IsoTime(t.heartbeat)},
                                   {"watches", t.watches}};
        printJson(ctx, {{"runners", runners}});
        return Success;
    }
    // In text mode an empty result gets a line saying that none are running. JSON mode prints an
    // empty array instead.
    if (r.runners.isEmpty())
        ctx.out << terminalText(QStringLiteral("没有正在运行的监控程序")) << "\n";
    // Prints one line per runner: id, host, process id, start time, last heartbeat and the number
    // of watches.
    for (const TeamRunner& t : r.runners)
        ctx.out << terminalText(QStringLiteral("%1  %2  进程 %3  启动 %4  心跳 %5  监控 %6 个")
                                    .arg(t.id, t.host)
                                    .arg(t.pid)
                                    .arg(IsoTime(t.started), IsoTime(t.heartbeat))
                                    .arg(t.watches))
                << "\n";
    ctx.out.flush();
    return Success;
}

} // namespace

namespace ts::cli {

// Both --from and --to are mandatory, so ParseArgs rejects a call that is missing either one
// before Copy runs.
CommandForm WatchCopyForm() {
    return {QStringLiteral("copy"),
            QString(),
            {Option::text("--from", "FILE_OR_URI", "从这个监控列表（文件或 postgresql:// 地址）",
                          "监控列表")
                 .mandatory(),
             Option::text("--to", "FILE_OR_URI", "复制到这个监控列表（文件或 postgresql:// 地址）",
                          "监控列表")
                 .mandatory()},
            Copy};
}

// No options are declared, so ParseArgs rejects any "--" word as unknown. Any other word becomes
// positional and is rejected by Runners.
CommandForm WatchRunnersForm() {
    return {QStringLiteral("runners"), QString(), {}, Runners};
}

} // namespace ts::cli
