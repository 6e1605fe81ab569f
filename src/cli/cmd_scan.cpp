// tallyscope-cli scan: the 5173 deal volume of every game, as the all-games window scans it.
// tallyscope-cli newgames: one page of the 17173 test list with each game's 5173 id and, with
// --volumes, its 5173 deal volume, as the new-game window shows it.
// Ctrl-C ends either after the request under way; what was read by then is still printed.

#include "cli/cli.h"
#include "cli/exportoption.h"
#include "history/newgamelookup.h"
#include "market/dealjob.h"
#include "market/dealrun.h"
#include "market/deals5173.h"
#include "market/newgames17173.h"
#include "web/pagerequest.h"
#include "web/workbudget.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <unistd.h>

using namespace ts;
using namespace ts::cli;

namespace {

// Every stop check in this file reads this one shared flag.
bool Interrupted() {
    return InterruptFlag().load();
}

// Waits ms milliseconds in short steps; false when interrupted meanwhile.
bool PoliteWait(int ms) {
    // The wait sleeps at most 50 ms at a time, so an interrupt is noticed within about 50 ms. For
    // example, ms = 120 sleeps 50, 50, then 20.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (Interrupted())
            return false;
        QThread::msleep(quint64(qMin<qint64>(50, ms - timer.elapsed())));
    }
    // This catches an interrupt that arrived during the last sleep. With ms <= 0 the loop is
    // skipped and only this check decides the result.
    return !Interrupted();
}

struct Fetched {
    QString text;
    // The text is empty whenever failure is set.
    QString failure; // empty when the request succeeded
};

// undeclaredCharset: how a reply that declares no charset is decoded (what the site sends).
Fetched Fetch(const QString& address, const QByteArray& undeclaredCharset) {
    PageRequestArgs args;
    // The fallback charset is used only when the reply declares none.
    args.fallbackCharset = undeclaredCharset;
    PageReply reply = PageRequestEx(address, args);
    if (!reply.outcome.ok())
        return {QString(), reply.outcome.describe()};
    return {std::move(reply.text), QString()};
}

// The deal reader gets its network access, stop test and delays from here. Fetch decodes
// undeclared replies with the 5173 charset and writes an empty failure when the request succeeds.
// Proceed turns false once interrupted. Wait uses PoliteWait, so the pause between pages ends
// early on Ctrl-C.
DealReading Reading(int pageDelayMs) {
    DealReading reading;
    reading.fetch = [](const QString& address, QString* failure) {
        Fetched page = Fetch(address, Charset5173());
        *failure = page.failure;
        return std::move(page.text);
    };
    reading.proceed = [] { return !Interrupted(); };
    reading.wait = [](int ms) { return PoliteWait(ms); };
    reading.pageDelayMs = pageDelayMs;
    return reading;
}

// A negative limit means no limit; see the count in RunScan.
struct Options {
    int limit = -1;
    int page = 1;
    bool volumes = false;
    int pageDelayMs = 1000;
    int gameDelayMs = 2000;
};

// Each value falls back to its default above when the option is absent. Scan declares no --page or
// --volumes, so for it those keep their defaults.
Options ReadOptions(const ParsedArgs& args) {
    Options o;
    o.limit = args.integer(QStringLiteral("--limit"), o.limit);
    o.page = args.integer(QStringLiteral("--page"), o.page);
    o.volumes = args.has(QStringLiteral("--volumes"));
    o.pageDelayMs = args.integer(QStringLiteral("--page-delay"), o.pageDelayMs);
    o.gameDelayMs = args.integer(QStringLiteral("--game-delay"), o.gameDelayMs);
    return o;
}

// The 5173 game list, or a failure in words.
bool LoadGames(const Sites& sites, QVector<Game5173>* games, QString* failure) {
    // The games are moved out and the failure copied whether or not the load succeeded, so a
    // caller may ignore the result and still use what was read.
    GameList5173 list = FetchGameList5173(sites.data_5173);
    *games = std::move(list.games);
    *failure = list.failure;
    return list.ok();
}

// What one game's reading leaves to say on stderr: the games whose deal list failed, and those
// whose figures are incomplete. Returns the exit code: Failure when any game failed or is
// incomplete.
class DealProblems {
public:
    // A failed reading takes precedence over an incomplete one, so a game is never counted in both
    // lists. Entries read "game：text".
    void add(const QString& game, const DealVolume& volume) {
        if (volume.failed())
            m_failed << QStringLiteral("%1：%2").arg(game, volume.failure);
        else if (volume.incomplete())
            m_notes << QStringLiteral("%1：%2").arg(game, volume.note);
    }
    // The notes are printed before the failures. For the exit code, failures outrank
    // incompleteness: with 2 failed games and 1 incomplete, all three lines appear and the failure
    // message counts 2. With neither, the given code passes through.
    int report(Context& ctx, int code) const {
        for (const QString& note : m_notes)
            ctx.err << "tallyscope-cli: " << terminalText(note) << "\n";
        for (const QString& failed : m_failed)
            ctx.err << "tallyscope-cli: " << DealFailedText() << " " << terminalText(failed)
                    << "\n";
        ctx.err.flush();
        if (!m_failed.isEmpty())
            return failure(ctx, QStringLiteral("%1 个游戏的成交量查询失败").arg(m_failed.size()));
        // Figures that leave something out are no full success, as with unreadable list rows.
        if (!m_notes.isEmpty())
            return failure(ctx, QStringLiteral("%1 个游戏的成交量不完整").arg(m_notes.size()));
        return code;
    }

private:
    QStringList m_failed, m_notes;
};

// The rows always go to stdout first, as JSON or a table. The export then keeps only
// exportColumns, in their order, picking titles and cells by the same indices; for example, {1, 3}
// keeps the second and fourth cell of each row.
int PrintRows(Context& ctx, const QStringList& titles, const QVector<QStringList>& rows,
              const QString& exportFile, const QVector<int>& exportColumns) {
    if (ctx.json) {
        printJsonWithRows(ctx, QJsonObject{{"columns", QJsonArray::fromStringList(titles)}}, rows,
                          QJsonObject());
    } else {
        printTable(ctx, titles, QList<QStringList>(rows.begin(), rows.end()));
    }
    if (exportFile.isEmpty())
        return Success;
    QStringList exportTitles;
    for (int c : exportColumns)
        exportTitles << titles[c];
    QVector<QStringList> exportRowsList;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (int c : exportColumns)
            cells << row[c];
        exportRowsList << cells;
    }
    return exportRows(ctx, exportFile, exportTitles, exportRowsList);
}

// The 5173 game list must load, otherwise nothing is scanned.
int RunScan(Context& ctx, const ParsedArgs& args) {
    QString exportFile;
    if (const int code = takeExportOption(ctx, args, &exportFile); code != Success)
        return code;
    const Options options = ReadOptions(args);

    // The guard is held for the whole run, including the printing of the partial results.
    InterruptGuard guard;
    QVector<Game5173> games;
    QString failed;
    if (!LoadGames(ctx.sites, &games, &failed))
        return failure(ctx, failed);
    // For example, with 300 games, limit 5 gives 5, limit 500 gives 300, and limit -1 gives 300.
    // Limit 0 reads no games.
    const int count =
        options.limit >= 0 ? qMin(options.limit, int(games.size())) : int(games.size());
    // Progress is shown only when stderr is a terminal, so redirected stderr is not filled with
    // carriage-return lines.
    const bool progress = isatty(STDERR_FILENO) == 1;

    QVector<QStringList> rows;
    DealProblems problems;
    QElapsedTimer timer;
    timer.start();
    DealRun run;
    run.tradingBase = ctx.sites.trading_5173;
    run.form = DealListForm::Scan;
    run.reading = Reading(options.pageDelayMs);
    run.gameDelayMs = options.gameDelayMs;
    // idOf indexes games directly, which holds because count never exceeds games.size().
    run.idOf = [&games](int i) { return games[i].id; };
    run.starting = [&](int i) {
        if (progress) {
            // "\r\033[K" moves back to the start of the line and clears it. The time estimate gets
            // i games done, count - i left, and the elapsed milliseconds.
            ctx.err << "\r\033[K" << ScanRunningText(i + 1, count) << "  "
                    << TimeLeftText(i, count - i, timer.elapsed());
            ctx.err.flush();
        }
    };
    // The row number is 1-based, and the last column holds the state text of the volume.
    run.finished = [&](int i, const DealVolume& volume) {
        rows << QStringList{QString::number(i + 1), games[i].name, games[i].id,
                            volume.total,           volume.deals,  DealStateText(volume)};
        problems.add(games[i].name, volume);
    };
    ReadDealVolumes(run, count);
    // The progress line is cleared so the messages that follow start on a clean line.
    if (progress) {
        ctx.err << "\r\033[K";
        ctx.err.flush();
    }
    // PrintRows runs first, doing both the output and the export. Its code is what report passes
    // on when no game failed and none is incomplete.
    const int code =
        problems.report(ctx, PrintRows(ctx, ScanColumns(), rows, exportFile, ScanExportColumns()));
    // An interrupt overrides every other exit code once the partial results are printed.
    // rows.size() is the number of games read, for example "40/300".
    if (Interrupted())
        return failure(ctx,
                       QStringLiteral("已中断：查询了 %1/%2 个游戏").arg(rows.size()).arg(count));
    return code;
}

// Unlike scan, a failed 5173 game list is not fatal here. Its message is kept and reported last,
// and ids are matched against whatever games were read. A failed 17173 page is fatal.
int RunNewGames(Context& ctx, const ParsedArgs& args) {
    QString exportFile;
    if (const int code = takeExportOption(ctx, args, &exportFile); code != Success)
        return code;
    const Options options = ReadOptions(args);

    InterruptGuard guard;
    QVector<Game5173> games;
    QString gamesFailed;
    LoadGames(ctx.sites, &games, &gamesFailed);
    const Fetched list = Fetch(ctx.sites.newgame_17173 + TestListPath(options.page), "UTF-8");
    if (!list.failure.isEmpty())
        return failure(ctx, QStringLiteral("17173新游测试表载入失败：") + list.failure);
    // listComplete is cleared by the page reader; a cleared flag is reported after the output as a
    // page that was too large.
    bool listComplete = true;
    QVector<QStringList> rows = ReadTestListPage(list.text, &listComplete);
    // Each row's id column is filled by matching the game name against the 5173 list.
    for (QStringList& row : rows)
        row[kTestGameId] = FindGame5173(row[kTestGameName], games);

    DealProblems problems;
    QStringList historyNotes; // each different one once, after the output
    if (options.volumes) {
        const bool progress = isatty(STDERR_FILENO) == 1;
        NewGameLookup lookup;
        lookup.tradingBase = ctx.sites.trading_5173;
        lookup.reading = Reading(options.pageDelayMs);
        lookup.gameDelayMs = options.gameDelayMs;
        lookup.historyPath = ctx.historyPath;
        lookup.starting = [&](int i, const QStringList&) {
            if (progress) {
                ctx.err
                    << "\r\033[K"
                    << QStringLiteral("正在获取游戏成交量信息 %1/%2").arg(i + 1).arg(rows.size());
                ctx.err.flush();
            }
        };
        // The lookup hands back the finished row by index, and it replaces the row in place. Only
        // rows that IsNewGameRow accepts count toward the deal problems.
        lookup.finished = [&](const NewGameLookupRow& done) {
            rows[done.index] = done.cells;
            if (IsNewGameRow(done.cells))
                problems.add(done.cells[kTestGameName], done.volume);
            // The same history message from many games is printed only once.
            if (const QString& note = done.written.message;
                !note.isEmpty() && !historyNotes.contains(note))
                historyNotes << note;
        };
        RunNewGameLookup(lookup, rows);
        if (progress) {
            ctx.err << "\r\033[K";
            ctx.err.flush();
        }
    }
    const int code = problems.report(
        ctx, PrintRows(ctx, TestListColumns(), rows, exportFile, TestListExportColumns()));
    for (const QString& note : std::as_const(historyNotes))
        ctx.err << "tallyscope-cli: " << terminalText(note) << "\n";
    ctx.err.flush();
    // The checks run in order of precedence, after all output: interrupt first, then an incomplete
    // test list, then the game-list failure, then the deal problems' code.
    if (Interrupted())
        return failure(ctx, QStringLiteral("已中断"));
    if (!listComplete)
        return failure(ctx, QStringLiteral("17173新游测试表载入失败：") + PageTooLargeText());
    if (!gamesFailed.isEmpty())
        return failure(ctx, gamesFailed);
    return code;
}

// Scan declares no --page or --volumes.
const CliCommand scanCommand("scan", "", "5173游戏总交易量：逐个游戏读取成交列表并合计",
                             {Option::integer("--limit", "N", "只查前 N 个游戏", 0),
                              PageDelayOption(), GameDelayOption(), ExportOption()},
                             RunScan);

// The page number defaults to "1".
const CliCommand newGamesCommand("newgames", "", "17173新游戏测试表的一页及各游戏的5173游戏ID",
                                 {Option::integer("--page", "N", "第 N 页", 1).byDefault("1"),
                                  Option::flag("--volumes", "再查各游戏的5173成交量"),
                                  PageDelayOption(), GameDelayOption(), ExportOption()},
                                 RunNewGames);

} // namespace
