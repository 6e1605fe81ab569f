/*
 * Builds the rows of the statistics table and sorts it. Each addition takes the server and type
 * from row 0 of the trade list, the summary captions and the robust-figure captions, and inserts
 * them as a new top row numbered by how many rows came before. A click on a column title sorts by
 * that column's rule.
 */
#include "trade/statistics.h"

#include "tables/sortreportlist.h"
#include "web/textrules.h"

namespace ts {

QVector<ReportColumn> StatisticsColumns() {
    return {{QStringLiteral("序号"), 40},         {QStringLiteral("游戏名/服/区"), 200},
            {QStringLiteral("商品类型"), 65},     {QStringLiteral("最小金额"), 65},
            {QStringLiteral("最大金额"), 65},     {QStringLiteral("最小单价"), 65},
            {QStringLiteral("最大单价"), 65},     {QStringLiteral("平均单价"), 65},
            {QStringLiteral("交易笔数"), 65},     {QStringLiteral("交易总金额"), 80},
            {QStringLiteral("统计时间"), 170},    {QStringLiteral("单价中位数"), 75},
            {QStringLiteral("截尾平均单价"), 85}, {QStringLiteral("单价P10"), 65},
            {QStringLiteral("单价P90"), 65}};
}

// Fifteen rules, one for each column of StatisticsColumns and in the same order; adding or moving
// a column means changing both lists.
QVector<int> StatisticsSortRules() {
    return {SortNumber,   SortText,   SortText,   SortNumber, SortNumber,
            SortNumber,   SortNumber, SortNumber, SortNumber, SortNumber,
            SortDateTime, SortNumber, SortNumber, SortNumber, SortNumber};
}

QStringList StatisticsRow(int rowsBefore, const ReportModel& trades, const TradeSummary& labels,
                          const QString& now, const RobustFigureCaptions& figures) {
    // Column order here must match StatisticsColumns; the count and total keep only their text
    // before 笔 and 元, so they sort as numbers.
    return {QString::number(rowsBefore + 1),
            trades.text(0, TradeServer),
            trades.text(0, TradeType),
            labels.minPrice,
            labels.maxPrice,
            labels.minUnitPrice,
            labels.maxUnitPrice,
            labels.avgUnitPrice,
            TextBetween(labels.count, QString(), QStringLiteral("笔")),
            TextBetween(labels.total, QString(), QStringLiteral("元")),
            now,
            figures.median,
            figures.trimmedMean,
            figures.p10,
            figures.p90};
}

void AddStatisticsRow(ReportModel& stats, const ReportModel& trades, const TradeSummary& labels,
                      const QString& now, const RobustFigureCaptions& figures) {
    // The row count is taken before the insert, so with three rows already present the new top row
    // is numbered 4; older rows keep their numbers.
    stats.insertRowAt(0, StatisticsRow(stats.rowCount(), trades, labels, now, figures));
}

void SortStatisticsByColumn(ReportModel& stats, int column) {
    const QVector<int> rules = StatisticsSortRules();
    // A column outside the rule list sorts as text instead of indexing past the list.
    const int rule = (column >= 0 && column < rules.size()) ? rules[column] : SortText;
    SortReportList(stats, column, rule, false, true);
}

} // namespace ts
