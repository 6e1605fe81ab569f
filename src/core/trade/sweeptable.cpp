/*
 * Turns sweep results into table text. SweepColumns picks the column list for the window or the
 * command line. SweepColumnTitles and SweepRowTexts map each column through SweepColumnTitle and
 * SweepCellText, which both need a case for every SweepColumn. SweepCellText decides a cell in
 * stages: unread servers, then failed ones, then read ones. The age and progress texts are
 * separate helpers that depend on no results.
 */
#include "trade/sweeptable.h"

#include "tables/figuretext.h"
#include "web/textrules.h"

#include <algorithm>

namespace ts {

namespace {

// Written for any figure that is missing, for a server not read, and for a failed server.
const QString kNone = QStringLiteral("-");

QString Figure(const std::optional<double>& v) {
    return v ? NumberToText(*v) : kNone;
}

QString UnitFigure(const std::optional<double>& v) {
    return v ? UnitPriceText(*v) : kNone;
}

// A missing previous snapshot shows 首次 only when this sweep is recorded, otherwise "-". The change
// is formatted first and then tested as text, so a change that rounds to zero in its written form
// shows "0" rather than a signed zero. Only a rise gets a "+", because a fall already carries its
// minus sign.
QString ChangeText(const SweepServerResult& r, bool currency, bool recorded) {
    if (!r.previous)
        return recorded ? QStringLiteral("首次") : kNone;
    const std::optional<double> change = ChangeSinceLastSweep(r, currency);
    if (!change)
        return kNone;
    const QString text = currency ? UnitPriceText(*change) : NumberToText(*change);
    if (TextToNumber(text) == 0)
        return QStringLiteral("0");
    return (*change > 0 ? QStringLiteral("+") : QString()) + text;
}

} // namespace

QString SweepColumnTitle(SweepColumn column) {
    switch (column) {
    case SweepColumn::Rank:
        return QStringLiteral("名次");
    case SweepColumn::Region:
        return QStringLiteral("分区");
    case SweepColumn::Server:
        return QStringLiteral("服务器");
    case SweepColumn::Orders:
        return QStringLiteral("订单数");
    case SweepColumn::Stock:
        return QStringLiteral("库存");
    case SweepColumn::LowestUnit:
        return QStringLiteral("最低单价");
    case SweepColumn::LowestPrice:
        return QStringLiteral("最低价");
    case SweepColumn::BuyCost:
        return QStringLiteral("买入花费");
    case SweepColumn::BuyUnits:
        return QStringLiteral("买到数量");
    case SweepColumn::BuyEnough:
        return QStringLiteral("够买");
    case SweepColumn::Trades:
        return QStringLiteral("成交笔数");
    case SweepColumn::TradeTotal:
        return QStringLiteral("成交总额");
    case SweepColumn::Average:
        return QStringLiteral("平均单价");
    case SweepColumn::Median:
        return QStringLiteral("单价中位数");
    case SweepColumn::Change:
        return QStringLiteral("较上次");
    case SweepColumn::ReadAt:
        return QStringLiteral("读取时间");
    case SweepColumn::Age:
        return QStringLiteral("距今");
    case SweepColumn::Error:
        return QStringLiteral("错误");
    }
    // Reached only for a value outside the enum's listed cases.
    return {};
}

// Without the window there are 12 columns, or 15 with buy; the window adds rank, 较上次 and 距今,
// giving 15 or 18. Cells are produced in this order.
QVector<SweepColumn> SweepColumns(bool buy, bool window) {
    using C = SweepColumn;
    QVector<C> columns;
    if (window)
        columns << C::Rank;
    columns << C::Region << C::Server << C::Orders << C::Stock << C::LowestUnit << C::LowestPrice;
    if (buy)
        columns << C::BuyCost << C::BuyUnits << C::BuyEnough;
    columns << C::Trades << C::TradeTotal << C::Average << C::Median;
    if (window)
        columns << C::Change;
    columns << C::ReadAt;
    if (window)
        columns << C::Age;
    columns << C::Error;
    return columns;
}

QStringList SweepColumnTitles(const QVector<SweepColumn>& columns) {
    QStringList titles;
    for (SweepColumn c : columns)
        titles << SweepColumnTitle(c);
    return titles;
}

// Region, server and error are shown for every server. An unread server, one whose readAt is
// invalid, gets empty time cells and "-" elsewhere, rank included. A failed server still shows its
// rank and time but "-" for every figure.
QString SweepCellText(SweepColumn column, const SweepServerResult& r, const SweepCellContext& c) {
    using C = SweepColumn;
    switch (column) {
    case C::Region:
        return r.regionName;
    case C::Server:
        return r.serverName;
    case C::Error:
        return r.error;
    default:
        break;
    }
    if (!r.readAt.isValid()) // not read: no figures, no time
        return column == C::ReadAt || column == C::Age ? QString() : kNone;
    switch (column) {
    case C::Rank:
        return QString::number(c.rank);
    case C::ReadAt:
        return r.readAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case C::Age:
        return SweepAgeText(r.readAt, c.now);
    default:
        break;
    }
    if (r.failed())
        return kNone; // a failed server has no figures
    switch (column) {
    case C::Orders:
        return NumberToText(r.orders);
    case C::Stock:
        return NumberToText(double(r.stock));
    case C::LowestUnit:
        return UnitFigure(r.lowestUnitPrice);
    case C::LowestPrice:
        return Figure(r.lowestPrice);
    case C::BuyCost:
        return Figure(r.buyCost);
    case C::BuyUnits:
        return NumberToText(r.buyUnits);
    case C::BuyEnough:
        return r.buyEnough ? QStringLiteral("是") : QStringLiteral("否");
    case C::Trades:
        return NumberToText(r.trades);
    case C::TradeTotal:
        return NumberToText(r.tradeTotal);
    // Uses the unrounded mean through the unit-price formatter, not avgUnitPrice.
    case C::Average:
        return UnitFigure(r.meanUnitPrice);
    case C::Median:
        return UnitFigure(r.medianUnitPrice);
    case C::Change:
        return ChangeText(r, c.currency, c.recorded);
    default:
        break;
    }
    return kNone;
}

QStringList SweepRowTexts(const QVector<SweepColumn>& columns, const SweepServerResult& r,
                          const SweepCellContext& c) {
    QStringList cells;
    for (SweepColumn column : columns)
        cells << SweepCellText(column, r, c);
    return cells;
}

// A read time later than now counts as zero seconds and so shows 刚刚. Integer division truncates,
// so 125 s gives 2分钟前 and 7199 s gives 1小时前.
QString SweepAgeText(const QDateTime& readAt, const QDateTime& now) {
    const qint64 s = std::max<qint64>(0, readAt.secsTo(now));
    if (s < 5)
        return QStringLiteral("刚刚");
    if (s < 60)
        return QStringLiteral("%1秒前").arg(s);
    if (s < 3600)
        return QStringLiteral("%1分钟前").arg(s / 60);
    if (s < 86400)
        return QStringLiteral("%1小时前").arg(s / 3600);
    return QStringLiteral("%1天前").arg(s / 86400);
}

// For example, (3, 10, 1) gives 已读取 3/10 个服务器（1 个失败）; with no failures the bracket is left off.
QString SweepProgressText(int done, int total, int failed) {
    QString text = QStringLiteral("已读取 %1/%2 个服务器").arg(done).arg(total);
    if (failed > 0)
        text += QStringLiteral("（%1 个失败）").arg(failed);
    return text;
}

} // namespace ts
