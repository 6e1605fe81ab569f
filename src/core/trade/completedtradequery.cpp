#include "trade/completedtradequery.h"

#include "trade/listpage.h"
#include "web/workbudget.h"

namespace ts {

QString UnreadableRowsWarning(int rows) {
    return QStringLiteral("查询完毕，但有 %1 行无法读取（%2），统计不含这些行")
        .arg(rows)
        .arg(PageTooLargeText());
}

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
        out.failure = QStringLiteral("查询失败：") + PageTooLargeText();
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
