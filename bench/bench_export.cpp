// Spreadsheet export: 65,000 rows of the open-order list's 9 columns (Chinese text) written to
// .xls (our BIFF8 writer) and .xlsx (libxlsxwriter, constant memory), beside Python's xlwt
// (.xls) and xlsxwriter (.xlsx) writing the same table in the same run (bench_export.py).
//
// BM_Export*: the writing alone, in this process (the table built once beforehand).
// BM_Peak* and BM_Python*: one export in a fresh process each (this program with --one, or the
// script), which reports its own writing time and its peak resident memory (table included).

#include "tables/exporttoworkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

using namespace ts;

namespace {

constexpr int kRows = 65000;

// The same table as bench_export.py builds.
WorkbookTable table() {
    WorkbookTable t;
    t.titles = QStringList{"序号", "商品名称", "游戏区服", "商品类型", "库存",
                           "价格", "单价",     "1元单价",  "交易地址"};
    t.rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r)
        t.rows << QStringList{
            QString::number(r + 1),
            QStringLiteral("%1金 = %2元 极速发货").arg((r * 37) % 100000).arg((r * 7) % 1000),
            QStringLiteral("问道/电信区/%1区").arg(r % 50),
            QStringLiteral("游戏币"),
            QStringLiteral("%1件").arg(r % 30),
            QStringLiteral("%1.00元").arg((r * 7) % 1000),
            QStringLiteral("0.%1元/金").arg(r % 10000, 4, 10, QLatin1Char('0')),
            QStringLiteral("1元=%1.%2金")
                .arg((r * 13) % 1000)
                .arg(r % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("http://www.dd373.example/buy/%1.html").arg(r, 8, 10, QLatin1Char('0'))};
    return t;
}

const WorkbookTable& sharedTable() {
    static const WorkbookTable t = table();
    return t;
}

const QString kSheet = QStringLiteral("Orvenhal网www.orvenhal.example");

void exportIn(benchmark::State& state, const char* ending) {
    const WorkbookTable& t = sharedTable();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench") + QLatin1String(ending));
    for (auto _ : state) {
        const WorkbookResult r = ExportToWorkbook(t, file, kSheet);
        if (!r.ok) {
            state.SkipWithError(qPrintable(r.failure));
            return;
        }
    }
    state.counters["file_MB"] = QFileInfo(file).size() / 1e6;
    state.counters["rows"] = kRows;
}
void BM_ExportXls(benchmark::State& state) {
    exportIn(state, ".xls");
}
void BM_ExportXlsx(benchmark::State& state) {
    exportIn(state, ".xlsx");
}
BENCHMARK(BM_ExportXls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);

QString python() {
    // Debian's python3 has python3-xlwt and python3-xlsxwriter; one earlier on PATH may not.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

// One export in a fresh process; its report {"seconds", "peak_kb", "table_kb"} becomes the
// time and the counters peak_MB (whole process) and before_export_MB (once the table was
// built, before the writing began).
void inChild(benchmark::State& state, const QString& program, const QStringList& args) {
    double peak = 0, tablePeak = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError(qPrintable(program + QStringLiteral(" failed: ") +
                                           QString::fromLocal8Bit(p.readAllStandardError())));
            return;
        }
        const QJsonObject r = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        state.SetIterationTime(r.value(QStringLiteral("seconds")).toDouble());
        peak = qMax(peak, r.value(QStringLiteral("peak_kb")).toDouble());
        tablePeak = qMax(tablePeak, r.value(QStringLiteral("table_kb")).toDouble());
    }
    state.counters["peak_MB"] = peak / 1024;
    state.counters["before_export_MB"] = tablePeak / 1024;
}

void peak(benchmark::State& state, const char* ending) {
    QTemporaryDir dir;
    inChild(
        state, QCoreApplication::applicationFilePath(),
        {QStringLiteral("--one"), dir.filePath(QStringLiteral("bench") + QLatin1String(ending))});
}
void BM_PeakXls(benchmark::State& state) {
    peak(state, ".xls");
}
void BM_PeakXlsx(benchmark::State& state) {
    peak(state, ".xlsx");
}
BENCHMARK(BM_PeakXls)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakXlsx)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void pythonWriter(benchmark::State& state, const char* writer, const char* ending) {
    QTemporaryDir dir;
    const QString script =
        QDir(QStringLiteral(TS_BENCH_SOURCE_DIR)).filePath(QStringLiteral("bench_export.py"));
    inChild(state, python(),
            {script, QString::fromLatin1(writer),
             dir.filePath(QStringLiteral("bench") + QLatin1String(ending))});
}
void BM_PythonXlwt(benchmark::State& state) {
    pythonWriter(state, "xlwt", ".xls");
}
void BM_PythonXlsxwriter(benchmark::State& state) {
    pythonWriter(state, "xlsxwriter", ".xlsx");
}
BENCHMARK(BM_PythonXlwt)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonXlsxwriter)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// --one FILE: build the table, export it once, print {"seconds", "peak_kb", "table_kb"} (the
// peak before the export began).
// The peak resident memory of this process image (VmHWM). Not getrusage's ru_maxrss: Linux
// carries that over from the parent across fork and exec.
long peakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int runOne(const char* file) {
    const WorkbookTable t = table();
    const long tableKb = peakKb();
    QElapsedTimer timer;
    timer.start();
    const WorkbookResult r = ExportToWorkbook(t, QString::fromLocal8Bit(file), kSheet);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(r.failure));
        return 1;
    }
    std::printf("{\"seconds\": %.6f, \"peak_kb\": %ld, \"table_kb\": %ld}\n", seconds, peakKb(),
                tableKb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0)
        return runOne(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
