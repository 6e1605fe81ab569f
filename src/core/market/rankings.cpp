/*
 * Reads ranking pages by cutting text between fixed markers. Each list's block is the text between
 * its heading and a div marker, split at "</li>" into pieces. Piece 0 is the heading, pieces 1 to
 * n feed rows 0 to n-1, and the last piece is dropped. Work on the page stays in QStringView so a
 * large page is not copied piece by piece. ReadRankingPage gathers every part of one page.
 * ApplyRankingRows writes the resulting RankingRowWrite lists into a view's rows from column 1 on.
 */
#include "market/rankings.h"

#include "web/textrules.h"

namespace ts {

namespace {

struct BlockMarkers {
    QString left, right;
};

// Equipment leaves the switch and takes the final return. That return also serves any value
// outside the enum, so every call gets markers. The other switches below follow the same form.
BlockMarkers BlockOf(RankingList list) {
    switch (list) {
    case RankingList::Total:
        return {QStringLiteral("总交易额排行榜"), QStringLiteral("<div class=\"ranking gc\">")};
    case RankingList::Currency:
        return {QStringLiteral("游戏币交易排行榜(含重复物品)"),
                QStringLiteral("<div class=\"ranking gc el\">")};
    case RankingList::Equipment:
        break;
    }
    return {QStringLiteral("装备交易排行榜(含重复物品)"),
            QStringLiteral("<div class=\"rtw erl\">")};
}

// Game names: every "</a>" becomes one blank.
QString GameNameCell(QStringView piece) {
    // For example, `blank">魔兽</a>世界</div>` gives "魔兽 世界".
    return TextBetweenView(piece, u"blank\">", u"</div>")
        .toString()
        .replace(QStringLiteral("</a>"), QStringLiteral(" "));
}

// The cells of one piece, cut from views so that only the cells themselves are copied.
QStringList CellsOf(RankingList list, QStringView piece) {
    const QStringView end = u"</div>";
    const QStringView price = TextBetweenView(piece, u"gct_m\">", end);
    switch (list) {
    case RankingList::Total:
        return {GameNameCell(piece)};
    case RankingList::Currency:
        return {GameNameCell(piece), price.toString()};
    case RankingList::Equipment:
        break;
    }
    // The equipment cells are the item name, the price with every space removed ("1 200" becomes
    // "1200"), and the game name.
    return {TextBetweenView(piece, u"r_right\">", end).toString(), price.toString().remove(u' '),
            TextBetweenView(piece, u"ng\">", end).toString()};
}

// Calls f(k, piece) for the pieces of block split at "</li>" as SplitText splits it, piece 0
// first, until f returns false. Views only: a page of 32 MiB is never copied piece by piece.
template <typename F> void ForEachPiece(QStringView block, F f) {
    // An empty block calls f not at all, so a missing list gives no pieces and no rows.
    if (block.isEmpty())
        return;
    const QStringView sep = u"</li>";
    qsizetype from = 0;
    int k = 0;
    // For example, "h</li>a</li>b" gives pieces 0 "h" and 1 "a" from the loop, then "b" as piece 2
    // below. A block that ends in "</li>" gets no trailing empty piece. The return value of that
    // trailing call is ignored.
    for (qsizetype at = block.indexOf(sep); at >= 0; at = block.indexOf(sep, from)) {
        if (!f(k++, block.mid(from, at - from)))
            return;
        from = at + sep.size();
    }
    if (from < block.size())
        f(k, block.mid(from));
}

QStringView ListBlock(const QString& page, RankingList list) {
    const BlockMarkers m = BlockOf(list);
    return TextBetweenView(page, m.left, m.right);
}

// The pieces that hold rows: every piece but the heading (piece 0) and the last one.
int RowPieceCount(QStringView block) {
    int pieces = 0;
    // Counting stops at the twelfth piece (kRankingRows + 2), so a long block is not walked to its
    // end.
    ForEachPiece(block, [&pieces](int, QStringView) {
        ++pieces;
        return pieces <= kRankingRows + 1;
    });
    // Two pieces are taken off, the heading and the last one. For example, 5 pieces give 3 rows,
    // 12 or more give 10, and 1 or 2 give 0.
    return qBound(0, pieces - 2, kRankingRows);
}

} // namespace

QVector<RankingListColumn> RankingListColumns(RankingList list) {
    switch (list) {
    case RankingList::Total:
        return {{QStringLiteral("排名"), 38}, {QStringLiteral("游戏名称"), 150}};
    case RankingList::Currency:
        return {{QStringLiteral("排名"), 38},
                {QStringLiteral("游戏名称"), 120},
                {QStringLiteral("游戏币价格"), 100}};
    case RankingList::Equipment:
        break;
    }
    return {{QStringLiteral("排名"), 38},
            {QStringLiteral("装备名称"), 180},
            {QStringLiteral("人民币价格"), 80},
            {QStringLiteral("游戏名称"), 120}};
}

QString RankingListCaption(RankingList list) {
    switch (list) {
    case RankingList::Total:
        return QStringLiteral("总交易额排行榜(金币+装备)");
    case RankingList::Currency:
        return QStringLiteral("游戏币交易排行榜(含重复物品)");
    case RankingList::Equipment:
        break;
    }
    return QStringLiteral("装备交易排行榜(含重复物品)");
}

QString RankingListName(RankingList list) {
    switch (list) {
    case RankingList::Total:
        return QStringLiteral("超级列表框_总交易额排行榜");
    case RankingList::Currency:
        return QStringLiteral("超级列表框_游戏币交易排行榜");
    case RankingList::Equipment:
        break;
    }
    return QStringLiteral("超级列表框_装备交易排行榜");
}

QStringList RankingCells(RankingList list, const QString& piece) {
    return CellsOf(list, piece);
}

QList<RankingRowWrite> RankingRowWrites(const QString& page, RankingList list) {
    const QStringView block = ListBlock(page, list);
    const int rows = RowPieceCount(block);
    QList<RankingRowWrite> writes;
    // The last piece is never used; piece 0 is the heading.
    ForEachPiece(block, [&](int k, QStringView piece) {
        // With rows = 3, pieces 1 to 3 become rows 0 to 2, and the loop stops at piece 4, the
        // last.
        if (k > rows)
            return false;
        if (k >= 1)
            writes.append({k - 1, CellsOf(list, piece)});
        return true;
    });
    return writes;
}

bool RankingPageHasLists(const QString& page) {
    for (RankingList list : {RankingList::Total, RankingList::Currency, RankingList::Equipment})
        if (RowPieceCount(ListBlock(page, list)) > 0)
            return true;
    return false;
}

void ApplyRankingRows(QVector<QStringList>* rows, const QList<RankingRowWrite>& writes) {
    for (const RankingRowWrite& w : writes) {
        // Writes outside the existing rows are skipped. Rows are never added here.
        if (w.row < 0 || w.row >= rows->size())
            continue;
        QStringList& row = (*rows)[w.row];
        for (int c = 0; c < w.cells.size(); ++c) {
            // A short row is padded with empty strings so that cells[c] lands at column c + 1.
            // Column 0 is never touched.
            while (row.size() <= c + 1)
                row.append(QString());
            row[c + 1] = w.cells[c];
        }
    }
}

QList<RankingWeek> RankingHistory(const QString& page) {
    QList<RankingWeek> weeks;
    // Every piece but the last is a week; the last one is held back until the next is found.
    QStringView held;
    bool holding = false;
    // Piece 0, which is the text from the heading up to the first "</li>", is taken as a week like
    // the others. Only the final piece is left unappended.
    ForEachPiece(TextBetweenView(page, u"往期回顾", u"</ul>"), [&](int, QStringView piece) {
        if (holding)
            weeks.append({TextBetweenView(held, u"blank\">", u"</a>").toString(),
                          TextBetweenView(held, u"href=\"", u"\"").toString()});
        held = piece;
        holding = true;
        return true;
    });
    return weeks;
}

QString RankingWeekTitle(const QString& page) {
    return TextBetween(page, QStringLiteral("本周排行"), QStringLiteral("</div>"));
}

QString RankingChartTitle(const QString& page) {
    return TextBetween(page, QStringLiteral("<div class=\"rtw_t\">"),
                       QStringLiteral("各产品名次变化图表"), true);
}

QString RankingChartAddress(const QString& page, ChartBlockForm form) {
    // The end marker depends on the page form. The address is the first src attribute inside that
    // block, and it is empty when either cut finds nothing.
    const QString block =
        TextBetween(page, QStringLiteral("曲线"),
                    form == ChartBlockForm::LatestWeek ? QStringLiteral("/> </div>")
                                                       : QStringLiteral("<div class=\"review\">"));
    return TextBetween(block, QStringLiteral("src=\""), QStringLiteral("\""));
}

bool ChartGoesToPictureBox(const QString& chartAddress) {
    // The match is case-sensitive, so an address with "JPG" goes to the animation box.
    return chartAddress.contains(QStringLiteral("jpg"));
}

bool IsRefused2013Week(const QString& address, const Sites& sites) {
    // The readable path is searched for with contains, not compared whole, and only on the
    // sites.rankings host. The same path on another host is refused.
    return address.contains(QStringLiteral("2013rich")) &&
           !address.contains(sites.rankings + kReadable2013RankingPath);
}

QString Refused2013Message() {
    return QStringLiteral("抱歉，2013年数据无法查询！");
}

QString RankingNoticeTitle() {
    return QStringLiteral("Tallyscope 提醒您！");
}

bool IsFetchableAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

RankingPage ReadRankingPage(const QString& page, ChartBlockForm form) {
    RankingPage out;
    out.week = RankingWeekTitle(page);
    out.total = RankingRowWrites(page, RankingList::Total);
    out.currency = RankingRowWrites(page, RankingList::Currency);
    out.equipment = RankingRowWrites(page, RankingList::Equipment);
    out.history = RankingHistory(page);
    out.chartTitle = RankingChartTitle(page);
    out.chartAddress = RankingChartAddress(page, form);
    return out;
}

} // namespace ts
