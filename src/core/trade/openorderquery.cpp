/*
 * Runs one open-order query: the reader is built from the product type, RunListPageQuery fetches
 * the page and reads it through ReadOpenOrders into out.orders, and the rows read are then
 * summarised.
 */
#include "trade/openorderquery.h"

namespace ts {

OpenOrderOutcome RunOpenOrderQuery(const OpenOrderQuery& query, const std::atomic_bool* cancel,
                                   const std::function<void(const OpenOrderRow&)>& onRow) {
    OpenOrderOutcome out;
    const OpenOrderReader reader(query.sites, query.productTypeName);
    out.orders.currency = reader.currency();

    RunListPageQuery(query.sites, query.address, query.timeoutMs, cancel, out, out.orders,
                     [&](const QString& text) {
                         return ReadOpenOrders(reader, text, out.orders, cancel, onRow);
                     });
    // A cancelled query returns without a summary.
    if (out.cancelled)
        return out;
    out.summary = summarizeOpenOrders(out.orders);
    return out;
}

} // namespace ts
