#include "trade/completedtradequery.h"

#include "trade/listpage.h"

namespace ts {

CompletedTradeOutcome
RunCompletedTradeQuery(const CompletedTradeQuery& query, const std::atomic_bool* cancel,
                       const std::function<void(const CompletedTradeRow&)>& onRow) {
    CompletedTradeOutcome out;
    const CompletedTradeReader reader(query.sites, query.productTypeName);
    out.trades.currency = reader.currency();
    auto cancelled = [cancel] { return cancel && cancel->load(); };

    const ListPageFetch page = FetchListPage(query.sites, query.address, query.timeoutMs, cancel);
    if (page.cancelled) {
        out.cancelled = true;
        return out;
    }
    if (!page.failure.isEmpty()) {
        out.failure = page.failure;
    } else {
        CompletedTradeRow row;
        for (const QString& piece : ListRowPieces(page.text)) {
            if (cancelled()) {
                out.cancelled = true;
                return out;
            }
            if (!reader.read(piece, int(out.trades.rows.size()) + 1, &row))
                continue;
            out.trades.rows.append(row.cells);
            out.trades.prices.append(row.price);
            if (out.trades.currency)
                out.trades.unitPrices.append(row.unitPrice);
            if (onRow)
                onRow(row);
        }
        out.ok = true;
    }
    out.summary = summarize(out.trades);
    return out;
}

} // namespace ts
