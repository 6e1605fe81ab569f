#pragma once
// The requests of the weekly-ranking view: one ranking page or one chart picture, with what
// failed in words for the view's state line. Run on a job's worker thread (jobs/job.h).

#include <QByteArray>
#include <QString>
#include <atomic>

namespace ts {

struct RankingReply {
    bool ok = false;
    bool cancelled = false;
    QString text;     // the page (empty after a failed request)
    QByteArray bytes; // the picture (empty after a failed request)
    QString failure;  // what failed; empty when ok
};

// What the ranking site sends: a page of its that declares no charset is GBK.
QByteArray RankingSiteCharset();

// Fetches a ranking page (decoded as RankingSiteCharset() when it declares no charset). Only
// http/https addresses are requested. A page that arrives but
// holds none of the three lists is returned with its text and a failure.
RankingReply FetchRankingPage(const QString& address, int timeoutMs = 18000,
                              const std::atomic_bool* cancel = nullptr);

// Fetches a chart picture. An empty or non-http/https address is not requested.
RankingReply FetchRankingChart(const QString& address, int timeoutMs = 18000,
                               const std::atomic_bool* cancel = nullptr);

// "排行榜载入失败：没有设置排行榜网站地址"
QString NoRankingSiteFailure();

} // namespace ts
