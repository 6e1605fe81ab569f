/*
 * Turns ledger entries and their report into workbook tables of text cells. LedgerEntriesTable
 * writes one row per entry, LedgerReportTable one row per group and then a closing total row, and
 * LedgerWorkbook pairs the two as sheets, building the report itself from the entries and the
 * grouping it is given. Every figure cell goes through LedgerFigureText, so the tables carry
 * unrounded numbers, while the other Ledger*Text helpers round for display only.
 */
#include "ledger/ledgertables.h"

#include <QLocale>
#include <cmath>

namespace ts {

namespace {

QString SideText(LedgerSide side) {
    return side == LedgerSide::Buy ? QStringLiteral("买入") : QStringLiteral("卖出");
}

// An unset figure gives the empty cell rather than "0". Examples are roi when nothing was sold at
// a cost, and what is left when the report is grouped by month.
QString Optional(const std::optional<double>& value) {
    return value ? LedgerFigureText(*value) : QString();
}

// The eleven cells follow the report's titles after the key column, in the same order, so a column
// added to one list must be added to the other at the same place.
QStringList FigureCells(const LedgerFigures& f) {
    return {LedgerFigureText(f.boughtQuantity),
            LedgerFigureText(f.boughtAmount),
            LedgerFigureText(f.soldQuantity),
            LedgerFigureText(f.revenue),
            LedgerFigureText(f.fees),
            LedgerFigureText(f.costOfSold),
            LedgerFigureText(f.profit),
            Optional(f.roi),
            Optional(f.leftQuantity),
            Optional(f.leftCost),
            LedgerFigureText(f.oversoldQuantity)};
}

} // namespace

// With 'f' and FloatingPointShortest, 0.1 is written "0.1", not a long expansion of its binary
// value.
QString LedgerFigureText(double value) {
    // Never in exponent form: 200000 units read as 200000, not 2e+05.
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

QString LedgerAmountText(double yuan) {
    // Rounds to whole cents first: 3.14159 becomes 314.159 cents, which rounds to 314 and gives
    // 3.14. A small loss such as −0.004 rounds to −0.0; that compares equal to 0 and is replaced
    // by +0.0, so the text is "0.00".
    const double cents = std::round(yuan * 100) / 100;
    return QString::number(cents == 0 ? 0.0 : cents, 'f', 2);
}

QString LedgerRoiText(double roi) {
    // roi is a fraction: 0.1234 becomes 12.34 and is then rounded like an amount, giving "12.34%".
    return LedgerAmountText(roi * 100) + u'%';
}

QString LedgerOversoldText(double quantity) {
    return QStringLiteral("卖出多于买入 %1").arg(LedgerFigureText(quantity));
}

QString LedgerTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

WorkbookTable LedgerEntriesTable(const QVector<LedgerEntry>& entries) {
    WorkbookTable t;
    t.titles = {
        QStringLiteral("编号"),         QStringLiteral("时间"), QStringLiteral("方向"),
        QStringLiteral("游戏"),         QStringLiteral("区"),   QStringLiteral("服"),
        QStringLiteral("类型"),         QStringLiteral("数量"), QStringLiteral("金额（元）"),
        QStringLiteral("手续费（元）"), QStringLiteral("备注"), QStringLiteral("来源"),
        QStringLiteral("交易地址")};
    t.rows.reserve(entries.size());
    for (const LedgerEntry& e : entries)
        t.rows << QStringList{QString::number(e.id),
                              LedgerTimeText(e.time),
                              SideText(e.side),
                              e.game,
                              e.region,
                              e.server,
                              e.type,
                              LedgerFigureText(e.quantity),
                              LedgerFigureText(e.amount),
                              LedgerFigureText(e.fee),
                              e.note,
                              e.source,
                              e.address};
    return t;
}

WorkbookTable LedgerReportTable(const LedgerReport& report, LedgerGrouping by) {
    WorkbookTable t;
    // The key column's title follows the grouping: Entry and Game have their own titles, and any
    // other value (Month) takes 月份.
    const QString key = by == LedgerGrouping::Entry  ? QStringLiteral("分组")
                        : by == LedgerGrouping::Game ? QStringLiteral("游戏")
                                                     : QStringLiteral("月份");
    t.titles = {key,
                QStringLiteral("买入数量"),
                QStringLiteral("买入金额（元）"),
                QStringLiteral("卖出数量"),
                QStringLiteral("卖出收入（元）"),
                QStringLiteral("手续费（元）"),
                QStringLiteral("卖出成本（元）"),
                QStringLiteral("利润（元）"),
                QStringLiteral("收益率"),
                QStringLiteral("剩余数量"),
                QStringLiteral("剩余成本（元）"),
                QStringLiteral("卖出多于买入")};
    for (const LedgerGroup& g : report.groups)
        t.rows << (QStringList{g.key} + FigureCells(g.figures));
    // The total row always comes last, after every group row, under its own fixed key text.
    t.rows << (QStringList{QStringLiteral("合计")} + FigureCells(report.total));
    return t;
}

QVector<WorkbookSheet> LedgerWorkbook(const QVector<LedgerEntry>& entries, LedgerGrouping by) {
    // The report is made with no first day, so it counts every buy, sale and fee of the entries
    // given.
    return {{QStringLiteral("账目"), LedgerEntriesTable(entries)},
            {QStringLiteral("报告"), LedgerReportTable(MakeLedgerReport(entries, by), by)}};
}

} // namespace ts
