/*
 * Wraps PageRequestEx for the ranking view and reports the outcome as a RankingReply. Fetch
 * rejects addresses that are not http/https, requests the page with a timeout, a cancel flag and a
 * fallback charset, and turns a cancel or a failure into flags and words. FetchRankingPage keeps
 * only the decoded text and also requires at least one ranking list. FetchRankingChart keeps only
 * the bytes.
 */
#include "market/rankingfetch.h"

#include "market/rankings.h"
#include "web/pagerequest.h"

namespace ts {

namespace {

RankingReply Fetch(const QString& address, int timeoutMs, const std::atomic_bool* cancel,
                   const QString& what, const QByteArray& undeclaredCharset = "UTF-8") {
    RankingReply out;
    if (!IsFetchableAddress(address)) {
        out.failure = QStringLiteral("%1地址不是 http/https 地址，未载入：%2").arg(what, address);
        return out;
    }
    PageRequestArgs args;
    args.timeoutMs = timeoutMs;
    args.cancel = cancel;
    args.fallbackCharset = undeclaredCharset;
    PageReply reply = PageRequestEx(address, args);
    // The flag is read after the request returns. A cancel therefore wins even over a reply that
    // did arrive, and it leaves `failure` empty.
    if (cancel && cancel->load()) {
        out.cancelled = true;
        return out;
    }
    if (!reply.outcome.ok()) {
        out.failure = QStringLiteral("%1载入失败：%2").arg(what, reply.outcome.describe());
        return out;
    }
    out.ok = true;
    out.text = std::move(reply.text);
    out.bytes = std::move(reply.bytes);
    return out;
}

} // namespace

QByteArray RankingSiteCharset() {
    return QByteArrayLiteral("GBK");
}

RankingReply FetchRankingPage(const QString& address, int timeoutMs,
                              const std::atomic_bool* cancel) {
    RankingReply out =
        Fetch(address, timeoutMs, cancel, QStringLiteral("排行榜"), RankingSiteCharset());
    // Only the decoded text is needed for a page. The chart path below does the reverse and drops
    // the text.
    out.bytes.clear();
    if (out.ok && !RankingPageHasLists(out.text)) {
        out.ok = false;
        out.failure = QStringLiteral("排行榜载入失败：页面中没有排行榜");
    }
    return out;
}

RankingReply FetchRankingChart(const QString& address, int timeoutMs,
                               const std::atomic_bool* cancel) {
    // An empty address gets its own message here. Otherwise IsFetchableAddress would report it as
    // a non-http address.
    if (address.isEmpty()) {
        RankingReply out;
        out.failure = QStringLiteral("页面中没有排行图表");
        return out;
    }
    RankingReply out = Fetch(address, timeoutMs, cancel, QStringLiteral("排行图表"));
    out.text.clear();
    return out;
}

QString NoRankingSiteFailure() {
    return QStringLiteral("排行榜载入失败：没有设置排行榜网站地址");
}

} // namespace ts
