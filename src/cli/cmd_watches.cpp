// tallyscope-cli watches add|add-newgames|list|remove|pause|resume|run: the watch list
// (ctx.watchesPath). `add` checks the watch on its own and against the channels first, then its
// entry against the catalogue, level by level by name; `add-newgames` adds a watch of the 17173
// test list (nothing to look up beforehand); every edit reads the file, changes it and writes it
// atomically. `run` is RunWatchesCommand (cmd_watchrun.cpp).

#include "catalogue/cataloguereader.h"
#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "cli/watchlistedit.h"
#include "watches/minerule.h"
#include "watches/watchhealth.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

// Every usage error in this file goes through here, so it names the `watches` command and the
// subcommand that was misused.
int Usage(Context& ctx, const char* subcommand, const QString& problem) {
    return commandUsageError(ctx, QStringLiteral("watches"), QString::fromLatin1(subcommand),
                             problem);
}

// The watch's four names against the catalogue; Success or the exit code after the message.
int CheckEntry(Context& ctx, const Watch& w) {
    using Outcome = CatalogueLookup::Outcome;
    // The lookups follow the catalogue's nesting: the type and region are looked up under the
    // game's guid, and the server under the region's guid. `found` is reused, so after the first
    // miss the later lookups are skipped and the switch sees the failing one.
    CatalogueLookup found =
        FindCatalogueEntry(ctx.sites, CatalogueCase::Games, {}, w.game, QStringLiteral("游戏"));
    // The game entry is copied before `found` is overwritten, because the type and region lookups
    // still need its guid.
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
    // An unknown name is the user's typing, so it is a usage error. A catalogue that failed to
    // load breaks out of the switch and becomes a plain failure.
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

// --notify, each channel once, in the order given.
void TakeChannels(const ParsedArgs& a, Watch* w) {
    // Duplicates are dropped and first positions are kept: `--notify a --notify b --notify a`
    // gives [a, b]. Channels already on the watch are not added twice.
    for (const QString& channel : a.all(QStringLiteral("--notify")))
        if (!w->notify.contains(channel))
            w->notify << channel;
}

// Adds the watch to the list and says so. The checks that need no network come first: the
// file, the watch itself, its channels, its name; then a market watch's entry in the catalogue.
int AddToList(Context& ctx, const Watch& w) {
    // If the file cannot be read, `ReadWatchList` returns false and this returns `Failure` before
    // any check runs.
    WatchList current;
    if (!ReadWatchList(ctx, &current))
        return Failure;
    // `WatchRefusal` is given the file's channels so it can check the watch's `--notify` names
    // against them, without any network request.
    if (const QString refusal = WatchRefusal(w, current.channels); !refusal.isEmpty())
        return usageError(ctx, refusal);
    // The duplicate-name check is made against this earlier read, before the catalogue lookups
    // that need the network.
    if (current.watch(w.name))
        return usageError(ctx, QStringLiteral("已有名为 %1 的监控。").arg(w.name));
    // A new-game watch has no catalogue entry to look up; both market and mine watches go through
    // `CheckEntry`.
    if (!w.isNewGames())
        if (const int code = CheckEntry(ctx, w); code != Success)
            return code;

    // `addWatch` runs on the list that `EditWatchList` itself passes in, not on `current`, and its
    // returned text is taken as the refusal. The second lambda prints the confirmation.
    return EditWatchList(
        ctx, [&w](WatchList& list) { return list.addWatch(w); },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"watch", WatchListingJson(w)}});
                return;
            }
            QString text = QStringLiteral("已添加监控 %1：%2，%3，每 %4 秒检查")
                               .arg(w.name, w.entryText(), w.termsText())
                               .arg(w.intervalSeconds);
            // The ending depends on the watch: its channels joined with "、" when it has any;
            // otherwise a note that new-game reminders, or market alarms, appear only in the
            // runner's output.
            text += !w.notify.isEmpty()
                        ? QStringLiteral("，通知 %1。").arg(w.notify.join(QStringLiteral("、")))
                    : w.isNewGames()
                        ? QStringLiteral("（没有通知渠道：提醒只出现在运行者的输出中）。")
                        : QStringLiteral("（没有通知渠道：报警只出现在运行者的输出中）。");
            ctx.out << terminalText(text) << "\n";
            ctx.out.flush();
        });
}

// `add` needs exactly five positional names: the watch name, then game, region, server and type.
// Options not given leave the defaults of `Watch`.
int Add(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 5)
        return Usage(
            ctx, "add",
            QStringLiteral("watches add 需要五个名称：监控名称、游戏、分区、服务器、商品类型"));

    Watch w;
    w.name = a.positional[0];
    w.game = a.positional[1];
    w.region = a.positional[2];
    w.server = a.positional[3];
    w.type = a.positional[4];
    // Each band option is paired with the optional field it fills. `ParseWatchBand` writes the
    // parsed value through the pointer, and the first refusal stops the command.
    const QList<QPair<const char*, std::optional<double>*>> bands = {
        {"--unit-below", &w.bands.unitBelow},   {"--unit-above", &w.bands.unitAbove},
        {"--price-below", &w.bands.priceBelow}, {"--price-above", &w.bands.priceAbove},
        {"--below-median", &w.belowMedian},     {"--lowest-above", &w.lowestAbove}};
    for (const auto& [option, band] : bands)
        if (const QString refusal =
                ParseWatchBand(QLatin1String(option), a.text(QLatin1String(option)), band);
            !refusal.isEmpty())
            return usageError(ctx, refusal);
    w.titleHas = a.text(QStringLiteral("--title-has"));
    w.intervalSeconds = a.integer(QStringLiteral("--interval"), w.intervalSeconds);
    w.cooldownSeconds = a.integer(QStringLiteral("--cooldown"), w.cooldownSeconds);
    w.once = a.has(QStringLiteral("--once"));
    w.baselineDays = a.integer(QStringLiteral("--baseline-days"), w.baselineDays);
    w.newLow = a.has(QStringLiteral("--new-low"));
    // `salesAbove` is set only when the option is present, so without it the field keeps its
    // `Watch` default instead of becoming 0.
    if (a.has(QStringLiteral("--sales-above")))
        w.salesAbove = a.integer(QStringLiteral("--sales-above"), 0);
    TakeChannels(a, &w);

    return AddToList(ctx, w);
}

// Starts from `NewGameWatch`'s defaults; `--pages`, `--volume-above` and `--interval` override
// them only when given.
int AddNewGames(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "add-newgames", QStringLiteral("watches add-newgames 需要一个监控名称"));

    Watch w = NewGameWatch(a.positional[0]);
    w.pages = a.integer(QStringLiteral("--pages"), w.pages);
    if (const QString refusal =
            ParseWatchBand(QStringLiteral("--volume-above"),
                           a.text(QStringLiteral("--volume-above")), &w.volumeAbove);
        !refusal.isEmpty())
        return usageError(ctx, refusal);
    w.intervalSeconds = a.integer(QStringLiteral("--interval"), w.intervalSeconds);
    TakeChannels(a, &w);

    return AddToList(ctx, w);
}

// A mine watch needs the same five names as `add`. Its interval defaults to
// `kDefaultMineIntervalSeconds`, not to the `Watch` default.
int AddMine(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 5)
        return Usage(ctx, "add-mine",
                     QStringLiteral(
                         "watches add-mine 需要五个名称：监控名称、游戏、分区、服务器、商品类型"));

    Watch w;
    w.kind = WatchKind::Mine;
    w.name = a.positional[0];
    w.game = a.positional[1];
    w.region = a.positional[2];
    w.server = a.positional[3];
    w.type = a.positional[4];
    w.intervalSeconds = a.integer(QStringLiteral("--interval"), kDefaultMineIntervalSeconds);
    std::optional<double> undercut;
    if (const QString refusal = ParseWatchBand(QStringLiteral("--undercut-by"),
                                               a.text(QStringLiteral("--undercut-by")), &undercut);
        !refusal.isEmpty())
        return usageError(ctx, refusal);
    // Without `--undercut-by` the threshold is 0.
    w.undercutBy = undercut.value_or(0);
    w.orders = a.all(QStringLiteral("--order"));
    // At least one `--order` is required. This is checked after `--undercut-by` has been parsed,
    // so a bad percentage is reported first.
    if (w.orders.isEmpty())
        return Usage(ctx, "add-mine",
                     QStringLiteral("watches add-mine 至少需要一个订单（--order 交易地址）"));
    TakeChannels(a, &w);

    return AddToList(ctx, w);
}

// The watch's order of the same OrderAddressKey as `address`, as typed; empty when none.
QString FindOrder(const Watch& w, const QString& address) {
    // Orders are compared by `OrderAddressKey`, so two spellings with the same key match. The
    // stored spelling is returned, which is what the messages show and what removal uses.
    const QString key = OrderAddressKey(address);
    for (const QString& order : w.orders)
        if (OrderAddressKey(order) == key)
            return order;
    return {};
}

// Exactly one of `--add` and `--remove` must be given; giving both or neither is a usage error.
int EditMine(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "mine", QStringLiteral("watches mine 需要一个监控名称"));
    const bool adding = a.has(QStringLiteral("--add"));
    if (adding == a.has(QStringLiteral("--remove")))
        return Usage(ctx, "mine",
                     QStringLiteral("watches mine 需要 --add 或 --remove 之一（一个交易地址）"));
    const QString name = a.positional[0];
    const QString address =
        a.text(adding ? QStringLiteral("--add") : QStringLiteral("--remove")).trimmed();
    // `changed` is filled inside the edit lambda and read by the print lambda, so the printed
    // watch is the one that was written.
    Watch changed;
    return EditWatchList(
        ctx,
        [&](WatchList& list) -> QString {
            Watch* w = list.watch(name);
            if (!w)
                return UnknownWatchMessage(name, list);
            if (!w->isMine())
                return QStringLiteral("监控 %1 不是我的订单监控（用 watches add-mine 添加）。")
                    .arg(name);
            const QString present = FindOrder(*w, address);
            // The edit is made on a copy. `*w` is replaced only after `WatchRefusal` accepts the
            // edited watch, so a refused edit leaves the list as read.
            Watch edited = *w;
            if (adding) {
                if (!present.isEmpty())
                    return QStringLiteral("监控 %1 已有订单 %2。").arg(name, present);
                // The new order is stored as typed, after trimming.
                edited.orders << address;
            } else {
                if (present.isEmpty())
                    return edited.orders.isEmpty()
                               ? QStringLiteral("监控 %1 没有订单 %2（它已没有任何订单）。")
                                     .arg(name, address)
                               : QStringLiteral("监控 %1 没有订单 %2（已有：%3）。")
                                     .arg(name, address, edited.orders.join(QStringLiteral("、")));
                // `present` is the stored spelling found by key, not necessarily the address the
                // user typed.
                edited.orders.removeAll(present);
            }
            if (const QString refusal = WatchRefusal(edited, list.channels); !refusal.isEmpty())
                return refusal;
            *w = edited;
            changed = edited;
            return {};
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"watch", WatchListingJson(changed)}});
                return;
            }
            const QString text = (adding ? QStringLiteral("监控 %1 已加入订单 %2（%3）。")
                                         : QStringLiteral("监控 %1 已移除订单 %2（%3）。"))
                                     .arg(name, address, changed.termsText());
            ctx.out << terminalText(text) << "\n";
            ctx.out.flush();
        });
}

// With `--json`, an empty list prints `{"watches": []}`; only the text output gives the hint about
// `watches add`.
int List(Context& ctx, const ParsedArgs&) {
    WatchList list;
    if (!ReadWatchList(ctx, &list))
        return Failure;
    if (ctx.json) {
        QJsonArray watches;
        for (const Watch& w : list.watches)
            watches << WatchListingJson(w);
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
        // A new-game or mine watch has no title filter, cooldown or `once`: each fact alerts
        // once.
        const bool newGames = w.isNewGames() || w.isMine();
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
    // The nine headings match the nine cells built for each row above, in the same order.
    printTable(ctx,
               {QStringLiteral("名称"), QStringLiteral("状态"),
                QStringLiteral("游戏/分区/服务器/类型"), QStringLiteral("提醒条件"),
                QStringLiteral("标题含"), QStringLiteral("间隔"), QStringLiteral("冷却"),
                QStringLiteral("仅一次"), QStringLiteral("通知")},
               rows);
    return Success;
}

int Remove(Context& ctx, const ParsedArgs& a) {
    if (a.positional.size() != 1)
        return Usage(ctx, "remove", QStringLiteral("watches remove 需要一个监控名称"));
    const QString name = a.positional[0];
    return EditWatchList(
        ctx,
        [&name](WatchList& list) {
            // The name is checked first so an unknown watch gets `UnknownWatchMessage`; otherwise
            // `removeWatch`'s returned text is the refusal.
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

// `pause` and `resume` share this function; `sub` names the subcommand in usage errors.
int SetEnabled(Context& ctx, const ParsedArgs& a, bool enabled) {
    const char* sub = enabled ? "resume" : "pause";
    if (a.positional.size() != 1)
        return Usage(ctx, sub,
                     QStringLiteral("watches %1 需要一个监控名称").arg(QLatin1String(sub)));
    const QString name = a.positional[0];
    Watch changed;
    return EditWatchList(
        ctx,
        [&](WatchList& list) {
            if (!list.watch(name))
                return UnknownWatchMessage(name, list);
            // `setWatchEnabled` may refuse. `changed` is read back from the list only when it
            // accepts, so the printed state is the stored one.
            const QString refusal = list.setWatchEnabled(name, enabled);
            if (refusal.isEmpty())
                changed = *list.watch(name);
            return refusal;
        },
        [&] {
            if (ctx.json) {
                printJson(ctx, {{"watch", WatchListingJson(changed)}});
                return;
            }
            ctx.out << terminalText(enabled ? QStringLiteral("监控 %1 已恢复。").arg(name)
                                            : QStringLiteral("监控 %1 已暂停。").arg(name))
                    << "\n";
            ctx.out.flush();
        });
}

int Pause(Context& ctx, const ParsedArgs& a) {
    return SetEnabled(ctx, a, false);
}

int Resume(Context& ctx, const ParsedArgs& a) {
    return SetEnabled(ctx, a, true);
}

// --interval: its lower bound is WatchRefusal's (it differs by kind); here the upper one.
Option IntervalOption() {
    // The range here starts at 0; any stricter lower bound for a kind is left to `WatchRefusal`.
    return Option::integer("--interval", "S", "检查间隔秒数", 0, kMaxWatchIntervalSeconds);
}

Option NotifyOption() {
    // `repeated()` lets `--notify` be given several times; `TakeChannels` collects every value.
    return Option::text("--notify", "CHANNEL", "报警时通知这个通知渠道", "通知渠道名称").repeated();
}

// `replay` and `digest` take their forms from `WatchReplayForm` and `WatchDigestForm`, and `run`
// hands over to `RunWatchesCommand`.
const CliCommand reg(
    "watches",
    "监控列表：添加（价格监控、17173新游戏监控或我的订单监控）、列出、删除、暂停、恢复监控，或运行"
    "全部监控",
    {{"add",
      "NAME GAME REGION SERVER TYPE",
      {Option::text("--unit-below", "X", "报警条件：最低单价小于 X", "数"),
       Option::text("--unit-above", "X", "报警条件：最低单价大于 X", "数"),
       Option::text("--price-below", "X", "报警条件：最低金额小于 X", "数"),
       Option::text("--price-above", "X", "报警条件：最低金额大于 X", "数"),
       Option::text("--title-has", "TEXT", "只看标题含 TEXT 的订单"), IntervalOption(),
       Option::integer("--cooldown", "S", "同一订单再次报警前至少间隔的秒数", 0,
                       kMaxWatchCooldownSeconds),
       Option::flag("--once", "报警一次后暂停这个监控"),
       Option::text("--below-median", "PCT",
                    "只报单价不高于近期中位单价 (100-PCT)% 的订单（仅游戏币）", "数"),
       Option::integer("--baseline-days", "D", "近期中位和新低看最近 D 天的挂单记录", 1,
                       kMaxBaselineDays)
           .byDefault(QString::number(kDefaultBaselineDays)),
       Option::flag("--new-low", "只报单价低于最近 D 天所有挂单记录最低单价的订单（仅游戏币）"),
       Option::text("--lowest-above", "X", "最低单价升到 X 以上时提醒一次（仅游戏币）", "数"),
       Option::integer("--sales-above", "N", "近 1 小时新成交超过 N 笔时提醒一次（仅游戏币）", 0),
       NotifyOption()},
      Add},
     {"add-newgames",
      "NAME",
      {Option::integer("--pages", "N", "每次读取17173新游戏测试表的前 N 页"),
       Option::text("--volume-above", "X", "5173成交量超过 X 时提醒", "数"), IntervalOption(),
       NotifyOption()},
      AddNewGames},
     {"add-mine",
      "NAME GAME REGION SERVER TYPE",
      {Option::text("--order", "ADDRESS", "我的订单：列表上的交易地址，或其末段（不含扩展名）",
                    "交易地址")
           .repeated(),
       Option::text("--undercut-by", "PCT", "别人的订单比我最便宜的订单低出 PCT% 以上才提醒", "数")
           .byDefault(QStringLiteral("0")),
       Option::integer("--interval", "S", "检查间隔秒数", 0, kMaxWatchIntervalSeconds)
           .byDefault(QString::number(kDefaultMineIntervalSeconds)),
       NotifyOption()},
      AddMine},
     {"mine",
      "NAME",
      {Option::text("--add", "ADDRESS", "加入一个我的订单（交易地址）", "交易地址"),
       Option::text("--remove", "ADDRESS", "移除一个我的订单（交易地址）", "交易地址")},
      EditMine},
     {"list", "", {}, List},
     {"remove", "NAME", {}, Remove},
     {"pause", "NAME", {}, Pause},
     {"resume", "NAME", {}, Resume},
     WatchReplayForm(),
     WatchDigestForm(),
     WatchCopyForm(),
     WatchRunnersForm(),
     {"run",
      "",
      // In milliseconds the time must still be an int.
      {Option::integer("--max-seconds", "N", "运行 N 秒后退出，不给时一直运行", 1,
                       std::numeric_limits<int>::max() / 1000),
       Option::integer("--host-gap", "MS", "对同一网站两次请求之间至少间隔的毫秒数", 0)
           .byDefault(QString::number(kDefaultHostGapMs)),
       PageDelayOption(), GameDelayOption()},
      RunWatchesCommand}});

} // namespace
