#pragma once
// --export FILE: the result list of a command saved as a spreadsheet (.xls, .xlsx or .csv by
// the file's ending) through the same writer as the windows' export menus. The command's
// usual output is printed as well.

#include "cli/cli.h"

#include <QVector>

namespace ts::cli {

// The --export FILE option of a command's declaration.
Option ExportOption();

// The --export file of parsed args (empty when not given). Returns Success, or UsageError after
// saying why: a file name without one of the three endings.
int takeExportOption(Context& ctx, const ParsedArgs& args, QString* file);

// Writes titles and rows to file when file is not empty; the worksheet is named as in the
// windows (WorkbookSheetName). Returns Success, or Failure with the reason on stderr; an
// existing file is then left as it was. Cells cut to the format's limit are reported on stderr.
int exportRows(Context& ctx, const QString& file, const QStringList& titles,
               const QVector<QStringList>& rows);

// How a list command ends after its output: the export, when asked for; then the exit code.
// Rows left out (warning not empty) make the figures incomplete, so that is not a success.
int finishListCommand(Context& ctx, const QString& exportFile, const QStringList& titles,
                      const QVector<QStringList>& rows, const QString& warning);

} // namespace ts::cli
