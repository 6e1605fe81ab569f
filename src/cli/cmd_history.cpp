// tallyscope-cli history / replay: what the market history holds for one catalogue entry,
// and the alarms the monitor's bands would have raised over it. Both read only the history
// file: the entry is found by its four names among the recorded ones, without the network.

#include "cli/cli.h"
#include "history/bandreplay.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "history/robustfigures.h"
#include "web/textrules.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace ts;
using namespace ts::cli;

namespace {

// The store is held by pointer so that the history opened in openEntry stays open for the snapshot
// or figure query that follows.
struct Opened {
    std::unique_ptr<HistoryStore> store;
    HistoryEntry entry;
};

// Opens the history and finds the entry named by args (four names); a failure message in
// *error (exit code in *code).
bool openEntry(Context& ctx, const QStringList& names, Opened* out, int* code) {
    // The store is created here even when opening then fails; the caller only reads out->store
    // after a true return.
    out->store = std::make_unique<HistoryStore>(ctx.historyPath);
    *code = openHistoryForReading(ctx, *out->store);
    // openHistoryForReading has already produced the exit code.
    if (*code != Success)
        return false;
    QString error;
    const QVector<HistoryEntry> entries = out->store->entries(&error);
    // A non-empty error counts as failure whatever entries came back.
    if (!error.isEmpty()) {
        *code = failure(ctx, QStringLiteral("历史记录无法读取：%1").arg(error));
        return false;
    }
    QStringList known;
    // Entries are scanned in store order and the first exact match on all four names wins;
    // new-game entries can neither match nor appear in the list of known ones.
    for (const HistoryEntry& e : entries) {
        if (IsNewGameEntry(e)) // newgames-history shows those
            continue;
        known << QStringList{e.gameName, e.regionName, e.serverName, e.typeName}.join(" / ");
        if (e.gameName == names[0] && e.regionName == names[1] && e.serverName == names[2] &&
            e.typeName == names[3]) {
            out->entry = e;
            return true;
        }
    }
    *code = failure(ctx, QStringLiteral("历史记录中没有“%1”。已记录的：%2")
                             .arg(names.join(" / "), known.isEmpty()
                                                         ? QStringLiteral("（无）")
                                                         : known.join(QStringLiteral("；"))));
    return false;
}

// Times are converted to UTC, so every JSON time is written in UTC with milliseconds, whatever the
// machine's zone.
QString isoTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

int RunHistory(Context& ctx, const ParsedArgs& args) {
    const QStringList& names = args.positional;
    std::optional<SnapshotKind> kind;
    // Without --kind, kind stays empty and is passed that way to the snapshot query.
    if (args.has(QStringLiteral("--kind")))
        kind = SnapshotKindFromName(args.text(QStringLiteral("--kind")));
    QDateTime since;
    // --since is taken before the name count is checked, so a bad date is reported first.
    if (const int code = takeSince(ctx, QStringLiteral("history"), args, &since); code != Success)
        return code;
    if (names.size() != 4)
        return commandUsageError(ctx, "history");
    Opened opened;
    int code = Success;
    if (!openEntry(ctx, names, &opened, &code))
        return code;
    QString error;
    const QVector<HistorySnapshot> snapshots =
        opened.store->snapshots({opened.entry.key(), kind, since, {}}, true, &error);
    if (!error.isEmpty())
        return failure(ctx, QStringLiteral("历史记录无法读取：%1").arg(error));

    if (ctx.json) {
        QJsonArray list;
        for (const HistorySnapshot& s : snapshots) {
            // Robust figures come from each snapshot's own unit prices; with a count of zero the
            // lambda below writes null for all four.
            const RobustFigures f = ComputeRobustFigures(s.unitPrices);
            const QJsonObject summary = jsonSummary(s.summary);
            auto figure = [&f](double v) { return f.count ? QJsonValue(v) : QJsonValue(); };
            list.append(QJsonObject{{"time", isoTime(s.time)},
                                    {"kind", SnapshotKindName(s.kind)},
                                    {"rows", int(s.rows.size())},
                                    {"summary", summary},
                                    {"median_unit_price", figure(f.median)},
                                    {"trimmed_mean_unit_price", figure(f.trimmedMean)},
                                    {"p10_unit_price", figure(f.p10)},
                                    {"p90_unit_price", figure(f.p90)}});
        }
        printJson(ctx, QJsonObject{{"snapshots", list}});
        return Success;
    }
    QList<QStringList> rows;
    for (const HistorySnapshot& s : snapshots) {
        const RobustFigures f = ComputeRobustFigures(s.unitPrices);
        // Unlike the JSON, the text time is local and has no milliseconds; the two minimums are
        // printed straight from the summary.
        rows << QStringList{s.time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"),
                            SnapshotKindName(s.kind),
                            QString::number(s.rows.size()),
                            s.summary.value("min_unit_price"),
                            FigureText(f, f.median),
                            FigureText(f, f.trimmedMean),
                            FigureText(f, f.p10),
                            FigureText(f, f.p90),
                            s.summary.value("min_price")};
    }
    printTable(ctx,
               {"时间", "种类", "行数", "最低单价", "单价中位数", "截尾平均单价", "单价P10",
                "单价P90", "最低金额"},
               rows);
    ctx.out.flush();
    return Success;
}

int RunReplay(Context& ctx, const ParsedArgs& args) {
    const QStringList& names = args.positional;
    // Band options are read before the name count is checked.
    const MonitorBandTexts bands = BandTexts(args);
    if (names.size() != 4)
        return commandUsageError(ctx, "replay");
    Opened opened;
    int code = Success;
    if (!openEntry(ctx, names, &opened, &code))
        return code;
    QString error;
    // The figures query has no kind and no since, so the replay runs over every recorded snapshot
    // of the entry.
    const QVector<SnapshotFigures> figures =
        opened.store->figures({opened.entry.key(), {}, {}, {}}, &error);
    if (!error.isEmpty())
        return failure(ctx, QStringLiteral("历史记录无法读取：%1").arg(error));
    const ReplayResult r = ReplayBands(figures, bands);
    if (ctx.json) {
        QJsonArray alarms;
        for (const ReplayAlarm& a : r.alarms)
            alarms.append(QJsonObject{{"time", isoTime(a.time)},
                                      {"lowest_unit_price", a.lowestUnitPrice},
                                      {"lowest_price", a.lowestPrice}});
        printJson(ctx, QJsonObject{{"checked", r.checked}, {"alarms", alarms}});
        return Success;
    }
    // Splitting by line lets terminalText act on each line before it is printed.
    for (const QString& line : ReplayResultText(r).split(u'\n'))
        ctx.out << terminalText(line) << "\n";
    ctx.out.flush();
    return Success;
}

// --kind only accepts the three names, so SnapshotKindFromName is only given one of them.
const CliCommand historyCommand(
    "history", "GAME REGION SERVER TYPE",
    "历史记录中一个目录项的各次查询：汇总和稳健指标（中位数、截尾平均、P10/P90），最早的在前",
    {Option::choice("--kind", "trades|orders|polls", "只列这一种查询",
                    {"trades", "orders", "polls"}),
     SinceOption()},
    RunHistory);

const CliCommand replayCommand("replay", "GAME REGION SERVER TYPE",
                               "用监控的价格区间回测历史中的未交易订单和监控记录：哪些时候会报警",
                               BandOptions(), RunReplay);

} // namespace
