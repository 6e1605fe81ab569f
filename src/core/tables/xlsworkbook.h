#pragma once
// The .xls writer: an Excel 97-2003 workbook (BIFF8 records) with worksheets of text
// cells, stored as the "Workbook" stream of an OLE2 compound file. The layout of both is
// described at the top of xlsworkbook.cpp. ExportToWorkbook (tables/exporttoworkbook.h) is the
// way in; it checks the row and column limits, picks the file and replaces the chosen one.

#include "tables/exporttoworkbook.h"

class QFileDevice;

namespace ts {

// Writes the workbook into `out`, which is open for writing, empty and seekable. `sheet` must
// already be a valid sheet name. The table must fit the format (kXlsMaxRows worksheet rows,
// kXlsMaxColumns columns); texts longer than kWorkbookMaxCellChars are cut and counted in
// result.cutCells. On failure result.failure says what failed; the device is left in whatever
// state it reached (the caller throws the file away).
WorkbookResult WriteXlsWorkbook(QFileDevice& out, const WorkbookTable& table, const QString& sheet,
                                const WorkbookProgressFn& progress, const std::atomic_bool* cancel);
// The same with one worksheet per table, in this order, the first one shown; the names must be
// valid and different. Progress counts the rows of every sheet.
WorkbookResult WriteXlsWorkbook(QFileDevice& out, const QVector<WorkbookSheet>& sheets,
                                const WorkbookProgressFn& progress, const std::atomic_bool* cancel);

} // namespace ts
