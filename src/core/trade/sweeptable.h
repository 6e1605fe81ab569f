#pragma once
// The comparison's table, written once for the window (跨服比价) and `tallyscope-cli compare`: its
// columns, the text of each cell and the progress text.
//
// A server that failed shows "-" for every figure; one the sweep did not read (stopped before
// it) shows only its region, server and why. Unit prices and the figures made of them are
// written as the history tab writes them (UnitPriceText); prices and counts as read.

#include "trade/serversweep.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

enum class SweepColumn {
    Rank,
    Region,
    Server,
    Orders,
    Stock,
    LowestUnit,
    LowestPrice,
    BuyCost,
    BuyUnits,
    BuyEnough,
    Trades,
    TradeTotal,
    Average,
    Median,
    Change,
    ReadAt,
    Age,
    Error,
};

QString SweepColumnTitle(SweepColumn column);

// The three buy columns only with a number to buy; rank, 较上次 and 距今 only in the window.
QVector<SweepColumn> SweepColumns(bool buy, bool window);
QStringList SweepColumnTitles(const QVector<SweepColumn>& columns);

struct SweepCellContext {
    bool currency = true;  // the plan's type is game currency
    bool recorded = false; // the sweep is recorded (较上次 says 首次 for a first reading)
    int rank = 0;
    QDateTime now; // for 距今
};

QString SweepCellText(SweepColumn column, const SweepServerResult& r, const SweepCellContext& c);
QStringList SweepRowTexts(const QVector<SweepColumn>& columns, const SweepServerResult& r,
                          const SweepCellContext& c);

// "刚刚", "N秒前", "N分钟前", "N小时前", "N天前".
QString SweepAgeText(const QDateTime& readAt, const QDateTime& now);
// "已读取 N/M 个服务器", with "（K 个失败）" when some failed.
QString SweepProgressText(int done, int total, int failed);

} // namespace ts
