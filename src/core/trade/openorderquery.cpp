#include "trade/openorderquery.h"

namespace ts {

OpenOrderOutcome RunOpenOrderQuery(const OpenOrderQuery& query, const std::atomic_bool* cancel,
                                   const std::function<void(const OpenOrderRow&)>& onRow) {
    OpenOrderOutcome out;
    const OpenOrderReader reader(query.sites, query.productTypeName);
    out.orders.currency = reader.currency();
    auto cancelled = [cancel] { return cancel && cancel->load(); };

    const ListPageFetch page = FetchListPage(query.sites, query.address, query.timeoutMs, cancel);
    if (page.cancelled) {
        out.cancelled = true;
        return out;
    }
    if (!page.failure.isEmpty()) {
        out.failure = page.failure;
    } else {
        OpenOrderRow row;
        for (const QString& piece : ListRowPieces(page.text)) {
            if (cancelled()) {
                out.cancelled = true;
                return out;
            }
            if (!reader.read(piece, int(out.orders.rows.size()) + 1, &row))
                continue;
            out.orders.rows.append(row.cells);
            out.orders.prices.append(row.price);
            if (out.orders.currency)
                out.orders.unitPrices.append(row.unitPrice);
            if (onRow)
                onRow(row);
        }
        out.ok = true;
    }
    out.summary = summarizeOpenOrders(out.orders);
    return out;
}

} // namespace ts
