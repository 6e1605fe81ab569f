/*
 * Writes one or more tables to an .xls, .xlsx or .csv file, picked by the file name's ending.
 * ExportToWorkbook gives every sheet a distinct valid name and checks each sheet against the
 * format's row and column limits. It then reserves a temporary file beside the target and hands
 * the sheets to writeCsv, writeXlsx or WriteXlsWorkbook. Only a complete, flushed and synced
 * temporary file is renamed over the target; every failure or cancel removes it. RowProgress
 * spreads the progress calls over the rows of all sheets, and writeCsv and writeXlsx check the
 * cancel flag before each data row.
 */
#include "tables/exporttoworkbook.h"

#include "tables/xlsworkbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

namespace ts {

namespace {

// Returned as the failure text on a cancel; ExportToWorkbook leaves it without the file-name
// prefix it puts on other failures.
const QString kCancelledText = QStringLiteral("导出已取消");

// Progress in rows, at most about 200 calls and always a last one with done == total.
class RowProgress {
public:
    // m_step is one two-hundredth of the rows and at least 1: 1000 rows give a step of 5, and 150
    // rows a step of 1. The callback is held by reference, so it must outlive the object; each
    // writer builds one from its own parameter.
    RowProgress(const WorkbookProgressFn& fn, qint64 rows)
        : m_fn(fn), m_rows(rows), m_step(qMax<qint64>(1, rows / 200)) {}
    void rowDone(qint64 row) {
        // m_next starts at 0, so the first row always reports; after that a call comes every
        // m_step rows and for the last row. With 1000 rows and a step of 5, rows 0, 5, 10… report
        // done = 1, 6, 11…, and row 999 reports 1000.
        if (m_fn && (row + 1 >= m_next || row + 1 == m_rows)) {
            m_fn(row + 1, m_rows);
            m_next = row + 1 + m_step;
        }
    }
    // Reports the total once more after a writer has finished, so the last call has done == total
    // even when no row was written.
    void done() {
        if (m_fn)
            m_fn(m_rows, m_rows);
    }

private:
    const WorkbookProgressFn& m_fn;
    qint64 m_rows, m_step, m_next = 0;
};

// A null pointer means the caller gave no way to cancel.
bool isCancelled(const std::atomic_bool* cancel) {
    return cancel && cancel->load();
}

// Uses Qt's file name encoding, so std::filesystem sees the same bytes that QFile uses for the
// same path.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A row shorter than the titles gives empty cells for the missing columns. Cells past the titles
// are never asked for, so they are dropped.
QString cellText(const QStringList& row, int column) {
    return column < row.size() ? row[column] : QString();
}

// In .xlsx text, "_xHHHH_" stands for the character U+HHHH (libxlsxwriter writes control
// characters that way). A text that holds such a sequence itself gets its underscore written
// as "_x005F_", so that it reads back as it was.
QString escapeXlsxText(const QString& text) {
    // The quick test skips the regular expression for the usual text, which holds no such
    // sequence.
    if (!text.contains(QLatin1String("_x")))
        return text;
    // Only an underscore followed by x, four hex digits and an underscore matches. "_x0041_"
    // becomes "_x005F_x0041_", six units longer, which is why the escaped text can pass the cell
    // limit.
    static const QRegularExpression escaped(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString out = text;
    out.replace(escaped, QStringLiteral("_x005F_\\1"));
    return out;
}

// The text of an .xlsx cell: escaped, and cut so that the escaped form stays within the cell
// limit, which libxlsxwriter checks.
QString xlsxCellText(const QString& text, int* cutCells) {
    const QString cut = CutToCellLimit(text, cutCells);
    QString escaped = escapeXlsxText(cut);
    if (escaped.size() <= kWorkbookMaxCellChars)
        return escaped;
    // CutToCellLimit counted the cell only if it cut it. A text that was within the limit but grew
    // past it through escaping is counted here, so each cell counts once.
    if (cut.size() == text.size())
        ++*cutCells;
    // The longest beginning whose escaped form fits (a surrogate pair is never cut in two).
    qsizetype fits = 0, tooLong = cut.size();
    // Binary search on the length of the beginning: cut.left(fits) fits once escaped and
    // cut.left(tooLong) does not, and the loop narrows the gap to one unit.
    while (tooLong - fits > 1) {
        qsizetype mid = (fits + tooLong) / 2;
        // When the unit before mid is a high surrogate, the length moves back by one so the pair
        // stays whole.
        if (cut[mid - 1].isHighSurrogate())
            --mid;
        // Stepping back can land on fits; the search then stops and keeps fits.
        if (mid <= fits) {
            tooLong = mid + 1;
            continue;
        }
        // Keeps the longer half only while its escaped form is still within the limit.
        if (escapeXlsxText(cut.left(mid)).size() <= kWorkbookMaxCellChars)
            fits = mid;
        else
            tooLong = mid;
    }
    escaped = escapeXlsxText(cut.left(fits));
    return escaped;
}

// RFC 4180: a field with a comma, a double quote or a line break is quoted, its quotes doubled.
void appendCsvField(QByteArray& out, const QString& text) {
    // The test runs on the UTF-8 bytes. The four special characters are single bytes there, so a
    // multi-byte character never triggers quoting or doubling.
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') &&
        !utf8.contains('\r')) {
        out.append(utf8);
        return;
    }
    // Example: a"b,c is written as "a""b,c", wrapped in quotes with the inner quote doubled.
    out.append('"');
    for (char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

// One section per sheet; the sections' names only when there are several.
WorkbookResult writeCsv(QFile& file, const QVector<WorkbookSheet>& sheets,
                        const WorkbookProgressFn& fn, const std::atomic_bool* cancel) {
    WorkbookResult result;
    qint64 total = 0;
    for (const WorkbookSheet& s : sheets)
        total += s.table.rows.size();
    RowProgress progress(fn, total);
    // The UTF-8 byte-order mark is written once, ahead of all sections.
    QByteArray buffer("\xEF\xBB\xBF");
    // Writes exactly `columns` fields, so every data row has as many fields as there are titles,
    // whatever the row's own length.
    const auto appendRow = [&](const QStringList& row, qsizetype columns) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                buffer.append(',');
            appendCsvField(buffer, cellText(row, c));
        }
        buffer.append("\r\n");
    };
    // Returns false on a short write. The buffer is emptied either way, and the callers stop at
    // the first failure.
    const auto flush = [&] {
        const bool ok = file.write(buffer) == buffer.size();
        buffer.clear();
        return ok;
    };
    qint64 done = 0;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const WorkbookTable& table = sheets[i].table;
        // With one sheet the file holds only titles and rows. With several, each section starts
        // with its name row, and every section after the first is preceded by an empty line.
        if (sheets.size() > 1) {
            if (i > 0)
                buffer.append("\r\n");
            appendRow({sheets[i].name}, 1);
        }
        appendRow(table.titles, table.titles.size());
        for (qint64 r = 0; r < table.rows.size(); ++r) {
            // Checked before each row; the unfinished file is left as it is and ExportToWorkbook
            // removes it.
            if (isCancelled(cancel)) {
                result.cancelled = true;
                result.failure = kCancelledText;
                return result;
            }
            appendRow(table.rows[r], table.titles.size());
            // Writes out once about 1 MiB is buffered, which bounds memory for large tables; the
            // rest goes out in the final flush.
            if (buffer.size() >= (1 << 20) && !flush()) {
                result.failure = file.errorString();
                return result;
            }
            // done counts across all sheets, matching the total summed above.
            progress.rowDone(done++);
        }
    }
    if (!flush()) {
        result.failure = file.errorString();
        return result;
    }
    progress.done();
    result.ok = true;
    return result;
}

// libxlsxwriter opens and writes the path itself when workbook_close runs, replacing the empty
// reserved file; every cell goes in as a string.
WorkbookResult writeXlsx(const QString& path, const QVector<WorkbookSheet>& sheets,
                         const WorkbookProgressFn& fn, const std::atomic_bool* cancel) {
    WorkbookResult result;
    const QByteArray nativeName = QFile::encodeName(path);
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE; // rows go straight to a temporary file, in order
    options.use_zip64 = LXW_TRUE;       // sheets over 4 GB uncompressed stay readable
    lxw_workbook* book = workbook_new_opt(nativeName.constData(), &options);
    if (!book) {
        result.failure = QStringLiteral("无法建立 .xlsx 工作簿");
        return result;
    }
    struct Sheet {
        lxw_worksheet* ws;
        const WorkbookTable* table;
    };
    std::vector<Sheet> added;
    qint64 total = 0;
    // Every worksheet is added before any row is written, so the progress total is known and a
    // rejected sheet name fails before any row is written.
    for (const WorkbookSheet& s : sheets) {
        const QByteArray sheetName = s.name.toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(book, sheetName.constData());
        if (!ws) {
            // Closed on each early return, so the library releases the workbook; the caller
            // removes whatever file it left.
            workbook_close(book);
            result.failure = QStringLiteral("无法建立工作表“%1”").arg(s.name);
            return result;
        }
        // Points into `sheets`, which stays alive and unchanged for the whole function.
        added.push_back({ws, &s.table});
        total += s.table.rows.size();
    }
    RowProgress progress(fn, total);
    lxw_error error = LXW_NO_ERROR;
    qint64 done = 0;
    for (const Sheet& sheet : added) {
        const WorkbookTable& table = *sheet.table;
        // Writes one cell per title and stops at the first library error. Every later write in
        // this sheet and the following sheets is then skipped by the loop conditions.
        const auto writeRow = [&](lxw_row_t row, const QStringList& cells) {
            for (int c = 0; c < table.titles.size() && error == LXW_NO_ERROR; ++c) {
                const QByteArray utf8 = xlsxCellText(cellText(cells, c), &result.cutCells).toUtf8();
                error =
                    worksheet_write_string(sheet.ws, row, lxw_col_t(c), utf8.constData(), nullptr);
            }
        };
        // Row 0 holds the titles, so data row r goes to worksheet row r + 1.
        writeRow(0, table.titles);
        for (qint64 r = 0; r < table.rows.size() && error == LXW_NO_ERROR; ++r) {
            // The workbook is closed before returning; ExportToWorkbook removes the file it
            // leaves.
            if (isCancelled(cancel)) {
                workbook_close(book);
                result.cancelled = true;
                result.failure = kCancelledText;
                return result;
            }
            writeRow(lxw_row_t(r + 1), table.rows[r]);
            progress.rowDone(done++);
        }
    }
    // libxlsxwriter does not check its writes into the temporary file that holds the rows in
    // constant-memory mode (a full temporary folder would give a cut sheet reported as
    // success), so its error flag is checked here.
    bool rowsLost = false;
    // Checked before workbook_close, which frees the worksheets this loop reads.
    for (const Sheet& sheet : added)
        if (sheet.ws->optimize_tmpfile)
            rowsLost = rowsLost || std::fflush(sheet.ws->optimize_tmpfile) != 0 ||
                       std::ferror(sheet.ws->optimize_tmpfile);
    const lxw_error closed = workbook_close(book);
    // A write error found earlier wins over the close result, as it names the first thing that
    // went wrong.
    if (error == LXW_NO_ERROR)
        error = closed;
    // Lost rows are reported even when the library itself returned no error.
    if (rowsLost) {
        result.failure = QStringLiteral("临时文件写入失败（临时文件夹已满？）");
        return result;
    }
    if (error != LXW_NO_ERROR) {
        result.failure = QString::fromUtf8(lxw_strerror(error));
        return result;
    }
    progress.done();
    result.ok = true;
    return result;
}

// Reserves a new file in `dir` for the export (created empty, so no one else takes the name).
bool createTemporaryFile(const QDir& dir, QString* path, QString* error) {
    // Up to 32 random names; NewOnly makes the open fail instead of reusing a name that already
    // exists.
    for (int attempt = 0; attempt < 32; ++attempt) {
        // Eight hex digits from a random 32-bit number, in the target's own folder, so the final
        // rename stays within one file system.
        const QString name =
            dir.filePath(QStringLiteral(".tallyscope-export-%1.tmp")
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *path = name;
            return true;
        }
        // A failed open on a name that does not exist is no name clash (a folder without write
        // permission, for example), so retrying would not help.
        if (!QFileInfo::exists(name)) {
            *error = f.errorString();
            return false;
        }
    }
    *error = QStringLiteral("no free temporary name");
    return false;
}

// Flushes the file's data to the disk, so that the rename never exposes a file whose data is
// still only in memory.
bool syncToDisk(const QString& path, QString* error) {
    // Reopened only to get a descriptor for fsync; the writers have already closed their own
    // handles.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    if (::fsync(f.handle()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

// Example: a 40,000-unit text keeps 32,767 units, or 32,766 when the 32,767th unit is a high
// surrogate; the count rises once for each cut text.
QString CutToCellLimit(const QString& text, int* cutCells) {
    if (text.size() <= kWorkbookMaxCellChars)
        return text;
    ++*cutCells;
    qsizetype keep = kWorkbookMaxCellChars;
    if (text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep);
}

QString WorkbookResult::note() const {
    if (cutCells == 0)
        return {};
    return QStringLiteral("有 %1 个单元格超过 %2 个字符，已截断。")
        .arg(cutCells)
        .arg(kWorkbookMaxCellChars);
}

// Each copied row has one cell per chosen column, empty where the row is shorter or the index is
// out of range. The result therefore keeps the WorkbookTable rule of titles.size() cells per row.
WorkbookTable TableForExport(const ReportModel& list, const QVector<int>& columns) {
    QVector<int> chosen = columns;
    if (chosen.isEmpty())
        for (int c = 0; c < list.columnCount(); ++c)
            chosen.append(c);
    WorkbookTable table;
    const QVector<ReportColumn>& all = list.columns();
    for (int c : chosen)
        table.titles.append(c >= 0 && c < all.size() ? all[c].title : QString());
    const QVector<QStringList>& rows = list.rows();
    table.rows.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList cells;
        cells.reserve(chosen.size());
        for (int c : chosen)
            cells.append(c >= 0 && c < row.size() ? row[c] : QString());
        table.rows.append(std::move(cells));
    }
    return table;
}

WorkbookFormat WorkbookFormatOf(const QString& file) {
    // Only the file name is tested, so a dot in a folder name does not count: "report.XLSX" is
    // Xlsx and "report.txt" is Unknown.
    const QString name = QFileInfo(file).fileName();
    if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive))
        return WorkbookFormat::Xls;
    if (name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return WorkbookFormat::Xlsx;
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return WorkbookFormat::Csv;
    return WorkbookFormat::Unknown;
}

WorkbookResult ExportToWorkbook(const WorkbookTable& table, const QString& file,
                                const QString& sheet, const WorkbookProgressFn& progress,
                                const std::atomic_bool* cancel) {
    // Wraps the table into a one-sheet list; the sheet name is made valid in the overload.
    return ExportToWorkbook(QVector<WorkbookSheet>{{sheet, table}}, file, progress, cancel);
}

WorkbookResult ExportToWorkbook(const QVector<WorkbookSheet>& given, const QString& file,
                                const WorkbookProgressFn& progress,
                                const std::atomic_bool* cancel) {
    WorkbookResult result;
    const WorkbookFormat format = WorkbookFormatOf(file);
    // Refused before any file is touched.
    if (format == WorkbookFormat::Unknown) {
        result.failure =
            QStringLiteral("不支持的文件类型：%1（请用 .xls、.xlsx 或 .csv 结尾的文件名）")
                .arg(QFileInfo(file).fileName());
        return result;
    }
    // Valid names, each different (the formats compare them without case).
    QVector<WorkbookSheet> sheets = given;
    QStringList taken;
    // Example: sheets named "Sales", "sales" and "" become "Sales", "sales (2)" and "Sheet1".
    for (WorkbookSheet& s : sheets) {
        const QString base = ValidSheetName(s.name);
        QString name = base;
        for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            // The base is shortened to leave room for the suffix within 31 characters. The result
            // passes through ValidSheetName again, and the loop keeps counting until the name is
            // free.
            name = ValidSheetName(base.left(31 - suffix.size()) + suffix);
        }
        taken << name;
        s.name = name;
    }
    // Every sheet is checked before the temporary file is created, so a table that is too large
    // fails without writing anything.
    for (const WorkbookSheet& s : sheets) {
        const WorkbookTable& table = s.table;
        // The title row counts: a .xls sheet with 65,536 data rows needs 65,537 rows and is
        // refused.
        const qint64 sheetRows = qint64(table.rows.size()) + 1;
        const qint64 columns = table.titles.size();
        switch (format) {
        case WorkbookFormat::Unknown:
            break;
        case WorkbookFormat::Xls:
            if (sheetRows > kXlsMaxRows) {
                result.failure =
                    QStringLiteral("列表有 %1 行，加上标题行共 %2 行，超过 .xls 工作表 "
                                   "%3 行的上限；请导出为 .xlsx")
                        .arg(table.rows.size())
                        .arg(sheetRows)
                        .arg(kXlsMaxRows);
                return result;
            }
            if (columns > kXlsMaxColumns) {
                result.failure =
                    QStringLiteral("列表有 %1 列，超过 .xls 工作表 %2 列的上限；请导出为 .xlsx")
                        .arg(columns)
                        .arg(kXlsMaxColumns);
                return result;
            }
            break;
        case WorkbookFormat::Xlsx:
            if (sheetRows > kXlsxMaxRows || columns > kXlsxMaxColumns) {
                result.failure = QStringLiteral("列表有 %1 行 %2 列，超过 .xlsx 工作表 %3 行、%4 "
                                                "列的上限；请导出为 .csv")
                                     .arg(table.rows.size())
                                     .arg(columns)
                                     .arg(kXlsxMaxRows)
                                     .arg(kXlsxMaxColumns);
                return result;
            }
            break;
        case WorkbookFormat::Csv:
            break;
        }
    }

    // A link is followed: the file it points at is replaced, the link stays.
    QString target = QFileInfo(file).absoluteFilePath();
    // The link is resolved here, so the rename below replaces the file it points at and leaves the
    // link in place.
    if (QFileInfo(target).isSymLink())
        target = QFileInfo(target).symLinkTarget();
    const QFileInfo targetInfo(target);
    // A folder as the target is refused before the temporary file is made.
    if (targetInfo.isDir()) {
        result.failure = QStringLiteral("%1 是一个文件夹").arg(QDir::toNativeSeparators(target));
        return result;
    }
    const QDir dir = targetInfo.absoluteDir();
    QString temporary, error;
    if (!createTemporaryFile(dir, &temporary, &error)) {
        result.failure = QStringLiteral("无法在文件夹 %1 中写入文件：%2")
                             .arg(QDir::toNativeSeparators(dir.absolutePath()), error);
        return result;
    }

    if (format == WorkbookFormat::Xlsx) {
        // writeXlsx gets the path rather than an open QFile, because libxlsxwriter opens the file
        // itself.
        result = writeXlsx(temporary, sheets, progress, cancel);
    } else {
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.failure = out.errorString();
        } else {
            result = format == WorkbookFormat::Xls ? WriteXlsWorkbook(out, sheets, progress, cancel)
                                                   : writeCsv(out, sheets, progress, cancel);
            // The flush is checked because buffered bytes can still fail to reach the file after
            // the writer has reported success.
            if (result.ok && !out.flush()) {
                result.ok = false;
                result.failure = out.errorString();
            }
            out.close();
        }
    }
    // The data is synced before the rename, and only for a result that is still ok.
    if (result.ok && !syncToDisk(temporary, &error)) {
        result.ok = false;
        result.failure = error;
    }
    // Each failing path ends here and removes the temporary file. A cancel keeps its plain text;
    // other failures get the target's name in front.
    if (!result.ok) {
        QFile::remove(temporary);
        if (!result.cancelled)
            result.failure = QStringLiteral("写入 %1 失败：%2")
                                 .arg(QDir::toNativeSeparators(target), result.failure);
        return result;
    }

    // An existing target passes its permissions to the replacement; a new file keeps those the
    // temporary file got.
    if (targetInfo.exists())
        QFile::setPermissions(temporary, QFile::permissions(target));
    std::error_code ec;
    // On POSIX the rename replaces the target in one step, so a reader sees either the old file or
    // the new one.
    std::filesystem::rename(nativePath(temporary), nativePath(target), ec);
    if (ec) {
        QFile::remove(temporary);
        result.ok = false;
        result.failure = QStringLiteral("无法保存为 %1：%2")
                             .arg(QDir::toNativeSeparators(target),
                                  QString::fromLocal8Bit(ec.message().c_str()));
    }
    return result;
}

// Example: "'Q1: a/b'" becomes "Q1 ab": the colon and the slash are dropped, then the outer
// apostrophes are trimmed.
QString ValidSheetName(const QString& name) {
    QString valid;
    for (QChar c : name) {
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        valid.append(c);
    }
    const auto trimQuotes = [&valid] {
        while (valid.startsWith(u'\''))
            valid.remove(0, 1);
        while (valid.endsWith(u'\''))
            valid.chop(1);
    };
    trimQuotes();
    // Apostrophes are trimmed again after the cut, since the cut can leave one at the end. A
    // surrogate pair split at the 31st unit is dropped whole.
    if (valid.size() > 31) {
        valid.truncate(31);
        if (valid.back().isHighSurrogate())
            valid.chop(1);
        trimQuotes();
    }
    // A name made only of dropped characters or apostrophes falls back to "Sheet1".
    return valid.isEmpty() ? QStringLiteral("Sheet1") : valid;
}

QString WorkbookSheetName(const Sites& sites) {
    // An empty maker address gives an empty host, which leaves only the fixed prefix.
    const QString host = QUrl(sites.maker).host();
    return ValidSheetName(QStringLiteral("Orvenhal网") + host);
}

QString TradeExportFileName(const QString& kind, const QString& target, const QString& now) {
    QString t = target;
    // Each ">>" becomes one dash, and each path separator or control character becomes one dash
    // too: "a/b>>c" gives "a-b-c".
    t.replace(QLatin1String(">>"), QLatin1String("-"));
    for (QChar& c : t)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'-';
    return kind + u'-' + t + QStringLiteral("-OrvenhalTallyscope") + now;
}

} // namespace ts
