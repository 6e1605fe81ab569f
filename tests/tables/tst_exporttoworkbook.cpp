// ExportToWorkbook: every written file is read back by readers we did not write (.xls with
// libfreexl and Python's xlrd, .xlsx with openpyxl, .csv with Python's csv module) and compared
// cell by cell; failures leave an existing file byte-for-byte and no temporary file behind.

#include "tables/exporttoworkbook.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <freexl.h>
#include <sys/resource.h>

using namespace ts;

namespace {

// Holds what one reader made of a file, so that every reader can be checked the same way against
// the expected worksheet.
struct Sheet {
    // When this is set, sheetNames and rows may hold only what was read before the reader stopped.
    QString error; // the reader's refusal; empty when it read the file
    QStringList sheetNames;
    QVector<QStringList> rows;
};

// Reads worksheet `index` with libfreexl. It collects the names of all sheets first and then every
// cell of that sheet as text. A cell that is neither text nor empty sets the error, so a number or
// a date never passes as a string.
Sheet readWithFreexl(const QString& path, unsigned short index = 0) {
    Sheet out;
    const void* handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = freexl_open(name.constData(), &handle);
    if (rc != FREEXL_OK) {
        out.error = QStringLiteral("freexl_open: %1").arg(rc);
        return out;
    }
    // The name loop counts from this value; if the info call fails, it stays 0 and no names are
    // collected.
    unsigned int sheets = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned short s = 0; s < sheets; ++s) {
        const char* sheetName = nullptr;
        if (freexl_get_worksheet_name(handle, s, &sheetName) == FREEXL_OK)
            out.sheetNames << QString::fromUtf8(sheetName);
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    // Selecting the sheet or reading its size can fail, for example when `index` is past the last
    // sheet; the handle is closed before returning.
    if (freexl_select_active_worksheet(handle, index) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        out.error = QStringLiteral("freexl: no worksheet");
        freexl_close(handle);
        return out;
    }
    // The outer loop stops at the first row holding an error, so the row that failed is still
    // appended and later rows are not read.
    for (unsigned int r = 0; r < rows && out.error.isEmpty(); ++r) {
        QStringList row;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            rc = freexl_get_cell_value(handle, r, c, &cell);
            if (rc != FREEXL_OK) {
                out.error =
                    QStringLiteral("freexl_get_cell_value(%1, %2): %3").arg(r).arg(c).arg(rc);
                // Only the column loop is left here; the outer loop's condition then ends the
                // reading.
                break;
            }
            // Shared-string and inline texts both count as text; an empty cell becomes a null
            // QString, which compares equal to an empty expected cell.
            if (cell.type == FREEXL_CELL_SST_TEXT || cell.type == FREEXL_CELL_TEXT)
                row << QString::fromUtf8(cell.value.text_value);
            else if (cell.type == FREEXL_CELL_NULL)
                row << QString();
            else
                out.error =
                    QStringLiteral("cell %1,%2 is not text (type %3)").arg(r).arg(c).arg(cell.type);
        }
        // A row is appended even when some of its cells set the error, so rows can be shorter than
        // `columns`.
        out.rows << row;
    }
    freexl_close(handle);
    return out;
}

// Runs the Python reader script as a separate process with the kind, the path and the sheet index.
// It expects a JSON object on standard output with "sheets" (names) and "rows" (arrays of
// strings). A time-out, a nonzero exit or bad JSON becomes the error instead of a sheet.
Sheet readWithPython(const QString& kind, const QString& path, int index = 0) {
    Sheet out;
    QProcess p;
    p.start(QStringLiteral(TS_TEST_PYTHON),
            {QStringLiteral(TS_READWORKBOOK_SCRIPT), kind, path, QString::number(index)});
    // The 120-second wait leaves room for the 100,000-row cases; a process that hangs is reported,
    // not waited on without end.
    if (!p.waitForFinished(120000)) {
        out.error = QStringLiteral("python3 did not finish: %1").arg(p.errorString());
        return out;
    }
    if (p.exitCode() != 0) {
        // The script's standard error is the message, so a refusal by xlrd, openpyxl or csv shows
        // in the test output.
        out.error = QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    QJsonParseError parseError;
    const QJsonObject doc =
        QJsonDocument::fromJson(p.readAllStandardOutput(), &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        out.error = parseError.errorString();
        return out;
    }
    // Missing keys give empty arrays, so a reply without "rows" reads as an empty sheet, and
    // firstDifference then reports the first expected cell.
    for (const QJsonValue& n : doc["sheets"].toArray())
        out.sheetNames << n.toString();
    const QJsonArray rows = doc["rows"].toArray();
    out.rows.reserve(rows.size());
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        out.rows << cells;
    }
    return out;
}

// The first difference between what a reader saw and what the worksheet should hold; cells
// and rows a reader leaves out count as empty.
QString firstDifference(const QVector<QStringList>& expected, const QVector<QStringList>& actual) {
    // Walks the larger of the two row counts, so extra rows on either side are checked as well.
    // QVector::value and QStringList::value give an empty default past the end.
    const qsizetype rows = qMax(expected.size(), actual.size());
    for (qsizetype r = 0; r < rows; ++r) {
        const QStringList e = expected.value(r), a = actual.value(r);
        // A row that is shorter on one side only differs if the missing cells were expected to be
        // non-empty.
        const qsizetype columns = qMax(e.size(), a.size());
        for (qsizetype c = 0; c < columns; ++c) {
            const QString want = e.value(c), got = a.value(c);
            // The message shows at most 40 characters of each text with its full length, so a cut
            // cell is told apart from a changed one without printing 32,767 characters.
            if (want != got)
                return QStringLiteral("row %1 column %2: expected \"%3\" (%4 chars), read \"%5\" "
                                      "(%6 chars)")
                    .arg(r)
                    .arg(c)
                    .arg(want.left(40))
                    .arg(want.size())
                    .arg(got.left(40))
                    .arg(got.size());
        }
    }
    // An empty result means no cell differed.
    return {};
}

// A file that cannot be opened gives a marker text instead of empty bytes, so it never equals
// kOldContent or an expected empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the whole array was written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every case writes this first, so a failed export can be told from an untouched file by comparing
// bytes.
const QByteArray kOldContent("the existing file, which a failed export must leave as it is\n");

// ---- tables of the cases ----

struct Case {
    // The table given to ExportToWorkbook.
    WorkbookTable input;
    // What a reader should see: the title row, then each data row, in order.
    QVector<QStringList> expected; // the worksheet: title row first
};

// Builds a text of n characters from the pool, starting and stepping by position. For example,
// seed 1 starts at pool index 7 and each next character is 13 places on, wrapping around.
// Different seeds give different texts, so the shared string table gets many distinct entries.
QString chineseText(int n, int seed) {
    static const QString pool =
        QStringLiteral("问道电信区一区游戏币商品名称价格单价交易地址库存开发商"
                       "运营商测试时间梦幻西游天下魔兽世界剑侠情缘");
    QString s;
    for (int i = 0; i < n; ++i)
        s += pool[(seed * 7 + i * 13) % pool.size()];
    return s;
}

// The expected worksheet is the input as it stands: titles, then rows. Cases that expect cut cells
// change it afterwards.
Case fromTable(const WorkbookTable& t) {
    Case c{t, {}};
    c.expected << t.titles;
    for (const QStringList& r : t.rows)
        c.expected << r;
    return c;
}

// Titles only; the worksheet then holds just the title row and progress ends at (0, 0).
Case emptyList() {
    return fromTable({{"序号", "商品名称", "价格"}, {}});
}

// Enough distinct texts that the shared string table runs through many CONTINUE records.
Case chineseRows() {
    // 3,000 rows with text lengths from 12 to 28 characters.
    WorkbookTable t{{"序号", "商品名称", "游戏区服", "商品类型", "价格"}, {}};
    for (int r = 0; r < 3000; ++r)
        t.rows << QStringList{QString::number(r + 1), chineseText(12 + r % 17, r),
                              QStringLiteral("问道/电信区/一区"), QStringLiteral("游戏币"),
                              QStringLiteral("%1.00元").arg(r * 3)};
    return fromTable(t);
}

// The texts that broke the database route and texts a legacy code page cannot hold.
Case awkwardTexts() {
    // Each text sits in the first column next to a row label "行1", "行2", …, counted from the row's
    // position, so a reader that shifts or merges rows shows up in the second column too.
    const QStringList texts = {
        QStringLiteral("O'Neil"),
        QStringLiteral("a,b,c"),
        QStringLiteral("他说\"好\""),
        QStringLiteral("第一行\n第二行"),
        QStringLiteral("CR LF\r\nnext"),
        QStringLiteral("表情😀🎮"),
        QStringLiteral("𠀀𪚥 outside GBK €"),
        QStringLiteral("café naïve"), // one byte per character in the SST
        QStringLiteral("  spaces around  "),
        QStringLiteral("tab\there"),
        QStringLiteral("'); drop table tmp; --"),
        QString(),
        QStringLiteral("=1+2"),
        QStringLiteral("_x0041_ looks like an escape"),
        QStringLiteral("bell\x07 and escape\x1b"),
    };
    WorkbookTable t{{"文本", "说明"}, {}};
    for (const QString& s : texts)
        t.rows << QStringList{s, QStringLiteral("行%1").arg(t.rows.size() + 1)};
    return fromTable(t);
}

// Strings of emoji only: surrogate pairs meet record boundaries in many places.
Case emojiAcrossRecords() {
    // One column of 900 distinct cells. Each is 20 to 42 emoji (two UTF-16 units each) followed by
    // the row number, which keeps every text distinct.
    WorkbookTable t{{"表情"}, {}};
    const QString pair = QStringLiteral("😀");
    for (int r = 0; r < 900; ++r)
        t.rows << QStringList{pair.repeated(20 + r % 23) + QString::number(r)};
    return fromTable(t);
}

// Over the cell limit: cut to 32,767 UTF-16 units (a pair at the limit is kept whole), except
// in .csv, which has no limit.
Case longCells(bool cut) {
    // Exactly kWorkbookMaxCellChars units, which must be kept whole.
    const QString exact = QString(kWorkbookMaxCellChars, u'满');
    const QString longer = chineseText(40000, 3);
    // 32,766 'a', then a pair, then 'z': 32,769 units. Keeping the pair would need 32,768, so the
    // cut leaves only the 32,766 'a'.
    const QString pairAtLimit = QString(kWorkbookMaxCellChars - 1, u'a') + QStringLiteral("😀z");
    WorkbookTable t{{"长文本", "序号"}, {{exact, "1"}, {longer, "2"}, {pairAtLimit, "3"}}};
    Case c = fromTable(t);
    if (cut) {
        // Expected row 2 is the 40,000-character text (row 0 is the titles); the two cut cells
        // give cutCells = 2 in the .xls and .xlsx cases.
        c.expected[2][0] = longer.left(kWorkbookMaxCellChars);
        c.expected[3][0] = pairAtLimit.left(kWorkbookMaxCellChars - 1);
    }
    return c;
}

// Texts at the cell limit holding sequences that .xlsx must escape (so its stored form is
// longer than the limit): .xlsx cuts them further, to what fits once escaped.
Case escapesAtLimit(bool xlsx) {
    // 32,767 / 7 = 4,681 copies, exactly 32,767 characters, so the text is at the limit unescaped
    // and only .xlsx has to cut it.
    const QString escapes = QStringLiteral("_x0041_").repeated(kWorkbookMaxCellChars / 7);
    WorkbookTable t{{"转义"}, {{escapes}}};
    Case c = fromTable(t);
    if (xlsx) {
        // Each "_x0041_" (7 characters) takes 13 when escaped: 2,520 of them (32,760) and the
        // first 6 characters of the next, which are no escape, fit.
        c.expected[1][0] = escapes.left(kWorkbookMaxCellChars / 13 * 7 + 6);
    }
    return c;
}

// dataRows rows of a distinct Chinese text, after a number column when asked.
Case manyRows(int dataRows, int textLength, bool numbered = true) {
    // With `numbered`, the titles become "序号", "商品名称" and each row starts with r + 1. Each text
    // starts with r, so no two rows share a string.
    WorkbookTable t{{"商品名称"}, {}};
    if (numbered)
        t.titles.prepend("序号");
    t.rows.reserve(dataRows);
    for (int r = 0; r < dataRows; ++r) {
        QStringList row{QString::number(r) + chineseText(textLength, r)};
        if (numbered)
            row.prepend(QString::number(r + 1));
        t.rows << row;
    }
    return fromTable(t);
}

// The four exports of the program, by their lists' columns.
Case exportColumns(const QStringList& listTitles, const QVector<int>& columns) {
    // Every list column is given a width of 80; the width plays no part in what is checked.
    QVector<ReportColumn> cols;
    for (const QString& t : listTitles)
        cols.append({t, 80});
    ReportModel model(cols);
    // Four rows, each cell being its column title, a dash and the row number, such as "价格-2", so a
    // column out of place is seen by its title.
    for (int r = 0; r < 4; ++r) {
        QStringList row;
        for (int c = 0; c < listTitles.size(); ++c)
            row << QStringLiteral("%1-%2").arg(listTitles[c]).arg(r);
        model.appendRow(row);
    }
    // The export gets only the chosen columns; an empty selection is expected to export every
    // column of the list.
    Case c{TableForExport(model, columns), {}};
    QStringList titles;
    // Keeps the chosen columns in the order given; when none are given, the next line takes all
    // titles.
    for (int i : columns.isEmpty() ? QVector<int>() : columns)
        titles << listTitles[i];
    if (columns.isEmpty())
        titles = listTitles;
    c.expected << titles;
    for (int r = 0; r < 4; ++r) {
        QStringList row;
        for (const QString& t : titles)
            row << QStringLiteral("%1-%2").arg(t).arg(r);
        c.expected << row;
    }
    return c;
}

// The title lists of the program's lists; the new-game and all-games cases export only some of
// their columns.
const QStringList kTradeTitles = {"序号", "商品名称", "游戏区服", "商品类型",
                                  "价格", "单价",     "1元单价",  "交易地址"};
const QStringList kOrderTitles = {"序号", "商品名称", "游戏区服", "商品类型", "库存",
                                  "价格", "单价",     "1元单价",  "交易地址"};
const QStringList kNewGameTitles = {"序号",         "测试时间", "游戏ID",  "游戏名称",   "测试名称",
                                    "是否需激活码", "游戏地址", "开发商",  "开发商地址", "运营商",
                                    "5173成交量",   "5173地址", "交易笔数"};
const QStringList kScanTitles = {"序号", "游戏名", "ID", "总交易量", "交易笔数", "状态"};

using CaseBuilder = Case (*)();

} // namespace

// Lets a plain function pointer be a QTest data column; the non-capturing lambdas in
// roundTrip_data turn into CaseBuilder.
Q_DECLARE_METATYPE(CaseBuilder)

class TstExportToWorkbook : public QObject {
    Q_OBJECT

    const QString kSheet = QStringLiteral("Orvenhal网www.orvenhal.example");

    // Every reader of the format, each compared cell by cell with the expected worksheet.
    void checkReaders(const QString& format, const QString& path,
                      const QVector<QStringList>& expected, bool longTexts) {
        QList<QPair<QString, Sheet>> reads;
        if (format == "xls") {
            // libfreexl 1.0.6 reads a text only when it ends in the record after the one it
            // starts in; longer texts (over about 4,000 CJK characters) run on through more
            // CONTINUE records, which xlrd and LibreOffice read.
            if (!longTexts)
                reads << qMakePair(QStringLiteral("libfreexl"), readWithFreexl(path));
            reads << qMakePair(QStringLiteral("xlrd"), readWithPython("xls", path));
        } else if (format == "xlsx") {
            reads << qMakePair(QStringLiteral("openpyxl"), readWithPython("xlsx", path));
        } else {
            QVERIFY(readAll(path).startsWith("\xEF\xBB\xBF"));
            reads << qMakePair(QStringLiteral("python csv"), readWithPython("csv", path));
        }
        for (const auto& [reader, sheet] : reads) {
            QVERIFY2(sheet.error.isEmpty(), qPrintable(reader + ": " + sheet.error));
            if (format != "csv")
                QCOMPARE(sheet.sheetNames, QStringList{kSheet});
            const QString difference = firstDifference(expected, sheet.rows);
            QVERIFY2(difference.isEmpty(), qPrintable(reader + ": " + difference));
        }
    }

private Q_SLOTS:
    // Every format runs the eight common cases (24 rows), then the limit cases. `cutCells` is the
    // count the result must report. `failure` is a part of the expected message; when it is empty,
    // success is expected.
    void roundTrip_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<CaseBuilder>("build");
        QTest::addColumn<int>("cutCells");
        QTest::addColumn<QString>("failure"); // part of the expected failure; empty = success
        QTest::addColumn<bool>("big");        // left out of the sanitizer builds

        const QStringList formats = {"xls", "xlsx", "csv"};
        const QList<QPair<const char*, CaseBuilder>> everywhere = {
            {"empty list", emptyList},
            {"chinese", chineseRows},
            {"quotes commas breaks emoji", awkwardTexts},
            {"emoji across records", emojiAcrossRecords},
            {"completed trades", [] { return exportColumns(kTradeTitles, {}); }},
            {"open orders", [] { return exportColumns(kOrderTitles, {}); }},
            {"new-game list",
             [] {
                 // The picked columns of the new-game list are 9 of its 13.
                 return exportColumns(kNewGameTitles, {0, 1, 3, 4, 5, 7, 9, 10, 12});
             }},
            {"all-games list",
             [] {
                 return exportColumns(kScanTitles, {0, 1, 3, 4, 5});
             }},
        };
        for (const QString& f : formats)
            for (const auto& [name, build] : everywhere)
                QTest::addRow("%s %s", qPrintable(f), name) << f << build << 0 << "" << false;

        // longCells(true) cuts two cells: the 40,000-character text and the one ending in a pair.
        QTest::newRow("xls long cells")
            << "xls" << CaseBuilder([] { return longCells(true); }) << 2 << "" << false;
        QTest::newRow("xlsx long cells")
            << "xlsx" << CaseBuilder([] { return longCells(true); }) << 2 << "" << false;
        // .xls does not escape, so the 32,767-character text fits and nothing is cut; .xlsx cuts
        // it once, as escapesAtLimit computes.
        QTest::newRow("xls escapes at the limit")
            << "xls" << CaseBuilder([] { return escapesAtLimit(false); }) << 0 << "" << false;
        QTest::newRow("xlsx escapes at the limit")
            << "xlsx" << CaseBuilder([] { return escapesAtLimit(true); }) << 1 << "" << false;
        // .csv keeps every text whole, so the expected worksheet is the uncut input.
        QTest::newRow("csv long cells")
            << "csv" << CaseBuilder([] { return longCells(false); }) << 0 << "" << false;
        // 65,535 rows and the title row: the most a worksheet holds. Over 7 MB, so the
        // compound file needs DIFAT sectors.
        QTest::newRow("xls 65536 rows")
            << "xls" << CaseBuilder([] { return manyRows(65535, 60); }) << 0 << "" << true;
        // One data row more than the 65,536-row limit with the title row; the failure message is
        // expected to mention ".xlsx".
        QTest::newRow("xls 65537 rows")
            << "xls" << CaseBuilder([] { return manyRows(65536, 1); }) << 0 << ".xlsx" << false;
        // Without the number column, a single text column of 100,000 rows, past what .xls holds.
        QTest::newRow("xlsx 100000 rows")
            << "xlsx" << CaseBuilder([] { return manyRows(100000, 4, false); }) << 0 << "" << true;
        QTest::newRow("csv 100000 rows")
            << "csv" << CaseBuilder([] { return manyRows(100000, 4, false); }) << 0 << "" << true;
    }

    // Writes the old content first, runs the export with a progress recorder, then checks the
    // folder, the result, the progress steps and every reader.
    void roundTrip() {
        QFETCH(QString, format);
        QFETCH(CaseBuilder, build);
        QFETCH(int, cutCells);
        QFETCH(QString, failure);
        QFETCH(bool, big);
#ifdef TS_SANITIZER_BUILD
        // Large cases take too long under the sanitizers and are skipped there.
        if (big)
            QSKIP("large table: left to the plain build");
#else
        Q_UNUSED(big);
#endif
        const Case c = build();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("导出." + format);
        // Writing the file first makes every case a replacement, so success must overwrite it and
        // failure must leave it.
        QVERIFY(writeFile(path, kOldContent));

        QList<QPair<qint64, qint64>> steps;
        const WorkbookResult result =
            ExportToWorkbook(c.input, path, kSheet, [&](qint64 done, qint64 total) {
                steps.append({done, total});
            });

        // Only the chosen file is in the folder afterwards: no temporary file is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"导出." + format});
        // On an expected failure, the file must still hold the old bytes and no reader is run.
        if (!failure.isEmpty()) {
            QVERIFY(!result.ok);
            QVERIFY2(result.failure.contains(failure), qPrintable(result.failure));
            QCOMPARE(readAll(path), kOldContent);
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.failure));
        QCOMPARE(result.cutCells, cutCells);
        // A note is expected exactly when some cell was cut.
        QCOMPARE(result.note().isEmpty(), cutCells == 0);
        // Progress climbs to the last row and says so at the end.
        QVERIFY(!steps.isEmpty());
        // The last step must be (rows, rows); for the empty list that is (0, 0).
        QCOMPARE(steps.last(), qMakePair(qint64(c.input.rows.size()), qint64(c.input.rows.size())));
        // `done` never goes back, though the same value may repeat.
        for (int i = 1; i < steps.size(); ++i)
            QVERIFY(steps[i].first >= steps[i - 1].first);
        // Progress is reported in steps, not once per row: at most 450 calls even for 100,000
        // rows.
        QVERIFY(steps.size() <= 450);

        // A cell over 4,000 characters makes checkReaders leave libfreexl out, as its comment
        // explains.
        bool longTexts = false;
        for (const QStringList& row : c.expected)
            for (const QString& cell : row)
                longTexts = longTexts || cell.size() > 4000;
        checkReaders(format, path, c.expected, longTexts);
    }

    // Several tables in one file: a worksheet each (names made different, texts shared between
    // them kept apart), or a section each in .csv; the progress counts every table's rows.
    void severalSheets_data() {
        // Each format writes the same three tables into one file.
        QTest::addColumn<QString>("format");
        QTest::newRow("xls") << "xls";
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("csv") << "csv";
    }
    void severalSheets() {
        QFETCH(QString, format);
        // The first two tables share the name "账目" and the text "共用"; the third has no data rows.
        // The second row of the first table holds a line break and a comma.
        const QVector<WorkbookSheet> sheets = {
            {"账目", {{"编号", "备注"}, {{"1", "共用"}, {"2", "换行\n与,逗号"}}}},
            {"账目", {{"分组", "利润", "收益率"}, {{"共用", "1.5", ""}, {"合计", "1.5", "0.25"}}}},
            {"空", {{"甲"}, {}}}};
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("多表." + format);
        qint64 last = 0;
        // The total is the rows of all tables: 2 + 2 + 0 = 4.
        const WorkbookResult result =
            ExportToWorkbook(sheets, path, [&](qint64 done, qint64 total) {
                QCOMPARE(total, 4);
                last = done;
            });
        QVERIFY2(result.ok, qPrintable(result.failure));
        QCOMPARE(last, 4);
        // The second "账目" is expected to become "账目 (2)"; the other names stay as given.
        const QStringList names = {"账目", "账目 (2)", "空"};
        if (format == "csv") {
            const QByteArray bytes = readAll(path);
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            // In .csv, each section is its name on a line, the titles, and the rows, with CRLF
            // line ends and an empty line between sections. A cell with a break or a comma is
            // quoted, and an empty last cell leaves a trailing comma.
            QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                     QStringLiteral("账目\r\n编号,备注\r\n1,共用\r\n"
                                    "2,\"换行\n与,逗号\"\r\n\r\n"
                                    "账目 (2)\r\n分组,利润,收益率\r\n共用,1.5,\r\n"
                                    "合计,1.5,0.25\r\n\r\n空\r\n甲\r\n"));
            return;
        }
        for (int i = 0; i < sheets.size(); ++i) {
            // Each worksheet is compared with its own table, so a text shared across sheets must
            // read back on each sheet.
            QVector<QStringList> expected = {sheets[i].table.titles};
            expected += sheets[i].table.rows;
            QList<QPair<QString, Sheet>> reads = {
                {format == "xls" ? "xlrd" : "openpyxl", readWithPython(format, path, i)}};
            if (format == "xls")
                reads << qMakePair(QStringLiteral("libfreexl"),
                                   readWithFreexl(path, (unsigned short)i));
            for (const auto& [reader, sheet] : reads) {
                QVERIFY2(sheet.error.isEmpty(), qPrintable(reader + ": " + sheet.error));
                QCOMPARE(sheet.sheetNames, names);
                const QString difference = firstDifference(expected, sheet.rows);
                QVERIFY2(difference.isEmpty(), qPrintable(reader + ": " + difference));
            }
        }
    }

    // An export that cannot finish leaves the existing file byte-for-byte and no temporary file.
    void failureKeepsExistingFile_data() {
        // `how` picks the way the export is made to fail; `failure` is a part of the message that
        // must appear.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("failure");
        for (const QString f : {"xls", "xlsx", "csv"}) {
            QTest::addRow("unwritable folder %s", qPrintable(f))
                << "unwritable" << f << "无法在文件夹";
            QTest::addRow("disk full %s", qPrintable(f)) << "full" << f << "失败";
            QTest::addRow("cancelled %s", qPrintable(f)) << "cancel" << f << "已取消";
        }
        // An ending that is neither .xls, .xlsx nor .csv must be refused before anything is
        // written.
        QTest::newRow("unknown ending") << "plain"
                                        << "txt"
                                        << "不支持的文件类型";
    }
    void failureKeepsExistingFile() {
        QFETCH(QString, how);
        QFETCH(QString, format);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath("folder");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/成交量." + format;
        QVERIFY(writeFile(path, kOldContent));
        // The same 20,000 rows in every case, large enough to pass the 64 KiB file-size limit
        // below.
        const Case c = manyRows(20000, 20); // about 1 MB in every format

        WorkbookResult result;
        if (how == "unwritable") {
            // Read and execute without write on the folder means no new file can be created in it,
            // while the existing file can still be read.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
            // Run with root's capabilities dropped, so the permission bits hold when the tests run
            // as root.
            if (!tstest::withoutRootPrivileges(
                    [&] { result = ExportToWorkbook(c.input, path, kSheet); }))
                QSKIP("cannot drop root's privileges here");
            // Write permission is given back so the temporary folder can be removed.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        } else if (how == "full") {
            // The file size limit stands in for a full disk: writes past it fail with EFBIG.
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit small = old;
            // Only the soft limit is lowered, which a process may raise back to `old` afterwards.
            small.rlim_cur = 64 * 1024;
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending
            // the test process.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            result = ExportToWorkbook(c.input, path, kSheet);
            // The limit and the handler are restored before any check, so a failed QCOMPARE below
            // cannot leave them in place.
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
            std::signal(SIGXFSZ, oldHandler);
        } else if (how == "cancel") {
            std::atomic_bool cancel{false};
            // The flag is passed to the export, which is expected to stop and report that it was
            // cancelled.
            result = ExportToWorkbook(
                c.input, path, kSheet,
                [&](qint64 done, qint64 total) {
                    // Sets the flag once a third of the rows is done; with 20,000 rows, that is
                    // from done = 6,666 on.
                    if (done >= total / 3)
                        cancel = true;
                },
                &cancel);
            // A cancelled export is flagged as such, apart from an ordinary failure.
            QVERIFY(result.cancelled);
        } else {
            result = ExportToWorkbook(c.input, path, kSheet);
        }
        // Every way must fail, keep the old bytes and leave only the chosen file in the folder.
        QVERIFY(!result.ok);
        QVERIFY2(result.failure.contains(failure), qPrintable(result.failure));
        QCOMPARE(readAll(path), kOldContent);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"成交量." + format});
    }

    // Replacing keeps the old file's permissions; a new file gets the usual ones.
    void replacedFileKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("成交量.xls");
        QVERIFY(writeFile(path, kOldContent));
        // Owner read and write with group read: a mode unlike what a new file gets, so keeping it
        // shows the old mode was carried over.
        const auto perms =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(path, perms));
        const WorkbookResult r = ExportToWorkbook(emptyList().input, path, kSheet);
        QVERIFY2(r.ok, qPrintable(r.failure));
        // The user bits report what the current user may do, not the file's mode, so they are
        // masked out before comparing.
        const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        QCOMPARE(QFile::permissions(path) & ~userBits, perms);
        // The new content must begin with the bytes checked here, so the file was really replaced
        // and not just kept.
        QVERIFY(readAll(path).startsWith("\xD0\xCF\x11\xE0"));
    }

    // Each row gives a name and the name ValidSheetName must make of it.
    void sheetName_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("valid");
        QTest::newRow("kept") << "Orvenhal网www.example.com"
                              << "Orvenhal网www.example.com";
        QTest::newRow("forbidden characters") << "a[b]c:d*e?f/g\\h"
                                              << "abcdefgh";
        QTest::newRow("31 at most") << QString(40, u'表') << QString(31, u'表');
        // 30 'a' and a pair are 32 units; cutting to 31 would split the pair, so it is dropped
        // whole.
        QTest::newRow("pair not cut") << QString(30, u'a') + "😀" << QString(30, u'a');
        QTest::newRow("apostrophes at the ends") << "'name'"
                                                 << "name";
        // When nothing is left after removing characters, the name falls back to "Sheet1", as it
        // does for an empty name.
        QTest::newRow("nothing left") << "[]:*?/\\"
                                      << "Sheet1";
        QTest::newRow("empty") << ""
                               << "Sheet1";
    }
    void sheetName() {
        QFETCH(QString, given);
        QFETCH(QString, valid);
        QCOMPARE(ValidSheetName(given), valid);
    }

    // The sheet name is the fixed prefix followed by the host of the maker site.
    void sheetNameOfSites_data() {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("host") << "http://www.orvenhal.example"
                              << "Orvenhal网www.orvenhal.example";
        QTest::newRow("port left out") << "http://127.0.0.1:8080"
                                       << "Orvenhal网127.0.0.1";
        // The prefix is 9 characters; the host is cut after 22, giving 31 in all.
        QTest::newRow("long host cut") << "https://a-very-long-host-name.example.org"
                                       << "Orvenhal网a-very-long-host-name.";
        // With no maker site, only the prefix remains.
        QTest::newRow("no maker site") << ""
                                       << "Orvenhal网";
    }
    void sheetNameOfSites() {
        QFETCH(QString, maker);
        QFETCH(QString, sheet);
        Sites sites;
        sites.maker = maker;
        QCOMPARE(WorkbookSheetName(sites), sheet);
    }

    void tradeExportFileName_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        // The name is the kind, "-", the target with ">>" turned into "-", "-" and the product
        // name followed by the date text passed in.
        QTest::newRow("completed trades")
            << "成交量"
            << "问道>>电信区>>一区>>游戏币"
            << "成交量-问道-电信区-一区-游戏币-OrvenhalTallyscope2013年5月8日15时30分20秒";
        QTest::newRow("open orders") << "未交易订单"
                                     << "问道>>电信区>>一区>>游戏币"
                                     << "未交易订单-问道-电信区-一区-游戏币-"
                                        "OrvenhalTallyscope2013年5月8日15时30分20秒";
        // An empty target leaves two dashes in a row.
        QTest::newRow("no query yet") << "成交量"
                                      << ""
                                      << "成交量--OrvenhalTallyscope2013年5月8日15时30分20秒";
        // "/" and "\" count like ">>", so the name holds no path separator.
        QTest::newRow("path separators")
            << "成交量"
            << "游戏/怀旧>>一区\\二"
            << "成交量-游戏-怀旧-一区-二-OrvenhalTallyscope2013年5月8日15时30分20秒";
    }
    void tradeExportFileName() {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        QFETCH(QString, name);
        // A fixed date text is passed in, so the whole name can be compared exactly.
        QCOMPARE(TradeExportFileName(kind, target, QStringLiteral("2013年5月8日15时30分20秒")),
                 name);
    }
};

// No window is shown; these tests need only the core event loop.
QTEST_GUILESS_MAIN(TstExportToWorkbook)
#include "tst_exporttoworkbook.moc"
