/*
 * Builds the completed-trade list address, checks the choices a query needs and runs one query.
 * RunListPageQuery does the fetch and the failure handling, each page text is read by
 * ReadCompletedTrades into out.trades, and the rows kept are then summarised.
 */
#include "trade/completedtradequery.h"

#include "trade/listpage.h"

namespace ts {

QString CompletedTradeListAddress(const Sites& sites, const QString& gameId,
                                  const QString& regionId, const QString& serverId,
                                  const QString& typeId) {
    return ListPageAddress(sites, gameId, regionId, serverId, typeId, QStringLiteral("1000"),
                           QStringLiteral("0"));
}

QString MissingCompletedTradeChoiceMessage(bool gameChosen, bool serverChosen) {
    // The game is checked first, so with neither chosen only the game warning is given.
    if (!gameChosen)
        return QStringLiteral("请选择你们要查询的游戏！");
    if (!serverChosen)
        return QStringLiteral("请选择你们要查询的游戏服务器！");
    return {};
}

CompletedTradeOutcome
RunCompletedTradeQuery(const CompletedTradeQuery& query, const std::atomic_bool* cancel,
                       const std::function<void(const CompletedTradeRow&)>& onRow) {
    CompletedTradeOutcome out;
    const CompletedTradeReader reader(query.sites, query.productTypeName);
    out.trades.currency = reader.currency();

    RunListPageQuery(query.sites, query.address, query.timeoutMs, cancel, out, out.trades,
                     [&](const QString& text) {
                         return ReadCompletedTrades(reader, text, out.trades, cancel, onRow);
                     });
    // A cancelled query returns without a summary.
    if (out.cancelled)
        return out;
    out.summary = summarize(out.trades);
    return out;
}

} // namespace ts
