#pragma once
// What every DD373 list-page reader shares: the list-page address, the cutting of a page into
// row pieces and the common head of the row patterns.

#include "web/sites.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <functional>

namespace ts {

class WorkBudget;

// Markers of the item block of a list page.
inline constexpr const char16_t* kListBlockLeft = u"<div class=\"SLItem\">";
inline constexpr const char16_t* kListBlockRight = u"DD373寄售交易，快速发货";

// The list page of one catalogue entry: site + "/list/" G-R-S-T-0-0-0-N-O-0-0-0-0-0-0-0.html.
// n is the page size ("1000" for the queries, "20" for the monitor); o the sort code.
QString ListPageAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                        const QString& t, const QString& n, const QString& o);

// True when the page holds the item block (both markers, the right one after the left).
bool HasListBlock(const QString& page);

// The pieces of the item block that a reader examines: the block split at "</tr>", without
// the last piece (which is never a row). No block or an empty block gives no pieces.
QStringList ListRowPieces(const QString& page);

// The same pieces one at a time, as views into the page (which must outlive the cursor): a
// page of half a million pieces is examined without holding a copy of each.
class ListRowCursor {
public:
    explicit ListRowCursor(const QString& page);
    // The next piece; false when there is none left.
    bool next(QStringView* piece);

private:
    QStringView m_block; // the item block between the markers
    qsizetype m_from = 0;
};

// What one piece of a page turned out to be for a row reader.
enum class PieceRead {
    NotARow,   // no row of the reader's kind
    Row,       // a row (also a piece of that kind that the pattern does not match)
    Unreadable // a piece of that kind that could not be read within the work limits
};

// The most rows one list page may give. The queries ask for pages of 1,000 rows; a reply with
// a hundred times that is not a list page, and holding its rows would take gigabytes.
inline constexpr int kMaxRowsPerPage = 100'000;

// How reading the rows of one page ended.
struct ListRowsRead {
    bool cancelled = false;  // cancel was set between two pieces; the rest is unread
    int rows = 0;            // pieces kept as rows
    int unreadableRows = 0;  // pieces left out: not readable within the work limits
    bool overLimits = false; // the page ran out of work budget or rows; the rest is unread
};

// The loop of every row reader: examines the pieces of a page in order with one work budget
// (web/workbudget.h) for the whole page. readPiece reads one piece as row number `rowNumber`
// (counted from 1 over this page's rows), charging its work to the budget; keepRow takes the
// row it just read. Stops when the budget runs out or when a row beyond kMaxRowsPerPage turns
// up (overLimits), or when cancel was set between two pieces (cancelled).
using ReadPieceFn = std::function<PieceRead(QStringView piece, int rowNumber, WorkBudget* budget)>;
ListRowsRead ReadListRows(const QString& pageText, const ReadPieceFn& readPiece,
                          const std::function<void()>& keepRow,
                          const std::atomic_bool* cancel = nullptr);

// The state text that replaces "查询完毕！" when rows of a page could not be read within the
// work limits; the other rows were read and summarised.
QString UnreadableRowsWarning(int rows);
// The failure text of a page that ran out of work budget or rows.
QString PageOverLimitsFailure();

// Lines H1 to H12 of every row pattern, each with its leading blanks. Groups: 1 trade page
// path, 2 offer title, 3 link text, 4 credit level, 5 product type, 6 game/region/server,
// 7 price.
QStringList RowPatternHead();

// Text of a currency row that takes a voucher; it decides between the two currency patterns.
inline constexpr const char16_t* kVoucherText = u"可使用抵用券";

// State texts of the trade queries.
inline constexpr const char16_t* kQueryRunningText = u"正在查询，请等待.....";
inline constexpr const char16_t* kQueryDoneText = u"查询完毕！";

// The texts that SortReportList's ascending number sort puts first and last (the texts as cut,
// not reformatted); both empty for no texts.
struct LowestHighest {
    QString lowest;
    QString highest;
};
LowestHighest LowestAndHighest(const QStringList& numberTexts);

// One list page fetched for a reader. Without failure or cancel, text holds the page and
// HasListBlock(text) is true.
struct ListPageFetch {
    bool cancelled = false;
    QString failure; // "查询失败：..." for the state text; empty on success
    QString text;
};

// Fetches a list page: refuses before any request when the site or the image host is not set
// (the markers and patterns name the image host), reports a failed request or a page without
// the item block. cancel, when set, stops the transfer.
ListPageFetch FetchListPage(const Sites& sites, const QString& address, int timeoutMs,
                            const std::atomic_bool* cancel = nullptr);

// The failure text of a page without the item block.
QString NoListBlockFailure();

// One list-page query, whichever reader reads the page: fetches it, reads it with
// read(pageText) (false: cancelled) and settles the outcome. A failed fetch, or a page over the
// limits, fails with no rows; rows left out as unreadable give the warning. Outcome has ok,
// cancelled, failure and warning; Rows has currency, overLimits and unreadableRows.
template <typename Outcome, typename Rows, typename Read>
void RunListPageQuery(const Sites& sites, const QString& address, int timeoutMs,
                      const std::atomic_bool* cancel, Outcome& out, Rows& rows, Read read) {
    const ListPageFetch page = FetchListPage(sites, address, timeoutMs, cancel);
    if (page.cancelled) {
        out.cancelled = true;
    } else if (!page.failure.isEmpty()) {
        out.failure = page.failure;
    } else if (!read(page.text)) {
        out.cancelled = true;
    } else if (rows.overLimits) {
        out.failure = PageOverLimitsFailure();
        const bool currency = rows.currency;
        rows = Rows();
        rows.currency = currency;
    } else {
        out.ok = true;
        if (rows.unreadableRows > 0)
            out.warning = UnreadableRowsWarning(rows.unreadableRows);
    }
}

// The five lines after the head that hold the stock cell and open the voucher cell. `stock` is
// the text before "</a>": "0" for a completed trade, a group for an open order.
QStringList StockCellLines(const QString& stock);

// The three lines inside the voucher cell of a currency row that takes a voucher: the voucher
// text between blank lines.
QStringList VoucherCellLines();

// The nine lines of the currency patterns from the end of the voucher cell to the "<br />"
// after the unit price, with two groups: the "1元单价" text and the unit price.
QStringList CurrencyPriceCellLines();

// Joins pattern lines with CR LF (no line break before the first or after the last).
QString JoinPatternLines(const QStringList& lines);

// A pattern line: `blanks` spaces followed by text.
QString PatternLine(int blanks, const QString& text);

} // namespace ts
