// tallyscope-cli orders GAME REGION SERVER TYPE [--sort CODE]: the open orders of one
// catalogue entry in the chosen order and their lowest and highest price and unit price, as the
// third tab shows them.

#include "catalogue/entrylookup.h"
#include "cli/cli.h"
#include "cli/exportoption.h"
#include "history/costtobuy.h"
#include "history/historyrecording.h"
#include "trade/openorderquery.h"
#include "trade/openorders.h"

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

using namespace ts;
using namespace ts::cli;

namespace {

// Every usage problem of this command is reported through here, so the message is always tied to
// the orders command.
int Usage(Context& ctx, const QString& problem) {
    return commandUsageError(ctx, QStringLiteral("orders"), {}, problem);
}

// The steps run in a fixed order: export option, sort code, --buy, argument count, empty names,
// then the catalogue lookups, the query, and last the output. Any step that fails returns at once
// with its own code.
int RunOrders(Context& ctx, const ParsedArgs& parsed) {
    QString exportFile;
    if (const int code = takeExportOption(ctx, parsed, &exportFile); code != Success)
        return code;
    const QStringList& args = parsed.positional;
    // The default code stays unless --sort is given. An unknown code is a usage error that lists
    // the codes the option accepts.
    QString sortCode = kDefaultOpenOrderSortCode;
    if (parsed.has(QStringLiteral("--sort"))) {
        sortCode = parsed.text(QStringLiteral("--sort"));
        if (!IsOpenOrderSortCode(sortCode))
            return Usage(
                ctx,
                QStringLiteral("未知的排序代码“%1”（可用：0、ct、pd、pu、sd、su）").arg(sortCode));
    }
    // Stays empty without --buy, and an empty value skips both the cost calculation and the "buy"
    // block of the JSON.
    std::optional<double> buy;
    if (parsed.has(QStringLiteral("--buy")))
        buy = parsed.number(QStringLiteral("--buy"), 0);
    // Empty strings still count as names here. For example, `orders A "" C D` passes this check
    // and is then refused below with the message for the missing region.
    if (args.size() != 4)
        return Usage(ctx, QStringLiteral("orders 需要四个名称：游戏、分区、服务器、商品类型"));
    const QString gameName = args[0], regionName = args[1], serverName = args[2],
                  typeName = args[3];

    // All four choices are required, checked in the order the query button checks them.
    const QList<QPair<const QString*, OpenOrderChoice>> required = {
        {&gameName, OpenOrderChoice::Game},
        {&typeName, OpenOrderChoice::ProductType},
        {&regionName, OpenOrderChoice::Region},
        {&serverName, OpenOrderChoice::Server}};
    // Only the first empty name is reported. With both TYPE and REGION empty, the message is the
    // one for the product type, because it comes before the region in this list.
    for (const auto& [name, choice] : required)
        if (name->isEmpty())
            return usageError(ctx, MissingOpenOrderChoiceMessage(choice));

    // The lookups depend on each other: type and region are searched under the game's guid, and
    // the server under the region's guid. So the region must resolve before the server can be
    // looked up.
    const CatalogueLookup game = FindCatalogueEntry(ctx.sites, CatalogueCase::Games, QString(),
                                                    gameName, QStringLiteral("游戏"));
    if (!game.ok)
        return failure(ctx, game.error);
    const CatalogueLookup type =
        FindCatalogueEntry(ctx.sites, CatalogueCase::ProductTypes, game.entry.guid, typeName,
                           QStringLiteral("商品类型"));
    if (!type.ok)
        return failure(ctx, type.error);
    const CatalogueLookup region = FindCatalogueEntry(
        ctx.sites, CatalogueCase::Regions, game.entry.guid, regionName, QStringLiteral("游戏分区"));
    if (!region.ok)
        return failure(ctx, region.error);
    const CatalogueLookup server = FindCatalogueEntry(
        ctx.sites, CatalogueCase::Servers, region.entry.guid, serverName, QStringLiteral("服务器"));
    if (!server.ok)
        return failure(ctx, server.error);

    // The address is built from catalogue ids, not names, together with the chosen sort code. The
    // type name goes along separately.
    OpenOrderQuery query;
    query.sites = ctx.sites;
    query.address = OpenOrderAddress(ctx.sites, game.entry.id, region.entry.id, server.entry.id,
                                     type.entry.id, sortCode);
    query.productTypeName = typeName;
    const OpenOrderOutcome outcome = RunOpenOrderQuery(query);
    if (!outcome.ok)
        return failure(ctx, outcome.failure);

    const QString target = QueryTargetText(gameName, regionName, serverName, typeName);
    const OpenOrderSummary& s = outcome.summary;
    const QStringList titles = OpenOrderTitles();
    // The snapshot needs both the names the user gave and the ids they resolved to.
    CatalogueChoice choice;
    choice.gameName = gameName;
    choice.gameId = game.entry.id;
    choice.regionName = regionName;
    choice.regionId = region.entry.id;
    choice.serverName = serverName;
    choice.serverId = server.entry.id;
    choice.typeName = typeName;
    choice.typeId = type.entry.id;
    // The snapshot is built before the buy calculation, so it can be recorded even when the
    // purchase is refused.
    const HistorySnapshot snapshot = OrdersSnapshot(choice, sortCode, outcome.orders, s);
    BuyAnswer answer;
    if (buy) {
        answer = CostToBuy(outcome.orders.rows, outcome.orders.currency, *buy);
        // A refused purchase still records the fetched orders in the history. It then fails with
        // the refusal text and prints nothing on stdout.
        if (!answer.refusal.isEmpty()) {
            recordHistory(ctx, snapshot);
            return failure(ctx, answer.refusal);
        }
    }
    // The JSON output has the columns and the optional buy block before the rows, and summary,
    // target and, only when above zero, unreadable_rows after them.
    if (ctx.json) {
        // Rows are written one by one, as for trades: a page of large rows is not held twice.
        QJsonObject before{{"columns", QJsonArray::fromStringList(titles)}};
        if (buy)
            before.insert("buy", QJsonObject{{"wanted", answer.wanted},
                                             {"units", answer.units},
                                             {"lots", answer.lots},
                                             {"cost", answer.cost},
                                             {"avg_unit_price", answer.avgUnitPrice},
                                             {"sellers", answer.sellers},
                                             {"enough", answer.enough}});
        QJsonObject rest{{"summary", jsonSummary(snapshot.summary)}, {"target", target}};
        if (outcome.orders.unreadableRows > 0)
            rest.insert("unreadable_rows", outcome.orders.unreadableRows);
        printJsonWithRows(ctx, before, outcome.orders.rows, rest);
        // History is recorded only after the output is written, in both branches.
        // finishListCommand's result becomes the exit code, and it also receives the export file
        // and any query warning.
        recordHistory(ctx, snapshot);
        return finishListCommand(ctx, exportFile, titles, outcome.orders.rows, outcome.warning);
    }
    ctx.out << "查询目标：" << terminalText(target) << "\n\n";
    printTable(ctx, titles,
               QList<QStringList>(outcome.orders.rows.begin(), outcome.orders.rows.end()));
    ctx.out << "\n"
            << "最低金额：" << s.minPrice << "\n"
            << "最高金额：" << s.maxPrice << "\n"
            << "最低单价：" << s.minUnitPrice << "\n"
            << "最高单价：" << s.maxUnitPrice << "\n";
    // The buy answer follows the four price lines and appears only when --buy was given.
    if (buy)
        ctx.out << "\n" << BuyAnswerText(answer) << "\n";
    ctx.out.flush();
    recordHistory(ctx, snapshot);
    return finishListCommand(ctx, exportFile, titles, outcome.orders.rows, outcome.warning);
}

const CliCommand
    reg("orders", "GAME REGION SERVER TYPE",
        "一个目录项的未交易订单，按所选顺序（与第三页相同）；四个名称都要给出",
        {Option::text("--sort", "0|ct|pd|pu|sd|su", "排列顺序", "排序代码")
             .byDefault(kDefaultOpenOrderSortCode),
         Option::numberAbove("--buy", "N", "现在买入至少 N 个单位（单价的单位）要花多少", 0),
         ExportOption()},
        RunOrders);

} // namespace
