/*
 * Rounds to four decimals, half away from zero, then writes the figure as text.
 */
#include "tables/figuretext.h"

#include "web/textrules.h"

namespace ts {

QString UnitPriceText(double value) {
    return NumberToText(RoundHalfAway(value, 4));
}

} // namespace ts
