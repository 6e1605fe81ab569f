#pragma once
// The ledger as tables: its entries and its report, with the titles and cell texts that the
// window's lists, its export and `tallyscope-cli ledger export` share. Figures are written in
// full (the shortest text that reads back as the same number), never rounded; times in local
// time.

#include "ledger/ledgerreport.h"
#include "tables/exporttoworkbook.h"

namespace ts {

// 编号, 时间, 方向, 游戏, 区, 服, 类型, 数量, 金额, 手续费, 备注, 来源, 交易地址; one row per
// entry, in the given order.
WorkbookTable LedgerEntriesTable(const QVector<LedgerEntry>& entries);

// The report's key column (分组, 游戏 or 月份 by the grouping), then 买入数量, 买入金额, 卖出数量,
// 卖出收入, 手续费, 卖出成本, 利润, 收益率, 剩余数量, 剩余成本, 卖出多于买入; one row per group,
// then the total (合计). A figure the report does not have (收益率 without cost, what is left by
// month) is an empty cell.
WorkbookTable LedgerReportTable(const LedgerReport& report, LedgerGrouping by);

// The two sheets of a ledger's export: 账目 (the entries) and 报告 (their report).
QVector<WorkbookSheet> LedgerWorkbook(const QVector<LedgerEntry>& entries, LedgerGrouping by);

// A figure as the tables write it: the shortest text that reads back as the same number,
// never in exponent form.
QString LedgerFigureText(double value);
// What the command's text and the window show, rounded: an amount to 0.01 yuan ("-0.00"
// reads 0.00, a loss that is not there), a return as "12.34%", and units sold beyond what was
// bought as "卖出多于买入 N".
QString LedgerAmountText(double yuan);
QString LedgerRoiText(double roi);
QString LedgerOversoldText(double quantity);
// A time as the tables write it: "yyyy-MM-dd HH:mm:ss", local time.
QString LedgerTimeText(const QDateTime& time);

} // namespace ts
