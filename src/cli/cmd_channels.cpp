// tallyscope-cli channels add|list|remove|test: the alert channels of the watch list
// (ctx.watchesPath). Every edit reads the file, changes it and writes it atomically; a file that
// cannot be read is reported (exit 1) and left as it is. Secrets are never printed.

#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "watches/delivery.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

const QStringList kAddOptions = {"--kind", "--url",  "--secret",   "--from",
                                 "--to",   "--user", "--password", "--ca-file"};

int Usage(Context& ctx, const QString& problem) {
    usageError(ctx, problem);
    return commandUsageError(ctx, QStringLiteral("channels"));
}

QString Dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// What the listing shows besides the address: the secrets as ***.
QString Details(const Channel& c) {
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
    return parts.join(QStringLiteral("；"));
}

int Add(Context& ctx, const QStringList& words) {
    SubcommandArgs a;
    if (const QString problem =
            ParseSubcommandArgs(words, kAddOptions, {}, {QStringLiteral("--to")}, &a);
        !problem.isEmpty())
        return Usage(ctx, problem);
    if (a.names.size() != 1)
        return Usage(ctx, QStringLiteral("channels add 需要一个名称"));
    if (!a.has(QStringLiteral("--kind")))
        return Usage(
            ctx,
            QStringLiteral("channels add 需要 --kind（%1）").arg(ChannelKindNames().join(u'|')));
    const std::optional<ChannelKind> kind = ChannelKindFromName(a.value(QStringLiteral("--kind")));
    if (!kind)
        return Usage(ctx, QStringLiteral("未知的渠道类型“%1”，可用：%2")
                              .arg(a.value(QStringLiteral("--kind")),
                                   ChannelKindNames().join(QStringLiteral("、"))));

    // Options that the kind would not use are refused rather than silently dropped.
    const QString kindName = ChannelKindName(*kind);
    const auto onlyFor = [&](const char* option, const QString& kinds) {
        return QStringLiteral("%1 只适用于 %2 渠道（%3 渠道不用它）")
            .arg(QLatin1String(option), kinds, kindName);
    };
    if (*kind == ChannelKind::Desktop && a.has(QStringLiteral("--url")))
        return Usage(ctx,
                     onlyFor("--url", QStringLiteral("webhook、wecom、dingtalk、feishu、email")));
    if (*kind != ChannelKind::Dingtalk && *kind != ChannelKind::Feishu &&
        a.has(QStringLiteral("--secret")))
        return Usage(ctx, onlyFor("--secret", QStringLiteral("dingtalk、feishu")));
    if (*kind != ChannelKind::Email)
        for (const char* option : {"--from", "--to", "--user", "--password", "--ca-file"})
            if (a.has(QLatin1String(option)))
                return Usage(ctx, onlyFor(option, QStringLiteral("email")));

    Channel c;
    c.name = a.names[0];
    c.kind = *kind;
    c.url = a.value(QStringLiteral("--url")).trimmed();
    c.secret = a.value(QStringLiteral("--secret"));
    c.from = a.value(QStringLiteral("--from")).trimmed();
    for (const QString& list : a.all(QStringLiteral("--to")))
        for (const QString& to : list.split(u','))
            c.to << to.trimmed();
    c.user = a.value(QStringLiteral("--user"));
    c.password = a.value(QStringLiteral("--password"));
    if (a.has(QStringLiteral("--ca-file"))) {
        // Kept as an absolute path: the runner may start in another folder (systemd).
        const QFileInfo ca(a.value(QStringLiteral("--ca-file")));
        if (!ca.isFile() || !ca.isReadable())
            return usageError(ctx, QStringLiteral("--ca-file：无法读取文件 %1")
                                       .arg(a.value(QStringLiteral("--ca-file"))));
        c.caFile = ca.absoluteFilePath();
    }

    return EditWatchList(
        ctx, [&c](WatchList& list) { return list.addChannel(c); },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"channel", ChannelListingJson(c)}});
                return;
            }
            ctx.out << terminalText(QStringLiteral("已添加通知渠道 %1（%2）。用 tallyscope-cli "
                                                   "channels test %1 可发送一条测试通知。")
                                        .arg(c.name, kindName))
                    << "\n";
            ctx.out.flush();
        });
}

int List(Context& ctx, const QStringList& words) {
    if (!words.isEmpty())
        return Usage(ctx, QStringLiteral("channels list 不带参数"));
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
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
        rows << QStringList{c.name, ChannelKindName(c.kind), Dash(MaskedChannelUrl(c.url)),
                            Dash(Details(c))};
    printTable(ctx,
               {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("地址"),
                QStringLiteral("其他")},
               rows);
    return Success;
}

int Remove(Context& ctx, const QStringList& words) {
    if (words.size() != 1 || words[0].startsWith(QLatin1String("--")))
        return Usage(ctx, QStringLiteral("channels remove 需要一个名称"));
    const QString name = words[0];
    return EditWatchList(
        ctx,
        [&name](WatchList& list) {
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

int Test(Context& ctx, const QStringList& words) {
    if (words.size() != 1 || words[0].startsWith(QLatin1String("--")))
        return Usage(ctx, QStringLiteral("channels test 需要一个名称"));
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    const Channel* channel = list.channel(words[0]);
    if (!channel)
        return usageError(ctx, UnknownChannelMessage(words[0], list));

    // The delivery reports its end once, with its retries and time-outs behind it.
    ChannelDelivery delivery;
    QEventLoop loop;
    DeliveryResult result;
    QObject::connect(&delivery, &ChannelDelivery::finished, &loop, [&](const DeliveryResult& r) {
        result = r;
        loop.quit();
    });
    delivery.send(*channel, TestOutgoing(*channel, QDateTime::currentDateTime()));
    loop.exec();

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

int RunChannels(Context& ctx, const QStringList& args) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("add"))
        return Add(ctx, rest);
    if (sub == QLatin1String("list"))
        return List(ctx, rest);
    if (sub == QLatin1String("remove"))
        return Remove(ctx, rest);
    if (sub == QLatin1String("test"))
        return Test(ctx, rest);
    return Usage(ctx, sub.isEmpty() ? QStringLiteral("channels 需要 add、list、remove 或 test")
                                    : QStringLiteral("未知的 channels 子命令 %1").arg(sub));
}

const CliCommand reg("channels",
                     "add NAME --kind desktop|webhook|wecom|dingtalk|feishu|email [--url URL] "
                     "[--secret S] [--from ADDR] [--to ADDR[,ADDR...]] [--user U] [--password P] "
                     "[--ca-file FILE] | list | remove NAME | test NAME",
                     "监控列表的通知渠道：添加、列出、删除、发送测试通知（密钥与密码从不显示）",
                     {"--kind", "--url", "--secret", "--from", "--to", "--user", "--password",
                      "--ca-file"},
                     RunChannels);

} // namespace
