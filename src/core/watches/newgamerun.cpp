#include "watches/newgamerun.h"

#include "history/historyspool.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "market/dealjob.h"
#include "market/newgames17173.h"
#include "web/workbudget.h"

#include <QHash>

namespace ts {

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
    if (!games.ok()) {
        end->error = games.failure;
        return true;
    }
    QVector<QStringList> rows;
    for (int page = 1; page <= w.pages; ++page) {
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
        if (failure.isEmpty() && !complete)
            failure = PageTooLargeText();
        if (!failure.isEmpty()) {
            end->error = (page > 1 ? QStringLiteral("17173新游测试表第 %1 页载入失败：").arg(page)
                                   : QStringLiteral("17173新游测试表载入失败：")) +
                         failure;
            return true;
        }
        if (pageRows.isEmpty())
            break; // the list has fewer pages
        for (QStringList& row : pageRows) {
            if (row[kTestGameName].trimmed().isEmpty())
                continue; // a list row without a game's name is no game to follow
            row[kTestNumber] = QString::number(rows.size() + 1);
            row[kTestGameId] = FindGame5173(row[kTestGameName], games.games);
            rows << row;
        }
    }

    // What the history knew before this run: read once, before anything is recorded.
    NewGameRunStart start;
    QHash<QString, NewGameRecord> known;
    bool historyRead = false;
    if (!o.historyPath.isEmpty()) {
        QStringList names;
        for (const QStringList& row : rows)
            names << row[kTestGameName];
        HistoryStore store(o.historyPath);
        QString error;
        bool any = false;
        QVector<NewGameRecord> records;
        if (store.open(&error) && HasNewGameHistory(store, &any, &error) &&
            (names.isEmpty() || ReadNewGameHistory(store, names, {}, &records, &error))) {
            historyRead = true;
            start.historyAny = any;
            for (const NewGameRecord& r : records)
                known.insert(FoldGameName(r.name), r);
        } else {
            start.historyError = QStringLiteral("新游戏历史记录无法读取：") + error;
        }
    }
    if (job.cancelled())
        return false;
    begin(start);

    // A baseline is recorded whole once every game is read (see the header).
    const bool deferred = historyRead && !start.historyAny;
    QVector<HistorySnapshot> baseline;
    HistoryWriter writer(o.historyPath); // one series: a server away costs one wait
    bool historyErrorTold = false;
    bool readBefore = false;
    for (QStringList row : rows) {
        NewGameFinding f;
        const QString id = row[kTestGameId];
        if (id.isEmpty()) {
            row[kTestVolume] = NoDealsText();
        } else {
            if (readBefore && !job.waitMs(o.gameDelayMs))
                return false;
            const DealVolume v = ReadDealVolume(o.sites.trading_5173, DealListForm::Lookup, id,
                                                JobDealReading(job, o.dealPageDelayMs));
            if (v.stopped || job.cancelled())
                return false;
            readBefore = true;
            row[kTestVolume] = v.total;
            row[kTestDeals] = v.deals;
            f.failure = v.failure;
        }
        ++end->games;
        if (!f.failure.isEmpty())
            ++end->gamesFailed;
        const auto k = known.constFind(FoldGameName(row[kTestGameName]));
        f.inHistory = k != known.constEnd();
        if (f.inHistory)
            f.highestInHistory = k->highestVolume();
        f.row = row;
        if (!o.historyPath.isEmpty()) {
            HistorySnapshot snapshot =
                NewGameSnapshot(row, f.failure, QDateTime::currentDateTimeUtc());
            if (deferred) {
                baseline << snapshot;
            } else {
                std::lock_guard lock(historyLock);
                const HistoryWrite written = writer.write(snapshot);
                if (!written.message.isEmpty() && !historyErrorTold) {
                    f.historyError = written.message;
                    historyErrorTold = true;
                }
            }
        }
        found(f);
    }
    for (const HistorySnapshot& snapshot : std::as_const(baseline)) {
        std::lock_guard lock(historyLock);
        const HistoryWrite written = writer.write(snapshot);
        if (!written.message.isEmpty() && end->historyError.isEmpty())
            end->historyError = written.message;
    }
    end->ok = true;
    return true;
}

} // namespace ts
