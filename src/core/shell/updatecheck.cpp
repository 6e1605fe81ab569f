/*
 * Checks the maker's version page for the newest version and compares it with the running one.
 * CheckForUpdate builds the address from the maker site, requests it with a byte cap and a cancel
 * flag, and passes the outcome and body to DecideUpdate. DecideUpdate turns a failed request, an
 * empty body or an implausible body into failure text, and otherwise into UpToDate or NewVersion.
 * UpdateCheckJob runs the check inside a Job and hands the result to `done` through job.deliver.
 */
#include "shell/updatecheck.h"

#include "shell/startupfiles.h"
#include "web/pagerequest.h"
#include "web/requestoutcome.h"
#include "web/sites.h"

namespace ts {

namespace {

// A version page holds a few bytes; anything near this is not one.
constexpr qint64 kMaxVersionPageBytes = 64 * 1024;

// Blanks and line breaks at both ends; other characters count as part of the version.
QString trimBlanks(const QString& text) {
    // Only these four characters are stripped, unlike QString::trimmed. For example, " 1.000\r\n"
    // becomes "1.000".
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\n');
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// A character no version holds: C0 (NUL, line breaks, tab …), DEL or C1.
bool holdsControlCharacter(const QString& text) {
    // After trimming, any inner control character is caught here, such as a break in "1.0\n2.0" or
    // a NUL.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

QString pageOf(const QString& makerSite, const QString& path) {
    // Empty when IsSiteAddress rejects the site. CheckForUpdate treats that empty result as "no
    // maker site".
    return IsSiteAddress(makerSite) ? makerSite + path : QString();
}

} // namespace

QString VersionPageAddress(const QString& makerSite) {
    return pageOf(makerSite, VersionPagePath());
}

QString SoftwarePageAddress(const QString& makerSite) {
    return pageOf(makerSite, SoftwarePagePath());
}

QString NoMakerSiteText() {
    return QStringLiteral("没有设置软件作者网站地址");
}

UpdateCheckResult DecideUpdate(const RequestOutcome& outcome, const QString& body) {
    UpdateCheckResult result;
    if (!outcome.ok()) {
        result.failure = outcome.describe();
        return result;
    }
    const QString latest = trimBlanks(body);
    if (latest.isEmpty()) {
        result.failure = QStringLiteral("%1 的版本页面是空的").arg(outcome.host);
        return result;
    }
    if (latest.size() > kMaxVersionLength || holdsControlCharacter(latest)) {
        result.failure = QStringLiteral("%1 的版本页面不是版本号").arg(outcome.host);
        return result;
    }
    result.latest = latest;
    // The comparison is exact text. "1.0" against "1.000", or an older version, still counts as
    // NewVersion.
    result.kind = latest == ProgramVersionText() ? UpdateCheckResult::UpToDate
                                                 : UpdateCheckResult::NewVersion;
    return result;
}

UpdateCheckResult CheckForUpdate(const QString& makerSite, int timeoutMs,
                                 const std::atomic_bool* cancel) {
    const QString address = VersionPageAddress(makerSite);
    if (address.isEmpty()) {
        UpdateCheckResult result;
        result.failure = NoMakerSiteText();
        return result;
    }
    PageRequestArgs args;
    args.timeoutMs = timeoutMs;
    args.maxBytes = kMaxVersionPageBytes;
    args.cancel = cancel;
    const PageReply reply = PageRequestEx(address, args);
    return DecideUpdate(reply.outcome, reply.text);
}

JobFunction UpdateCheckJob(const QString& makerSite,
                           std::function<void(const UpdateCheckResult&)> done, int timeoutMs) {
    // makerSite and done are captured by value, so the job does not depend on the caller's values
    // once it runs. The result is copied again into the delivered callback.
    return [makerSite, done = std::move(done), timeoutMs](Job& job) {
        const UpdateCheckResult result = CheckForUpdate(makerSite, timeoutMs, job.cancelFlag());
        job.deliver([done, result] { done(result); });
    };
}

} // namespace ts
