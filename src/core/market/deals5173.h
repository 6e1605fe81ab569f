#pragma once
// The 5173 platform as the all-games scan and the new-game look-up read it: the game list of the
// game-data host, the two deal-list address schemes of the trading host, the figures of a
// deal-list page, and the deal volume of one game read page by page over a fetch function
// handed in (so that a job can pause and stop it between requests, and tests can count them).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace ts {

struct Game5173 {
    QString id;
    QString name;
};

// What the 5173 hosts send: a reply of theirs that declares no charset is GBK.
QByteArray Charset5173();

// Path of the game-data reply on the 5173 game-data host.
QString GameListPath5173();
// The games of a game-data reply, in the reply's order; none when the reply lacks the markers.
// The reading runs under one page's work budget (web/workbudget.h); *complete (when given) is
// false when it stopped at a work limit: the list is then incomplete and must be reported
// (PageTooLargeText()), not shown as the whole list.
QVector<Game5173> ReadGameList5173(const QString& reply, bool* complete = nullptr);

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
// "查询失败": the total of a game whose deal list could not be read.
QString DealFailedText();

// The most deal-list pages read for one game. A real deal list holds far fewer; a list that
// claims more is read this far and the cut is reported (DealVolume::note).
constexpr int kMaxDealPages = 1000;

struct DealVolume {
    DealVolume() = default;
    // The figures of a reading that needs no page (a game without a 5173 id).
    DealVolume(QString total, QString deals, int requests, bool stopped)
        : total(std::move(total)), deals(std::move(deals)), requests(requests), stopped(stopped) {}

    QString total;        // the sum as text, NoDealsText(), or DealFailedText() when failed
    QString deals;        // number of deals; empty when there are none
    int requests = 0;     // pages asked for
    bool stopped = false; // proceed() said no: the figures are incomplete and must not be shown
    // Why the deal list could not be read (the request's failure in words, or
    // PageTooLargeText()); empty when it was read. A failed reading never reads as no deals.
    QString failure;
    // What the figures leave out although the list was read: pages beyond kMaxDealPages, amounts
    // that are no finite number. Empty when they are whole.
    QString note;
    int unreadableAmounts = 0; // amounts left out of the total (not a finite number)
    int claimedPages = 0;      // the page count the first page gave

    bool failed() const { return !failure.isEmpty(); }
    bool incomplete() const { return !note.isEmpty(); }
};

// The texts a list shows for one game's reading: the state ("完成", "查询失败",
// "完成（不完整）") and the tooltip of its volume cell (the failure or the note; empty when whole).
QString DealStateText(const DealVolume& volume);
QString DealToolTip(const DealVolume& volume);

struct DealReading {
    // Fetches an address (trading host + path). When the request failed it sets *failure to
    // what failed in words (failure is never null) and its text is not read.
    std::function<QString(const QString& address, QString* failure)> fetch;
    // Asked before every request; false stops the reading (a job's checkpoint()).
    std::function<bool()> proceed;
    // The polite wait after each page; false stops the reading (a job's waitMs()).
    std::function<bool(int ms)> wait;
    // Whether the reading was cut by a stop (a job's cancelled()), asked after each game by
    // ReadDealVolumes: such a game is neither shown nor recorded. Optional.
    std::function<bool()> cancelled;
    int pageDelayMs = 1000;
    int maxPages = kMaxDealPages; // the most pages read for one game
};

// The deal volume of one game: the first page gives the page count P; pages 1..P are read (the
// first page serves when P is 1; none when P is 0; at most reading.maxPages), their amounts summed
// as text, and the number of deals taken from the page read last. A total that is empty or "0"
// means no deals. A request that fails ends the reading with DealVolume::failure set.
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
