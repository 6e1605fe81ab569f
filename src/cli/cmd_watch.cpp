// tallyscope-cli watch GAME REGION SERVER TYPE --unit-below X [...]: the price monitor of the
// third tab without a window. The first full poll runs at once, then a light poll per
// interval; the watch ends with the alarm (exit 0) or after --max-polls polls without one
// (exit 3). One line per poll (one JSON object per line with --json).

#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "trade/completedtrades.h"
#include "trade/openorders.h"
#include "trade/pricemonitor.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <cmath>

using namespace ts;
using namespace ts::cli;

namespace {

// Turns the four names into catalogue ids, builds a `PriceMonitor` whose inputs never change, and
// runs a local event loop until the monitor stops or the poll limit is reached. The result is
// whatever the poll handler last set `exitCode` to.
int RunWatch(Context& ctx, const ParsedArgs& parsed) {
    const QStringList& args = parsed.positional;
    const MonitorBandTexts bands = BandTexts(parsed);
    // "间隔 10 秒监控", the window's start value
    const double intervalSeconds = parsed.number(QStringLiteral("--interval"), 10);
    // The option's minimum is 1, so 0 here can only mean the option was absent.
    const int maxPolls = parsed.integer(QStringLiteral("--max-polls"), 0); // 0: no limit
    if (args.size() != 4)
        return commandUsageError(
            ctx, QStringLiteral("watch"), {},
            QStringLiteral("watch 需要四个名称：游戏、分区、服务器、商品类型"));

    // The button's checks, in its order, before anything is fetched.
    CatalogueChoice choice;
    choice.gameName = args[0];
    choice.regionName = args[1];
    choice.serverName = args[2];
    choice.typeName = args[3];
    // An empty name, such as "" typed on the shell, counts as not chosen, so `MonitorStartRefusal`
    // refuses it before any lookup is made.
    choice.gameChosen = !choice.gameName.isEmpty();
    choice.regionChosen = !choice.regionName.isEmpty();
    choice.serverChosen = !choice.serverName.isEmpty();
    choice.typeChosen = !choice.typeName.isEmpty();
    const QString refusal = MonitorStartRefusal(choice);
    if (!refusal.isEmpty())
        return usageError(ctx, refusal);

    // The lookups go in this order: the game, then the type and region under the game's guid, then
    // the server under the region's guid. The first miss is returned as a failure, whether the
    // name was unknown or the catalogue could not be loaded.
    const CatalogueLookup game = FindCatalogueEntry(ctx.sites, CatalogueCase::Games, QString(),
                                                    choice.gameName, QStringLiteral("游戏"));
    if (!game.ok)
        return failure(ctx, game.error);
    const CatalogueLookup type =
        FindCatalogueEntry(ctx.sites, CatalogueCase::ProductTypes, game.entry.guid, choice.typeName,
                           QStringLiteral("商品类型"));
    if (!type.ok)
        return failure(ctx, type.error);
    const CatalogueLookup region =
        FindCatalogueEntry(ctx.sites, CatalogueCase::Regions, game.entry.guid, choice.regionName,
                           QStringLiteral("游戏分区"));
    if (!region.ok)
        return failure(ctx, region.error);
    const CatalogueLookup server =
        FindCatalogueEntry(ctx.sites, CatalogueCase::Servers, region.entry.guid, choice.serverName,
                           QStringLiteral("服务器"));
    if (!server.ok)
        return failure(ctx, server.error);
    choice.gameId = game.entry.id;
    choice.regionId = region.entry.id;
    choice.serverId = server.entry.id;
    choice.typeId = type.entry.id;

    PriceMonitor::Inputs in;
    // The monitor reads its inputs through callbacks. The captured copies make every poll see the
    // same choice, bands and period.
    in.choice = [choice] { return choice; };
    in.bands = [bands] { return bands; };
    // Seconds become whole milliseconds by rounding: 2.5 gives 2500 ms, and the minimum 0.01 gives
    // 10 ms.
    const int periodMs = int(std::lround(intervalSeconds * 1000));
    in.periodMs = [periodMs] { return periodMs; };
    // No alarm kind: the alarm ends the watch without a box or a sound.
    PriceMonitor monitor(ctx.sites, in, nullptr, nullptr);
    QEventLoop loop;
    // The code stays at `WatchNoAlarm` unless an alarm poll sets `Success`, so a stop without any
    // alarm still exits with 3.
    int exitCode = WatchNoAlarm;

    // These handlers are connected before `press()`, so a poll reported while the monitor starts
    // is still printed and counted.
    QObject::connect(&monitor, &PriceMonitor::pollFinished, &loop, [&](const MonitorPoll& poll) {
        if (ctx.json) {
            QJsonObject line{{"poll", poll.number},
                             {"lowest_unit_price", poll.lowestUnitPrice},
                             {"lowest_price", poll.lowestPrice},
                             {"alarm", poll.alarm}};
            // A failed poll reports only its error; `unreadable_rows` appears only on a successful
            // poll that skipped rows.
            if (!poll.ok)
                line.insert("error", poll.failure);
            else if (poll.unreadableRows > 0)
                line.insert("unreadable_rows", poll.unreadableRows);
            // The order rows are attached only to the alarm poll, as an array of string arrays.
            if (poll.alarm) {
                QJsonArray rows;
                for (const QStringList& row : poll.rows)
                    rows.append(QJsonArray::fromStringList(row));
                line.insert("rows", rows);
            }
            printJson(ctx, line);
        } else {
            // A missing price prints as "-". The last placeholder shows the failure first, then
            // the alarm notice, then any warning, so a failed poll never shows its warning.
            ctx.out << terminalText(QStringLiteral("第 %1 次%2：最低单价 %3，最低金额 %4%5")
                                        .arg(poll.number)
                                        .arg(poll.full ? QStringLiteral("（完整）") : QString())
                                        .arg(poll.lowestUnitPrice.isEmpty() ? QStringLiteral("-")
                                                                            : poll.lowestUnitPrice)
                                        .arg(poll.lowestPrice.isEmpty() ? QStringLiteral("-")
                                                                        : poll.lowestPrice)
                                        .arg(!poll.ok ? QStringLiteral("；") + poll.failure
                                             : poll.alarm
                                                 ? QStringLiteral("；发现新订单！")
                                                 : (poll.warning.isEmpty()
                                                        ? QString()
                                                        : QStringLiteral("；") + poll.warning)))
                    << "\n";
            if (poll.alarm) {
                ctx.out << "\n";
                printTable(ctx, OpenOrderTitles(),
                           QList<QStringList>(poll.rows.begin(), poll.rows.end()));
            }
            ctx.out.flush();
        }
        // An alarm does not quit the loop here; the loop ends when `stopped` arrives. With
        // `--max-polls 2`, poll 2 without an alarm quits the loop with exit code 3.
        if (poll.alarm) {
            exitCode = Success; // the watch ends when the alarm has run its course
        } else if (maxPolls > 0 && poll.number >= maxPolls) {
            exitCode = WatchNoAlarm;
            loop.quit();
        }
    });
    // `stopped` ends the loop whatever its cause, after an alarm or otherwise, leaving `exitCode`
    // as the poll handler last set it.
    QObject::connect(&monitor, &PriceMonitor::stopped, &loop, [&] { loop.quit(); });

    // A non-empty result means the monitor refused to start. That refusal is reported as a usage
    // error and the loop never runs.
    const QString refused = monitor.press();
    if (!refused.isEmpty())
        return usageError(ctx, refused);
    loop.exec();
    return exitCode;
}

// The interval accepts 0.01 to 86400 seconds with a default of 10; `--max-polls` must be at least
// 1 when given; the band options come from `BandOptions()`.
const CliCommand
    reg("watch", "GAME REGION SERVER TYPE",
        "价格监控（与第三页相同）：报警时退出码 0，--max-polls 次无报警时退出码 3",
        BandOptions() +
            QList<Option>{Option::number("--interval", "SECONDS", "每次检查的间隔秒数", 0.01, 86400)
                              .byDefault("10"),
                          Option::integer("--max-polls", "N", "最多检查 N 次", 1)},
        RunWatch);

} // namespace
