#include "demo/demohistory.h"

#include "demo/demo5173.h"
#include "demo/demodata.h"
#include "demo/demoledger.h"
#include "history/historyrecording.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "market/newgames17173.h"
#include "trade/openorders.h"
#include "web/textrules.h"

#include <QRandomGenerator>
#include <cmath>

namespace ts {

namespace {

constexpr int kHoursBetween = 3;

QString money(double yuan) {
    return QString::asprintf("%.2f", yuan);
}
QString unit(double u) {
    return QString::asprintf("%.4f", u);
}

struct Walk {
    QRandomGenerator rnd;
    double unitPrice = 0.0125; // 元 a 金
    explicit Walk(quint32 seed) : rnd(seed) {}
    double between(double low, double high) { return low + rnd.generateDouble() * (high - low); }
    void step() {
        // A walk that drifts back towards its usual level.
        unitPrice *= std::exp(between(-0.05, 0.05));
        unitPrice += 0.15 * (0.0125 - unitPrice);
    }
};

// Rows as the lists show them: n offers around the walk's unit price, cheapest first for the
// orders; `bargain` adds one order far below.
void fillRows(Walk& w, const HistoryEntry& e, bool orders, bool bargain, HistorySnapshot* s) {
    const int n = 8 + int(w.rnd.bounded(12));
    const QString server = e.gameName + u'/' + e.regionName + u'/' + e.serverName;
    QVector<double> units;
    for (int i = 0; i < n; ++i)
        units << w.unitPrice * w.between(0.93, 1.12);
    if (bargain)
        units << w.unitPrice * w.between(0.62, 0.75);
    if (orders)
        std::sort(units.begin(), units.end());
    for (int i = 0; i < units.size(); ++i) {
        const double yuan = double(10 + w.rnd.bounded(300));
        const double gold = std::round(yuan / units[i]);
        const QString price = money(yuan);
        const QString u = unit(units[i]);
        const QString title = QStringLiteral("%1金 = %2元").arg(gold).arg(yuan);
        const QString perYuan = QStringLiteral("1元=%1金").arg(money(1.0 / units[i]));
        QStringList cells;
        if (orders)
            cells = {QString::number(i + 1),
                     title,
                     server,
                     e.typeName,
                     QString::number(1 + w.rnd.bounded(20)),
                     price + QStringLiteral("元"),
                     u + QStringLiteral("元/金"),
                     perYuan,
                     QStringLiteral("/buy/h%1.html").arg(i + 1)};
        else
            cells = {QString::number(i + 1),
                     title,
                     server,
                     e.typeName,
                     price + QStringLiteral("元"),
                     u + QStringLiteral("元/金"),
                     perYuan,
                     QStringLiteral("/detail/h%1.html").arg(i + 1)};
        s->rows << cells;
        s->prices << price;
        s->unitPrices << u;
    }
}

// The new-game look-ups: twice a day over the last few weeks.
constexpr int kNewGameDays = 24;
constexpr int kNewGameHoursBetween = 12;

// How a sample game's volume went: listed from `firstSeenDay` (days after the start of the
// look-ups), without deals until `quietDays` after that, then `shape`.
enum class Shape { Flat, TakingOff, NoDeals };
struct NewGameStory {
    const char* name; // as the sample test list shows it
    int firstSeenDay;
    Shape shape;
    int quietDays = 0;
};

// The games of the sample test list's first page (the unnamed row is no game).
const NewGameStory kNewGameStories[] = {
    {"天龙八部", 0, Shape::Flat},
    {"aion", 0, Shape::Flat},
    {"诛仙", 2, Shape::Flat},
    {"逍遥风云", 5, Shape::NoDeals},
    {"Eternal", 1, Shape::TakingOff, 11},
    {"QQ", 6, Shape::Flat},
    {"魔幻之旅", 15, Shape::NoDeals},
    {"剑灵", 10, Shape::NoDeals},
    {"山海纪行", 21, Shape::NoDeals},
};

// What a look-up of the sample market reads for a game today: the sum and number of its deals.
std::pair<double, int> DemoDealsToday(const QString& gameId) {
    QStringList amounts = DemoDealAmounts(gameId);
    for (QString& a : amounts)
        a.remove(QLatin1Char(','));
    return {TextToNumber(RunningSum(amounts)), int(amounts.size())};
}

bool FillDemoNewGameHistory(HistoryStore& store, const QDateTime& now, QString* error) {
    // The rows exactly as the window reads them off the sample list.
    const QVector<QStringList> rows =
        ReadTestListPage(TestListPageText(DemoTestList(1, QString())));
    const QVector<Game5173> games = DemoGames5173();
    const QDateTime start = now.toUTC().addDays(-kNewGameDays);
    const int steps = kNewGameDays * 24 / kNewGameHoursBetween;
    QRandomGenerator rnd(173);
    for (const NewGameStory& story : kNewGameStories) {
        QStringList cells;
        for (const QStringList& row : rows)
            if (row[kTestGameName] == QString::fromUtf8(story.name))
                cells = row;
        if (cells.isEmpty())
            continue;
        const QString id = FindGame5173(cells[kTestGameName], games);
        cells[kTestGameId] = id;
        const auto [today, dealsToday] = DemoDealsToday(id);
        const int first = story.firstSeenDay * 24 / kNewGameHoursBetween;
        const int rise = first + story.quietDays * 24 / kNewGameHoursBetween;
        for (int step = first; step < steps; ++step) {
            // A few minutes apart from one game to the next, as the look-up goes down the list.
            const QDateTime t = start.addSecs(qint64(step + 1) * kNewGameHoursBetween * 3600 -
                                              60 * int(rnd.bounded(30)));
            double volume = 0;
            if (story.shape == Shape::Flat) {
                volume =
                    today * (1 + 0.12 * std::sin(step * 0.7) + rnd.generateDouble() * 0.1 - 0.05);
            } else if (story.shape == Shape::TakingOff && step >= rise) {
                const double x = double(step - rise + 1) / double(steps - rise);
                volume =
                    today * std::pow(x, 2.2) * (step + 1 == steps ? 1 : 0.9 + rnd.bounded(0.2));
            }
            if (step + 1 == steps && story.shape != Shape::NoDeals)
                volume = today; // the last look-up read what the market shows now
            QString failure;
            if (story.shape == Shape::TakingOff && step == rise + 8)
                failure = QStringLiteral("HTTP 502 Bad Gateway");
            const int deals =
                today > 0 ? std::max(1, int(std::lround(dealsToday * volume / today))) : 0;
            volume = RoundHalfAway(volume, 1);
            cells[kTestVolume] = failure.isEmpty()
                                     ? (volume > 0 ? NumberToText(volume) : NoDealsText())
                                     : DealFailedText();
            cells[kTestDeals] =
                failure.isEmpty() && volume > 0 ? QString::number(deals) : QString();
            HistorySnapshot s = NewGameSnapshot(cells, failure, t);
            if (!store.record(s, error))
                return false;
        }
    }
    return true;
}

} // namespace

bool FillDemoHistory(const QString& path, const QDateTime& now, int days, QString* error) {
    HistoryStore store(path);
    if (!store.open(error))
        return false;
    const DemoGame& game = DemoGames().first();
    const DemoEntry& type = game.types.first(); // 游戏币
    quint32 seed = 17;
    for (const DemoRegion& region : game.regions) {
        for (const DemoEntry& server : region.servers) {
            const HistoryEntry e{game.entry.name, game.entry.id, region.entry.name, region.entry.id,
                                 server.name,     server.id,     type.name,         type.id};
            Walk w(seed++);
            const QDateTime start = now.toUTC().addDays(-days);
            int step = 0;
            for (QDateTime t = start; t < now; t = t.addSecs(kHoursBetween * 3600), ++step) {
                w.step();
                // A bargain every day or so, at a time of its own on each server.
                const bool bargain = (step + int(seed)) % 9 == 0;
                for (SnapshotKind kind :
                     {SnapshotKind::Trades, SnapshotKind::Orders, SnapshotKind::Polls}) {
                    HistorySnapshot s;
                    s.entry = e;
                    s.kind = kind;
                    s.time = t.addSecs(60 * int(kind));
                    s.sortCode = kind == SnapshotKind::Orders  ? QStringLiteral("0")
                                 : kind == SnapshotKind::Polls ? QStringLiteral("su")
                                                               : QStringLiteral("0");
                    fillRows(w, e, kind != SnapshotKind::Trades,
                             bargain && kind != SnapshotKind::Trades, &s);
                    if (kind == SnapshotKind::Trades)
                        s.summary = SummaryCaptions(
                            summarize(int(s.rows.size()), s.prices, s.unitPrices, true));
                    else
                        s.summary = SummaryCaptions(summarizeOpenOrders(s.prices, s.unitPrices));
                    if (!store.record(s, error))
                        return false;
                }
            }
        }
    }
    return FillDemoNewGameHistory(store, now, error) && FillDemoLedger(store, now, error);
}

} // namespace ts
