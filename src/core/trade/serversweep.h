#pragma once
// The sweep over the servers of a game: for one product type, in one region or in every
// region, each server's open orders (cheapest first, the 1,000-row page) and its completed
// trades, read with at most K requests in flight to the DD373 site, summed up per server and
// ranked cheapest first.
//
// - LoadSweepPlan finds the game, the product type and the region by name and lists the
//   servers in catalogue order (region by region). It runs on the calling thread.
// - ServerSweep runs a plan on the job layer (jobs/job.h): K workers take the servers in
//   catalogue order, one request at a time each, keeping their connection between requests
//   (web/keptconnections.h). Results, progress and the end arrive as signals on the owner's
//   thread. pause()/stop() act between requests; destroying the sweep cancels it (transfers
//   under way end within moments) and delivers nothing more.
// - Every server read is recorded in the market history (kinds "orders" and "trades"), and
//   the figures of its last open-order snapshot before this sweep come with its result, for
//   ChangeSinceLastSweep.

#include "catalogue/cataloguereader.h"
#include "jobs/job.h"
#include "web/sites.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>
#include <optional>

namespace ts {

inline constexpr int kDefaultSweepConcurrency = 2;
inline constexpr int kMaxSweepConcurrency = 8;

// One server of the plan, with the region it belongs to.
struct SweepServer {
    QString regionName, regionId;
    QString serverName, serverId;
};

struct SweepPlan {
    Sites sites;
    QString gameName, gameId;
    QString typeName, typeId;
    QVector<SweepServer> servers; // catalogue order: region by region, servers as listed
    bool currency() const;        // the product type is game currency
    // The open-order sort code the sweep reads with: "su" (unit price) for game currency,
    // "pu" (price) otherwise.
    QString sortCode() const;
};

struct SweepPlanLoad {
    enum Result { Found, UnknownName, LoadFailed };
    Result result = LoadFailed;
    QString error; // UnknownName: the name and the names that exist; LoadFailed: what failed
    SweepPlan plan;
};

// regionName empty: every region of the game.
SweepPlanLoad LoadSweepPlan(const Sites& sites, const QString& gameName, const QString& typeName,
                            const QString& regionName, const std::atomic_bool* cancel = nullptr);

struct SweepOptions {
    int concurrency = kDefaultSweepConcurrency; // requests in flight, clamped to 1..8
    std::optional<double> buy;                  // N units to buy (game currency only)
    QString historyPath;                        // where snapshots go; empty: not recorded
    int timeoutMs = 18000;                      // each page request's time-out
};

// What the history held for a server before this sweep: its last open-order snapshot.
struct PreviousSweepFigures {
    QDateTime readAt;
    std::optional<double> lowestUnitPrice;
    std::optional<double> lowestPrice;
};

// The figures of one server. Prices and averages are unset when they do not exist (no orders,
// no trades, goods without unit prices).
struct SweepServerResult {
    int index = -1; // the server's place in the plan (catalogue order)
    QString regionName, regionId;
    QString serverName, serverId;
    QString error; // the failure text; empty when both pages were read

    int orders = 0;                        // open orders on the page
    qint64 stock = 0;                      // their total stock (库存)
    std::optional<double> lowestUnitPrice; // game currency only
    std::optional<double> lowestPrice;
    bool buyAsked = false;         // a number to buy was given and the type has unit prices
    std::optional<double> buyCost; // buying at least N (everything on offer when not enough)
    double buyUnits = 0;           // the units that buys
    bool buyEnough = false;

    int trades = 0;                        // completed trades on the page
    double tradeTotal = 0;                 // their total price
    std::optional<double> avgUnitPrice;    // as the first tab's 平均单价 (three decimals)
    std::optional<double> meanUnitPrice;   // the same, not rounded (as the history keeps it)
    std::optional<double> medianUnitPrice; // of the unit prices that could be read

    QDateTime readAt; // UTC, when the second page came in (or the failure)
    std::optional<PreviousSweepFigures> previous;
    QString historyError; // the snapshots could not be recorded

    bool failed() const { return !error.isEmpty(); }
};

// The sweep's order: cheapest lowest unit price first (lowest price for goods); with a number
// to buy, the servers that can supply it by total cost first, then those that cannot by what
// they can supply (most first); servers without orders next, failed servers last; ties keep
// the catalogue's order.
void SortSweepResults(QVector<SweepServerResult>& results, bool currency);

// The change of the ranking figure (lowest unit price, for goods the lowest price) since the
// previous sweep; unset when either is missing.
std::optional<double> ChangeSinceLastSweep(const SweepServerResult& result, bool currency);

// The line under a sweep's table: the server that ranks first (results in SortSweepResults'
// order) and its figure, or that no server has orders. Empty for no results.
QString SweepCheapestText(const QVector<SweepServerResult>& results, bool currency, bool buy);

class ServerSweep : public QObject {
    Q_OBJECT
public:
    explicit ServerSweep(QObject* parent = nullptr);
    ~ServerSweep() override; // cancels the run: transfers end, nothing more is delivered

    // Starts a run; false when one is still running.
    bool start(const SweepPlan& plan, const SweepOptions& options);
    // Between requests: requests in flight finish, no new one starts until resume().
    void pause();
    void resume();
    // No new request; the requests in flight finish and their servers are delivered, then
    // finished(false). A server whose second page was not asked for is left out.
    void stop();
    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }

    int total() const { return int(m_plan.servers.size()); }
    int done() const { return int(m_results.size()); }
    int failures() const { return m_failures; }
    bool currency() const { return m_plan.currency(); }
    // The servers read so far, in the sweep's order.
    QVector<SweepServerResult> results() const;

Q_SIGNALS:
    void serverRead(const ts::SweepServerResult& result);
    void progress(int done, int total, int failures);
    // A snapshot could not be recorded (the sweep goes on); the status-bar text.
    void historyFailed(const QString& message);
    // complete: every server of the plan was read (failed servers included).
    void finished(bool complete);

private:
    struct Shared;
    void take(const SweepServerResult& result);
    void laneEnded();

    SweepPlan m_plan;
    QVector<SweepServerResult> m_results;
    int m_failures = 0;
    int m_lanes = 0;
    bool m_running = false;
    bool m_paused = false;
    bool m_historyReported = false;
    std::shared_ptr<Shared> m_shared;
    QVector<JobHandle> m_handles;
    JobRunner m_jobs{this};
};

} // namespace ts

Q_DECLARE_METATYPE(ts::SweepServerResult)
