#include "trade/completedtradequery.h"

#include "trade/listpage.h"

namespace ts {

CompletedTradeOutcome
RunCompletedTradeQuery(const CompletedTradeQuery& query, const std::atomic_bool* cancel,
                       const std::function<void(const CompletedTradeRow&)>& onRow) {
    CompletedTradeOutcome out;
    const CompletedTradeReader reader(query.sites, query.productTypeName);
    out.trades.currency = reader.currency();

    const ListPageFetch page = FetchListPage(query.sites, query.address, query.timeoutMs, cancel);
    if (page.cancelled) {
        out.cancelled = true;
        return out;
    }
    if (!page.failure.isEmpty()) {
        out.failure = page.failure;
    } else if (!ReadCompletedTrades(reader, page.text, out.trades, cancel, onRow)) {
        out.cancelled = true;
        return out;
    } else if (out.trades.overLimits) {
        out.failure = PageOverLimitsFailure();
        out.trades = CompletedTrades();
        out.trades.currency = reader.currency();
    } else {
        out.ok = true;
        if (out.trades.unreadableRows > 0)
            out.warning = UnreadableRowsWarning(out.trades.unreadableRows);
    }
    out.summary = summarize(out.trades);
    return out;
}

} // namespace ts
