/*
 * Computes axis ranges whose ticks fall on round steps and picks date-time label formats to match
 * tick spacing, then applies both to Qt chart axes. NiceRangeOf is the core: ApplyNiceRange turns
 * its result into the axis range, a fixed tick count and a printf-style label format.
 * TimeAxisFormat and ApplyTimeFormat do the same for time axes, and ApplyTimeFormat reads the
 * axis's current range, so that range must be set first.
 */
#include "gui/widgets/chartaxes.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

NiceValueRange NiceRangeOf(double low, double high, int maxTicks) {
    if (low > high)
        std::swap(low, high);
    // Pads a zero-width span: low = high = 5 gives [4.5, 5.5], and low = high = 0 gives [-1, 1].
    if (!(high > low)) {
        const double pad = low != 0 ? std::fabs(low) * 0.1 : 1;
        low -= pad;
        high += pad;
    }
    maxTicks = std::max(maxTicks, 2);
    // Tries steps of 1, 2, 5 and 10 times a power of ten, smallest first, and raises the power
    // until one fits. For example, [0.3, 7.8] with 7 ticks gives rough 1.25 and power 1. A step of
    // 1 gives 0..8 with 9 ticks, which is too many. A step of 2 gives 0..8 with 5 ticks, so that
    // is the range used.
    const double rough = (high - low) / double(maxTicks - 1);
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    NiceValueRange r;
    for (;;) {
        for (const double f : {1.0, 2.0, 5.0, 10.0}) {
            const double step = f * power;
            // Rounded to the step, so that 0.0110 is not 0.010999999.
            const double min = std::floor(low / step + 1e-9) * step;
            const double max = std::ceil(high / step - 1e-9) * step;
            // Rounds the tick count so that a quotient like 3.9999999 still counts as 4 intervals.
            const int ticks = int(std::lround((max - min) / step)) + 1;
            if (ticks <= maxTicks) {
                r.min = min;
                r.max = max;
                r.step = step;
                r.tickCount = std::max(ticks, 2);
                // Keeps at least one step between min and max, so the axis never collapses to a
                // point.
                if (ticks < 2)
                    r.max = min + step;
                // Writes the step exactly: a step of 2 needs 0 decimals, 0.05 needs 2 (floor of
                // -1.30 is -2), and 0.1 needs 1, with the 1e-9 keeping log10 from landing just
                // under -1.
                const int exponent = int(std::floor(std::log10(step) + 1e-9));
                r.decimals = std::max(0, -exponent);
                return r;
            }
        }
        power *= 10;
    }
}

double NiceStepAtLeast(double rough) {
    // For example, rough 3.2 gives 5 and rough 7 gives 10; the tolerance lets a rough of
    // 2.0000000001 from float error still give 2.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double f : {1.0, 2.0, 5.0})
        if (f * power >= rough * (1 - 1e-9))
            return f * power;
    return 10 * power;
}

void ApplyNiceRange(QValueAxis* axis, double low, double high, int maxTicks) {
    const NiceValueRange r = NiceRangeOf(low, high, maxTicks);
    axis->setRange(r.min, r.max);
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(r.tickCount);
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(r.decimals) + QStringLiteral("f"));
}

QString TimeAxisFormat(qint64 tickSpacingMs) {
    // For example, 5 ticks over two hours are 30 minutes apart and get "MM-dd HH:mm".
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kDay = 24 * 60 * kMinute;
    if (tickSpacingMs < 1000)
        return QStringLiteral("HH:mm:ss.zzz");
    if (tickSpacingMs < kMinute)
        return QStringLiteral("HH:mm:ss");
    if (tickSpacingMs < kDay)
        return QStringLiteral("MM-dd HH:mm");
    return QStringLiteral("yyyy-MM-dd");
}

void ApplyTimeFormat(QDateTimeAxis* axis, int tickCount) {
    axis->setTickCount(tickCount);
    const qint64 span = axis->min().msecsTo(axis->max());
    // The max with 1 avoids dividing by zero when tickCount is 0 or 1.
    axis->setFormat(TimeAxisFormat(span / std::max(1, tickCount - 1)));
}
