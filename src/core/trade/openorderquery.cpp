#include "trade/openorderquery.h"

namespace ts {

OpenOrderOutcome RunOpenOrderQuery(const OpenOrderQuery& query, const std::atomic_bool* cancel,
                                   const std::function<void(const OpenOrderRow&)>& onRow) {
    OpenOrderOutcome out;
    const OpenOrderReader reader(query.sites, query.productTypeName);
    out.orders.currency = reader.currency();

    const ListPageFetch page = FetchListPage(query.sites, query.address, query.timeoutMs, cancel);
    if (page.cancelled) {
        out.cancelled = true;
        return out;
    }
    if (!page.failure.isEmpty()) {
        out.failure = page.failure;
    } else if (!ReadOpenOrders(reader, page.text, out.orders, cancel, onRow)) {
        out.cancelled = true;
        return out;
    } else if (out.orders.overLimits) {
        out.failure = PageOverLimitsFailure();
        out.orders = OpenOrders();
        out.orders.currency = reader.currency();
    } else {
        out.ok = true;
        if (out.orders.unreadableRows > 0)
            out.warning = UnreadableRowsWarning(out.orders.unreadableRows);
    }
    out.summary = summarizeOpenOrders(out.orders);
    return out;
}

} // namespace ts
