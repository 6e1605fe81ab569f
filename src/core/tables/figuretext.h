#pragma once
// How the windows and the command line write computed figures.

#include <QString>

// A unit price, or a figure computed from unit prices (median, average, a change): at most
// four decimals, rounded half away from zero, without trailing zeros ("0.0132", "0.01"). The
// history tab and 跨服比价 write them alike.
namespace ts {

QString UnitPriceText(double value);

} // namespace ts
