#pragma once
// The update check: asks the maker's site for the newest version and compares it with ours.
//
// Only a reply that arrived (status < 400) whose body, blanks and line breaks trimmed, is a
// version text other than ProgramVersionText() counts as a new version. Any other text counts:
// versions are compared as different, not ordered. A fetch that failed, a reply with an
// empty body, or one that cannot be a version (a control character left after trimming, such as
// "1.000\0evil", or longer than kMaxVersionLength) is "could not check", never news.

#include "jobs/job.h"
#include "shell/makerpages.h"

#include <QString>
#include <atomic>
#include <functional>

namespace ts {

struct RequestOutcome;

// The longest text taken for a version ("1.000", "2.10.3-beta2" …).
constexpr int kMaxVersionLength = 32;

struct UpdateCheckResult {
    enum Kind { NewVersion, UpToDate, Failed };
    Kind kind = Failed;
    QString latest;  // the version the site named (trimmed); empty when Failed
    QString failure; // what failed, in words; empty unless Failed
};

// The maker's site + path, or the empty text when the site is not a site address (unset).
QString VersionPageAddress(const QString& makerSite);
QString SoftwarePageAddress(const QString& makerSite);

// "没有设置软件作者网站地址"
QString NoMakerSiteText();

// The decision on one fetch of the version page.
UpdateCheckResult DecideUpdate(const RequestOutcome& outcome, const QString& body);

// Fetches the version page of makerSite (PageRequest) and decides. An unset site is a failure
// without any request. Blocks for the fetch: run it on a job's worker thread.
UpdateCheckResult CheckForUpdate(const QString& makerSite, int timeoutMs = 18000,
                                 const std::atomic_bool* cancel = nullptr);

// The check as a job: fetches on the worker and hands the result to `done` on the owner's
// thread (nothing when the job was cancelled or superseded meanwhile).
JobFunction UpdateCheckJob(const QString& makerSite,
                           std::function<void(const UpdateCheckResult&)> done,
                           int timeoutMs = 18000);

} // namespace ts
