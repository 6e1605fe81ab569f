/*
 * Computes percentiles, the median and the trimmed mean, each on its own sorted copy of the
 * values, which are taken by value. It gathers them into RobustFigures from numbers or from
 * unit-price texts, and FigureText writes a figure rounded to four places.
 */
#include "history/robustfigures.h"

#include "web/textrules.h"

#include <algorithm>
#include <cmath>

namespace ts {

double Percentile(QVector<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    p = std::clamp(p, 0.0, 1.0);
    // Worked example: for {1, 2, 3, 4} and p = 0.9, rank = 2.7, low = 2 and high = 3, giving 3 +
    // 0.7 × 1 = 3.7.
    const double rank = p * double(values.size() - 1);
    const auto low = qsizetype(std::floor(rank));
    // When p = 1, low is already the last index, so high is kept in range and the result is the
    // largest value.
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (rank - double(low)) * (values[high] - values[low]);
}

double Median(QVector<double> values) {
    return Percentile(std::move(values), 0.5);
}

double TrimmedMean(QVector<double> values, double cut) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Capping cut at 0.49 keeps 2 × drop below n, so at least one value remains. For n = 10 and
    // cut = 0.10, one value is dropped at each end.
    const auto drop = qsizetype(std::floor(double(values.size()) * std::clamp(cut, 0.0, 0.49)));
    double sum = 0;
    for (qsizetype i = drop; i < values.size() - drop; ++i)
        sum += values[i];
    return sum / double(values.size() - 2 * drop);
}

RobustFigures ComputeRobustFigures(const QVector<double>& values) {
    RobustFigures f;
    f.count = int(values.size());
    if (values.isEmpty())
        return f;
    f.median = Median(values);
    f.trimmedMean = TrimmedMean(values);
    f.p10 = Percentile(values, 0.10);
    f.p90 = Percentile(values, 0.90);
    return f;
}

RobustFigures ComputeRobustFigures(const QStringList& unitPriceTexts) {
    QVector<double> values;
    values.reserve(unitPriceTexts.size());
    for (const QString& t : unitPriceTexts)
        if (!t.isEmpty()) // a row whose unit price could not be read has none, not 0
            values << TextToNumber(t);
    return ComputeRobustFigures(values);
}

QString FigureText(const RobustFigures& figures, double value) {
    // Without values the text is empty rather than "0".
    if (figures.count == 0)
        return {};
    return NumberToText(RoundHalfAway(value, 4));
}

RobustFigureCaptions FigureCaptions(const RobustFigures& f) {
    return {FigureText(f, f.median), FigureText(f, f.trimmedMean), FigureText(f, f.p10),
            FigureText(f, f.p90)};
}

} // namespace ts
