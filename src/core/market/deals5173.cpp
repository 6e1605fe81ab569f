/*
 * Builds the trading host's addresses and reads figures out of its pages by cutting text between
 * fixed markers. ReadDealVolume drives one game: it fetches the first page for the page count,
 * then fetches each page in turn through the fetch handed in. It sums the amounts as text and
 * takes the deal count from the page read last, asking proceed before each request and running the
 * wait after each page. The other functions give the fixed texts, columns and progress lines of
 * the scan list.
 */
#include "market/deals5173.h"

#include "web/patternmatcher.h"
#include "web/textrules.h"
#include "web/workbudget.h"

namespace ts {

QByteArray Charset5173() {
    return QByteArrayLiteral("GBK");
}

QString GameListPath5173() {
    return QStringLiteral(
        "/ajax.axd?methodName=GETALLGAMESDATAv31&cache=20&IsGameID=false&jsoncallback=callgame");
}

// The reply is cut between the callback's opening and a fixed closing marker. When either marker
// is missing the cut is empty, so no games are returned and *complete stays true.
QVector<Game5173> ReadGameList5173(const QString& reply, bool* complete) {
    if (complete)
        *complete = true;
    const QString cut = TextBetween(reply, QStringLiteral("callgame(["),
                                    QStringLiteral("]},{name:'WEBG',list:[]}])"));
    QVector<Game5173> games;
    if (cut.isEmpty())
        return games;
    WorkBudget budget;
    PatternMatcher matcher(&budget);
    // Matching runs under a fresh work budget. When the limit is hit, the matches found so far are
    // still returned, with *complete false. Match numbers start at 1; group 1 is the id and group
    // 2 the name.
    matcher.MatchAll(QStringLiteral("id:'(.*?)',name:'(.*?)'"), cut);
    if (complete)
        *complete = !matcher.LimitHit();
    for (int n = 1; n <= matcher.MatchCount(); ++n)
        games.append({matcher.GroupText(n, 1), matcher.GroupText(n, 2)});
    return games;
}

QString DealFirstPagePath(DealListForm form, const QString& gameId) {
    if (form == DealListForm::Scan)
        return QStringLiteral("/list/viewlastestdeallist.aspx?ts=-1&offerid=&gm=") + gameId +
               QStringLiteral("&raceid=-1&ga=-1&gs=-1&bt=-1&sort=LastRefresh_DESC&section=-1_-1"
                              "&pg=1&ps=80");
    return QStringLiteral("/list/ViewLastestDealList.aspx?ts=consignment&offerid=&gm=") + gameId +
           QStringLiteral("&raceid=-1&ga=-1&gs=-1&bt=-1&sort=-1&section=-1_-1&pg=1&ps=80");
}

QString DealPagePath(DealListForm form, const QString& gameId, int page) {
    const QString sort =
        form == DealListForm::Scan ? QStringLiteral("-1") : QStringLiteral("LastRefresh_DESC");
    return QStringLiteral("/list/viewlastestdeallist.aspx?ts=-1&offerid=&gm=") + gameId +
           QStringLiteral("&raceid=-1&ga=-1&gs=-1&bt=-1&sort=") + sort +
           QStringLiteral("&section=-1_-1&pg=") + QString::number(page) + QStringLiteral("&ps=80");
}

int ReadDealPageCount(const QString& page) {
    QString count = TextBetween(page, QStringLiteral("单，共"), QStringLiteral("页"));
    count.remove(QLatin1Char(' '));
    const double value = TextToNumber(count);
    // !(value >= 1) also catches NaN, so a count that is missing, zero, negative or not a number
    // gives 0. Fractions truncate, and counts at or above the int maximum are clamped to it.
    if (!(value >= 1))
        return 0;
    return value >= 2147483647.0 ? 2147483647 : int(value);
}

QStringList ReadDealAmounts(const QString& page) {
    const QString block = TextBetween(page, QStringLiteral(">成交时间</li>"),
                                      QStringLiteral("<div class=\"pagebox beta\">"));
    QStringList amounts;
    // Each piece between deal separators yields one entry even when it has no amount marker. Such
    // empty entries, like the unreadable ones, go on unchanged to the summing.
    for (const QString& piece : SplitText(block, QStringLiteral(" </div><div class=\"listmain"))) {
        QString amount =
            TextBetween(piece, QStringLiteral("<li class=\"orange\">"), QStringLiteral("元</li>"));
        amount.remove(QLatin1Char(','));
        amounts << amount;
    }
    return amounts;
}

QString ReadDealCount(const QString& page) {
    const QString paging =
        TextBetween(page, QStringLiteral("<li class=\"yeshu\">"), QStringLiteral("页</li>"));
    // The count is looked for only inside the paging item, between "共 " and " 单"; it is empty when
    // that item is missing.
    return TextBetween(paging, QStringLiteral("共 "), QStringLiteral(" 单"));
}

QString NoDealsText() {
    return QStringLiteral("暂无交易");
}

QString DealFailedText() {
    return QStringLiteral("查询失败");
}

QString DealStateText(const DealVolume& volume) {
    // A failure wins over a note, so a failed reading never shows as complete.
    if (volume.failed())
        return DealFailedText();
    if (volume.incomplete())
        return QStringLiteral("完成（不完整）");
    return QStringLiteral("完成");
}

QString DealToolTip(const DealVolume& volume) {
    return volume.failed() ? volume.failure : volume.note;
}

DealVolume ReadDealVolume(const QString& tradingBase, DealListForm form, const QString& gameId,
                          const DealReading& reading) {
    DealVolume out;
    // A reading without proceed always goes on.
    const auto proceed = [&] { return !reading.proceed || reading.proceed(); };
    // The page at path; false (with out.failure set) when the request failed.
    const auto fetch = [&](const QString& path, QString* page) {
        // Every attempt counts as a request, even when there is no fetch function; that case fails
        // with its own text.
        ++out.requests;
        QString failure;
        *page = reading.fetch ? reading.fetch(tradingBase + path, &failure) : QString();
        if (!reading.fetch)
            failure = QStringLiteral("没有读取方式");
        if (failure.isEmpty())
            return true;
        out.failure = failure;
        out.total = DealFailedText();
        return false;
    };

    if (!proceed()) {
        out.stopped = true;
        return out;
    }
    QString first;
    if (!fetch(DealFirstPagePath(form, gameId), &first))
        return out;
    out.claimedPages = ReadDealPageCount(first);
    // The number of pages read is the claimed count capped by maxPages, with a maxPages below 1
    // treated as 1. A claim of 1200 with maxPages 1000 reads 1000 pages and adds a note. A claim
    // of 0 reads no page, so the sum is empty and the game shows no deals.
    const int pages = qMin(out.claimedPages, qMax(1, reading.maxPages));
    QStringList amounts;
    QString last;
    for (int p = 1; p <= pages; ++p) {
        // With one claimed page, the first reply is reused, so that page costs one request.
        // Otherwise page 1 is fetched again by DealPagePath, so P pages cost P + 1 requests.
        if (out.claimedPages == 1) {
            last = first;
        } else {
            if (!proceed()) {
                out.stopped = true;
                return out;
            }
            if (!fetch(DealPagePath(form, gameId, p), &last))
                return out;
        }
        amounts += ReadDealAmounts(last);
        // A stop during the wait after the last page leaves the figures complete.
        if (reading.wait && !reading.wait(reading.pageDelayMs) && p < pages) {
            out.stopped = true;
            return out;
        }
    }
    QStringList notes;
    if (out.claimedPages > pages)
        notes << QStringLiteral("成交列表称有 %1 页，只读取了前 %2 页")
                     .arg(out.claimedPages)
                     .arg(pages);
    const QString total = RunningSum(amounts, &out.unreadableAmounts);
    if (out.unreadableAmounts > 0)
        notes << QStringLiteral("%1 笔成交金额无法读取，合计不含这些").arg(out.unreadableAmounts);
    out.note = notes.join(QStringLiteral("；"));
    // An empty or "0" total reads as no deals and leaves deals empty, although the note may still
    // report cut pages or unreadable amounts.
    if (total.isEmpty() || total == QLatin1String("0")) {
        out.total = NoDealsText();
        return out;
    }
    out.total = total;
    // The deal count comes from the page read last, which is the first page when only that page
    // served.
    out.deals = ReadDealCount(last);
    return out;
}

QStringList ScanColumns() {
    return {QStringLiteral("序号"),     QStringLiteral("游戏名"),   QStringLiteral("ID"),
            QStringLiteral("总交易量"), QStringLiteral("交易笔数"), QStringLiteral("状态")};
}

QVector<int> ScanColumnWidths() {
    // The width 0 is the hidden ID column.
    return {45, 150, 0, 80, 60, 90};
}

QVector<int> ScanExportColumns() {
    return {0, 1, 3, 4, 5};
}

QString ScanExportName() {
    return QStringLiteral("5173游戏总交易量-OrvenhalLedgerkite") + CurrentDateTimeText();
}

namespace {
QString ScanProgress(int position, int count, const QString& state) {
    return QStringLiteral("查询进度：%1/%2     状态：").arg(position).arg(count) + state;
}
} // namespace

QString ScanRunningText(int position, int count) {
    return ScanProgress(position, count, QStringLiteral("运行中..."));
}
QString ScanPausedText(int position, int count) {
    return ScanProgress(position, count, QStringLiteral("暂停..."));
}
QString ScanStoppedText(int position, int count) {
    return ScanProgress(position, count, QStringLiteral("停止..."));
}

QString TimeLeftText(int gamesDone, int gamesLeft, qint64 elapsedMs) {
    // There is no estimate before a game is done, which also keeps the division below from
    // dividing by zero, nor when the count left is negative.
    if (gamesDone <= 0 || gamesLeft < 0)
        return QString();
    // Mean time per game times games left, rounded up to whole seconds. Three games in 10000 ms
    // with 7 left gives 70000 / 3 = 23333 ms, then (23333 + 999) / 1000 = 24 s, shown as 0分24秒.
    // From an hour on, seconds are dropped: 3725 s reads 1时02分.
    const qint64 seconds = (elapsedMs * gamesLeft / gamesDone + 999) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("预计剩余 %1时%2分")
            .arg(seconds / 3600)
            .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("预计剩余 %1分%2秒")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace ts
