/*
 * Fetches one catalogue level by a cookie request and cuts its entries out of the reply text with
 * a pattern rather than a JSON parser, under a work budget. The fetch builds the address from the
 * level code and parent guid, then tells apart request failures, oversized replies, replies that
 * are not JSON, and successful loads, empty ones included.
 */
#include "catalogue/cataloguereader.h"

#include "web/cookierequest.h"
#include "web/patternmatcher.h"
#include "web/workbudget.h"

#include <QUrl>

namespace ts {

QString CataloguePattern() {
    return QString::fromUtf8(
        R"re("GUID":"(.*?)","GameName":"(.*?)","GameShort":"(.*?)","NameShort":"(.*?)","GameIdentify":"(.*?)","ParentID)re");
}

QList<CatalogueEntry> parseCatalogue(const QString& replyText, bool* complete) {
    QList<CatalogueEntry> entries;
    WorkBudget budget;
    PatternMatcher matcher(&budget);
    // Once the budget's limit is hit, no partial list is returned, so a cut-short reply never
    // passes as a complete one.
    const bool accepted = matcher.MatchAll(CataloguePattern(), replyText);
    if (complete)
        *complete = !matcher.LimitHit();
    if (!accepted || matcher.LimitHit())
        return entries;
    const int n = matcher.MatchCount();
    entries.reserve(n);
    // Matches are numbered from 1; group 2 is the name, 1 the guid and 5 the identifier, while
    // groups 3 and 4 are matched but unused.
    for (int i = 1; i <= n; ++i)
        entries.append({matcher.GroupText(i, 2), matcher.GroupText(i, 1), matcher.GroupText(i, 5)});
    return entries;
}

bool LooksLikeCatalogueJson(const QString& replyText) {
    const QString t = replyText.trimmed();
    return t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char('{'));
}

QString CatalogueAddress(const Sites& sites, CatalogueCase level, const QString& parentGuid) {
    // The level's enum value is the gCase code: Servers gives gCase=3.
    return sites.dd373 + QStringLiteral("/sell/GetGame?gCase=") +
           QString::number(static_cast<int>(level)) + QStringLiteral("&pID=") +
           QString::fromLatin1(QUrl::toPercentEncoding(parentGuid));
}

CatalogueResult FetchCatalogue(const Sites& sites, CatalogueCase level, const QString& parentGuid,
                               const std::atomic_bool* cancel) {
    CatalogueResult result;
    // Without a usable site address no request is made at all.
    if (!IsSiteAddress(sites.dd373)) {
        result.error = QStringLiteral("没有设置 DD373 网站地址");
        return result;
    }
    CookieRequestArgs args;
    args.cancel = cancel;
    const CookieReply reply = CookieRequestEx(CatalogueAddress(sites, level, parentGuid), args);
    if (!reply.outcome.ok()) {
        result.error = reply.outcome.describe();
        return result;
    }
    bool complete = true;
    result.entries = parseCatalogue(reply.text, &complete);
    if (!complete) {
        result.error = PageTooLargeText();
        return result;
    }
    // An entryless reply that still starts with [ or { counts as an empty list; anything else is
    // blank or not catalogue data.
    if (result.entries.isEmpty() && !LooksLikeCatalogueJson(reply.text)) {
        result.error = reply.text.trimmed().isEmpty()
                           ? QStringLiteral("目录服务的回复是空的")
                           : QStringLiteral("目录服务的回复不是目录数据");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace ts
