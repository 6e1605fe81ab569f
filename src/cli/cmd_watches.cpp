// tallyscope-cli watches add|add-newgames|list|remove|pause|resume|run: the watch list
// (ctx.watchesPath). `add` checks the watch on its own and against the channels first, then its
// entry against the catalogue, level by level by name; `add-newgames` adds a watch of the 17173
// test list (nothing to look up beforehand); every edit reads the file, changes it and writes it
// atomically. `run` is RunWatchesCommand (cmd_watchrun.cpp).

#include "catalogue/cataloguereader.h"
#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

int Usage(Context& ctx, const QString& problem) {
    usageError(ctx, problem);
    return commandUsageError(ctx, QStringLiteral("watches"));
}

// The watch's four names against the catalogue; Success or the exit code after the message.
int CheckEntry(Context& ctx, const Watch& w) {
    using Outcome = CatalogueLookup::Outcome;
    CatalogueLookup found =
        FindCatalogueEntry(ctx.sites, CatalogueCase::Games, {}, w.game, QStringLiteral("游戏"));
    const CatalogueEntry game = found.entry;
    if (found.ok)
        found = FindCatalogueEntry(ctx.sites, CatalogueCase::ProductTypes, game.guid, w.type,
                                   QStringLiteral("商品类型"));
    if (found.ok)
        found = FindCatalogueEntry(ctx.sites, CatalogueCase::Regions, game.guid, w.region,
                                   QStringLiteral("游戏分区"));
    if (found.ok)
        found = FindCatalogueEntry(ctx.sites, CatalogueCase::Servers, found.entry.guid, w.server,
                                   QStringLiteral("服务器"));
    switch (found.outcome) {
    case Outcome::Found:
        return Success;
    case Outcome::UnknownName:
        return usageError(ctx, found.error);
    case Outcome::LoadFailed:
        break;
    }
    return failure(ctx, found.error);
}

// A whole number of seconds in [min, max] for `option`; the empty text or the problem.
QString Seconds(const QString& option, const QString& text, int min, int max, int* out) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < min || n > max)
        return QStringLiteral("%1 需要 %2 到 %3 之间的整数秒数：%4")
            .arg(option)
            .arg(min)
            .arg(max)
            .arg(text);
    *out = n;
    return {};
}

// --interval: its lower bound is WatchRefusal's (it differs by kind); here only whole numbers
// and the upper bound. The problem, or empty.
QString TakeInterval(const SubcommandArgs& a, Watch* w) {
    if (!a.has(QStringLiteral("--interval")))
        return {};
    return Seconds(QStringLiteral("--interval"), a.value(QStringLiteral("--interval")), 0,
                   kMaxWatchIntervalSeconds, &w->intervalSeconds);
}

// --notify, each channel once, in the order given.
void TakeChannels(const SubcommandArgs& a, Watch* w) {
    for (const QString& channel : a.all(QStringLiteral("--notify")))
        if (!w->notify.contains(channel))
            w->notify << channel;
}

// Adds the watch to the list and says so. The checks that need no network come first: the
// file, the watch itself, its channels, its name; then a market watch's entry in the catalogue.
int AddToList(Context& ctx, const Watch& w) {
    WatchList current;
    if (!ReadWatchList(ctx, &current))
        return Failure;
    if (const QString refusal = WatchRefusal(w, current.channels); !refusal.isEmpty())
        return usageError(ctx, refusal);
    if (current.watch(w.name))
        return usageError(ctx, QStringLiteral("已有名为 %1 的监控。").arg(w.name));
    if (!w.isNewGames())
        if (const int code = CheckEntry(ctx, w); code != Success)
            return code;

    return EditWatchList(
        ctx, [&w](WatchList& list) { return list.addWatch(w); },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"watch", WatchToJson(w)}});
                return;
            }
            QString text = QStringLiteral("已添加监控 %1：%2，%3，每 %4 秒检查")
                               .arg(w.name, w.entryText(), w.termsText())
                               .arg(w.intervalSeconds);
            text += !w.notify.isEmpty()
                        ? QStringLiteral("，通知 %1。").arg(w.notify.join(QStringLiteral("、")))
                    : w.isNewGames()
                        ? QStringLiteral("（没有通知渠道：提醒只出现在运行者的输出中）。")
                        : QStringLiteral("（没有通知渠道：报警只出现在运行者的输出中）。");
            ctx.out << terminalText(text) << "\n";
            ctx.out.flush();
        });
}

int Add(Context& ctx, const QStringList& words) {
    SubcommandArgs a;
    if (const QString problem =
            ParseSubcommandArgs(words,
                                {"--unit-below", "--unit-above", "--price-below", "--price-above",
                                 "--title-has", "--interval", "--cooldown", "--notify"},
                                {"--once"}, {"--notify"}, &a);
        !problem.isEmpty())
        return Usage(ctx, problem);
    if (a.names.size() != 5)
        return Usage(ctx, QStringLiteral(
                              "watches add 需要五个名称：监控名称、游戏、分区、服务器、商品类型"));

    Watch w;
    w.name = a.names[0];
    w.game = a.names[1];
    w.region = a.names[2];
    w.server = a.names[3];
    w.type = a.names[4];
    const QList<QPair<const char*, std::optional<double>*>> bands = {
        {"--unit-below", &w.bands.unitBelow},
        {"--unit-above", &w.bands.unitAbove},
        {"--price-below", &w.bands.priceBelow},
        {"--price-above", &w.bands.priceAbove}};
    for (const auto& [option, band] : bands)
        if (const QString refusal =
                ParseWatchBand(QLatin1String(option), a.value(QLatin1String(option)), band);
            !refusal.isEmpty())
            return usageError(ctx, refusal);
    w.titleHas = a.value(QStringLiteral("--title-has"));
    if (const QString problem = TakeInterval(a, &w); !problem.isEmpty())
        return usageError(ctx, problem);
    if (a.has(QStringLiteral("--cooldown")))
        if (const QString problem =
                Seconds(QStringLiteral("--cooldown"), a.value(QStringLiteral("--cooldown")), 0,
                        kMaxWatchCooldownSeconds, &w.cooldownSeconds);
            !problem.isEmpty())
            return usageError(ctx, problem);
    w.once = a.has(QStringLiteral("--once"));
    TakeChannels(a, &w);

    return AddToList(ctx, w);
}

int AddNewGames(Context& ctx, const QStringList& words) {
    SubcommandArgs a;
    if (const QString problem = ParseSubcommandArgs(
            words, {"--pages", "--volume-above", "--interval", "--notify"}, {}, {"--notify"}, &a);
        !problem.isEmpty())
        return Usage(ctx, problem);
    if (a.names.size() != 1)
        return Usage(ctx, QStringLiteral("watches add-newgames 需要一个监控名称"));

    Watch w = NewGameWatch(a.names[0]);
    if (a.has(QStringLiteral("--pages"))) {
        bool ok = false;
        w.pages = a.value(QStringLiteral("--pages")).trimmed().toInt(&ok);
        if (!ok)
            return usageError(
                ctx,
                QStringLiteral("--pages 需要一个整数：%1").arg(a.value(QStringLiteral("--pages"))));
    }
    if (const QString refusal =
            ParseWatchBand(QStringLiteral("--volume-above"),
                           a.value(QStringLiteral("--volume-above")), &w.volumeAbove);
        !refusal.isEmpty())
        return usageError(ctx, refusal);
    if (const QString problem = TakeInterval(a, &w); !problem.isEmpty())
        return usageError(ctx, problem);
    TakeChannels(a, &w);

    return AddToList(ctx, w);
}

int List(Context& ctx, const QStringList& words) {
    if (!words.isEmpty())
        return Usage(ctx, QStringLiteral("watches list 不带参数"));
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    if (ctx.json) {
        QJsonArray watches;
        for (const Watch& w : list.watches)
            watches << WatchToJson(w);
        printJson(ctx, {{"watches", watches}});
        return Success;
    }
    if (list.watches.isEmpty()) {
        ctx.out << "还没有任何监控（用 tallyscope-cli watches add 添加）。\n";
        ctx.out.flush();
        return Success;
    }
    QList<QStringList> rows;
    for (const Watch& w : list.watches) {
        // A new-game watch has no title filter, cooldown or `once`: each fact alerts once.
        const bool newGames = w.isNewGames();
        rows << QStringList{
            w.name,
            w.enabled ? QStringLiteral("启用") : QStringLiteral("已暂停"),
            w.entryText(),
            w.termsText(),
            w.titleHas.isEmpty() ? QStringLiteral("-") : w.titleHas,
            QStringLiteral("%1 秒").arg(w.intervalSeconds),
            newGames ? QStringLiteral("-") : QStringLiteral("%1 秒").arg(w.cooldownSeconds),
            w.once ? QStringLiteral("是") : QStringLiteral("否"),
            w.notify.isEmpty() ? QStringLiteral("-") : w.notify.join(QStringLiteral("、"))};
    }
    printTable(ctx,
               {QStringLiteral("名称"), QStringLiteral("状态"),
                QStringLiteral("游戏/分区/服务器/类型"), QStringLiteral("价格区间"),
                QStringLiteral("标题含"), QStringLiteral("间隔"), QStringLiteral("冷却"),
                QStringLiteral("仅一次"), QStringLiteral("通知")},
               rows);
    return Success;
}

int Remove(Context& ctx, const QStringList& words) {
    if (words.size() != 1 || words[0].startsWith(QLatin1String("--")))
        return Usage(ctx, QStringLiteral("watches remove 需要一个监控名称"));
    const QString name = words[0];
    return EditWatchList(
        ctx,
        [&name](WatchList& list) {
            return list.watch(name) ? list.removeWatch(name) : UnknownWatchMessage(name, list);
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"removed", name}});
                return;
            }
            ctx.out << terminalText(QStringLiteral("已删除监控 %1。").arg(name)) << "\n";
            ctx.out.flush();
        });
}

int SetEnabled(Context& ctx, const QStringList& words, bool enabled) {
    const QString sub = enabled ? QStringLiteral("resume") : QStringLiteral("pause");
    if (words.size() != 1 || words[0].startsWith(QLatin1String("--")))
        return Usage(ctx, QStringLiteral("watches %1 需要一个监控名称").arg(sub));
    const QString name = words[0];
    Watch changed;
    return EditWatchList(
        ctx,
        [&](WatchList& list) {
            if (!list.watch(name))
                return UnknownWatchMessage(name, list);
            const QString refusal = list.setWatchEnabled(name, enabled);
            if (refusal.isEmpty())
                changed = *list.watch(name);
            return refusal;
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"watch", WatchToJson(changed)}});
                return;
            }
            ctx.out << terminalText(enabled ? QStringLiteral("监控 %1 已恢复。").arg(name)
                                            : QStringLiteral("监控 %1 已暂停。").arg(name))
                    << "\n";
            ctx.out.flush();
        });
}

int RunWatches(Context& ctx, const QStringList& args) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("add"))
        return Add(ctx, rest);
    if (sub == QLatin1String("add-newgames"))
        return AddNewGames(ctx, rest);
    if (sub == QLatin1String("list"))
        return List(ctx, rest);
    if (sub == QLatin1String("remove"))
        return Remove(ctx, rest);
    if (sub == QLatin1String("pause"))
        return SetEnabled(ctx, rest, false);
    if (sub == QLatin1String("resume"))
        return SetEnabled(ctx, rest, true);
    if (sub == QLatin1String("run"))
        return RunWatchesCommand(ctx, rest);
    return Usage(ctx, sub.isEmpty()
                          ? QStringLiteral("watches 需要 add、add-newgames、list、remove、pause、"
                                           "resume 或 run")
                          : QStringLiteral("未知的 watches 子命令 %1").arg(sub));
}

const CliCommand reg("watches",
                     "add NAME GAME REGION SERVER TYPE [--unit-below X] [--unit-above X] "
                     "[--price-below X] [--price-above X] [--title-has TEXT] [--interval S] "
                     "[--cooldown S] [--once] [--notify CHANNEL]... | add-newgames NAME "
                     "[--pages N] [--volume-above X] [--interval S] [--notify CHANNEL]... | "
                     "list | remove NAME | pause NAME | resume NAME | run [--max-seconds N] "
                     "[--host-gap MS] [--page-delay MS] [--game-delay MS]",
                     "监控列表：添加（价格监控或17173新游戏监控）、列出、删除、暂停、恢复监控，"
                     "或运行全部监控",
                     {"--unit-below", "--unit-above", "--price-below", "--price-above",
                      "--title-has", "--interval", "--cooldown", "--notify", "--pages",
                      "--volume-above", "--max-seconds", "--host-gap", "--page-delay",
                      "--game-delay"},
                     RunWatches);

} // namespace
