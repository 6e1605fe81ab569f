#include "watches/marketpoll.h"

#include "catalogue/entrylookup.h"
#include "history/historyrecording.h"
#include "history/historyspool.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "web/textrules.h"

namespace ts {

namespace {

// The entry of the level named `name` under `parent`, read through the cache.
std::optional<CatalogueEntry> FindEntry(const Sites& sites, PollShared& shared, Job& job,
                                        CatalogueCase level, const QString& parent,
                                        const QString& name, const QString& what, QString* error) {
    const QString key = QString::number(int(level)) + u'/' + parent;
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
    shared.catalogue.forget(key);
    // Short, for the watch's row: not the names that exist (a level may hold hundreds).
    *error = QStringLiteral("目录中没有%1“%2”").arg(what, name);
    return std::nullopt;
}

std::optional<CatalogueChoice> ResolveEntry(const Sites& sites, PollShared& shared, Job& job,
                                            const Watch& w, QString* error) {
    CatalogueChoice c;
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
    if (!read.ok)
        read.orders.clear();
    return read;
}

} // namespace

PollResult RunPoll(const WatchRunnerOptions& options, PollShared& shared, Job& job, const Watch& w,
                   bool* cancelled) {
    PollResult r;
    *cancelled = false;
    const std::optional<CatalogueChoice> choice =
        ResolveEntry(options.sites, shared, job, w, &r.error);
    if (job.cancelled()) {
        *cancelled = true;
        return r;
    }
    if (!choice)
        return r;
    std::optional<PageRead> read =
        ReadOrders(options, shared, job, w, *choice, QString::number(kWatchLightPollOrders));
    if (read && read->ok && WatchReadsFullPage(read->orders, w))
        read = ReadOrders(options, shared, job, w, *choice, QStringLiteral("1000"));
    if (!read) {
        *cancelled = true;
        return r;
    }
    if (!read->ok) {
        r.error = read->error;
        return r;
    }
    r.ok = true;
    r.orders = read->orders;
    if (w.isCurrency())
        r.lowestUnitPrice = LowestOrderText(r.orders, &WatchOrder::unitPrice);
    r.lowestPrice = LowestOrderText(r.orders, &WatchOrder::price);

    if (!options.historyPath.isEmpty()) {
        HistorySnapshot s =
            OrdersSnapshot(*choice, WatchSortCode(w), read->outcome.orders, read->outcome.summary);
        s.kind = SnapshotKind::Polls;
        std::lock_guard lock(shared.history);
        r.historyError = WriteHistory(options.historyPath, s).message;
    }
    return r;
}

} // namespace ts
