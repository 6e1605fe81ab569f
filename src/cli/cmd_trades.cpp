// tallyscope-cli trades GAME REGION SERVER TYPE: the completed trades of one catalogue entry
// and their summary, as the first tab shows them.

#include "catalogue/cataloguereader.h"
#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "cli/exportoption.h"
#include "history/historyrecording.h"
#include "trade/completedtradequery.h"
#include "trade/listpage.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

using Lookup = CatalogueLookup;

// An empty list reads "（无）"; otherwise the names are joined with "、".
QString nameList(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("（无）") : names.join(QStringLiteral("、"));
}

// With no region chosen the server is looked for in every region of the game: a name that
// stands for one server (one id) is taken; a name that different regions use for different
// servers needs the region.
Lookup FindServerOfGame(const Sites& sites, const QString& gameGuid, const QString& name) {
    // If the game's servers cannot be loaded, the lookup returns with the load error in out.error.
    Lookup out;
    QList<RegionServer> servers;
    if (!LoadGameServers(sites, gameGuid, &servers, &out.error))
        return out;
    // Names are collected without duplicates, and only for the "no such server" message.
    QStringList names, matchRegions;
    QList<CatalogueEntry> matches;
    for (const RegionServer& rs : servers) {
        if (!names.contains(rs.server.name))
            names << rs.server.name;
        if (rs.server.name == name) {
            matches << rs.server;
            matchRegions << rs.regionName;
        }
    }
    if (matches.isEmpty()) {
        out.error =
            QStringLiteral("没有名为“%1”的服务器。现有的服务器：%2").arg(name, nameList(names));
        return out;
    }
    // A name shared by several regions is accepted when every match has the same id. For example,
    // "一区" in regions A and B, both with id 7, is taken; ids 7 and 9 give an error naming both
    // regions.
    for (const CatalogueEntry& e : matches) {
        if (e.id != matches.first().id) {
            out.error = QStringLiteral("服务器“%1”在多个游戏分区中都有（%2），请指明游戏分区")
                            .arg(name, matchRegions.join(QStringLiteral("、")));
            return out;
        }
    }
    out.ok = true;
    out.entry = matches.first();
    return out;
}

// Unlike orders, REGION and TYPE may be empty here; only GAME and SERVER are required.
int RunTrades(Context& ctx, const ParsedArgs& parsed) {
    QString exportFile;
    if (const int code = takeExportOption(ctx, parsed, &exportFile); code != Success)
        return code;
    const QStringList& args = parsed.positional;
    // Empty strings count as given, so `trades G "" S ""` passes this check.
    if (args.size() != 4)
        return commandUsageError(ctx, QStringLiteral("trades"));
    const QString gameName = args[0], regionName = args[1], serverName = args[2],
                  typeName = args[3];

    // The window's refusals: a query needs a game and a server.
    if (const QString missing =
            MissingCompletedTradeChoiceMessage(!gameName.isEmpty(), !serverName.isEmpty());
        !missing.isEmpty())
        return failure(ctx, missing);

    // The game is always looked up first, because region, server and type searches all use its
    // guid.
    const Lookup game = FindCatalogueEntry(ctx.sites, CatalogueCase::Games, QString(), gameName,
                                           QStringLiteral("游戏"));
    if (!game.ok)
        return failure(ctx, game.error);

    // An empty REGION or TYPE is "none chosen": "0" in the list-page address.
    QString regionId = QStringLiteral("0");
    Lookup server;
    // With no region, the server is searched in every region of the game and regionId stays "0".
    if (regionName.isEmpty()) {
        server = FindServerOfGame(ctx.sites, game.entry.guid, serverName);
    } else {
        const Lookup region = FindCatalogueEntry(ctx.sites, CatalogueCase::Regions, game.entry.guid,
                                                 regionName, QStringLiteral("游戏分区"));
        if (!region.ok)
            return failure(ctx, region.error);
        regionId = region.entry.id;
        // With a region, the server is searched only under that region's guid.
        server = FindCatalogueEntry(ctx.sites, CatalogueCase::Servers, region.entry.guid,
                                    serverName, QStringLiteral("服务器"));
    }
    if (!server.ok)
        return failure(ctx, server.error);

    // An empty TYPE leaves "0", which means no type chosen in the address.
    QString typeId = QStringLiteral("0");
    if (!typeName.isEmpty()) {
        const Lookup type =
            FindCatalogueEntry(ctx.sites, CatalogueCase::ProductTypes, game.entry.guid, typeName,
                               QStringLiteral("商品类型"));
        if (!type.ok)
            return failure(ctx, type.error);
        typeId = type.entry.id;
    }

    CompletedTradeQuery query;
    query.sites = ctx.sites;
    // The address is built from ids. Any choice not made appears as "0".
    query.address =
        CompletedTradeListAddress(ctx.sites, game.entry.id, regionId, server.entry.id, typeId);
    query.productTypeName = typeName;
    const CompletedTradeOutcome outcome = RunCompletedTradeQuery(query);
    if (!outcome.ok)
        return failure(ctx, outcome.failure);

    const QString target = QueryTargetText(gameName, regionName, serverName, typeName);
    const TradeSummary& s = outcome.summary;
    CatalogueChoice choice;
    choice.gameName = gameName;
    choice.gameId = game.entry.id;
    choice.regionName = regionName;
    // With no region chosen, the history gets an empty region name and the id "0".
    choice.regionId = regionId;
    choice.serverName = serverName;
    choice.serverId = server.entry.id;
    choice.typeName = typeName;
    choice.typeId = typeId;
    const HistorySnapshot snapshot = TradesSnapshot(choice, outcome.trades, s);
    const QStringList titles = CompletedTradeTitles();
    // The JSON has the same layout as orders' without the buy block: columns before the rows, then
    // summary, target, and unreadable_rows only when above zero.
    if (ctx.json) {
        const QJsonObject summary = jsonSummary(snapshot.summary);
        QJsonObject rest{{"summary", summary}, {"target", target}};
        if (outcome.trades.unreadableRows > 0)
            rest.insert("unreadable_rows", outcome.trades.unreadableRows);
        printJsonWithRows(ctx, QJsonObject{{"columns", QJsonArray::fromStringList(titles)}},
                          outcome.trades.rows, rest);
        // History is recorded after the output, and finishListCommand then handles the export and
        // supplies the exit code.
        recordHistory(ctx, snapshot);
        return finishListCommand(ctx, exportFile, titles, outcome.trades.rows, outcome.warning);
    }
    ctx.out << "查询目标：" << terminalText(target) << "\n\n";
    printTable(ctx, titles,
               QList<QStringList>(outcome.trades.rows.begin(), outcome.trades.rows.end()));
    // The seven summary lines come after the table.
    ctx.out << "\n"
            << "交易量：" << s.count << "\n"
            << "总成交：" << s.total << "\n"
            << "最低金额：" << s.minPrice << "\n"
            << "最高金额：" << s.maxPrice << "\n"
            << "最低单价：" << s.minUnitPrice << "\n"
            << "最高单价：" << s.maxUnitPrice << "\n"
            << "平均单价：" << s.avgUnitPrice << "\n";
    ctx.out.flush();
    recordHistory(ctx, snapshot);
    return finishListCommand(ctx, exportFile, titles, outcome.trades.rows, outcome.warning);
}

// The --export option is the only one this command declares.
const CliCommand reg("trades", "GAME REGION SERVER TYPE",
                     "一个目录项的成交信息和汇总（与第一页相同）；空的 REGION 或 TYPE 表示不选，"
                     "不选分区时按名称在游戏的全部分区中找服务器",
                     {ExportOption()}, RunTrades);

} // namespace
