// tallyscope-cli channels add|list|remove|test: the alert channels of the watch list
// (ctx.watchesPath). Every edit reads the file, changes it and writes it atomically; a file that
// cannot be read is reported (exit 1) and left as it is. Secrets are never printed.

#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "demo/demowatches.h"
#include "watches/apprise.h"
#include "watches/delivery.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

// Passes the subcommand along so the usage line shown belongs to that one form, e.g. "channels add
// …".
int Usage(Context& ctx, const char* subcommand, const QString& problem) {
    return commandUsageError(ctx, QStringLiteral("channels"), QString::fromLatin1(subcommand),
                             problem);
}

// An empty table cell shows as "-" rather than as nothing.
QString Dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// What the listing shows besides the address: the secrets as ***.
QString Details(const Channel& c) {
    // Unset fields are skipped, and the parts are joined with "；". Secret, password and key show
    // only as "***" when set, never their values. With nothing set, the result is empty and List
    // shows "-".
    QStringList parts;
    if (!c.secret.isEmpty())
        parts << QStringLiteral("密钥 ***");
    if (!c.from.isEmpty())
        parts << QStringLiteral("发件人 %1").arg(c.from);
    if (!c.to.isEmpty())
        parts << QStringLiteral("收件人 %1").arg(c.to.join(QStringLiteral(", ")));
    if (!c.user.isEmpty())
        parts << QStringLiteral("用户 %1").arg(c.user);
    if (!c.password.isEmpty())
        parts << QStringLiteral("密码 ***");
    if (!c.caFile.isEmpty())
        parts << QStringLiteral("CA 文件 %1").arg(c.caFile);
    if (!c.key.isEmpty())
        parts << QStringLiteral("密钥 ***");
    if (!c.uids.isEmpty())
        parts << QStringLiteral("用户 %1").arg(c.uids.join(QStringLiteral(", ")));
    if (!c.topics.isEmpty())
        parts << QStringLiteral("主题 %1").arg(c.topics.join(QStringLiteral(", ")));
    // An invalid time means no digest; Digest's --off stores exactly that.
    if (c.digestAt.isValid())
        parts << QStringLiteral("每日摘要 %1").arg(c.digestAt.toString(QStringLiteral("HH:mm")));
    return parts.join(QStringLiteral("；"));
}

// Checks the name, the kind and each option against the kind, builds the channel and, for apprise,
// probes the program. Only then does it edit the file, so a refused call writes nothing.
int Add(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "add", QStringLiteral("channels add 需要一个名称"));
    // --kind is mandatory. An unknown name is a usage error that lists the valid kinds.
    const std::optional<ChannelKind> kind = ChannelKindFromName(a.text(QStringLiteral("--kind")));
    if (!kind)
        return Usage(ctx, "add",
                     QStringLiteral("未知的渠道类型“%1”，可用：%2")
                         .arg(a.text(QStringLiteral("--kind")),
                              ChannelKindNames().join(QStringLiteral("、"))));

    // Options that the kind would not use are refused rather than silently dropped.
    const QString kindName = ChannelKindName(*kind);
    // Builds the refusal for an option that the kind does not use, naming the kinds that do use
    // it.
    const auto onlyFor = [&](const char* option, const QString& kinds) {
        return QStringLiteral("%1 只适用于 %2 渠道（%3 渠道不用它）")
            .arg(QLatin1String(option), kinds, kindName);
    };
    if (*kind == ChannelKind::Desktop && a.has(QStringLiteral("--url")))
        return Usage(ctx, "add", QStringLiteral("desktop 渠道不用 --url"));
    // Only apprise keeps several addresses. A webhook given two --url is refused rather than
    // keeping one of them.
    if (*kind != ChannelKind::Apprise && a.all(QStringLiteral("--url")).size() > 1)
        return Usage(ctx, "add",
                     QStringLiteral("--url 只能给一次（只有 apprise 渠道可以给多个地址）"));
    if (*kind != ChannelKind::ServerChan && *kind != ChannelKind::Bark &&
        a.has(QStringLiteral("--key")))
        return Usage(ctx, "add", onlyFor("--key", QStringLiteral("serverchan、bark")));
    if (*kind != ChannelKind::PushPlus && *kind != ChannelKind::WxPusher &&
        a.has(QStringLiteral("--token")))
        return Usage(ctx, "add", onlyFor("--token", QStringLiteral("pushplus、wxpusher")));
    // Walks the option names so each one is refused under its own name.
    if (*kind != ChannelKind::WxPusher)
        for (const char* option : {"--uid", "--topic"})
            if (a.has(QLatin1String(option)))
                return Usage(ctx, "add", onlyFor(option, QStringLiteral("wxpusher")));
    if (*kind != ChannelKind::Dingtalk && *kind != ChannelKind::Feishu &&
        a.has(QStringLiteral("--secret")))
        return Usage(ctx, "add", onlyFor("--secret", QStringLiteral("dingtalk、feishu")));
    if (*kind != ChannelKind::Email)
        for (const char* option : {"--from", "--to", "--user", "--password", "--ca-file"})
            if (a.has(QLatin1String(option)))
                return Usage(ctx, "add", onlyFor(option, QStringLiteral("email")));

    Channel c;
    c.name = a.positional[0];
    c.kind = *kind;
    // Apprise keeps every --url, trimmed, in `urls`. Every other kind keeps one `url` and falls
    // back to the kind's default service when none is given.
    if (*kind == ChannelKind::Apprise) {
        for (const QString& url : a.all(QStringLiteral("--url")))
            c.urls << url.trimmed();
    } else {
        c.url = a.text(QStringLiteral("--url")).trimmed();
        if (c.url.isEmpty())
            c.url = DefaultPushServiceUrl(*kind);
    }
    // --key and --token fill the same field. No kind accepts both, since the checks above allow
    // --key only for serverchan and bark and --token only for pushplus and wxpusher.
    c.key = a.has(QStringLiteral("--key")) ? a.text(QStringLiteral("--key"))
                                           : a.text(QStringLiteral("--token"));
    c.uids = a.all(QStringLiteral("--uid"));
    c.topics = a.all(QStringLiteral("--topic"));
    c.secret = a.text(QStringLiteral("--secret"));
    c.from = a.text(QStringLiteral("--from")).trimmed();
    // Each --to may hold several comma-separated addresses. "--to a@x,b@y --to c@z" gives three
    // recipients.
    for (const QString& list : a.all(QStringLiteral("--to")))
        for (const QString& to : list.split(u','))
            c.to << to.trimmed();
    c.user = a.text(QStringLiteral("--user"));
    c.password = a.text(QStringLiteral("--password"));
    if (a.has(QStringLiteral("--ca-file"))) {
        // Kept as an absolute path: the runner may start in another folder (systemd).
        const QFileInfo ca(a.text(QStringLiteral("--ca-file")));
        // The file must exist and be readable now; a bad path is a usage error naming the path as
        // given.
        if (!ca.isFile() || !ca.isReadable())
            return usageError(ctx, QStringLiteral("--ca-file：无法读取文件 %1")
                                       .arg(a.text(QStringLiteral("--ca-file"))));
        c.caFile = ca.absoluteFilePath();
    }

    // Apprise runs as a program: it must be there before a watch counts on it.
    QString appriseVersion;
    // ChannelRefusal is checked before the program is probed. An empty version means apprise could
    // not be run: that is a Failure, not a usage error, and the channel is not added.
    if (*kind == ChannelKind::Apprise) {
        if (const QString refusal = ChannelRefusal(c); !refusal.isEmpty())
            return usageError(ctx, refusal);
        QString problem;
        appriseVersion = AppriseVersion(QStringLiteral("apprise"), &problem);
        if (appriseVersion.isEmpty())
            return failure(ctx, problem + QStringLiteral("；渠道未添加"));
    }
    const QString note =
        *kind == ChannelKind::ServerChan
            ? QStringLiteral(
                  "注意：ServerChan 免费版每天只能发送少量消息，提醒多时请改用其他渠道。")
            : QString();

    // The first function changes the list and returns addChannel's result; the second prints the
    // confirmation. The JSON holds apprise_version and note only when they are non-empty.
    return EditWatchList(
        ctx, [&c](WatchList& list) { return list.addChannel(c); },
        [&] {
            if (ctx.json) {
                QJsonObject o{{"channel", ChannelListingJson(c)}};
                if (!appriseVersion.isEmpty())
                    o.insert("apprise_version", appriseVersion);
                if (!note.isEmpty())
                    o.insert("note", note);
                printJson(ctx, o);
                return;
            }
            // The name is the user's own text, so it passes through terminalText like all other
            // output.
            ctx.out << terminalText(QStringLiteral("已添加通知渠道 %1（%2）。用 tallyscope-cli "
                                                   "channels test %1 可发送一条测试通知。")
                                        .arg(c.name, kindName))
                    << "\n";
            if (!appriseVersion.isEmpty())
                ctx.out << terminalText(QStringLiteral("apprise 版本 %1。").arg(appriseVersion))
                        << "\n";
            if (!note.isEmpty())
                ctx.out << terminalText(note) << "\n";
            ctx.out.flush();
        });
}

// Only reads the file: a list that cannot be read gives Failure, and nothing is written.
int List(Context& ctx, const ParsedArgs&) {
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    // The JSON form prints an empty array for an empty list. The text form prints a hint instead
    // of an empty table.
    if (ctx.json) {
        QJsonArray channels;
        for (const Channel& c : list.channels)
            channels << ChannelListingJson(c);
        printJson(ctx, {{"channels", channels}});
        return Success;
    }
    if (list.channels.isEmpty()) {
        ctx.out << "还没有任何通知渠道（用 tallyscope-cli channels add 添加）。\n";
        ctx.out.flush();
        return Success;
    }
    QList<QStringList> rows;
    for (const Channel& c : list.channels)
        rows << QStringList{c.name, ChannelKindName(c.kind), Dash(ChannelAddressText(c)),
                            Dash(Details(c))};
    printTable(ctx,
               {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("地址"),
                QStringLiteral("其他")},
               rows);
    // The sample list of --demo says why it has no apprise channel.
    if (!ctx.demoBaseUrl.isEmpty() && !list.channel(kDemoAppriseChannel)) {
        // Only in --demo mode and only when the sample apprise channel is missing. An empty note
        // prints nothing.
        if (const QString note = DemoAppriseNote(); !note.isEmpty()) {
            ctx.out << terminalText(note) << "\n";
            ctx.out.flush();
        }
    }
    return Success;
}

// The name is captured by reference by both functions; it outlives them because EditWatchList
// returns before Remove does.
int Remove(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "remove", QStringLiteral("channels remove 需要一个名称"));
    const QString name = a.positional[0];
    return EditWatchList(
        ctx,
        [&name](WatchList& list) {
            // An unknown name returns UnknownChannelMessage as the edit's error instead of
            // removing anything.
            return list.channel(name) ? list.removeChannel(name)
                                      : UnknownChannelMessage(name, list);
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"removed", name}});
                return;
            }
            ctx.out << terminalText(QStringLiteral("已删除通知渠道 %1。").arg(name)) << "\n";
            ctx.out.flush();
        });
}

// Reads the list without changing it. An unknown name is a usage error, and a failed delivery
// gives Failure.
int Test(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "test", QStringLiteral("channels test 需要一个名称"));
    const QStringList& words = a.positional;
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    const Channel* channel = list.channel(words[0]);
    if (!channel)
        return usageError(ctx, UnknownChannelMessage(words[0], list));

    // Blocks until the delivery ends, including any retries and time-outs.
    const DeliveryResult result =
        deliverAndWait(*channel, TestOutgoing(*channel, QDateTime::currentDateTime()));

    // The JSON event carries the attempts when delivered and the error when not. The text carries
    // the attempts in both cases.
    if (ctx.json) {
        QJsonObject event{{"channel", channel->name}};
        if (result.delivered) {
            event.insert("event", "delivered");
            event.insert("attempts", result.attempts);
        } else {
            event.insert("event", "delivery_failed");
            event.insert("error", result.error);
        }
        printJson(ctx, event);
    } else if (result.delivered) {
        ctx.out << terminalText(QStringLiteral("测试通知已送达通知渠道 %1（尝试 %2 次）。")
                                    .arg(channel->name)
                                    .arg(result.attempts))
                << "\n";
        ctx.out.flush();
    } else {
        ctx.out << terminalText(QStringLiteral("测试通知未能送达通知渠道 %1（尝试 %2 次）：%3")
                                    .arg(channel->name)
                                    .arg(result.attempts)
                                    .arg(result.error))
                << "\n";
        ctx.out.flush();
    }
    return result.delivered ? Success : Failure;
}

// channels digest NAME --at HH:MM | --off: the channel's daily digest time (local time). The day
// last sent stays, so a time set again on the same day does not send that day's digest twice.
int Digest(Context& ctx, const ParsedArgs& a) {
    // Exactly one of --at and --off is accepted.
    if (a.positional.size() != 1)
        return Usage(ctx, "digest", QStringLiteral("channels digest 需要一个名称"));
    const bool off = a.has(QStringLiteral("--off"));
    // Both or neither is refused: with neither given, false == false, and with both given, true ==
    // true.
    if (off == a.has(QStringLiteral("--at")))
        return Usage(ctx, "digest",
                     QStringLiteral("channels digest 需要 --at HH:MM 或 --off 之一"));
    std::optional<QTime> at;
    if (!off) {
        // An unparsable time is a usage error; the message gives the range, 00:00 to 23:59, and
        // echoes the text given.
        at = ParseDigestTime(a.text(QStringLiteral("--at")));
        if (!at)
            return Usage(ctx, "digest",
                         QStringLiteral("--at 需要 00:00 到 23:59 之间的时间（HH:MM）：%1")
                             .arg(a.text(QStringLiteral("--at"))));
    }
    const QString name = a.positional[0];
    // Filled inside the edit, so the JSON report shows the channel as it was stored.
    Channel changed;
    return EditWatchList(
        ctx,
        [&](WatchList& list) {
            for (Channel& c : list.channels)
                if (c.name == name) {
                    // --off stores an invalid QTime, which Details reads as no digest. Only the
                    // time changes; the channel's other fields are kept.
                    c.digestAt = at.value_or(QTime());
                    changed = c;
                    // Stops at the first channel with that name, which is changed in place through
                    // the reference.
                    return QString();
                }
            return UnknownChannelMessage(name, list);
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"channel", ChannelListingJson(changed)}});
                return;
            }
            ctx.out << terminalText(
                           at ? QStringLiteral("通知渠道 %1 的每日摘要时间已设为 %2（本地时间）。")
                                    .arg(name, at->toString(QStringLiteral("HH:mm")))
                              : QStringLiteral("已关闭通知渠道 %1 的每日摘要。").arg(name))
                    << "\n";
            ctx.out.flush();
        });
}

// Five forms. Only add declares options: --kind is mandatory, and --url, --uid, --topic and --to
// may be repeated. Digest takes --at or --off, which it checks itself.
const CliCommand
    reg("channels",
        "监控列表的通知渠道：添加、列出、删除、发送测试通知、设置每日摘要（密钥与密码从不显示）",
        {{"add",
          "NAME",
          {Option::text("--kind",
                        "desktop|webhook|wecom|dingtalk|feishu|email|serverchan|pushplus|wxpusher|"
                        "bark|apprise",
                        "渠道类型", "渠道类型")
               .mandatory(),
           Option::text("--url", "URL",
                        "机器人或 Webhook 的地址；email：smtp:// 或 smtps:// 地址；serverchan、"
                        "pushplus、wxpusher、bark：服务地址（默认公共服务）；apprise：Apprise 地址",
                        "地址")
               .repeated(),
           Option::text("--key", "KEY", "SendKey（serverchan）或设备密钥（bark）"),
           Option::text("--token", "TOKEN", "令牌（pushplus）或 appToken（wxpusher）"),
           Option::text("--uid", "UID", "接收的用户 UID（wxpusher）").repeated(),
           Option::text("--topic", "ID", "接收的主题 ID，数字（wxpusher）").repeated(),
           Option::text("--secret", "S", "加签密钥（dingtalk、feishu）"),
           Option::text("--from", "ADDR", "发件人（email）", "地址"),
           Option::text("--to", "ADDR[,ADDR...]", "收件人（email）", "地址").repeated(),
           Option::text("--user", "U", "SMTP 用户名（email）"),
           Option::text("--password", "P", "SMTP 密码（email）"),
           Option::text("--ca-file", "FILE", "信任的 CA 证书文件（email）", "文件名")},
          Add},
         {"list", "", {}, List},
         {"remove", "NAME", {}, Remove},
         {"test", "NAME", {}, Test},
         {"digest",
          "NAME",
          {Option::text("--at", "HH:MM", "每天在这个本地时间发送每日摘要", "时间"),
           Option::flag("--off", "不再发送每日摘要")},
          Digest}});

} // namespace
