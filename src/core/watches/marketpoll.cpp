/*
 * Runs one poll of a watch on a job. ResolveEntry turns the watch's game, type, region and server
 * names into catalogue ids, ReadOrders and ReadTrades fetch the open-order page and the
 * completed-trade list, and RunPoll puts the figures into a PollResult before it records the poll
 * in the history. Every request first waits its turn at shared.gate. A refused turn or a cancelled
 * job comes back as an empty optional, which RunPoll reports through *cancelled. The history reads
 * (baseline, last trade addresses) come before the new snapshots are written, all under
 * shared.history.
 */
#include "watches/marketpoll.h"

#include "catalogue/entrylookup.h"
#include "history/historyrecording.h"
#include "history/historyspool.h"
#include "trade/completedtradequery.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "web/textrules.h"

namespace ts {

namespace {

// The entry of the level named `name` under `parent`, read through the cache.
std::optional<CatalogueEntry> FindEntry(const Sites& sites, PollShared& shared, Job& job,
                                        CatalogueCase level, const QString& parent,
                                        const QString& name, const QString& what, QString* error) {
    // The key joins the level's number and the parent guid, so the same name under two games or
    // regions is looked up in separate lists; the games level uses an empty parent.
    const QString key = QString::number(int(level)) + u'/' + parent;
    // The lambda is how the cache reads the list: it gives none when the gate refuses the turn or
    // the job is cancelled during the fetch.
    const std::optional<QList<CatalogueEntry>> list = shared.catalogue.get(
        key, job,
        [&]() -> std::optional<CatalogueResult> {
            if (!shared.gate.waitTurn(job))
                return std::nullopt;
            CatalogueResult read = FetchCatalogue(sites, level, parent, job.cancelFlag());
            if (job.cancelled())
                return std::nullopt;
            return read;
        },
        error);
    if (!list)
        return std::nullopt;
    const CatalogueLookup found = PickCatalogueEntry(*list, name, what);
    if (found.ok)
        return found.entry;
    // The list lacked the name, so it is dropped: a later lookup of this level and parent reads
    // the catalogue again instead of reusing the same list.
    shared.catalogue.forget(key);
    // Short, for the watch's row: not the names that exist (a level may hold hundreds).
    *error = QStringLiteral("目录中没有%1“%2”").arg(what, name);
    return std::nullopt;
}

std::optional<CatalogueChoice> ResolveEntry(const Sites& sites, PollShared& shared, Job& job,
                                            const Watch& w, QString* error) {
    CatalogueChoice c;
    // The levels resolve in order because each needs its parent: type and region are looked up
    // under the game's guid, the server under the region's guid. The first level not found stops
    // the walk and leaves its message in *error.
    const auto game = FindEntry(sites, shared, job, CatalogueCase::Games, QString(), w.game,
                                QStringLiteral("游戏"), error);
    if (!game)
        return std::nullopt;
    const auto type = FindEntry(sites, shared, job, CatalogueCase::ProductTypes, game->guid, w.type,
                                QStringLiteral("商品类型"), error);
    if (!type)
        return std::nullopt;
    const auto region = FindEntry(sites, shared, job, CatalogueCase::Regions, game->guid, w.region,
                                  QStringLiteral("游戏分区"), error);
    if (!region)
        return std::nullopt;
    const auto server = FindEntry(sites, shared, job, CatalogueCase::Servers, region->guid,
                                  w.server, QStringLiteral("服务器"), error);
    if (!server)
        return std::nullopt;
    c.gameName = w.game;
    c.typeName = w.type;
    c.regionName = w.region;
    c.serverName = w.server;
    c.gameChosen = c.typeChosen = c.regionChosen = c.serverChosen = true;
    c.gameId = game->id;
    c.typeId = type->id;
    c.regionId = region->id;
    c.serverId = server->id;
    return c;
}

struct PageRead {
    bool ok = false;
    QString error;
    QVector<WatchOrder> orders;
    OpenOrderOutcome outcome;
};

std::optional<PageRead> ReadOrders(const WatchRunnerOptions& options, PollShared& shared, Job& job,
                                   const Watch& w, const CatalogueChoice& c, const QString& n) {
    // The page size goes in as text `n`: the light count for an ordinary watch, "1000" for the
    // full page.
    if (!shared.gate.waitTurn(job))
        return std::nullopt;
    OpenOrderQuery q;
    q.sites = options.sites;
    q.address = ListPageAddress(options.sites, c.gameId, c.regionId, c.serverId, c.typeId, n,
                                WatchSortCode(w));
    q.productTypeName = w.type;
    q.timeoutMs = options.timeoutMs;
    PageRead read;
    read.outcome = RunOpenOrderQuery(q, job.cancelFlag(), [&read](const OpenOrderRow& row) {
        read.orders << WatchOrderOfRow(row.cells, row.price, row.unitPrice);
    });
    if (read.outcome.cancelled || job.cancelled())
        return std::nullopt;
    read.ok = read.outcome.ok;
    read.error = read.outcome.failure;
    // A failed read drops whatever rows arrived before the failure, so a failed poll never carries
    // a partial page.
    if (!read.ok)
        read.orders.clear();
    return read;
}

// The entry's completed trades, read as the completed-trade query reads them.
std::optional<CompletedTradeOutcome> ReadTrades(const WatchRunnerOptions& options,
                                                PollShared& shared, Job& job, const Watch& w,
                                                const CatalogueChoice& c) {
    if (!shared.gate.waitTurn(job))
        return std::nullopt;
    CompletedTradeQuery q;
    q.sites = options.sites;
    q.address =
        CompletedTradeListAddress(options.sites, c.gameId, c.regionId, c.serverId, c.typeId);
    q.productTypeName = w.type;
    q.timeoutMs = options.timeoutMs;
    CompletedTradeOutcome read = RunCompletedTradeQuery(q, job.cancelFlag());
    if (read.cancelled || job.cancelled())
        return std::nullopt;
    return read;
}

// QStringList::value gives an empty string for a row too short to hold the address column;
// CountSales skips empty addresses.
QStringList TradeAddresses(const QVector<QStringList>& rows) {
    QStringList addresses;
    for (const QStringList& row : rows)
        addresses << row.value(TradeAddress);
    return addresses;
}

// The addresses of the entry's last completed-trade snapshot; none when the history holds none.
std::optional<QStringList> LastTradeAddresses(HistoryStore& store, const QString& entryKey,
                                              const QDateTime& now, QString* error) {
    HistoryQuery q;
    q.entryKey = entryKey;
    q.kind = SnapshotKind::Trades;
    // A watch records one at every poll: the last day's are looked at first, not months' worth.
    q.since = now.addDays(-1);
    QVector<HistorySnapshot> all = store.snapshots(q, false, error);
    // Only when the last day holds none and nothing failed is the whole history searched, with no
    // lower bound.
    if (error->isEmpty() && all.isEmpty()) {
        q.since = QDateTime();
        all = store.snapshots(q, false, error);
    }
    if (!error->isEmpty() || all.isEmpty())
        return std::nullopt;
    // Its rows alone: the snapshots of that very time, the last of them.
    q.since = q.until = all.constLast().time;
    const QVector<HistorySnapshot> last = store.snapshots(q, true, error);
    if (!error->isEmpty())
        return std::nullopt;
    // The snapshots at that time are matched by uid to the last one found. No match gives an empty
    // list rather than none, and CountSales then counts against an empty history list.
    for (const HistorySnapshot& s : last)
        if (s.uid == all.constLast().uid)
            return TradeAddresses(s.rows);
    return QStringList();
}

} // namespace

PollResult RunPoll(const WatchRunnerOptions& options, PollShared& shared, Job& job, const Watch& w,
                   bool* cancelled) {
    PollResult r;
    *cancelled = false;
    const std::optional<CatalogueChoice> choice =
        ResolveEntry(options.sites, shared, job, w, &r.error);
    // Cancellation is checked before the missing choice, so a lookup cut short by the job is
    // reported as cancelled, not as a catalogue failure.
    if (job.cancelled()) {
        *cancelled = true;
        return r;
    }
    if (!choice)
        return r;
    // A mine watch reads every order: its own may lie anywhere on the page.
    std::optional<PageRead> read =
        ReadOrders(options, shared, job, w, *choice,
                   w.isMine() ? QStringLiteral("1000") : QString::number(kWatchLightPollOrders));
    // A light read that succeeded but that WatchReadsFullPage finds too short is repeated with the
    // 1,000-order page, which replaces it; a failed light read is not repeated.
    if (read && read->ok && !w.isMine() && WatchReadsFullPage(read->orders, w))
        read = ReadOrders(options, shared, job, w, *choice, QStringLiteral("1000"));
    if (!read) {
        *cancelled = true;
        return r;
    }
    if (!read->ok) {
        r.error = read->error;
        return r;
    }
    std::optional<CompletedTradeOutcome> trades;
    // Trades are read for sales_above and mine watches. A list that cannot be read fails the whole
    // poll, with the completed-trade label put before the query's failure text.
    if (w.salesAbove || w.isMine()) {
        trades = ReadTrades(options, shared, job, w, *choice);
        if (!trades) {
            *cancelled = true;
            return r;
        }
        if (!trades->ok) {
            r.error = QStringLiteral("成交记录") + trades->failure;
            return r;
        }
        r.salesRead = true;
        // For a mine watch, each row also yields a MineCompletedTrade pairing its address with the
        // price at the same index (empty when the price list is shorter).
        r.tradeAddresses = TradeAddresses(trades->trades.rows);
        // The price as cut from the page (价格_隐), like an open order's.
        if (w.isMine())
            for (qsizetype i = 0; i < trades->trades.rows.size(); ++i)
                r.completed << MineCompletedTrade{trades->trades.rows.at(i).value(TradeAddress),
                                                  trades->trades.prices.value(i)};
    }
    // The poll counts as ok from here on: problems with the history go into historyError and the
    // baseline, never into ok or error.
    r.ok = true;
    r.orders = read->orders;
    if (w.isCurrency())
        r.lowestUnitPrice = LowestOrderText(r.orders, &WatchOrder::unitPrice);
    r.lowestPrice = LowestOrderText(r.orders, &WatchOrder::price);

    HistorySnapshot poll =
        OrdersSnapshot(*choice, WatchSortCode(w), read->outcome.orders, read->outcome.summary);
    poll.kind = SnapshotKind::Polls;
    // Without a history path nothing is recorded and no history is read, so historySeen stays none
    // and CountSales relies on the watch's own memory.
    if (options.historyPath.isEmpty()) {
        r.baseline.error = QStringLiteral("没有历史记录（--no-history）");
        return r;
    }
    // One lock covers both reads and both writes, so no other poll holding it can record between
    // this poll's reads and its own snapshots.
    std::lock_guard lock(shared.history);
    // What the history held before this poll: read before anything of it is recorded.
    if (w.usesBaseline() || w.salesAbove) {
        HistoryStore store(options.historyPath);
        QString error;
        const QString key = poll.entry.key();
        if (!store.open(&error)) {
            r.baseline.error = error;
            if (w.salesAbove)
                r.historyError = QStringLiteral("历史记录无法读取：") + error;
        } else {
            if (w.usesBaseline())
                r.baseline = ReadBaseline(store, key, poll.time, w.baselineDays, poll.uid);
            if (w.salesAbove) {
                QString tradesError;
                r.historySeen = LastTradeAddresses(store, key, poll.time, &tradesError);
                if (!tradesError.isEmpty())
                    r.historyError = QStringLiteral("历史记录中的成交记录无法读取：") + tradesError;
            }
        }
        // A failed open set baseline.error even for a watch that only reads trades; clearing it
        // leaves a baseline error only on a watch with a relative rule.
        if (!w.usesBaseline())
            r.baseline.error.clear();
    }
    const HistoryWrite written = WriteHistory(options.historyPath, poll);
    // historyError keeps the first message: a read failure wins over the poll's write message,
    // which wins over the trades' write message.
    if (r.historyError.isEmpty())
        r.historyError = written.message;
    if (trades) {
        const HistoryWrite tradesWritten = WriteHistory(
            options.historyPath, TradesSnapshot(*choice, trades->trades, trades->summary));
        if (r.historyError.isEmpty())
            r.historyError = tradesWritten.message;
    }
    return r;
}

} // namespace ts
