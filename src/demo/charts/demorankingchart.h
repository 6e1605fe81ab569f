#pragma once
// The sample market's rank-change charts: the ranks of the ten leading games over eight weeks,
// one coloured line each; a JPEG for the latest week, an animated GIF (the lines drawn week by
// week) for each history week. Drawing needs QtGui, so the charts live beside the sample market
// in a library of their own and are switched on by the programs that show them.

#include <QByteArray>

namespace ts {

// The chart of week w (0 the latest), drawn once and kept.
QByteArray DemoChart(int week);

// Lets the sample market answer its chart addresses with DemoChart.
void UseDemoCharts();

} // namespace ts
