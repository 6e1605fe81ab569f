// tallyscope-cli rankings [--week ADDRESS]: the weekly rankings of the latest week, or of the
// history week at ADDRESS, as the fourth tab shows them.

#include "cli/cli.h"
#include "market/rankingfetch.h"
#include "market/rankings.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

QList<QStringList> CellRows(const QList<RankingRowWrite>& writes) {
    QList<QStringList> rows;
    for (const RankingRowWrite& w : writes)
        rows.append(w.cells);
    return rows;
}

// The JSON document, written piece by piece (keys in printJson's order): a page of 32 MiB can
// hold cells of millions of characters, and a tree of them would be held several times over.
void PrintJsonPage(Context& ctx, const RankingPage& page) {
    ctx.out << "{\"chart_address\":";
    writeJsonString(ctx, page.chartAddress);
    ctx.out << ",\"chart_title\":";
    writeJsonString(ctx, page.chartTitle);
    ctx.out << ",\"currency\":";
    writeJsonRows(ctx, CellRows(page.currency));
    ctx.out << ",\"equipment\":";
    writeJsonRows(ctx, CellRows(page.equipment));
    ctx.out << ",\"history\":[";
    for (qsizetype i = 0; i < page.history.size(); ++i) {
        if (i > 0)
            ctx.out << ',';
        const RankingWeek& w = page.history[i];
        writeJson(ctx, QJsonObject{{"title", w.title}, {"address", w.address}});
    }
    ctx.out << "],\"total\":";
    writeJsonRows(ctx, CellRows(page.total));
    ctx.out << ",\"week\":";
    writeJsonString(ctx, page.week);
    ctx.out << "}\n";
    ctx.out.flush();
}

void PrintList(Context& ctx, RankingList list, const QList<RankingRowWrite>& writes) {
    QStringList titles;
    for (const RankingListColumn& c : RankingListColumns(list))
        titles << c.title;
    QList<QStringList> rows;
    for (const RankingRowWrite& w : writes)
        rows << (QStringList{QString::number(w.row + 1)} + w.cells);
    ctx.out << "\n" << RankingListCaption(list) << "\n";
    printTable(ctx, titles, rows);
}

int RunRankings(Context& ctx, const ParsedArgs& args) {
    const bool weekGiven = args.has(QStringLiteral("--week"));
    const QString week = args.text(QStringLiteral("--week"));

    QString address;
    if (!weekGiven) {
        if (!IsSiteAddress(ctx.sites.rankings))
            return failure(ctx, NoRankingSiteFailure());
        address = ctx.sites.rankings + kLatestRankingPath;
    } else {
        if (IsRefused2013Week(week, ctx.sites))
            return failure(ctx, Refused2013Message());
        if (!IsFetchableAddress(week))
            return usageError(ctx,
                              QStringLiteral("--week 需要一个 http 或 https 地址：%1").arg(week));
        address = week;
    }

    RankingReply reply = FetchRankingPage(address);
    if (!reply.ok)
        return failure(ctx, reply.failure);
    RankingPage page = ReadRankingPage(reply.text, weekGiven ? ChartBlockForm::HistoryWeek
                                                             : ChartBlockForm::LatestWeek);
    // A page of up to 32 MiB: what it says is in `page` now, so it is not held while printing.
    reply = RankingReply();

    if (ctx.json) {
        PrintJsonPage(ctx, page);
        return Success;
    }
    ctx.out << "本周排行：" << terminalText(page.week) << "\n";
    PrintList(ctx, RankingList::Total, page.total);
    PrintList(ctx, RankingList::Currency, page.currency);
    PrintList(ctx, RankingList::Equipment, page.equipment);
    ctx.out << "\n历史排行：\n";
    QList<QStringList> history;
    for (const RankingWeek& w : page.history)
        history << QStringList{w.title, w.address};
    printTable(ctx, {QStringLiteral("标题"), QStringLiteral("地址")}, history);
    ctx.out << "\n各产品名次变化图表：" << terminalText(page.chartTitle) << "\n"
            << "图表地址：" << terminalText(page.chartAddress) << "\n";
    ctx.out.flush();
    return Success;
}

const CliCommand reg("rankings", "",
                     "每周交易排行榜（与第四页相同）：最近一周，或 ADDRESS 处的历史一周",
                     {Option::text("--week", "ADDRESS", "历史一周的地址（http 或 https）", "地址")},
                     RunRankings);

} // namespace
