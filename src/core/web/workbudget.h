#pragma once
// WorkBudget: the matching work one page may cost, in pattern-engine steps (the unit of the
// engine's match limit). A reader makes one per page and hands it to every PatternMatcher run
// over that page; each run is charged for the work it was allowed to do, so the total work of
// a page is bounded however many runs its pieces need. The count depends only on the page,
// never on the clock: the same page always gives the same outcome.

#include <QString>

namespace ts {

class WorkBudget {
public:
    // Enough for the largest ordinary page many times over (a 1,000-row list page costs about
    // one million), small enough that a hostile page stops within a few seconds.
    static constexpr qint64 kPageSteps = 1'000'000'000;

    explicit WorkBudget(qint64 steps = kPageSteps) : m_left(steps) {}

    qint64 left() const { return m_left; }
    bool exhausted() const { return m_left <= 0; }
    void charge(qint64 steps) { m_left -= qMin(steps, m_left); }

private:
    qint64 m_left;
};

// Why a page (or a row of it) could not be read: it is too large or malformed for the limits.
inline QString PageTooLargeText() {
    return QStringLiteral("页面过大或格式异常");
}

} // namespace ts
