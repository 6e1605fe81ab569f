// tallyscope-cli watches run [--max-seconds N] [--host-gap MS] [--page-delay MS]
// [--game-delay MS]: runs every enabled watch of the watches file until SIGINT/SIGTERM or
// --max-seconds, then exits 0. The delays are the new-game watches' polite waits (after each
// page, between games), as `newgames --volumes` takes them. One line per event (one
// JSON object per line with --json). One runner per file: a second one refuses, naming the
// process that runs the watches. Edits of the file made meanwhile (`watches add`, `pause`, the
// window) are taken up within seconds.

#include "cli/cli.h"
#include "history/historylocation.h"
#include "team/watchlistlocation.h"
#include "watches/watchevents.h"
#include "watches/watchfile.h"
#include "watches/watchmemory.h"
#include "watches/watchrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <csignal>

using namespace ts;
using namespace ts::cli;

namespace {

// How often a stop is looked for.
constexpr int kStopCheckMs = 100;

std::atomic_bool g_terminate{false};
extern "C" void OnTerminate(int) {
    g_terminate.store(true);
}

// SIGTERM (systemd's stop) ends the run as Ctrl-C does, while the run lives.
class TerminateGuard {
public:
    TerminateGuard() {
        struct sigaction sa = {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, &m_previous);
    }
    ~TerminateGuard() { sigaction(SIGTERM, &m_previous, nullptr); }

private:
    struct sigaction m_previous = {};
};

} // namespace

namespace ts::cli {

int RunWatchesCommand(Context& ctx, const ParsedArgs& args) {
    WatchRunnerOptions options;
    const int maxSeconds = args.integer(QStringLiteral("--max-seconds"), 0);
    const int hostGap = args.integer(QStringLiteral("--host-gap"), kDefaultHostGapMs);
    options.dealPageDelayMs = args.integer(QStringLiteral("--page-delay"), options.dealPageDelayMs);
    options.gameDelayMs = args.integer(QStringLiteral("--game-delay"), options.gameDelayMs);

    // The runners of a team's list take their watches by leases on the server; until they do,
    // such a list is run from a copy in a file.
    if (IsTeamWatchListAddress(ctx.watchesPath))
        return usageError(ctx, QStringLiteral("watches run 还不能直接运行团队监控列表（%1）："
                                              "请先用 watches copy --from 该地址 --to 文件，"
                                              "再用 --watches 文件运行")
                                   .arg(HistoryAddressWithoutPassword(ctx.watchesPath)));
    const WatchFileRead read = ReadWatchFile(ctx.watchesPath);
    if (!read.ok)
        return failure(ctx, read.error);
    WatchRunnerLock lock(ctx.watchesPath);
    QString refusal;
    if (!lock.tryLock(&refusal))
        return failure(ctx, refusal);

    int enabled = 0;
    for (const Watch& w : read.list.watches)
        enabled += w.enabled ? 1 : 0;
    ctx.err << QStringLiteral("运行 %1 个监控（共 %2 个），文件：%3\n")
                   .arg(enabled)
                   .arg(read.list.watches.size())
                   .arg(terminalText(ctx.watchesPath));
    if (!ctx.demoBaseUrl.isEmpty())
        ctx.err << QStringLiteral("示例 Webhook 收到的提醒可在浏览器中查看：%1/webhook\n")
                       .arg(ctx.demoBaseUrl);
    ctx.err.flush();

    options.sites = ctx.sites;
    options.historyPath = ctx.historyPath;
    options.hostGapMs = hostGap;
    options.memoryPath = WatchMemoryPathFor(ctx.watchesPath);
    options.listPath = ctx.watchesPath; // followed, and a finished `once` watch paused in it
    WatchRunner runner(options);
    if (!runner.memoryError().isEmpty())
        return failure(ctx, runner.memoryError() +
                                QStringLiteral("。它记着已发送的提醒和尚未送达的提醒；"
                                               "修复或删除它后再运行"));

    auto line = [&ctx](const QJsonObject& json, const QString& text) {
        if (ctx.json) {
            printJson(ctx, json);
        } else {
            ctx.out << terminalText(text) << "\n";
            ctx.out.flush();
        }
    };
    QObject::connect(&runner, &WatchRunner::polled,
                     [&](const WatchPollEvent& e) { line(PollEventJson(e), PollEventLine(e)); });
    QObject::connect(&runner, &WatchRunner::alerted,
                     [&](const WatchAlertEvent& e) { line(AlertEventJson(e), AlertEventLine(e)); });
    QObject::connect(&runner, &WatchRunner::delivered, [&](const DeliveryResult& r) {
        if (r.skipped) { // a note, not an event: no desktop here
            ctx.err << terminalText(DeliveryEventLine(r)) << "\n";
            ctx.err.flush();
            return;
        }
        line(DeliveryEventJson(r), DeliveryEventLine(r));
    });
    QObject::connect(&runner, &WatchRunner::pollFailed, [&](const QString& w, const QString& e) {
        line(PollFailedEventJson(w, e), PollFailedEventLine(w, e));
    });
    QObject::connect(&runner, &WatchRunner::late, [&](const QString& w, int seconds) {
        line(LateEventJson(w, seconds), LateEventLine(w, seconds));
    });
    const auto note = [&ctx](const QString& message) {
        ctx.err << terminalText(message) << "\n";
        ctx.err.flush();
    };
    QObject::connect(&runner, &WatchRunner::historyFailed, note);
    QObject::connect(&runner, &WatchRunner::memoryFailed, note);
    // Edits of the file while the watches run are followed by the runner; one it cannot read
    // leaves the watches it runs.
    QObject::connect(&runner, &WatchRunner::listFailed, note);

    InterruptGuard interrupt;
    TerminateGuard terminate;
    g_terminate.store(false);
    QEventLoop loop;
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [&] {
        if (InterruptFlag().load() || g_terminate.load())
            loop.quit();
    });
    stopCheck.start(kStopCheckMs);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (maxSeconds > 0)
        deadline.start(maxSeconds * 1000);

    runner.setList(read.list);
    runner.start();
    loop.exec();
    runner.stop();
    // Requests under way get a moment to end; a delivery waiting for a retry ends at once. What
    // is not delivered by then is said so and stays in the outbox for the next start.
    runner.stopDeliveries();
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer drained;
    QObject::connect(&drained, &QTimer::timeout, [&] {
        if (runner.deliveriesPending() == 0)
            loop.quit();
    });
    if (runner.deliveriesPending() > 0) {
        drained.start(50);
        grace.start(10000);
        loop.exec();
    }
    runner.abandonDeliveries();
    return Success;
}

} // namespace ts::cli
