/*
 * Runs one new-game watch as a sequence of steps. It reads the 5173 game list, then test-list
 * pages, and keeps the new-game rows, numbered across pages and matched to a 5173 game. It then
 * reads once what the history knew of those games, calls begin, and hands the rows to the look-up,
 * which calls found for each finished game. After each network step a cancel check returns false
 * without filling *end. RowVolume turns a finished row into its volume.
 */
#include "watches/newgamerun.h"

#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "history/newgamelookup.h"
#include "market/dealjob.h"
#include "market/newgames17173.h"
#include "web/workbudget.h"

#include <QHash>

namespace ts {

// A non-empty failure wins over any cell text; row.value yields an empty string when the row is
// shorter than kTestVolume.
std::optional<double> RowVolume(const QStringList& row, const QString& failure) {
    if (!failure.isEmpty())
        return std::nullopt;
    return NewGameVolume(row.value(kTestVolume));
}

// One run of a new-game watch on `job`. Returns false when the job was cancelled (nothing more
// is reported); else *end says how it ended. `begin` and `found` are called on the job's thread.
bool RunNewGameWatch(const WatchRunnerOptions& o, std::mutex& historyLock, Job& job, const Watch& w,
                     const std::function<void(const NewGameRunStart&)>& begin,
                     const std::function<void(const NewGameFinding&)>& found, NewGameRunEnd* end) {
    const GameList5173 games = FetchGameList5173(o.sites.data_5173, job.cancelFlag());
    if (job.cancelled())
        return false;
    // A failed game list ends the run with ok left false, but true is returned so that the error
    // gets reported.
    if (!games.ok()) {
        end->error = games.failure;
        return true;
    }
    QVector<QStringList> rows;
    for (int page = 1; page <= w.pages; ++page) {
        // The wait comes only between pages, never before the first.
        if (page > 1 && !job.waitMs(o.dealPageDelayMs))
            return false;
        QString failure;
        const QString text = FetchMarketPage(o.sites.newgame_17173 + TestListPath(page), job,
                                             &failure, QByteArrayLiteral("UTF-8"));
        if (job.cancelled())
            return false;
        bool complete = true;
        QVector<QStringList> pageRows;
        if (failure.isEmpty())
            pageRows = ReadTestListPage(text, &complete);
        // A page cut short counts as a failure instead of yielding part of its rows.
        if (failure.isEmpty() && !complete)
            failure = PageTooLargeText();
        if (!failure.isEmpty()) {
            // The page number is named only from page 2 on.
            end->error = (page > 1 ? QStringLiteral("17173新游测试表第 %1 页载入失败：").arg(page)
                                   : QStringLiteral("17173新游测试表载入失败：")) +
                         failure;
            return true;
        }
        // An empty page stops fetching; later pages are not tried.
        if (pageRows.isEmpty())
            break; // the list has fewer pages
        for (QStringList& row : pageRows) {
            if (!IsNewGameRow(row))
                continue; // no game to follow
            // Numbers run from 1 across all pages and count only the kept rows.
            row[kTestNumber] = QString::number(rows.size() + 1);
            row[kTestGameId] = FindGame5173(row[kTestGameName], games.games);
            rows << row;
        }
    }

    // What the history knew before this run: read once, before anything is recorded.
    NewGameRunStart start;
    QHash<QString, NewGameRecord> known;
    bool historyRead = false;
    // Without a history path, known stays empty, historyRead stays false and no baseline is
    // recorded.
    if (!o.historyPath.isEmpty()) {
        QStringList names;
        for (const QStringList& row : rows)
            names << row[kTestGameName];
        HistoryStore store(o.historyPath);
        QString error;
        bool any = false;
        QVector<NewGameRecord> records;
        // With no rows there are no names to look up, but the history still counts as read.
        if (store.open(&error) && HasNewGameHistory(store, &any, &error) &&
            (names.isEmpty() || ReadNewGameHistory(store, names, {}, &records, &error))) {
            historyRead = true;
            start.historyAny = any;
            for (const NewGameRecord& r : records)
                known.insert(FoldGameName(r.name), r);
        } else {
            // On error historyAny stays false and begin is still called with the error.
            start.historyError = QStringLiteral("新游戏历史记录无法读取：") + error;
        }
    }
    if (job.cancelled())
        return false;
    begin(start);

    // A baseline is recorded whole once every game is read (see the header).
    NewGameLookup lookup;
    lookup.tradingBase = o.sites.trading_5173;
    lookup.reading = JobDealReading(job, o.dealPageDelayMs);
    lookup.gameDelayMs = o.gameDelayMs;
    lookup.historyPath = o.historyPath;
    // A baseline is recorded only when the history was read and held no new-game snapshot, never
    // when it could not be read.
    lookup.recordAtEnd = historyRead && !start.historyAny;
    lookup.historyLock = &historyLock;
    bool historyErrorTold = false;
    // Captures known and historyErrorTold by reference, which is valid because RunNewGameLookup
    // runs to its end inside this function.
    lookup.finished = [&](const NewGameLookupRow& done) {
        NewGameFinding f;
        f.row = done.cells;
        f.failure = done.volume.failure;
        const auto k = known.constFind(FoldGameName(f.row[kTestGameName]));
        f.inHistory = k != known.constEnd();
        if (f.inHistory)
            f.highestInHistory = k->highestVolume();
        // Only the first recording error of the run is passed on.
        if (!done.written.message.isEmpty() && !historyErrorTold) {
            f.historyError = done.written.message;
            historyErrorTold = true;
        }
        found(f);
    };
    const NewGameLookupEnd ran = RunNewGameLookup(lookup, rows);
    // A look-up that did not complete is treated like a cancel: false and no end report.
    if (!ran.completed || job.cancelled())
        return false;
    end->games = ran.games;
    end->gamesFailed = ran.gamesFailed;
    end->historyError = ran.atEndHistoryNote;
    end->ok = true;
    return true;
}

} // namespace ts
