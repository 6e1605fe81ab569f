// tallyscope-cli compare GAME TYPE [--region R] [--buy N] [--concurrency K]: every server of a
// game (or of one region) read at once, K requests at a time, cheapest first.
// Ctrl-C stops after the requests in flight; what was read by then is printed (exit 1).

#include "cli/cli.h"
#include "cli/exportoption.h"
#include "trade/serversweep.h"
#include "trade/sweeptable.h"
#include "web/textrules.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <unistd.h>

using namespace ts;
using namespace ts::cli;

namespace {

// An empty optional becomes JSON null rather than a number, so a missing figure can be told apart
// from a real zero.
QJsonValue JsonNumber(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Titles and Row pass the same two arguments to SweepColumns, so header and cells always line up
// column for column; changing one without the other misaligns the table and the export.
QStringList Titles(bool buy) {
    return SweepColumnTitles(SweepColumns(buy, false));
}

// Only the currency flag of the cell context is set; it comes from the plan, so every row of one
// run is formatted the same way.
QStringList Row(const SweepServerResult& r, const SweepPlan& plan, bool buy) {
    SweepCellContext c;
    c.currency = plan.currency();
    return SweepRowTexts(SweepColumns(buy, false), r, c);
}

// Each row has the same keys whatever happened: a failed server carries its error text, and the
// figures it lacks are null.
QJsonObject JsonRow(const SweepServerResult& r, bool buy) {
    QJsonObject o{{"region", r.regionName},
                  {"server", r.serverName},
                  {"orders", r.orders},
                  {"stock", double(r.stock)},
                  {"lowest_unit_price", JsonNumber(r.lowestUnitPrice)},
                  {"lowest_price", JsonNumber(r.lowestPrice)},
                  {"trades", r.trades},
                  {"trade_total", r.tradeTotal},
                  {"avg_unit_price", JsonNumber(r.avgUnitPrice)},
                  {"median_unit_price", JsonNumber(r.medianUnitPrice)},
                  {"read_at", r.readAt.toString(Qt::ISODateWithMs)},
                  {"error", r.failed() ? QJsonValue(r.error) : QJsonValue(QJsonValue::Null)}};
    // The three buy keys are present even without --buy, as null, so the JSON shape does not
    // depend on the options.
    o.insert("buy_cost", buy ? JsonNumber(r.buyCost) : QJsonValue(QJsonValue::Null));
    o.insert("buy_units", buy ? QJsonValue(r.buyUnits) : QJsonValue(QJsonValue::Null));
    o.insert("buy_enough", buy ? QJsonValue(r.buyEnough) : QJsonValue(QJsonValue::Null));
    return o;
}

// Order of work: export option, arguments, catalogue plan, the sweep inside a local event loop,
// output, export, then the exit code.
int RunCompare(Context& ctx, const ParsedArgs& parsed) {
    QString exportFile;
    // The export option is taken first, so its usage error is reported before the names are
    // checked.
    if (const int code = takeExportOption(ctx, parsed, &exportFile); code != Success)
        return code;
    const QStringList& args = parsed.positional;
    // An empty --region, as everywhere, means none chosen: every region.
    const QString regionName = parsed.text(QStringLiteral("--region"));
    // buy stays empty unless --buy was given; its presence later adds the buy columns and the buy
    // check on the plan.
    std::optional<double> buy;
    if (parsed.has(QStringLiteral("--buy")))
        buy = parsed.number(QStringLiteral("--buy"), 0);
    const int concurrency =
        parsed.integer(QStringLiteral("--concurrency"), kDefaultSweepConcurrency);
    // Both names must be present and non-empty; the options above are read before this check.
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty())
        return commandUsageError(ctx, QStringLiteral("compare"), {},
                                 QStringLiteral("compare 需要两个名称：游戏、商品类型"));

    // The guard is declared before the catalogue load, so both the load and the sweep run within
    // its scope.
    InterruptGuard guard;
    // Ctrl-C during the catalogue's requests ends them too.
    const SweepPlanLoad load =
        LoadSweepPlan(ctx.sites, args[0], args[1], regionName, &InterruptFlag());
    // An unknown game or type is a usage error; any other result that is not Found is an ordinary
    // failure.
    if (load.result == SweepPlanLoad::UnknownName)
        return usageError(ctx, load.error);
    if (load.result != SweepPlanLoad::Found)
        return failure(ctx, load.error);
    const SweepPlan& plan = load.plan;
    // Only the loaded plan knows whether the type has a unit price, so --buy can only be refused
    // after loading.
    if (buy && !plan.currency())
        return usageError(ctx,
                          QStringLiteral("--buy 只适用于游戏币：“%1”没有单价").arg(plan.typeName));

    SweepOptions options;
    options.concurrency = concurrency;
    options.buy = buy;
    options.historyPath = ctx.historyPath;
    ServerSweep sweep;
    QEventLoop loop;
    // The progress line rewrites itself with a carriage return and an erase-line code, which only
    // makes sense on a terminal.
    const bool progress = isatty(STDERR_FILENO) == 1;
    // loop.exec() below returns only when the sweep reports finished.
    QObject::connect(&sweep, &ServerSweep::finished, &loop, &QEventLoop::quit);
    // A history write failure is reported on stderr but neither stops the sweep nor changes the
    // exit code.
    QObject::connect(&sweep, &ServerSweep::historyFailed, &loop, [&ctx](const QString& message) {
        ctx.err << "tallyscope-cli: " << terminalText(message) << "\n";
        ctx.err.flush();
    });
    if (progress)
        QObject::connect(&sweep, &ServerSweep::progress, &loop,
                         [&ctx](int done, int total, int failed) {
                             ctx.err << "\r\033[K" << SweepProgressText(done, total, failed);
                             ctx.err.flush();
                         });
    // The interrupt flag is polled every 50 ms from inside the event loop; stopping makes sure
    // stop() and the message happen only once.
    QTimer interruptCheck;
    bool stopping = false;
    QObject::connect(&interruptCheck, &QTimer::timeout, &sweep, [&] {
        if (stopping || !InterruptFlag().load())
            return;
        stopping = true;
        sweep.stop();
        // The waiting message appears only when requests are still in flight after stop().
        if (sweep.isRunning()) {
            ctx.err << (progress ? "\r\033[K" : "")
                    << QStringLiteral("已中断：等待进行中的请求结束……\n");
            ctx.err.flush();
        }
    });
    interruptCheck.start(50);
    sweep.start(plan, options);
    // The timer first fires 50 ms after start, so an interrupt that is already set is acted on
    // here, before the first request.
    if (InterruptFlag().load())
        sweep.stop(); // before the first request
    loop.exec();
    // The timer is stopped once the loop has returned, so no interrupt message can appear in the
    // middle of the output.
    interruptCheck.stop();
    if (progress) {
        ctx.err << "\r\033[K";
        ctx.err.flush();
    }

    const QVector<SweepServerResult> results = sweep.results();
    const bool withBuy = bool(buy);
    if (ctx.json) {
        QJsonArray servers;
        for (const SweepServerResult& r : results)
            servers.append(JsonRow(r, withBuy));
        printJson(ctx, QJsonObject{{"game", plan.gameName},
                                   {"type", plan.typeName},
                                   {"buy", buy ? QJsonValue(*buy) : QJsonValue(QJsonValue::Null)},
                                   {"servers", servers}});
    } else {
        QList<QStringList> rows;
        for (const SweepServerResult& r : results)
            rows << Row(r, plan, withBuy);
        ctx.out << "比价目标："
                << terminalText(plan.gameName + QStringLiteral(">>") + plan.typeName) << "\n\n";
        printTable(ctx, Titles(withBuy), rows);
        // With no results there is nothing to rank, so a fixed message replaces SweepCheapestText.
        const QString cheapest =
            results.isEmpty() ? QStringLiteral("没有可比较的服务器（都没有在售订单或读取失败）")
                              : SweepCheapestText(results, plan.currency(), withBuy);
        ctx.out << "\n" << terminalText(cheapest) << "\n";
        ctx.out.flush();
    }
    // Export rows use the same Row as the text table and are built whether or not JSON was chosen.
    QVector<QStringList> exportRowsOf;
    for (const SweepServerResult& r : results)
        exportRowsOf << Row(r, plan, withBuy);
    if (const int code = exportRows(ctx, exportFile, Titles(withBuy), exportRowsOf);
        code != Success)
        return code;
    // An interrupted sweep is checked before read failures and exits with a failure even though
    // its partial results were printed and exported.
    if (sweep.done() < sweep.total())
        return failure(
            ctx,
            QStringLiteral("已中断：读取了 %1/%2 个服务器").arg(sweep.done()).arg(sweep.total()));
    if (sweep.failures() > 0)
        return failure(ctx, QStringLiteral("%1 个服务器读取失败").arg(sweep.failures()));
    return Success;
}

// --concurrency is bounded from 1 to kMaxSweepConcurrency, and --buy must be above 0.
const CliCommand
    reg("compare", "GAME TYPE",
        "一个游戏每个服务器（或一个分区的服务器）的在售订单与成交，最便宜的在前",
        {Option::text("--region", "REGION", "只比较这个分区的服务器", "分区名称"),
         Option::numberAbove("--buy", "N", "买入至少 N 个单位的花费", 0),
         Option::integer("--concurrency", "K", "同时最多 K 个请求", 1, kMaxSweepConcurrency)
             .byDefault(QString::number(kDefaultSweepConcurrency)),
         ExportOption()},
        RunCompare);

} // namespace
