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
// From the unit-price texts of a list (as TextToNumber reads them). Empty texts (rows whose
// unit price could not be read) are left out, unlike in the average of the summary, where
// they count as 0; no texts, no figures.
RobustFigures ComputeRobustFigures(const QStringList& unitPriceTexts);

// A figure as the labels and the statistics table show it: rounded to 4 places (unit prices
// of game currency carry four), written as
// the average unit price is written. Empty for no unit prices.
QString FigureText(const RobustFigures& figures, double value);

// The four figures as the first tab's labels and the statistics table show them.
struct RobustFigureCaptions {
    QString median;      // 标签_单价中位数
    QString trimmedMean; // 标签_截尾平均单价
    QString p10;         // 标签_单价P10
    QString p90;         // 标签_单价P90
};
RobustFigureCaptions FigureCaptions(const RobustFigures& figures);

} // namespace ts
