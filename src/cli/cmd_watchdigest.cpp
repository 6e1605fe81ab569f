// tallyscope-cli watches digest --channel NAME [--send]: the channel's daily digest as of now
// (watches/watchdigest.h), read from the market history and the runner's memory beside the
// watches file; printed as text, or as the webhook's body with --json. --send also delivers it
// to the channel through the runner's delivery, as it is: a digest sent by hand does not count
// as the day's scheduled one.

#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "team/watchlistlocation.h"
#include "watches/delivery.h"
#include "watches/watchdigest.h"
#include "watches/watchmemory.h"

#include <QJsonDocument>

using namespace ts;
using namespace ts::cli;

namespace {

int RunWatchDigest(Context& ctx, const ParsedArgs& a) {
    if (!a.positional.isEmpty())
        return commandUsageError(
            ctx, QStringLiteral("watches"), QStringLiteral("digest"),
            QStringLiteral("watches digest 不接受其他参数：%1").arg(a.positional.join(u' ')));
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    const QString name = a.text(QStringLiteral("--channel"));
    const Channel* channel = list.channel(name);
    if (!channel)
        return usageError(ctx, UnknownChannelMessage(name, list));

    // The alerts and failed polls of the day, as the runner keeps them.
    const WatchMemoryRead kept = ReadWatchMemoryAt(ctx.watchesPath);
    if (!kept.ok)
        ctx.err << terminalText(kept.error + QStringLiteral("（提醒与失败次数按 0 计）")) << "\n";
    const QDateTime now = QDateTime::currentDateTime();
    const Digest digest =
        BuildDigest(list, name, ctx.historyPath, kept.memory.watches, now, now.date());
    if (!digest.historyError.isEmpty())
        ctx.err << terminalText(QStringLiteral("历史记录无法读取：") + digest.historyError) << "\n";
    ctx.err.flush();

    const OutgoingMessage message = DigestOutgoing(digest);
    if (ctx.json) {
        printJson(ctx, QJsonDocument::fromJson(message.webhookBody).object());
    } else {
        for (const QString& line : message.text.split(u'\n'))
            ctx.out << terminalText(line) << "\n";
        ctx.out.flush();
    }
    if (!a.has(QStringLiteral("--send")))
        return Success;

    const DeliveryResult result = deliverAndWait(*channel, message);
    if (!result.delivered)
        return failure(ctx, QStringLiteral("每日摘要未能送达通知渠道 %1（尝试 %2 次）：%3")
                                .arg(channel->name)
                                .arg(result.attempts)
                                .arg(result.error));
    ctx.err << terminalText(QStringLiteral("每日摘要已送达通知渠道 %1（尝试 %2 次）。")
                                .arg(channel->name)
                                .arg(result.attempts))
            << "\n";
    ctx.err.flush();
    return Success;
}

} // namespace

namespace ts::cli {

CommandForm WatchDigestForm() {
    return {
        QStringLiteral("digest"),
        QString(),
        {Option::text("--channel", "NAME", "这个通知渠道的每日摘要", "通知渠道名称").mandatory(),
         Option::flag("--send", "同时发送到这个通知渠道")},
        RunWatchDigest};
}

} // namespace ts::cli
