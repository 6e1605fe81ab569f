/*
 * Compares one game's product type across servers: LoadSweepPlan walks the catalogue from game to
 * product type to one or every region and lists their servers, then ServerSweep starts up to the
 * clamped concurrency of worker jobs that take servers one at a time from a shared atomic index.
 * Each worker reads the open orders and then the completed trades of its server, records both
 * snapshots through its own history writer, and hands the figures back through the job's deliver
 * calls. take gathers the figures in arrival order, laneEnded reports the end once the last worker
 * is done, and SortSweepResults plus SweepCheapestText rank them and name the cheapest server.
 */
#include "trade/serversweep.h"

#include "catalogue/entrylookup.h"
#include "history/historyspool.h"

#include "catalogue/cataloguechoice.h"
#include "history/costtobuy.h"
#include "history/historyrecording.h"
#include "history/historystore.h"
#include "history/robustfigures.h"
#include "trade/completedtradequery.h"
#include "trade/completedtrades.h"
#include "trade/openorderquery.h"
#include "trade/openorders.h"
#include "web/keptconnections.h"
#include "web/textrules.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <tuple>

namespace ts {

bool SweepPlan::currency() const {
    return IsCurrencyType(typeName);
}

QString SweepPlan::sortCode() const {
    return currency() ? QStringLiteral("su") : QStringLiteral("pu");
}

namespace {

// One level of the catalogue, the entry of that name picked out.
SweepPlanLoad::Result FindEntry(const Sites& sites, CatalogueCase level, const QString& parent,
                                const QString& name, const QString& what, CatalogueEntry* entry,
                                QString* error, const std::atomic_bool* cancel) {
    // The entry and the error are copied out whatever the outcome, so a caller sees the lookup's
    // error text even on failure.
    const CatalogueLookup found = FindCatalogueEntry(sites, level, parent, name, what, cancel);
    *entry = found.entry;
    *error = found.error;
    switch (found.outcome) {
    case CatalogueLookup::Outcome::Found:
        return SweepPlanLoad::Found;
    case CatalogueLookup::Outcome::UnknownName:
        return SweepPlanLoad::UnknownName;
    case CatalogueLookup::Outcome::LoadFailed:
        break;
    }
    return SweepPlanLoad::LoadFailed;
}

// A blank or whitespace-only text means "no figure" (nullopt) rather than 0, so rankings and
// changes can tell a missing price from a zero one.
std::optional<double> NumberOf(const QString& text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return TextToNumber(text);
}

CatalogueChoice ChoiceOf(const SweepPlan& plan, const SweepServer& s) {
    CatalogueChoice c;
    c.gameName = plan.gameName;
    c.gameId = plan.gameId;
    c.regionName = s.regionName;
    c.regionId = s.regionId;
    c.serverName = s.serverName;
    c.serverId = s.serverId;
    c.typeName = plan.typeName;
    c.typeId = plan.typeId;
    // Every level is marked chosen because the sweep's plan names each of them.
    c.gameChosen = c.regionChosen = c.serverChosen = c.typeChosen = true;
    return c;
}

void FillOrderFigures(SweepServerResult& r, const OpenOrderOutcome& o,
                      const std::optional<double>& buy) {
    r.orders = int(o.orders.rows.size());
    // Stock is the sum of the stock column over all rows, each cell converted by TextToNumber.
    for (const QStringList& row : o.orders.rows)
        r.stock += qint64(TextToNumber(row.value(OrderStock)));
    if (o.orders.currency)
        r.lowestUnitPrice = NumberOf(o.summary.minUnitPrice);
    r.lowestPrice = NumberOf(o.summary.minPrice);
    // The buy figures are only for currency types; buyAsked is set even when the server has no
    // orders, so the sorting switches to buy ranking as soon as any server was asked.
    if (buy && o.orders.currency) {
        r.buyAsked = true;
        if (r.orders > 0) {
            const BuyAnswer a = CostToBuy(o.orders.rows, true, *buy);
            // A refused buy leaves buyCost unset, so in the ranking that server falls behind those
            // with a cost in its group.
            if (a.refusal.isEmpty()) {
                r.buyCost = a.cost;
                r.buyUnits = a.units;
                r.buyEnough = a.enough;
            }
        }
    }
}

void FillTradeFigures(SweepServerResult& r, const CompletedTradeOutcome& t) {
    r.trades = int(t.trades.rows.size());
    r.tradeTotal = TextToNumber(t.summary.runningTotal);
    r.avgUnitPrice = NumberOf(t.summary.avgUnitPrice);
    // The mean over the unit-price column is computed only when the page gave an average unit
    // price.
    if (r.avgUnitPrice) {
        double sum = 0;
        for (const QString& unit : t.trades.unitPrices)
            sum += TextToNumber(unit);
        r.meanUnitPrice = sum / double(t.trades.unitPrices.size());
    }
    const RobustFigures figures = ComputeRobustFigures(t.trades.unitPrices);
    if (t.trades.currency && figures.count > 0)
        r.medianUnitPrice = figures.median;
}

// The rank of a server's group in the sweep's order.
int GroupOf(const SweepServerResult& r, bool withBuy) {
    // Groups rank failures last (4), then servers without orders (3); with buy figures, servers
    // that can buy the whole amount (0) come before those that cannot (1).
    if (r.failed())
        return 4;
    if (r.orders == 0)
        return 3;
    if (withBuy)
        return r.buyEnough ? 0 : 1;
    return 0;
}

// Inside a group: what ranks first comes first; servers without the figure after the others.
std::tuple<int, bool, double> KeyOf(const SweepServerResult& r, bool currency, bool withBuy) {
    // The key sorts as a tuple: group, then whether the figure is missing (false first), then the
    // figure. For example, two group-0 servers with buy costs 12 and 9 give (0, false, 9) before
    // (0, false, 12); in group 1, units 300 and 500 become -300 and -500, so 500 comes first.
    // Groups 3 and 4 have no key and tie, leaving the order to the index.
    const int group = GroupOf(r, withBuy);
    std::optional<double> key;
    if (group == 0 && withBuy)
        key = r.buyCost;
    else if (group == 1)
        key = -r.buyUnits; // most first
    else if (group == 0)
        key = currency ? r.lowestUnitPrice : r.lowestPrice;
    return {group, !key.has_value(), key.value_or(0)};
}

} // namespace

SweepPlanLoad LoadSweepPlan(const Sites& sites, const QString& gameName, const QString& typeName,
                            const QString& regionName, const std::atomic_bool* cancel) {
    SweepPlanLoad out;
    out.plan.sites = sites;
    CatalogueEntry game, type, region;
    // Each level is looked up under the guid of the one above, and any outcome but Found returns
    // at once with that level's result and error.
    out.result = FindEntry(sites, CatalogueCase::Games, QString(), gameName, QStringLiteral("游戏"),
                           &game, &out.error, cancel);
    if (out.result != SweepPlanLoad::Found)
        return out;
    out.result = FindEntry(sites, CatalogueCase::ProductTypes, game.guid, typeName,
                           QStringLiteral("商品类型"), &type, &out.error, cancel);
    if (out.result != SweepPlanLoad::Found)
        return out;
    QList<CatalogueEntry> regions;
    // A named region restricts the sweep to it; an empty name takes every region of the game.
    if (!regionName.isEmpty()) {
        out.result = FindEntry(sites, CatalogueCase::Regions, game.guid, regionName,
                               QStringLiteral("游戏分区"), &region, &out.error, cancel);
        if (out.result != SweepPlanLoad::Found)
            return out;
        regions << region;
    } else {
        const CatalogueResult list =
            FetchCatalogue(sites, CatalogueCase::Regions, game.guid, cancel);
        if (!list.ok) {
            out.result = SweepPlanLoad::LoadFailed;
            out.error = QStringLiteral("游戏分区列表载入失败：") + list.error;
            return out;
        }
        regions = list.entries;
    }
    out.plan.gameName = game.name;
    out.plan.gameId = game.id;
    out.plan.typeName = type.name;
    out.plan.typeId = type.id;
    // Servers are listed region by region in catalogue order; a server's place in this list is the
    // index that workers take and that breaks ties when sorting.
    for (const CatalogueEntry& r : regions) {
        const CatalogueResult servers =
            FetchCatalogue(sites, CatalogueCase::Servers, r.guid, cancel);
        // One failed server list fails the whole plan, so a partial plan is never returned as
        // Found.
        if (!servers.ok) {
            out.result = SweepPlanLoad::LoadFailed;
            out.error = QStringLiteral("服务器列表载入失败：") + servers.error;
            return out;
        }
        for (const CatalogueEntry& s : servers.entries)
            out.plan.servers.append({r.name, r.id, s.name, s.id});
    }
    out.result = SweepPlanLoad::Found;
    return out;
}

void SortSweepResults(QVector<SweepServerResult>& results, bool currency) {
    // withBuy is decided once for the whole list so that every comparison uses the same keys.
    const bool withBuy = std::any_of(results.cbegin(), results.cend(),
                                     [](const SweepServerResult& r) { return r.buyAsked; });
    std::sort(results.begin(), results.end(),
              [currency, withBuy](const SweepServerResult& a, const SweepServerResult& b) {
                  const auto ka = KeyOf(a, currency, withBuy), kb = KeyOf(b, currency, withBuy);
                  if (ka != kb)
                      return ka < kb;
                  // Equal keys fall back to the plan index, which makes the order fixed for the
                  // same results.
                  return a.index < b.index;
              });
}

// The change compares the same figure the ranking uses for the type: the lowest unit price for
// currency, the lowest price otherwise. With a previous 1.20 and now 1.05 it gives -0.15; it is
// nullopt when either side lacks the figure.
std::optional<double> ChangeSinceLastSweep(const SweepServerResult& r, bool currency) {
    if (!r.previous)
        return std::nullopt;
    const std::optional<double> now = currency ? r.lowestUnitPrice : r.lowestPrice;
    const std::optional<double> before =
        currency ? r.previous->lowestUnitPrice : r.previous->lowestPrice;
    if (!now || !before)
        return std::nullopt;
    return *now - *before;
}

namespace {

// What one server's read hands on: its figures and the two snapshots to record.
struct ServerRead {
    SweepServerResult result;
    std::optional<HistorySnapshot> orders, trades;
};

std::optional<ServerRead> ReadServer(const SweepPlan& plan, int index, const SweepOptions& options,
                                     const std::atomic_bool* cancel,
                                     const std::function<bool()>& betweenRequests) {
    // A nullopt return means the read was stopped or cancelled and nothing is delivered for the
    // server; a returned read with an error set counts as a failed server.
    const SweepServer& s = plan.servers[index];
    ServerRead out;
    SweepServerResult& r = out.result;
    r.index = index;
    r.regionName = s.regionName;
    r.regionId = s.regionId;
    r.serverName = s.serverName;
    r.serverId = s.serverId;

    OpenOrderQuery oq;
    oq.sites = plan.sites;
    oq.address = OpenOrderAddress(plan.sites, plan.gameId, s.regionId, s.serverId, plan.typeId,
                                  plan.sortCode());
    oq.productTypeName = plan.typeName;
    oq.timeoutMs = options.timeoutMs;
    const OpenOrderOutcome orders = RunOpenOrderQuery(oq, cancel);
    if (orders.cancelled)
        return std::nullopt;
    // A failed open-order page ends the read with no snapshots and no completed-trade request.
    if (!orders.ok) {
        r.error = orders.failure;
        r.readAt = QDateTime::currentDateTimeUtc();
        return out;
    }
    const CatalogueChoice choice = ChoiceOf(plan, s);
    FillOrderFigures(r, orders, options.buy);
    out.orders = OrdersSnapshot(choice, plan.sortCode(), orders.orders, orders.summary);

    // betweenRequests lets a pause, cancel or stop take effect between the two requests of one
    // server.
    if (betweenRequests && !betweenRequests())
        return std::nullopt;
    CompletedTradeQuery tq;
    tq.sites = plan.sites;
    tq.address =
        CompletedTradeListAddress(plan.sites, plan.gameId, s.regionId, s.serverId, plan.typeId);
    tq.productTypeName = plan.typeName;
    tq.timeoutMs = options.timeoutMs;
    const CompletedTradeOutcome trades = RunCompletedTradeQuery(tq, cancel);
    if (trades.cancelled)
        return std::nullopt;
    // When the completed trades fail, the open-order figures and their snapshot are still kept,
    // with the error set.
    r.readAt = QDateTime::currentDateTimeUtc();
    if (!trades.ok) {
        r.error = trades.failure;
        return out;
    }
    FillTradeFigures(r, trades);
    out.trades = TradesSnapshot(choice, trades.trades, trades.summary);
    return out;
}

// The history of one worker: its writer of the sweep's series (history/historyspool.h), which
// keeps one store (connection) for the worker's run, opened on first use. The workers take
// turns at the history: two connections opening a new file at the same moment can find it
// locked, and a server that does not answer is waited for once, by the first worker; the rest of
// the sweep goes to the spool with its reason.
class SweepHistory {
public:
    explicit SweepHistory(HistoryWriter writer) : m_writer(std::move(writer)) {}

    // Looks up the last open-order snapshot of the server, then records the new snapshots.
    void record(ServerRead& read) {
        if (!read.orders && !read.trades)
            return;
        const HistorySnapshot& any = read.orders ? *read.orders : *read.trades;
        // The previous figures are looked up before the new snapshots are written, so they come
        // from the last earlier sweep; without an open store there is no previous figure.
        if (HistoryStore* store = m_writer.store()) {
            HistoryQuery q;
            q.entryKey = any.entry.key();
            q.kind = SnapshotKind::Orders;
            QString error;
            const QVector<SnapshotFigures> before = store->figures(q, &error);
            if (!before.isEmpty()) {
                const SnapshotFigures& last = before.last();
                PreviousSweepFigures p;
                p.readAt = last.time;
                // A previous lowest unit price is taken only when that snapshot had unit prices
                // and at least one row.
                if (last.hasUnitPrices && last.rowCount > 0)
                    p.lowestUnitPrice = last.lowestUnitPrice;
                p.lowestPrice = NumberOf(last.lowestPriceText);
                read.result.previous = p;
            }
        }
        for (std::optional<HistorySnapshot>* s : {&read.orders, &read.trades}) {
            if (!*s)
                continue;
            // When both writes report a message, the later one is the one kept in the result.
            const HistoryWrite w = m_writer.write(**s);
            if (!w.message.isEmpty())
                read.result.historyError = w.message;
        }
    }

private:
    HistoryWriter m_writer;
};

} // namespace

// What the workers of one run share.
struct ServerSweep::Shared {
    // Workers take servers with fetch_add, so each index goes to exactly one worker and indexes
    // past the end stop it.
    std::atomic_int next{0};              // the next server to take
    std::atomic_bool stop{false};         // no new request
    std::optional<HistoryWriter> history; // the series the workers' writers belong to
};

ServerSweep::ServerSweep(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SweepServerResult>();
}

ServerSweep::~ServerSweep() {
    m_jobs.cancelAndWait();
}

// A second start while running is refused with false; otherwise every per-run field is reset and a
// new Shared is made, so workers of an earlier run keep their own.
bool ServerSweep::start(const SweepPlan& plan, const SweepOptions& given) {
    if (m_running)
        return false;
    m_plan = plan;
    m_results.clear();
    m_failures = 0;
    m_paused = false;
    m_historyReported = false;
    m_handles.clear();
    m_shared = std::make_shared<Shared>();
    if (!given.historyPath.isEmpty())
        m_shared->history.emplace(given.historyPath);
    m_running = true;
    SweepOptions options = given;
    // Concurrency is clamped to 1..kMaxSweepConcurrency and lanes never exceed the server count.
    options.concurrency = std::clamp(options.concurrency, 1, kMaxSweepConcurrency);
    m_lanes = std::min(options.concurrency, int(plan.servers.size()));
    // With no servers, finished(true) is queued rather than emitted, so it arrives after start has
    // returned true.
    if (m_lanes == 0) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_running = false;
                Q_EMIT finished(true);
            },
            Qt::QueuedConnection);
        return true;
    }
    for (int lane = 0; lane < m_lanes; ++lane) {
        m_handles << m_jobs.start(
            QStringLiteral("跨服比价"), [this, plan, options, shared = m_shared](Job& job) {
                // One connection per worker, used for every page it reads.
                KeptConnections keep;
                // Each worker gets its own partner writer on the shared series.
                std::optional<SweepHistory> history;
                if (shared->history)
                    history.emplace(shared->history->partner());
                // mayAsk is checked before each server and between its two requests; it is false
                // once the job's checkpoint refuses or stop is set.
                auto mayAsk = [&job, &shared] { return job.checkpoint() && !shared->stop.load(); };
                while (mayAsk()) {
                    const int index = shared->next.fetch_add(1);
                    if (index >= plan.servers.size())
                        break;
                    std::optional<ServerRead> read =
                        ReadServer(plan, index, options, job.cancelFlag(), mayAsk);
                    if (!read)
                        break;
                    if (history)
                        history->record(*read);
                    // Only a copy of the figures is delivered, to be handled by take.
                    job.deliver([this, result = read->result] { take(result); });
                }
                // laneEnded is delivered after the loop however it ended, so the lane count
                // reaches zero once every worker is done.
                job.deliver([this] { laneEnded(); });
            });
    }
    return true;
}

void ServerSweep::pause() {
    if (!m_running)
        return;
    m_paused = true;
    // pause does nothing when no sweep runs; it pauses every worker's job.
    for (JobHandle& h : m_handles)
        h.pause();
}

void ServerSweep::resume() {
    m_paused = false;
    for (JobHandle& h : m_handles)
        h.resume();
}

void ServerSweep::stop() {
    if (!m_running)
        return;
    m_shared->stop.store(true);
    // Stop sets the shared flag before waking the workers, so each one sees it at its next check
    // and asks for no more pages.
    resume(); // paused workers wake up to see the stop
}

QVector<SweepServerResult> ServerSweep::results() const {
    // m_results stays in arrival order; callers get a sorted copy.
    QVector<SweepServerResult> sorted = m_results;
    SortSweepResults(sorted, m_plan.currency());
    return sorted;
}

void ServerSweep::take(const SweepServerResult& result) {
    m_results.append(result);
    if (result.failed())
        ++m_failures;
    // Only the first history error of a run is signalled.
    if (!result.historyError.isEmpty() && !m_historyReported) {
        m_historyReported = true;
        Q_EMIT historyFailed(result.historyError);
    }
    Q_EMIT serverRead(result);
    Q_EMIT progress(done(), total(), m_failures);
}

void ServerSweep::laneEnded() {
    // The sweep ends only when the last lane reports; finished carries whether every server's
    // result was delivered.
    if (--m_lanes > 0)
        return;
    m_running = false;
    m_paused = false;
    Q_EMIT finished(done() == total());
}

// Expects results already sorted, so the first entry is the best one; when that entry failed or
// has no orders, no server had comparable figures.
QString SweepCheapestText(const QVector<SweepServerResult>& results, bool currency, bool buy) {
    if (results.isEmpty())
        return QString();
    const SweepServerResult& r = results.first();
    if (r.failed() || r.orders == 0)
        return QStringLiteral("没有可比较的服务器（都没有在售订单或读取失败）");
    const QString where = r.regionName + QStringLiteral(" / ") + r.serverName;
    // When buying was asked and the first server has a cost, the text names either the cheapest
    // full purchase or, when no server has enough, the one that buys the most.
    if (buy && r.buyCost) {
        if (r.buyEnough)
            return QStringLiteral("最便宜：%1，买入花费 %2 元")
                .arg(where, NumberToText(*r.buyCost));
        return QStringLiteral("没有服务器够买；可买最多的：%1，%2 元买到 %3")
            .arg(where, NumberToText(*r.buyCost), NumberToText(r.buyUnits));
    }
    if (currency && r.lowestUnitPrice)
        return QStringLiteral("最便宜：%1，最低单价 %2")
            .arg(where, NumberToText(*r.lowestUnitPrice));
    return QStringLiteral("最便宜：%1，最低价 %2")
        .arg(where, r.lowestPrice ? NumberToText(*r.lowestPrice) : QStringLiteral("-"));
}

} // namespace ts
