#pragma once
// The statistics table 统计列表: copies of completed-trade summaries, newest on top.

#include "history/robustfigures.h"
#include "tables/reportmodel.h"
#include "trade/completedtrades.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// The eleven columns of the original table, titles and widths, then at the right end the four
// robust figures of the unit price (median, trimmed mean, 10th and 90th percentile).
QVector<ReportColumn> StatisticsColumns();
inline constexpr int kStatisticsSummaryColumns = 11;

// The rule each column sorts by when its title is clicked: 序号 and the amounts, prices and
// counts (columns 0, 3-9) by number, names (1, 2) by text, 统计时间 (10) by date-time, the
// robust figures (11-14) by number.
QVector<int> StatisticsSortRules();

// The row an addition writes: the number of rows before plus 1, row 0 columns 2 and 3 of the
// trade list as shown, the label captions, the count and total cut before "笔"/"元", and now;
// then the captions of the robust figures.
QStringList StatisticsRow(int rowsBefore, const ReportModel& trades, const TradeSummary& labels,
                          const QString& now, const RobustFigureCaptions& figures = {});

// Inserts that row at the top of stats.
void AddStatisticsRow(ReportModel& stats, const ReportModel& trades, const TradeSummary& labels,
                      const QString& now, const RobustFigureCaptions& figures = {});

// A click on a column title: sorts ascending by that column's rule, not case-sensitive.
void SortStatisticsByColumn(ReportModel& stats, int column);

} // namespace ts
