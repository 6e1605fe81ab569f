#include "trade/completedtradequery.h"

#include "trade/listpage.h"

namespace ts {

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
    if (out.cancelled)
        return out;
    out.summary = summarize(out.trades);
    return out;
}

} // namespace ts
