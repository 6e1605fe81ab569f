#pragma once
// The 5173 platform as the all-games scan and the new-game look-up read it: the game list of the
// game-data host, the two deal-list address schemes of the trading host, the figures of a
// deal-list page, and the deal volume of one game read page by page over a fetch function
// handed in (so that a job can pause and stop it between requests, and tests can count them).

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace ts {

struct Game5173 {
    QString id;
    QString name;
};

// Path of the game-data reply on the 5173 game-data host.
QString GameListPath5173();
// The games of a game-data reply, in the reply's order; none when the reply lacks the markers.
QVector<Game5173> ReadGameList5173(const QString& reply);

// The deal-list addresses. The scan reads the page count from a list sorted by last refresh and
// the pages from a list sorted by "-1"; the look-up the other way round (and with the first
// page's path in mixed case). Both are used exactly as the site was known to answer them.
enum class DealListForm { Scan, Lookup };
QString DealFirstPagePath(DealListForm form, const QString& gameId);
QString DealPagePath(DealListForm form, const QString& gameId, int page);

// The figures of one deal-list page.
int ReadDealPageCount(const QString& page);       // P of "共 N 单，共 P 页"; 0 when missing
QStringList ReadDealAmounts(const QString& page); // one per deal ("," removed; may be empty)
QString ReadDealCount(const QString& page); // N of "共 N 单，共 P 页"; empty when missing

// "暂无交易": the total of a game without deals.
QString NoDealsText();

struct DealVolume {
    QString total;        // the sum as text, or NoDealsText()
    QString deals;        // number of deals; empty when there are none
    int requests = 0;     // pages asked for
    bool stopped = false; // proceed() said no: the figures are incomplete and must not be shown
};

struct DealReading {
    // Fetches an address (trading host + path); the empty text when the request failed.
    std::function<QString(const QString& address)> fetch;
    // Asked before every request; false stops the reading (a job's checkpoint()).
    std::function<bool()> proceed;
    // The polite wait after each page; false stops the reading (a job's waitMs()).
    std::function<bool(int ms)> wait;
    int pageDelayMs = 1000;
};

// The deal volume of one game: the first page gives the page count P; pages 1..P are read (the
// first page serves when P is 1; none when P is 0), their amounts summed as text, and the number
// of deals taken from the page read last. A total that is empty or "0" means no deals.
DealVolume ReadDealVolume(const QString& tradingBase, DealListForm form, const QString& gameId,
                          const DealReading& reading);

// The all-games list: "序号", "游戏名", "ID" (not seen), "总交易量", "交易笔数", "状态".
QStringList ScanColumns();
QVector<int> ScanColumnWidths();
QVector<int> ScanExportColumns();                 // every column but the hidden "ID"
QString ScanExportName();                         // the export's default file name, without ending
QString ScanRunningText(int position, int count); // "查询进度：n/N     状态：运行中..."
QString ScanPausedText(int position, int count);
QString ScanStoppedText(int position, int count);

// The estimate of the time left: games left times the mean time per game so far, as
// "预计剩余 1分05秒"; empty before the first game is done.
QString TimeLeftText(int gamesDone, int gamesLeft, qint64 elapsedMs);

} // namespace ts
