#pragma once
// The weekly-ranking reader: from the text of one ranking page (the latest week or a history
// week) to the cells of the three ranking lists, the week title, the history lists and the
// chart's title and address. Pure functions; fetching and display live elsewhere.

#include "web/sites.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ts {

// Fixed paths on the ranking site.
inline const QString kLatestRankingPath = QStringLiteral("/ntgame/5173/index.htm");
// The one 2013 week whose page can still be read.
inline const QString kReadable2013RankingPath =
    QStringLiteral("/ntgame/5173/2013rich/1230-0105.htm");

// The three ranking lists, each created with exactly kRankingRows rows.
enum class RankingList { Total, Currency, Equipment };
constexpr int kRankingRows = 10;

struct RankingListColumn {
    QString title;
    int width;
};
// Every column of a list, the badge column "排名" (column 0) first.
QVector<RankingListColumn> RankingListColumns(RankingList list);
// The caption of the fixed label above a list ("总交易额排行榜(金币+装备)", ...).
QString RankingListCaption(RankingList list);
// The object name of a list's view (超级列表框_总交易额排行榜, ...).
QString RankingListName(RankingList list);

// One row that a page overwrites: the texts of columns 1.. of that row (the badge column 0 is
// never written).
struct RankingRowWrite {
    int row = 0;
    QStringList cells;
    bool operator==(const RankingRowWrite&) const = default;
};

// The cells of one "</li>" piece of a list's block, with the clean-ups applied.
QStringList RankingCells(RankingList list, const QString& piece);
// The rows one page writes into a list: piece k (every piece but the last) goes to row k - 1;
// piece 0 and pieces beyond the last row have no row. Rows not listed keep their texts.
QList<RankingRowWrite> RankingRowWrites(const QString& page, RankingList list);
// Whether any of the three lists has a row, without reading the rows' cells.
bool RankingPageHasLists(const QString& page);
// Applies writes to rows of texts (column 0 included), leaving every other cell as it is.
void ApplyRankingRows(QVector<QStringList>* rows, const QList<RankingRowWrite>& writes);

// One entry of the history lists: 列表框_历史排行_显 shows the title, 列表框_历史排行_隐 holds
// the address at the same index.
struct RankingWeek {
    QString title;
    QString address;
    bool operator==(const RankingWeek&) const = default;
};
QList<RankingWeek> RankingHistory(const QString& page);

QString RankingWeekTitle(const QString& page);  // 标签_本周排行
QString RankingChartTitle(const QString& page); // 标签_变化图标, cut at the last title marker

// The chart block has one form on the latest week's page and another on a history week's.
enum class ChartBlockForm { LatestWeek, HistoryWeek };
QString RankingChartAddress(const QString& page, ChartBlockForm form);

// Where a chart goes: the picture box when its address contains "jpg" anywhere, else the
// animation box.
bool ChartGoesToPictureBox(const QString& chartAddress);

// Addresses of the 2013 weeks cannot be read, except the one page kReadable2013RankingPath on
// the ranking site.
bool IsRefused2013Week(const QString& address, const Sites& sites);
QString Refused2013Message(); // "抱歉，2013年数据无法查询！"
QString RankingNoticeTitle(); // "Tallyscope 提醒您！"

// Only http:// and https:// addresses from a page are ever fetched.
bool IsFetchableAddress(const QString& address);

// Everything one page gives, for the command line.
struct RankingPage {
    QString week;
    QList<RankingRowWrite> total, currency, equipment;
    QList<RankingWeek> history;
    QString chartTitle;
    QString chartAddress;
    // True when the page holds none of the three lists (not a ranking page).
    bool noLists() const { return total.isEmpty() && currency.isEmpty() && equipment.isEmpty(); }
};
RankingPage ReadRankingPage(const QString& page, ChartBlockForm form);

} // namespace ts
