// tallyscope-cli ledger: the ledger of what the user bought and sold, kept in the market
// history (--history: the file or the team's server), and the report of what it earned.
//   ledger add buy|sell GAME REGION SERVER TYPE --quantity Q --amount YUAN [--fee YUAN]
//              [--time ISO] [--note TEXT]
//   ledger list [--since YYYY-MM-DD] [--game G]
//   ledger remove ID
//   ledger report [--by entry|game|month] [--since YYYY-MM-DD]
//   ledger export FILE.xlsx|FILE.xls|FILE.csv
// JSON gives every figure as it is kept; the text rounds amounts to 0.01 yuan.

#include "cli/cli.h"
#include "history/ledgerhistory.h"
#include "ledger/ledgertables.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

using namespace ts;
using namespace ts::cli;

namespace {

// Shared as the command name in every usage error of the subcommands.
const QString kCommand = QStringLiteral("ledger");

// Converting to a fixed offset equal to the current local one keeps the local wall time and makes
// ISODate end with that offset: 12:00 UTC in a zone eight hours ahead prints as 20:00:00+08:00.
QString IsoTime(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue Nullable(const std::optional<double>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Roi and the two remaining-stock figures are written as null when absent; every other figure is
// always a number.
QJsonObject FiguresJson(const LedgerFigures& f) {
    return {{"bought_quantity", f.boughtQuantity},
            {"bought_amount", f.boughtAmount},
            {"sold_quantity", f.soldQuantity},
            {"revenue", f.revenue},
            {"fees", f.fees},
            {"cost_of_sold", f.costOfSold},
            {"profit", f.profit},
            {"roi", Nullable(f.roi)},
            {"left_quantity", Nullable(f.leftQuantity)},
            {"left_cost", Nullable(f.leftCost)},
            {"oversold_quantity", f.oversoldQuantity}};
}

// Address becomes null when empty, while note and source stay strings even when empty.
QJsonObject EntryJson(const LedgerEntry& e) {
    return {
        {"id", e.id},
        {"time", IsoTime(e.time)},
        {"side", LedgerSideName(e.side)},
        {"game", e.game},
        {"region", e.region},
        {"server", e.server},
        {"type", e.type},
        {"quantity", e.quantity},
        {"amount", e.amount},
        {"fee", e.fee},
        {"note", e.note},
        {"source", e.source},
        {"address", e.address.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(e.address)}};
}

// --since YYYY-MM-DD: Success with *since (invalid when not given), or the usage error.
int TakeSinceDay(Context& ctx, const QString& sub, const ParsedArgs& args, QDate* since) {
    *since = {};
    // Without --since the date stays invalid, as cleared above.
    if (!args.has(QStringLiteral("--since")))
        return Success;
    const QString text = args.text(QStringLiteral("--since"));
    // The pattern insists on four, two and two digits; isValid then rejects dates that fit the
    // pattern but do not exist, such as month 13 or the 30th of February.
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    *since = QDate::fromString(text, Qt::ISODate);
    if (!day.match(text).hasMatch() || !since->isValid())
        return commandUsageError(
            ctx, kCommand, sub, QStringLiteral("--since 需要一个日期（YYYY-MM-DD）：%1").arg(text));
    return Success;
}

// Every entry the history holds (or those from `since` of `game`): Success, or the exit code.
int ReadEntries(Context& ctx, QVector<LedgerEntry>* entries, const QDate& since = {},
                const QString& game = {}) {
    // Each call opens its own store; report and export pass neither day nor game, so they read the
    // whole ledger.
    HistoryStore store(ctx.historyPath);
    if (const int code = openHistoryForReading(ctx, store); code != Success)
        return code;
    QString error;
    if (!store.readLedger(entries, since, game, &error))
        return failure(ctx, QStringLiteral("账本无法读取：%1").arg(error));
    return Success;
}

// Used when the history path is empty, which the message ties to --no-history.
int NeedHistory(Context& ctx) {
    return usageError(ctx, QStringLiteral("没有历史记录（--no-history），账本无处保存"));
}

// Checks run in order: word count, side, --time, LedgerEntryRefusal, then the history path, so a
// malformed entry is a usage error even with --no-history.
int Add(Context& ctx, const ParsedArgs& args) {
    const QStringList& words = args.positional;
    if (words.size() != 5)
        return commandUsageError(ctx, kCommand, QStringLiteral("add"));
    LedgerEntry e;
    const auto side = LedgerSideFromName(words[0]);
    if (!side)
        return commandUsageError(ctx, kCommand, QStringLiteral("add"),
                                 QStringLiteral("方向只能是 buy 或 sell：%1").arg(words[0]));
    e.side = *side;
    e.game = words[1];
    e.region = words[2];
    e.server = words[3];
    e.type = words[4];
    e.quantity = args.number(QStringLiteral("--quantity"), 0);
    e.amount = args.number(QStringLiteral("--amount"), 0);
    e.fee = args.number(QStringLiteral("--fee"), 0);
    e.note = args.text(QStringLiteral("--note"));
    // Every entry added here is marked manual.
    e.source = QStringLiteral("manual");
    if (args.has(QStringLiteral("--time"))) {
        const QString text = args.text(QStringLiteral("--time"));
        // Without an offset the time is local.
        e.time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!e.time.isValid())
            return commandUsageError(
                ctx, kCommand, QStringLiteral("add"),
                QStringLiteral("--time 需要一个 ISO 8601 时间（如 2026-12-01T20:30:00）：%1")
                    .arg(text));
    } else {
        // Without --time the entry takes the current moment, in UTC.
        e.time = QDateTime::currentDateTimeUtc();
    }
    if (const QString refusal = LedgerEntryRefusal(e); !refusal.isEmpty())
        return commandUsageError(ctx, kCommand, QStringLiteral("add"), refusal);
    if (ctx.historyPath.isEmpty())
        return NeedHistory(ctx);
    // A write can succeed by spooling locally; a spooled entry has no id yet, so JSON reports a
    // null id.
    const HistoryWrite w = WriteLedgerEntry(ctx.historyPath, e);
    if (!w.ok)
        return failure(ctx, QStringLiteral("账目未能保存：%1").arg(w.message));
    // A message that comes with a successful write is a warning: it goes to stderr and the exit
    // stays Success.
    if (!w.message.isEmpty()) {
        ctx.err << "tallyscope-cli: " << terminalText(w.message) << "\n";
        ctx.err.flush();
    }
    if (ctx.json) {
        printJson(ctx,
                  QJsonObject{{"id", w.spooled ? QJsonValue(QJsonValue::Null) : QJsonValue(w.id)},
                              {"spooled", w.spooled}});
        return Success;
    }
    ctx.out << (w.spooled ? QStringLiteral("已记入账目（暂存在本地，服务器可写时发送）")
                          : QStringLiteral("已记入账目 %1").arg(w.id))
            << "\n";
    ctx.out.flush();
    return Success;
}

int List(Context& ctx, const ParsedArgs& args) {
    QDate since;
    if (const int code = TakeSinceDay(ctx, QStringLiteral("list"), args, &since); code != Success)
        return code;
    QVector<LedgerEntry> entries;
    // Both filters are handed to the store; an empty game name is passed as is.
    if (const int code = ReadEntries(ctx, &entries, since, args.text(QStringLiteral("--game")));
        code != Success)
        return code;
    if (ctx.json) {
        QJsonArray list;
        for (const LedgerEntry& e : entries)
            list.append(EntryJson(e));
        printJson(ctx, QJsonObject{{"entries", list}});
        return Success;
    }
    QList<QStringList> rows;
    for (const LedgerEntry& e : entries)
        rows << QStringList{QString::number(e.id),
                            LedgerTimeText(e.time),
                            e.side == LedgerSide::Buy ? QStringLiteral("买入")
                                                      : QStringLiteral("卖出"),
                            e.game,
                            e.region,
                            e.server,
                            e.type,
                            LedgerFigureText(e.quantity),
                            LedgerAmountText(e.amount),
                            LedgerAmountText(e.fee),
                            e.note,
                            e.source,
                            e.address};
    printTable(ctx,
               {"编号", "时间", "方向", "游戏", "区", "服", "类型", "数量", "金额（元）",
                "手续费（元）", "备注", "来源", "交易地址"},
               rows);
    ctx.out.flush();
    return Success;
}

int Remove(Context& ctx, const ParsedArgs& args) {
    if (args.positional.size() != 1)
        return commandUsageError(ctx, kCommand, QStringLiteral("remove"));
    bool ok = false;
    const qint64 id = args.positional[0].toLongLong(&ok);
    // The ID must parse as a whole number above zero: "abc", "0" and "-3" are all refused before
    // the history is touched.
    if (!ok || id <= 0)
        return commandUsageError(
            ctx, kCommand, QStringLiteral("remove"),
            QStringLiteral("ID 需要一个账目编号（正整数）：%1").arg(args.positional[0]));
    if (ctx.historyPath.isEmpty())
        return NeedHistory(ctx);
    const LedgerRemoval r = RemoveLedgerEntry(ctx.historyPath, id);
    // A failed removal and an ID that does not exist are both failures, told apart by their
    // messages.
    if (!r.ok)
        return failure(ctx, QStringLiteral("账目 %1 未能删除：%2").arg(id).arg(r.error));
    if (!r.found)
        return failure(ctx, QStringLiteral("账本中没有编号为 %1 的账目").arg(id));
    if (ctx.json) {
        printJson(ctx, QJsonObject{{"removed", id}});
        return Success;
    }
    ctx.out << QStringLiteral("已删除账目 %1").arg(id) << "\n";
    ctx.out.flush();
    return Success;
}

// The column order matches the header printed by Report; absent optional figures show as a dash.
QStringList FigureRow(const QString& key, const LedgerFigures& f) {
    const auto optional = [](const std::optional<double>& v, auto text) {
        return v ? text(*v) : QStringLiteral("-");
    };
    return {key,
            LedgerFigureText(f.boughtQuantity),
            LedgerAmountText(f.boughtAmount),
            LedgerFigureText(f.soldQuantity),
            LedgerAmountText(f.revenue),
            LedgerAmountText(f.fees),
            LedgerAmountText(f.costOfSold),
            LedgerAmountText(f.profit),
            optional(f.roi, LedgerRoiText),
            optional(f.leftQuantity, LedgerFigureText),
            optional(f.leftCost, LedgerAmountText)};
}

int Report(Context& ctx, const ParsedArgs& args) {
    QDate since;
    if (const int code = TakeSinceDay(ctx, QStringLiteral("report"), args, &since); code != Success)
        return code;
    // An unrecognised or missing --by falls back to grouping by entry.
    const LedgerGrouping by =
        LedgerGroupingFromName(args.text(QStringLiteral("--by"))).value_or(LedgerGrouping::Entry);
    // The matching runs over every entry; only what is counted starts at `since`.
    QVector<LedgerEntry> entries;
    if (const int code = ReadEntries(ctx, &entries); code != Success)
        return code;
    const LedgerReport report = MakeLedgerReport(entries, by, since);
    if (ctx.json) {
        QJsonArray groups;
        for (const LedgerGroup& g : report.groups) {
            QJsonObject o = FiguresJson(g.figures);
            o.insert(QStringLiteral("key"), g.key);
            groups.append(o);
        }
        printJson(ctx, QJsonObject{{"groups", groups}, {"total", FiguresJson(report.total)}});
        return Success;
    }
    QList<QStringList> rows;
    for (const LedgerGroup& g : report.groups)
        rows << FigureRow(g.key, g.figures);
    // The total is always the last row, even when there are no groups.
    rows << FigureRow(QStringLiteral("合计"), report.total);
    const QString keyTitle = by == LedgerGrouping::Entry  ? QStringLiteral("分组")
                             : by == LedgerGrouping::Game ? QStringLiteral("游戏")
                                                          : QStringLiteral("月份");
    printTable(ctx,
               {keyTitle, "买入数量", "买入金额", "卖出数量", "卖出收入", "手续费", "卖出成本",
                "利润", "收益率", "剩余数量", "剩余成本"},
               rows);
    // Oversold notes are printed after the table, one per group with a positive oversold quantity;
    // the total gets none.
    for (const LedgerGroup& g : report.groups)
        if (g.figures.oversoldQuantity > 0)
            ctx.out << terminalText(QStringLiteral("%1：%2").arg(
                           g.key, LedgerOversoldText(g.figures.oversoldQuantity)))
                    << "\n";
    ctx.out.flush();
    return Success;
}

int Export(Context& ctx, const ParsedArgs& args) {
    if (args.positional.size() != 1)
        return commandUsageError(ctx, kCommand, QStringLiteral("export"));
    const QString file = args.positional[0];
    // The extension is checked before the history is opened, so a bad file name fails without
    // reading anything.
    if (WorkbookFormatOf(file) == WorkbookFormat::Unknown)
        return commandUsageError(
            ctx, kCommand, QStringLiteral("export"),
            QStringLiteral("文件名须以 .xls、.xlsx 或 .csv 结尾：%1").arg(file));
    QVector<LedgerEntry> entries;
    if (const int code = ReadEntries(ctx, &entries); code != Success)
        return code;
    // The workbook is always grouped by entry; export has no --by.
    const WorkbookResult result =
        ExportToWorkbook(LedgerWorkbook(entries, LedgerGrouping::Entry), file);
    if (!result.ok)
        return failure(ctx, QStringLiteral("导出失败：") + result.failure);
    // A note that comes with a successful export goes to stderr and the exit stays Success.
    if (!result.note().isEmpty()) {
        ctx.err << "tallyscope-cli: " << terminalText(result.note()) << "\n";
        ctx.err.flush();
    }
    if (ctx.json) {
        printJson(ctx, QJsonObject{{"file", file}, {"entries", int(entries.size())}});
        return Success;
    }
    ctx.out << terminalText(
                   QStringLiteral("已导出 %1 条账目和报告到 %2").arg(entries.size()).arg(file))
            << "\n";
    ctx.out.flush();
    return Success;
}

// Shared by list and report, so both take --since with the same text.
Option SinceDayOption() {
    return Option::text("--since", "YYYY-MM-DD", "只看这一天（本地时间）起的账目", "日期");
}

// Each subcommand entry gives its name, argument pattern, options and handler; the add options
// make --quantity and --amount mandatory and above zero.
const CliCommand reg(
    "ledger", "账本：记入、列出、删除买入和卖出，按先进先出算出利润，导出为表格",
    {{"add",
      "buy|sell GAME REGION SERVER TYPE",
      {Option::numberAbove("--quantity", "Q", "数量（游戏币的单位数，或商品件数）", 0).mandatory(),
       Option::numberAbove("--amount", "YUAN", "金额（元）", 0).mandatory(),
       Option::number("--fee", "YUAN", "手续费（元）", 0).byDefault("0"),
       Option::text("--time", "ISO", "成交时间（ISO 8601，不带时区时按本地时间），默认现在",
                    "时间"),
       Option::text("--note", "TEXT", "备注", "备注")},
      Add},
     {"list",
      "",
      {SinceDayOption(), Option::text("--game", "G", "只看这个游戏的账目", "游戏名")},
      List},
     {"remove", "ID", {}, Remove},
     {"report",
      "",
      {Option::choice("--by", "entry|game|month", "按目录项、游戏或月份分组",
                      {"entry", "game", "month"})
           .byDefault("entry"),
       SinceDayOption()},
      Report},
     {"export", "FILE", {}, Export}});

} // namespace
