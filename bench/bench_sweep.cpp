// The sweep over 100 servers against a local server that answers every list page after
// 100 ms: the wall time of the whole sweep at K = 1, 2, 4 and 8 requests in flight (each
// worker keeping its connection), and beside it the same 200 pages fetched one after the
// other with a new connection each, as a script running one HTTP client per page would.
//
//   bench_sweep [benchmark options]

#include "demo/demotradepages.h"
#include "fixtureserver.h"
#include "trade/listpage.h"
#include "trade/openorders.h"
#include "trade/serversweep.h"
#include "web/pagerequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

constexpr int kServers = 100;
constexpr auto kAnswerAfter = std::chrono::milliseconds(100);

// The local site: both list pages of every server of one game, each answered after 100 ms.
struct SweepSite {
    tstest::FixtureServer server;
    ts::SweepPlan plan;
    QStringList addresses; // the 200 pages, in the order the sweep asks for them

    SweepSite() {
        server.start();
        ts::Sites sites;
        sites.dd373 = server.baseUrl();
        sites.dd373_images = QStringLiteral("http://img.example.test");
        plan.sites = sites;
        plan.gameName = QStringLiteral("云海仙途");
        plan.gameId = QStringLiteral("g1");
        plan.typeName = QStringLiteral("游戏币");
        plan.typeId = QStringLiteral("yxb1");
        for (int i = 0; i < kServers; ++i) {
            const QString region = QStringLiteral("r%1").arg(i / 10);
            const QString id = QStringLiteral("s%1").arg(i);
            plan.servers.append({region, region, QStringLiteral("服务器%1").arg(i), id});
            const QString seed = QStringLiteral("g1-%1-%2-yxb1").arg(region, id);
            const QString orders =
                ts::OpenOrderAddress(sites, plan.gameId, region, id, plan.typeId, plan.sortCode());
            const QString trades = ts::ListPageAddress(sites, plan.gameId, region, id, plan.typeId,
                                                       QStringLiteral("1000"), QStringLiteral("0"));
            for (const QString& address : {orders, trades}) {
                tstest::FixtureReply reply;
                reply.body = ts::DemoTradePage(sites, seed, true, 40).toUtf8();
                server.handle(address.mid(sites.dd373.size()).toUtf8(),
                              [reply](const tstest::RecordedRequest&) {
                                  std::this_thread::sleep_for(kAnswerAfter);
                                  return reply;
                              });
                addresses << address;
            }
        }
    }
};

SweepSite& site() {
    static SweepSite* s = new SweepSite; // lives until the process ends
    return *s;
}

void BM_Sweep(benchmark::State& state) {
    SweepSite& s = site();
    ts::SweepOptions options;
    options.concurrency = int(state.range(0));
    int failures = 0;
    const int connectionsBefore = s.server.connectionCount();
    for (auto _ : state) {
        ts::ServerSweep sweep;
        QEventLoop loop;
        QObject::connect(&sweep, &ts::ServerSweep::finished, &loop, &QEventLoop::quit);
        sweep.start(s.plan, options);
        loop.exec();
        failures += sweep.failures() + (sweep.total() - sweep.done());
    }
    if (failures > 0)
        state.SkipWithError("servers failed");
    state.counters["pages"] = 2 * kServers;
    state.counters["connections"] = s.server.connectionCount() - connectionsBefore;
}
BENCHMARK(BM_Sweep)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

void BM_OneByOneNewConnections(benchmark::State& state) {
    SweepSite& s = site();
    int failures = 0;
    const int connectionsBefore = s.server.connectionCount();
    for (auto _ : state) {
        for (const QString& address : s.addresses) {
            ts::PageRequestArgs args;
            const ts::PageReply reply = ts::PageRequestEx(address, args);
            failures += reply.outcome.ok() ? 0 : 1;
        }
    }
    if (failures > 0)
        state.SkipWithError("pages failed");
    state.counters["pages"] = double(s.addresses.size());
    state.counters["connections"] = s.server.connectionCount() - connectionsBefore;
}
BENCHMARK(BM_OneByOneNewConnections)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
