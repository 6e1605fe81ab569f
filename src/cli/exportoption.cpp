/*
 * Implements the three steps of --export. ExportOption declares the option. takeExportOption
 * rejects an unusable file ending while the arguments are read, before any work is done.
 * exportRows writes the rows after the command's usual output. finishListCommand runs that export
 * and then sets the exit code from the warning.
 */
#include "cli/exportoption.h"

#include "tables/exporttoworkbook.h"

namespace ts::cli {

Option ExportOption() {
    return Option::text("--export", "FILE", "另存为 .xls、.xlsx 或 .csv 表格（按文件名结尾）",
                        "文件名");
}

int takeExportOption(Context& ctx, const ParsedArgs& args, QString* file) {
    *file = args.text(QStringLiteral("--export"));
    // The ending is checked only when --export was given. When it is absent, text() leaves file
    // empty, which exportRows later takes to mean that no export was asked for.
    if (args.has(QStringLiteral("--export")) && WorkbookFormatOf(*file) == WorkbookFormat::Unknown)
        return usageError(
            ctx, QStringLiteral("--export 的文件名须以 .xls、.xlsx 或 .csv 结尾：%1").arg(*file));
    return Success;
}

int exportRows(Context& ctx, const QString& file, const QStringList& titles,
               const QVector<QStringList>& rows) {
    // An empty file name means no export, so the command still succeeds.
    if (file.isEmpty())
        return Success;
    const WorkbookResult result =
        ExportToWorkbook(WorkbookTable{titles, rows}, file, WorkbookSheetName(ctx.sites));
    if (!result.ok)
        return failure(ctx, QStringLiteral("导出失败：") + result.failure);
    // A note from the writer, such as cells cut to the format's limit, goes to stderr, but the
    // export still counts as a success.
    if (!result.note().isEmpty()) {
        ctx.err << "tallyscope-cli: " << terminalText(result.note()) << "\n";
        ctx.err.flush();
    }
    return Success;
}

int finishListCommand(Context& ctx, const QString& exportFile, const QStringList& titles,
                      const QVector<QStringList>& rows, const QString& warning) {
    // An export failure is returned first. A warning only turns the exit code into Failure after
    // the spreadsheet has been written, so the incomplete rows are still saved.
    if (const int code = exportRows(ctx, exportFile, titles, rows); code != Success)
        return code;
    return warning.isEmpty() ? Success : failure(ctx, warning);
}

} // namespace ts::cli
