#pragma once
// Figures of one query's unit prices that a few odd rows cannot drag away: the median, the
// mean without the lowest and highest tenth, and the 10th and 90th percentiles.

#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// Linear interpolation between the closest ranks of the sorted values (p in 0..1): the
// 0th percentile is the smallest value, the 100th the largest, the 50th the median.
// 0 for no values.
double Percentile(QVector<double> values, double p);
double Median(QVector<double> values);
// The mean after dropping floor(n * cut) values at each end (ties are dropped one by one,
// as they stand in the sorted list). 0 for no values.
double TrimmedMean(QVector<double> values, double cut = 0.10);

struct RobustFigures {
    int count = 0; // 0: no unit prices, the figures are meaningless
    double median = 0;
    double trimmedMean = 0;
    double p10 = 0;
    double p90 = 0;
};
RobustFigures ComputeRobustFigures(const QVector<double>& values);
// From the unit-price texts of a list (as TextToNumber reads them); no texts, no figures.
RobustFigures ComputeRobustFigures(const QStringList& unitPriceTexts);

// A figure as the labels and the statistics table show it: rounded to 4 places (unit prices
// of game currency carry four), written as
// the average unit price is written. Empty for no unit prices.
QString FigureText(const RobustFigures& figures, double value);

} // namespace ts
