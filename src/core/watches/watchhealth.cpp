/*
 * Computes a failing watch's back-off delay and counts each watch's failures in a row, so that one
 * "failing" and one "recovered" notice go out per outage. It also builds the texts of both
 * notices.
 */
#include "watches/watchhealth.h"

#include <algorithm>

namespace ts {

// Doubling stops once the cap is reached, so large counts cannot overflow. For example, interval
// 300 with 3 failures goes 600, 1200, 2400 and is capped at 1800. An interval of 2000, already
// above the cap, comes back as 2000 through the max.
int WatchNextPollSeconds(int intervalSeconds, int failuresInARow) {
    qint64 wait = intervalSeconds;
    for (int i = 0; i < failuresInARow && wait < kMaxWatchBackoffSeconds; ++i)
        wait *= 2;
    return int(std::max<qint64>(intervalSeconds, std::min<qint64>(wait, kMaxWatchBackoffSeconds)));
}

// Fires Failing once, on the fifth failure in a row. Later failures return None until a success
// clears the flag.
WatchHealth::Notice WatchHealth::failed() {
    ++m_failures;
    if (m_failures >= kWatchFailuresBeforeNotice && !m_noticeSent) {
        m_noticeSent = true;
        return Notice::Failing;
    }
    return Notice::None;
}

WatchHealth::Notice WatchHealth::succeeded() {
    m_failures = 0;
    if (m_noticeSent) {
        m_noticeSent = false;
        return Notice::Recovered;
    }
    return Notice::None;
}

QString WatchFailingText(const Watch& watch, int failures, const QString& lastError) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           watch.entryText() +
           QStringLiteral("，连续 %1 次检查失败，仍在重试。最后一次：").arg(failures) + lastError;
}

QString WatchRecoveredText(const Watch& watch) {
    return QStringLiteral("【Tallyscope】") + watch.name + QStringLiteral("：") +
           watch.entryText() + QStringLiteral("，检查已恢复正常。");
}

} // namespace ts
