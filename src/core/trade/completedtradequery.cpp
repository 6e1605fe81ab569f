#include "trade/completedtradequery.h"

#include "trade/listpage.h"
#include "web/pagerequest.h"
#include "web/workbudget.h"

namespace ts {

QString NoListBlockFailure() {
    return QStringLiteral("查询失败：页面中没有成交列表");
}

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
    auto cancelled = [cancel] { return cancel && cancel->load(); };

    if (!IsSiteAddress(query.sites.dd373)) {
        out.failure = QStringLiteral("查询失败：没有设置 DD373 网站地址");
        out.summary = summarize(out.trades);
        return out;
    }
    // The completed-trade markers and the row patterns name the image host: without it every
    // marked row would be kept with empty cells.
    if (!IsSiteAddress(query.sites.dd373_images)) {
        out.failure = QStringLiteral("查询失败：没有设置 DD373 图片网站地址");
        out.summary = summarize(out.trades);
        return out;
    }
    PageRequestArgs args;
    args.timeoutMs = query.timeoutMs;
    args.cancel = cancel;
    PageReply reply = PageRequestEx(query.address, args);
    reply.bytes = QByteArray(); // only the text is read: do not hold the page twice
    if (cancelled()) {
        out.cancelled = true;
        return out;
    }
    if (!reply.outcome.ok()) {
        out.failure = QStringLiteral("查询失败：") + reply.outcome.describe();
    } else if (!HasListBlock(reply.text)) {
        out.failure = NoListBlockFailure();
    } else if (!ReadCompletedTrades(reader, reply.text, out.trades, cancel, onRow)) {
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
