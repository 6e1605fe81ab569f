#include "cli/exportoption.h"

#include "tables/exporttoworkbook.h"

namespace ts::cli {

int takeExportOption(Context& ctx, QStringList& args, QString* file) {
    file->clear();
    bool given = false;
    for (int i = 0; i < args.size();) {
        QString value;
        if (args[i] == QLatin1String("--export")) {
            if (i + 1 >= args.size())
                return usageError(ctx, QStringLiteral("--export 需要一个文件名"));
            value = args[i + 1];
            args.remove(i, 2);
        } else if (args[i].startsWith(QLatin1String("--export="))) {
            value = args[i].mid(9);
            args.remove(i);
        } else {
            ++i;
            continue;
        }
        if (given)
            return usageError(ctx, QStringLiteral("--export 只能给一次"));
        given = true;
        if (WorkbookFormatOf(value) == WorkbookFormat::Unknown)
            return usageError(ctx, QStringLiteral("--export 的文件名须以 .xls、.xlsx 或 .csv 结尾："
                                                  "%1")
                                       .arg(value));
        *file = value;
    }
    return Success;
}

int exportRows(Context& ctx, const QString& file, const QStringList& titles,
               const QVector<QStringList>& rows) {
    if (file.isEmpty())
        return Success;
    const WorkbookResult result =
        ExportToWorkbook(WorkbookTable{titles, rows}, file, WorkbookSheetName(ctx.sites));
    if (!result.ok)
        return failure(ctx, QStringLiteral("导出失败：") + result.failure);
    if (!result.note().isEmpty()) {
        ctx.err << "tallyscope-cli: " << terminalText(result.note()) << "\n";
        ctx.err.flush();
    }
    return Success;
}

int finishListCommand(Context& ctx, const QString& exportFile, const QStringList& titles,
                      const QVector<QStringList>& rows, const QString& warning) {
    if (const int code = exportRows(ctx, exportFile, titles, rows); code != Success)
        return code;
    return warning.isEmpty() ? Success : failure(ctx, warning);
}

} // namespace ts::cli
