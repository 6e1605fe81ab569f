// The market history at scale: a store of one million snapshots (1,000 catalogue entries x
// 1,000 snapshots each, spread over 60 days); recording one query of 1,000 rows into it, and
// loading what the chart shows of one entry over 30 days. On SQLite (argument 0) and on a
// PostgreSQL server (argument 1; TS_BENCH_POSTGRES or TS_TEST_POSTGRES names it).

#include "history/historylocation.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "market/newgames17173.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>
#include <memory>

using namespace ts;

namespace {

// 1,000 entries times 1,000 snapshots each gives the one million rows; kSpanMs is 60 days in
// milliseconds, 5,184,000,000, which is beyond a 32-bit int, hence the 60LL.
constexpr int kEntries = 1000;
constexpr int kSnapshotsPerEntry = 1000;
constexpr qint64 kSpanMs = 60LL * 24 * 3600 * 1000;

// Both placeholders take the same number, so entryKey(7) is "g7|r1|s1|yxb7", the same shape the
// PostgreSQL fill builds with 'g' || e || '|r1|s1|yxb' || e.
QString entryKey(int e) {
    return QStringLiteral("g%1|r1|s1|yxb%1").arg(e);
}

// The PostgreSQL server to measure on: TS_BENCH_POSTGRES, else TS_TEST_POSTGRES (as
// scripts/pg-test-cluster.sh prints it); a fresh database is made on it for the run.
QString ServerAddress() {
    // An empty TS_BENCH_POSTGRES counts as unset and falls through to TS_TEST_POSTGRES; both empty
    // yields an empty address, which fillServer reports as "no server".
    const QString bench = qEnvironmentVariable("TS_BENCH_POSTGRES");
    return bench.isEmpty() ? qEnvironmentVariable("TS_TEST_POSTGRES") : bench;
}

// The store, filled once per run: the schema through HistoryStore, the million snapshots
// through one raw connection in one transaction (recording them one by one would measure
// a million commits, not the store). On PostgreSQL the server makes the rows itself
// (generate_series), with the same values.
struct BigStore {
    // dir is declared before path, so it is constructed first and path can be built from it; being
    // a member of a static store, the directory and its SQLite file last until the process ends.
    QTemporaryDir dir;
    QString path = dir.filePath("history.sqlite");
    // Taken once, so the fill, the chart's 30-day window and the new games all share one reference
    // time: a fill row lies in the last 30 days when kSpanMs * s / 1000 reaches 30 days, that is
    // for s from 500 to 999.
    QDateTime now = QDateTime::currentDateTimeUtc();
    bool ok = false;
    // Lets addNewGames insert its 12,000 snapshots only once per store, however many benchmarks
    // ask for them.
    bool newGames = false; // addNewGames() has run
    QString error;

    // ok stays false on any failed step; on the SQLite path error is left empty, only fillServer
    // fills it.
    explicit BigStore(bool server) {
        if (server) {
            fillServer();
            return;
        }
        {
            // Opening and then dropping a HistoryStore creates the schema; the braces close it
            // before the raw connection writes into the same file.
            HistoryStore store(path);
            if (!store.open())
                return;
        }
        {
            // The inner braces destroy db and q before removeDatabase below, since QSqlDatabase
            // warns when a connection is removed while still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
            db.setDatabaseName(path);
            if (!db.open())
                return;
            QSqlQuery q(db);
            // With synchronous off and one BEGIN/COMMIT around all batches, SQLite does not sync
            // to disk per row or per batch.
            q.exec("PRAGMA synchronous=OFF");
            q.exec("BEGIN");
            // Only the seven columns that vary are placeholders; the rest are literals that are
            // the same for every row.
            q.prepare("INSERT INTO snapshots (entry_key, game_name, game_id, region_name,"
                      " region_id, server_name, server_id, type_name, type_id, kind, time,"
                      " sort_code, summary, row_count, has_unit, lowest_unit, median_unit,"
                      " avg_unit, lowest_unit_text, lowest_price_text)"
                      " VALUES (?, '游戏', 'g', '一区', 'r1', '青龙', 's1', '游戏币', 'yxb', ?, ?,"
                      " '0', '{}', 20, 1, ?, ?, ?, ?, '10.00')");
            const qint64 start = now.toMSecsSinceEpoch() - kSpanMs;
            // Each pass writes one snapshot of all 1,000 entries as one execBatch, so the fill is
            // 1,000 batches of 1,000 rows.
            for (int s = 0; s < kSnapshotsPerEntry; ++s) {
                QVariantList keys, kinds, times, lows, medians, avgs, lowTexts;
                for (int e = 0; e < kEntries; ++e) {
                    // (s * 7 + e) % 997 lies in 0..996, so low runs from 0.01 to 0.010996; for s =
                    // 2, e = 3 it is 0.01 + 0.000017 = 0.010017, with median and average 1.1 and
                    // 1.15 times that.
                    const double low = 0.01 + 0.000001 * ((s * 7 + e) % 997);
                    keys << entryKey(e);
                    kinds << (s % 3);
                    // Snapshot s sits s * 5,184,000 ms (86.4 minutes) after start, plus e ms so
                    // the thousand entries of one snapshot get distinct times; the product stays
                    // in qint64, at most about 5.2e12.
                    times << start + kSpanMs * s / kSnapshotsPerEntry + e;
                    lows << low;
                    medians << low * 1.1;
                    avgs << low * 1.15;
                    // Six decimals, the same text as to_char(low, 'FM0.000000') gives on the
                    // server fill.
                    lowTexts << QString::number(low, 'f', 6);
                }
                // The bind order has to follow the placeholders: entry_key, kind, time,
                // lowest_unit, median_unit, avg_unit, lowest_unit_text; with list values execBatch
                // runs the statement once per element.
                q.addBindValue(keys);
                q.addBindValue(kinds);
                q.addBindValue(times);
                q.addBindValue(lows);
                q.addBindValue(medians);
                q.addBindValue(avgs);
                q.addBindValue(lowTexts);
                if (!q.execBatch())
                    return;
            }
            q.exec("COMMIT");
        }
        QSqlDatabase::removeDatabase("bench-fill");
        ok = true;
    }

    // Makes a database of its own on the server, gives it the schema through HistoryStore, then
    // fills it with a single server-side INSERT … SELECT.
    void fillServer() {
        const QString address = ServerAddress();
        if (address.isEmpty()) {
            error = "no server: set TS_BENCH_POSTGRES (or TS_TEST_POSTGRES)";
            return;
        }
        const std::optional<HistoryLocation> admin = ParseHistoryLocation(address, &error);
        if (!admin)
            return;
        // The process id keeps concurrent runs apart; DROP IF EXISTS clears one left by an earlier
        // process that had the same id, and its own result is not checked.
        const QString db = QStringLiteral("ts_bench_%1").arg(QCoreApplication::applicationPid());
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QPSQL", "bench-admin");
            c.setHostName(admin->host);
            // A port of zero or less leaves the driver's default port.
            if (admin->port > 0)
                c.setPort(admin->port);
            c.setUserName(admin->user);
            c.setPassword(admin->password);
            c.setDatabaseName(admin->database);
            if (!c.open()) {
                error = c.lastError().text();
                return;
            }
            QSqlQuery q(c);
            q.exec("DROP DATABASE IF EXISTS " + db);
            if (!q.exec("CREATE DATABASE " + db)) {
                error = q.lastError().text();
                return;
            }
        }
        QSqlDatabase::removeDatabase("bench-admin");
        HistoryLocation l = *admin;
        l.database = db;
        // The store is opened from an address, so the admin address is rewritten to name the new
        // database: "/" plus the escaped admin name before "?" or the end is replaced, keeping the
        // "?" through \1, e.g. ".../tsdb?x=1" becomes ".../ts_bench_4242?x=1"; if that pattern is
        // absent nothing is replaced.
        path = address;
        path.replace(
            QRegularExpression("/" + QRegularExpression::escape(admin->database) + "(\\?|$)"),
            "/" + db + "\\1");
        {
            HistoryStore store(path);
            if (!store.open(&error))
                return;
        }
        QSqlDatabase c = QSqlDatabase::addDatabase("QPSQL", "bench-fill");
        c.setHostName(l.host);
        if (l.port > 0)
            c.setPort(l.port);
        c.setUserName(l.user);
        c.setPassword(l.password);
        c.setDatabaseName(db);
        if (!c.open()) {
            error = c.lastError().text();
            return;
        }
        QSqlQuery q(c);
        const qint64 start = now.toMSecsSinceEpoch() - kSpanMs;
        // The cross join of s over 0..999 and e over 0..999 makes the million rows on the server;
        // LATERAL computes low once per row with the same formula as the SQLite loop, and %3
        // appears twice, as the count in the time step and in the series bound.
        const QString fill =
            QStringLiteral(
                "INSERT INTO snapshots (entry_key, game_name, game_id, region_name, region_id,"
                " server_name, server_id, type_name, type_id, kind, time, sort_code, summary,"
                " row_count, has_unit, lowest_unit, median_unit, avg_unit, lowest_unit_text,"
                " lowest_price_text)"
                " SELECT 'g' || e || '|r1|s1|yxb' || e, '游戏', 'g', '一区', 'r1', '青龙', 's1',"
                " '游戏币', 'yxb', s % 3, %1 + %2 * s / %3 + e, '0', '{}', 20, 1, low, low * 1.1,"
                " low * 1.15, to_char(low, 'FM0.000000'), '10.00'"
                " FROM generate_series(0, %3 - 1) s, generate_series(0, %4 - 1) e,"
                " LATERAL (SELECT 0.01 + 0.000001 * ((s * 7 + e) % 997) AS low) v")
                .arg(start)
                .arg(kSpanMs)
                .arg(kSnapshotsPerEntry)
                .arg(kEntries);
        // ANALYZE gives the planner statistics on the freshly filled table before any timed query
        // runs.
        if (!q.exec(fill) || !q.exec("ANALYZE snapshots")) {
            error = q.lastError().text();
            return;
        }
        q.finish();
        c.close();
        ok = true;
    }
};

// One lazily built store per engine, at most once per process; a failed store stays failed for
// every later benchmark of that engine but does not affect the other.
BigStore& bigStore(bool server) {
    if (server) {
        static BigStore store(true);
        return store;
    }
    static BigStore store(false);
    return store;
}

// One Orders snapshot of entry g500 with 1,000 rows: prices cycle 10.00..309.00 and units
// 0.01000..0.01499 printed to four places, e.g. i = 301 gives "11.00" and "0.0130".
HistorySnapshot thousandRows() {
    HistorySnapshot s;
    s.entry = {"游戏", "g500", "一区", "r1", "青龙", "s1", "游戏币", "yxb500"};
    s.kind = SnapshotKind::Orders;
    for (int i = 0; i < 1000; ++i) {
        const QString price = QStringLiteral("%1.00").arg(10 + i % 300);
        const QString unit = QString::asprintf("%.4f", 0.01 + 0.00001 * (i % 500));
        s.rows << QStringList{QString::number(i + 1),
                              QStringLiteral("%1金 = %2元 在线秒发").arg(1000 + i).arg(price),
                              QStringLiteral("游戏/一区/青龙"),
                              QStringLiteral("游戏币"),
                              QString::number(1 + i % 20),
                              price + QStringLiteral("元"),
                              unit + QStringLiteral("元/金"),
                              QStringLiteral("1元=80.00金"),
                              QStringLiteral("http://127.0.0.1/buy/%1.html").arg(i)};
        // prices and unitPrices stay index-aligned with rows, one value per row.
        s.prices << price;
        s.unitPrices << unit;
    }
    return s;
}

// Argument 0: SQLite, 1: PostgreSQL.
void BM_RecordQuery1000Rows(benchmark::State& state) {
    BigStore& big = bigStore(state.range(0) == 1);
    if (!big.ok) {
        state.SkipWithError(qPrintable("the store could not be filled: " + big.error));
        return;
    }
    HistoryStore store(big.path);
    if (!store.open()) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    // Built once before timing; each iteration copies it and stamps the current time, so the store
    // grows by one snapshot per iteration and the copy is part of the measured time.
    const HistorySnapshot query = thousandRows();
    for (auto _ : state) {
        HistorySnapshot s = query;
        s.time = QDateTime::currentDateTimeUtc();
        if (!store.record(s))
            state.SkipWithError("record failed");
        benchmark::DoNotOptimize(s.id);
    }
}
// Argument 0 runs SQLite and 1 PostgreSQL, named postgresql:0 and postgresql:1; real time is
// measured because waiting on the database is not CPU time of this process.
BENCHMARK(BM_RecordQuery1000Rows)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadChart30Days(benchmark::State& state) {
    BigStore& big = bigStore(state.range(0) == 1);
    if (!big.ok) {
        state.SkipWithError(qPrintable("the store could not be filled: " + big.error));
        return;
    }
    HistoryStore store(big.path);
    if (!store.open()) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    int points = 0;
    // Advancing e makes successive iterations chart different entries, cycling through all 1,000.
    int e = 0;
    for (auto _ : state) {
        HistoryQuery q;
        q.entryKey = entryKey(e++ % kEntries);
        // With the fill's spacing this window starts at the snapshots written for s = 500.
        q.since = big.now.addDays(-30);
        const QVector<SnapshotFigures> f = store.figures(q);
        // Only the last iteration's count survives into the "points" counter.
        points = int(f.size());
        benchmark::DoNotOptimize(f.data());
    }
    state.counters["points"] = points;
}
BENCHMARK(BM_LoadChart30Days)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// New games beside the market: 100 test games looked up every 6 hours for 30 days (12,000
// snapshots), recorded once per run through HistoryStore::record as the look-ups record them.
constexpr int kNewGames = 100;
// Four look-ups a day (every 6 hours) for 30 days is 120; times 100 games gives 12,000 snapshots.
constexpr int kNewGameLookups = 120;

QString newGameName(int g) {
    return QStringLiteral("新游戏%1 Online").arg(g);
}

// Shared by both new-game benchmarks, so the second one finds the snapshots already recorded; a
// failure leaves newGames false, so the next caller starts again from the first look-up.
bool addNewGames(BigStore& big, QString* error) {
    if (big.newGames)
        return true;
    HistoryStore store(big.path);
    if (!store.open(error))
        return false;
    const QDateTime start = big.now.addDays(-30);
    for (int l = 0; l < kNewGameLookups; ++l)
        for (int g = 0; g < kNewGames; ++g) {
            // Sized to kTestColumnCount so every index below is in range; columns not set stay
            // empty.
            QStringList row(kTestColumnCount);
            row[kTestGameName] = newGameName(g);
            row[kTestPhase] = QStringLiteral("删档内测");
            row[kTestDate] = QStringLiteral("2026-11-20");
            row[kTestGameId] = QString::number(1000 + g);
            // The first 40 look-ups (10 days) have no trades; later ones have volume l * g and
            // deals l, e.g. l = 50, g = 3 gives "150" and "50".
            row[kTestVolume] = l < 40 ? QStringLiteral("暂无交易") : QString::number(l * g);
            row[kTestDeals] = l < 40 ? QString() : QString::number(l);
            // Each look-up is 6 hours after the previous one, and the extra g seconds give the 100
            // games distinct times within a look-up.
            HistorySnapshot s = NewGameSnapshot(row, QString(), start.addSecs(l * 6 * 3600 + g));
            if (!store.record(s, error))
                return false;
        }
    big.newGames = true;
    return true;
}

// The million-snapshot store of the run's engine with the new games in it, open; none (the
// benchmark skipped with the reason) when it could not be made.
std::unique_ptr<HistoryStore> openWithNewGames(benchmark::State& state, QString* error) {
    // Starting from big.error means a failed fill reports its reason rather than an empty one.
    BigStore& big = bigStore(state.range(0) == 1);
    *error = big.error;
    if (!big.ok || !addNewGames(big, error)) {
        state.SkipWithError(qPrintable("the store could not be filled: " + *error));
        return nullptr;
    }
    auto store = std::make_unique<HistoryStore>(big.path);
    if (!store->open(error)) {
        state.SkipWithError(qPrintable("the store could not be opened: " + *error));
        return nullptr;
    }
    return store;
}

// What the new-game window reads when a page of 100 games is shown: every look-up of each.
void BM_NewGamePage100(benchmark::State& state) {
    QString error;
    std::unique_ptr<HistoryStore> opened = openWithNewGames(state, &error);
    if (!opened)
        return;
    HistoryStore& store = *opened;
    QStringList names;
    for (int g = 0; g < kNewGames; ++g)
        names << newGameName(g);
    int points = 0;
    for (auto _ : state) {
        QVector<NewGameRecord> records;
        if (!ReadNewGameHistory(store, names, {}, &records, &error))
            state.SkipWithError("read failed");
        // Reset on each pass, so the counter shows what one page read returned.
        points = 0;
        for (const NewGameRecord& r : records)
            points += int(r.points.size());
    }
    state.counters["points"] = points;
}
BENCHMARK(BM_NewGamePage100)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a new-game watch asks once per run: is there any new-game snapshot at all. There is
// no index by kind (the schema stays that of earlier releases), so this reads the snapshots.
void BM_HasNewGameHistory(benchmark::State& state) {
    QString error;
    std::unique_ptr<HistoryStore> opened = openWithNewGames(state, &error);
    if (!opened)
        return;
    HistoryStore& store = *opened;
    for (auto _ : state) {
        bool any = false;
        // addNewGames has put snapshots there, so a false any is treated as a failure as well.
        if (!HasNewGameHistory(store, &any, &error) || !any)
            state.SkipWithError("no new-game snapshot found");
    }
}
BENCHMARK(BM_HasNewGameHistory)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Qt SQL needs a QCoreApplication instance to load its driver plugins.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
