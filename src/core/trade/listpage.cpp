/*
 * Holds what list-page queries share: the list-page address, the fetch with its site checks made
 * up front, the cutting of the page's list block into row pieces, and the loop that feeds each
 * piece to a reader under one work budget and a row cap. The pattern builders give the lines that
 * every row pattern is made of, joined by CRLF. The text functions give the failure and warning
 * messages the queries show.
 */
#include "trade/listpage.h"

#include "tables/sortreportlist.h"
#include "web/pagerequest.h"
#include "web/textrules.h"
#include "web/workbudget.h"

namespace ts {

QString ListPageAddress(const Sites& sites, const QString& g, const QString& r, const QString& s,
                        const QString& t, const QString& n, const QString& o) {
    // Game 1, region 2, server 3 and type 4 with n 1000 and o 0 give the site address followed by
    // /list/1-2-3-4-0-0-0-1000-0-0-0-0-0-0-0.html.
    return sites.dd373 + QStringLiteral("/list/") + g + u'-' + r + u'-' + s + u'-' + t +
           QStringLiteral("-0-0-0-") + n + u'-' + o + QStringLiteral("-0-0-0-0-0-0-0.html");
}

bool HasListBlock(const QString& page) {
    const QString left = QString::fromUtf16(kListBlockLeft);
    const qsizetype at = page.indexOf(left);
    // The right marker must come after the end of the left one; a page that holds only one of them
    // has no block.
    return at >= 0 && page.indexOf(QString::fromUtf16(kListBlockRight), at + left.size()) >= 0;
}

QStringList ListRowPieces(const QString& page) {
    QStringList pieces;
    ListRowCursor cursor(page);
    for (QStringView piece; cursor.next(&piece);)
        pieces.append(piece.toString());
    return pieces;
}

// The block is what TextBetween gives between the markers; the pieces are what SplitText
// gives at "</tr>" without the last one: the text before each "</tr>", except before a
// "</tr>" that ends the block.
ListRowCursor::ListRowCursor(const QString& page) {
    const QStringView left(kListBlockLeft);
    const qsizetype at = FindText(page, left);
    if (at < 0)
        return;
    const qsizetype from = at + left.size();
    const qsizetype to = FindText(page, QStringView(kListBlockRight), from);
    if (to >= 0)
        m_block = QStringView(page).mid(from, to - from);
}

bool ListRowCursor::next(QStringView* piece) {
    static constexpr QStringView kRowEnd = u"</tr>";
    // The block "a</tr>b</tr>" gives only "a", since its second "</tr>" ends the block;
    // "a</tr>b</tr>c" gives "a" and "b", and the trailing c is never a piece.
    const qsizetype at = FindText(m_block, kRowEnd, m_from);
    if (at < 0 || at + kRowEnd.size() == m_block.size())
        return false;
    *piece = m_block.mid(m_from, at - m_from);
    // The next search starts after this "</tr>", so each piece is the text between two row ends.
    m_from = at + kRowEnd.size();
    return true;
}

ListRowsRead ReadListRows(const QString& pageText, const ReadPieceFn& readPiece,
                          const std::function<void()>& keepRow, const std::atomic_bool* cancel) {
    ListRowsRead out;
    WorkBudget budget;
    ListRowCursor cursor(pageText);
    for (QStringView piece; cursor.next(&piece);) {
        // Cancel is checked before each piece, so a cancelled read keeps the rows already handed
        // to keepRow.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        // The row number offered is the count of kept rows plus one, so NotARow and Unreadable
        // pieces take no number.
        switch (readPiece(piece, out.rows + 1, &budget)) {
        case PieceRead::NotARow:
            continue;
        case PieceRead::Unreadable:
            // An Unreadable piece with the budget spent ends the page, since every later marked
            // piece would be Unreadable too; otherwise that one piece is counted and skipped.
            if (budget.exhausted()) {
                out.overLimits = true;
                return out;
            }
            ++out.unreadableRows;
            continue;
        case PieceRead::Row:
            break;
        }
        // The cap is checked after the piece is read: the first row past kMaxRowsPerPage sets
        // overLimits and is not kept.
        if (out.rows >= kMaxRowsPerPage) {
            out.overLimits = true;
            return out;
        }
        ++out.rows;
        keepRow();
    }
    return out;
}

QString UnreadableRowsWarning(int rows) {
    return QStringLiteral("查询完毕，但有 %1 行无法读取（%2），统计不含这些行")
        .arg(rows)
        .arg(PageTooLargeText());
}

QString PageOverLimitsFailure() {
    return QStringLiteral("查询失败：") + PageTooLargeText();
}

QString PatternLine(int blanks, const QString& text) {
    // PatternLine(4, "x") gives "    x".
    return QString(blanks, u' ') + text;
}

QStringList RowPatternHead() {
    // The groups in order are: 1 the detail path, 2 the title, 3 the line after the title, 4 the
    // credit level, 5 the kind, 6 the game/region/server and 7 the price. Patterns built on this
    // head keep those numbers.
    return {
        PatternLine(32, QStringLiteral("<a target=\"_blank\" href=\"(.*?)\" title=\"(.*?)\">")),
        PatternLine(36, QStringLiteral("(.*?)</a><br />")),
        PatternLine(32, QString()),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">信用等级：</a>(.*?)<br />")),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">物品种类：</a>(.*?)<br />")),
        PatternLine(32, QStringLiteral("<a class=\"staticfont\">游戏/区/服：</a>(.*?)")),
        PatternLine(28, QStringLiteral("</td>")),
        PatternLine(28, QStringLiteral("<td width=\"100\" align=\"center\">")),
        PatternLine(32, QStringLiteral("<span class=\"strongSTR\">")),
        PatternLine(36, QStringLiteral("(.*?)</span>")),
        PatternLine(28, QStringLiteral("</td>")),
        PatternLine(28, QStringLiteral("<td width=\"80\" align=\"center\">")),
    };
}

QStringList StockCellLines(const QString& stock) {
    return {PatternLine(28, QStringLiteral("<a class=\"staticfont\">")),
            PatternLine(34, stock + QStringLiteral("</a>")), PatternLine(32, QString()),
            PatternLine(28, QStringLiteral("</td>")),
            PatternLine(28, QStringLiteral("<td width=\"120\" align=\"center\">"))};
}

QStringList VoucherCellLines() {
    return {PatternLine(32, QString()),
            PatternLine(32, QStringLiteral("<span>") + QString::fromUtf16(kVoucherText) +
                                QStringLiteral("</span>")),
            PatternLine(32, QString())};
}

QStringList CurrencyPriceCellLines() {
    return {PatternLine(28, QStringLiteral("</td>")),
            PatternLine(28, QString()),
            PatternLine(28, QStringLiteral("<td width=\"150\" align=\"center\" class=\"buyimg\">")),
            QString(8, u'\t') + QStringLiteral("<a class=\"staticfont\">"),
            PatternLine(32, QStringLiteral("(.*?)</a>")),
            PatternLine(32, QStringLiteral("<br />")),
            PatternLine(32, QStringLiteral("<a class=\"staticfont\">")),
            PatternLine(36, QStringLiteral("(.*?)</a>")),
            PatternLine(32, QStringLiteral("<br />"))};
}

QString JoinPatternLines(const QStringList& lines) {
    // The lines are joined with \r\n, so a row pattern expects the page's lines to be separated
    // that way.
    return lines.join(QStringLiteral("\r\n"));
}

LowestHighest LowestAndHighest(const QStringList& numberTexts) {
    // An empty list gives a default LowestHighest; otherwise the result is the first and last
    // texts in numeric sort order.
    if (numberTexts.isEmpty())
        return {};
    const QVector<int> order = SortOrder(numberTexts, SortNumber);
    return {numberTexts[order.first()], numberTexts[order.last()]};
}

QString NoListBlockFailure() {
    return QStringLiteral("查询失败：页面中没有成交列表");
}

ListPageFetch FetchListPage(const Sites& sites, const QString& address, int timeoutMs,
                            const std::atomic_bool* cancel) {
    ListPageFetch out;
    if (!IsSiteAddress(sites.dd373)) {
        out.failure = QStringLiteral("查询失败：没有设置 DD373 网站地址");
        return out;
    }
    // The row markers and the row patterns name the image host: without it every marked row
    // would be kept with empty cells.
    if (!IsSiteAddress(sites.dd373_images)) {
        out.failure = QStringLiteral("查询失败：没有设置 DD373 图片网站地址");
        return out;
    }
    PageRequestArgs args;
    args.timeoutMs = timeoutMs;
    args.cancel = cancel;
    PageReply reply = PageRequestEx(address, args);
    reply.bytes = QByteArray(); // only the text is read: do not hold the page twice
    // Cancel is looked at after the request returns, so a cancel wins over any failure or text the
    // reply brought.
    if (cancel && cancel->load()) {
        out.cancelled = true;
        return out;
    }
    // A successful reply without the list block counts as a failure of its own, so the readers see
    // only pages that hold one.
    if (!reply.outcome.ok())
        out.failure = QStringLiteral("查询失败：") + reply.outcome.describe();
    else if (!HasListBlock(reply.text))
        out.failure = NoListBlockFailure();
    else
        out.text = std::move(reply.text);
    return out;
}

} // namespace ts
