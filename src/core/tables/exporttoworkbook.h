#pragma once
// ExportToWorkbook: one result list saved as a spreadsheet file with one worksheet. The first
// row holds the column titles, the further rows the cell texts (always stored as text), in the
// list's row order and the chosen column order.
//
// The file's ending picks the format:
//   .xls   Excel 97-2003 workbook, written by our own writer (tables/xlsworkbook.h);
//          at most 65,536 rows (title row included) and 256 columns.
//   .xlsx  through libxlsxwriter in constant-memory mode; at most 1,048,576 rows.
//   .csv   UTF-8 with a byte-order mark, RFC 4180 quoting, CRLF line ends.
// In .xls and .xlsx a cell holds at most 32,767 characters (UTF-16 units); longer texts are cut
// there and the number of cut cells is reported. A .csv cell is never cut.
//
// The chosen file is replaced only by a complete new one: everything is written to a temporary
// file in the same folder, which is renamed over the chosen name once it is complete. A
// failure, a cancel or a full disk leaves an existing file as it was and no temporary file
// behind.
//
// Threads: the table is plain data copied from the list once (TableForExport, on the list's
// thread); ExportToWorkbook reads only that copy, so it may run on a worker. The progress
// callback runs on the caller's thread of ExportToWorkbook.

#include "tables/reportmodel.h"
#include "web/sites.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <functional>

namespace ts {

// The texts of one export: titles and rows, each row exactly titles.size() cells.
struct WorkbookTable {
    QStringList titles;
    QVector<QStringList> rows;
};

// One table of an export with several: a worksheet of its own in .xls and .xlsx, a section of
// its own in .csv.
struct WorkbookSheet {
    QString name;
    WorkbookTable table;
};

// Copies the given columns of every row of the list, in this order; an empty `columns` takes
// every column. A column index the list does not have gives empty cells.
WorkbookTable TableForExport(const ReportModel& list, const QVector<int>& columns = {});

enum class WorkbookFormat { Unknown, Xls, Xlsx, Csv };
// By the file's ending, case-insensitive.
WorkbookFormat WorkbookFormatOf(const QString& file);

inline constexpr int kWorkbookMaxCellChars = 32767;
inline constexpr qint64 kXlsMaxRows = 65536; // worksheet rows, the title row included
inline constexpr int kXlsMaxColumns = 256;
inline constexpr qint64 kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxColumns = 16384;

// `text` cut to kWorkbookMaxCellChars UTF-16 units (a surrogate pair is never cut in two);
// counts the cut in *cutCells.
QString CutToCellLimit(const QString& text, int* cutCells);

// Rows written so far out of all rows (title row not counted). Called a few hundred times at
// most, the last time with done == total.
using WorkbookProgressFn = std::function<void(qint64 done, qint64 total)>;

struct WorkbookResult {
    bool ok = false;
    bool cancelled = false;
    QString failure;  // what failed, in words for a message box or stderr; empty when ok
    int cutCells = 0; // cells cut to kWorkbookMaxCellChars
    // "" or a sentence that says how many cells were cut.
    QString note() const;
};

// Writes `table` to `file` (format by its ending) with one worksheet named `sheet` (made valid
// for the format by ValidSheetName; empty gives "Sheet1"). `cancel`, when given, is checked
// between rows: once it is set the export stops, the temporary file is removed and the result
// says cancelled.
WorkbookResult ExportToWorkbook(const WorkbookTable& table, const QString& file,
                                const QString& sheet = {}, const WorkbookProgressFn& progress = {},
                                const std::atomic_bool* cancel = nullptr);

// Several tables in one file: in .xls and .xlsx one worksheet per table, in this order, named
// by ValidSheetName (a name met before gets " (2)", " (3)", … to stay different), the first one
// shown; in .csv one section per table, each its name on a line of its own, then its titles and
// rows, an empty line between two sections. The limits hold for each sheet; the progress counts
// the rows of every table. Otherwise as the export of one table.
WorkbookResult ExportToWorkbook(const QVector<WorkbookSheet>& sheets, const QString& file,
                                const WorkbookProgressFn& progress = {},
                                const std::atomic_bool* cancel = nullptr);

// A worksheet name both formats accept: the characters []:*?/\ and control characters left
// out, no apostrophe at either end, at most 31 characters (a surrogate pair is never cut);
// "Sheet1" when nothing is left.
QString ValidSheetName(const QString& name);

// The sheet name every export of the program uses: "Orvenhal网" followed by the host of the
// maker's site, made valid; "Orvenhal网" when no maker site is set.
QString WorkbookSheetName(const Sites& sites);

// The default file name of the two exports of the main window: kind + "-" + target with every
// ">>" replaced by "-" + "-OrvenhalTallyscope" + now (a date-and-time text). Path separators
// and control characters in the target become "-" so the name stays one name.
// TradeExportFileName("成交量", "问道>>电信区>>一区>>游戏币", now)
//   == "成交量-问道-电信区-一区-游戏币-OrvenhalTallyscope" + now
QString TradeExportFileName(const QString& kind, const QString& target, const QString& now);

} // namespace ts
