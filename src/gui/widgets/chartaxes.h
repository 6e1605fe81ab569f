#pragma once
// Axes of the windows' charts that read well: value ticks on round steps (1, 2 or 5 times a
// power of ten) and time labels as fine as the ticks are apart, so that no two ticks carry
// the same label.

#include <QString>

class QDateTimeAxis;
class QValueAxis;

struct NiceValueRange {
    double min = 0;
    double max = 1;
    double step = 0.2; // between two ticks
    int tickCount = 6; // ticks from min to max, both included
    int decimals = 1;  // what the step needs to be written exactly
};

// The least range of round steps holding [low, high] with at most maxTicks ticks. An empty
// span (low == high) is widened around the value.
NiceValueRange NiceRangeOf(double low, double high, int maxTicks = 7);
// The least round step (1, 2 or 5 times a power of ten) of at least `rough` (> 0).
double NiceStepAtLeast(double rough);
// Sets the axis to that range, its ticks and its label format.
void ApplyNiceRange(QValueAxis* axis, double low, double high, int maxTicks = 7);

// The label format for ticks tickSpacingMs apart: seconds when they are under a minute apart
// (milliseconds under a second), the day alone when they are a day or more apart, hours and
// minutes in between.
QString TimeAxisFormat(qint64 tickSpacingMs);
// Sets the axis's tick count and format for its range as it stands.
void ApplyTimeFormat(QDateTimeAxis* axis, int tickCount = 5);
