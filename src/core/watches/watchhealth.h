#pragma once
// The scheduler's bounds and a watch's health: how long a failing watch waits before its next
// poll, and when its channels hear that it fails and that it works again.
//
// Back-off: after k failures in a row the next poll waits interval × 2^k, at most 30 minutes
// (never less than the interval itself); a success returns to the interval. After 5 failures
// in a row the channels get one "failing" notice; the first success after it, one "recovered"
// notice. Pure: the scheduler keeps one WatchHealth per watch.

#include "watches/watch.h"

#include <QString>

namespace ts {

inline constexpr int kDefaultHostGapMs = 1000; // between two requests to one host
inline constexpr int kMaxRequestsPerHost = 2;  // in flight at once
inline constexpr int kMaxWatchBackoffSeconds = 30 * 60;
inline constexpr int kWatchFailuresBeforeNotice = 5;

// Seconds until the next poll after `failuresInARow` failures (0: the interval).
int WatchNextPollSeconds(int intervalSeconds, int failuresInARow);

class WatchHealth {
public:
    enum class Notice { None, Failing, Recovered };
    Notice failed();
    Notice succeeded();
    int failuresInARow() const { return m_failures; }
    bool failingNoticeSent() const { return m_noticeSent; }

private:
    int m_failures = 0;
    bool m_noticeSent = false;
};

// The notices' texts: "【Tallyscope】" + name + "：" + entry + ...
QString WatchFailingText(const Watch& watch, int failures, const QString& lastError);
QString WatchRecoveredText(const Watch& watch);

} // namespace ts
