/*
 * Reads the deal volume of each test-list row through ReadDealVolumes, on a copy of the rows. For
 * each row, the run first fills in the id when it is blank, then writes the volume and deals into
 * the row, counts games and failures, and reports the row to `finished`. Each finished game row is
 * turned into a history snapshot. The snapshot is written at once, or with recordAtEnd kept until
 * every row has been read. Each write goes through `write`, which holds historyLock when one is
 * given.
 */
#include "history/newgamelookup.h"

#include "history/newgamehistory.h"
#include "market/newgames17173.h"

#include <QDateTime>
#include <optional>

namespace ts {

bool IsNewGameRow(const QStringList& row) {
    return !row.value(kTestGameName).trimmed().isEmpty();
}

NewGameLookupEnd RunNewGameLookup(const NewGameLookup& lookup, const QVector<QStringList>& rows) {
    NewGameLookupEnd end;
    // The rows are copied so that idOf can store a found id and finished can fill the volume
    // columns, which later callbacks then see.
    QVector<QStringList> cells = rows;
    std::optional<HistoryWriter> writer; // one series: a server away costs one wait
    if (!lookup.historyPath.isEmpty())
        writer.emplace(lookup.historyPath);
    const auto write = [&](const HistorySnapshot& snapshot) {
        std::unique_lock<std::mutex> lock;
        if (lookup.historyLock)
            lock = std::unique_lock(*lookup.historyLock);
        // This is reached only when writer holds a value, because atEnd is filled only inside the
        // writer branch.
        return writer->write(snapshot);
    };
    QVector<HistorySnapshot> atEnd;

    DealRun run;
    run.tradingBase = lookup.tradingBase;
    run.form = DealListForm::Lookup;
    run.reading = lookup.reading;
    run.gameDelayMs = lookup.gameDelayMs;
    run.idOf = [&](int i) {
        QStringList& row = cells[i];
        if (!IsNewGameRow(row))
            return QString();
        // findId runs only for a game row with a blank id. Without findId the id stays blank.
        if (row[kTestGameId].isEmpty() && lookup.findId)
            row[kTestGameId] = lookup.findId(row[kTestGameName]);
        return row[kTestGameId];
    };
    if (lookup.starting)
        run.starting = [&](int i) { lookup.starting(i, cells[i]); };
    run.finished = [&](int i, const DealVolume& volume) {
        NewGameLookupRow done;
        done.index = i;
        done.volume = volume;
        QStringList& row = cells[i];
        row[kTestVolume] = volume.total;
        row[kTestDeals] = volume.deals;
        done.cells = row;
        if (IsNewGameRow(row)) {
            ++end.games;
            if (volume.failed())
                ++end.gamesFailed;
            if (writer) {
                HistorySnapshot snapshot =
                    NewGameSnapshot(row, volume.failure, QDateTime::currentDateTimeUtc());
                if (lookup.recordAtEnd)
                    atEnd << std::move(snapshot);
                else
                    done.written = write(snapshot);
            }
        }
        lookup.finished(done);
    };
    end.completed = ReadDealVolumes(run, int(cells.size()));
    // A stopped run leaves every held snapshot unwritten.
    if (!end.completed)
        return end; // a baseline is recorded whole or not at all
    for (const HistorySnapshot& snapshot : std::as_const(atEnd)) {
        const HistoryWrite written = write(snapshot);
        // Only the first failure message is kept. Later failures are still written but not
        // reported.
        if (!written.message.isEmpty() && end.atEndHistoryNote.isEmpty())
            end.atEndHistoryNote = written.message;
    }
    return end;
}

} // namespace ts
