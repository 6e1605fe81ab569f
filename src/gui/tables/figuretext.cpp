/*
 * Formats a unit price rounded half away from zero to four decimal places.
 */
#include "gui/tables/figuretext.h"

#include "web/textrules.h"

QString UnitPriceText(double value) {
    return ts::NumberToText(ts::RoundHalfAway(value, 4));
}
