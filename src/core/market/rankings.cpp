#include "market/rankings.h"

#include "web/textrules.h"

namespace ts {

namespace {

const QString kPieceSeparator = QStringLiteral("</li>");

struct BlockMarkers {
    QString left, right;
};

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
QString GameNameCell(const QString& piece) {
    return TextBetween(piece, QStringLiteral("blank\">"), QStringLiteral("</div>"))
        .replace(QStringLiteral("</a>"), QStringLiteral(" "));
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
    const QString end = QStringLiteral("</div>");
    const QString price = TextBetween(piece, QStringLiteral("gct_m\">"), end);
    switch (list) {
    case RankingList::Total:
        return {GameNameCell(piece)};
    case RankingList::Currency:
        return {GameNameCell(piece), price};
    case RankingList::Equipment:
        break;
    }
    return {TextBetween(piece, QStringLiteral("r_right\">"), end), QString(price).remove(u' '),
            TextBetween(piece, QStringLiteral("ng\">"), end)};
}

QList<RankingRowWrite> RankingRowWrites(const QString& page, RankingList list) {
    const BlockMarkers m = BlockOf(list);
    const QStringList pieces = SplitText(TextBetween(page, m.left, m.right), kPieceSeparator);
    QList<RankingRowWrite> writes;
    // The last piece is never used; piece 0 is the heading.
    for (int k = 1; k + 1 < pieces.size() && k - 1 < kRankingRows; ++k)
        writes.append({k - 1, RankingCells(list, pieces[k])});
    return writes;
}

void ApplyRankingRows(QVector<QStringList>* rows, const QList<RankingRowWrite>& writes) {
    for (const RankingRowWrite& w : writes) {
        if (w.row < 0 || w.row >= rows->size())
            continue;
        QStringList& row = (*rows)[w.row];
        for (int c = 0; c < w.cells.size(); ++c) {
            while (row.size() <= c + 1)
                row.append(QString());
            row[c + 1] = w.cells[c];
        }
    }
}

QList<RankingWeek> RankingHistory(const QString& page) {
    const QStringList pieces = SplitText(
        TextBetween(page, QStringLiteral("往期回顾"), QStringLiteral("</ul>")), kPieceSeparator);
    QList<RankingWeek> weeks;
    for (int k = 0; k + 1 < pieces.size(); ++k)
        weeks.append({TextBetween(pieces[k], QStringLiteral("blank\">"), QStringLiteral("</a>")),
                      TextBetween(pieces[k], QStringLiteral("href=\""), QStringLiteral("\""))});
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
    const QString block =
        TextBetween(page, QStringLiteral("曲线"),
                    form == ChartBlockForm::LatestWeek ? QStringLiteral("/> </div>")
                                                       : QStringLiteral("<div class=\"review\">"));
    return TextBetween(block, QStringLiteral("src=\""), QStringLiteral("\""));
}

bool ChartGoesToPictureBox(const QString& chartAddress) {
    return chartAddress.contains(QStringLiteral("jpg"));
}

bool IsRefused2013Week(const QString& address, const Sites& sites) {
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
