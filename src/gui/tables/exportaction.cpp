/*
 * Drives one window's spreadsheet export. chooseFile runs the save dialog, refusing while an
 * export runs, and adds an ending when the chosen name has none. start shows the centred notice
 * and hands the writing to the window's JobRunner. The worker's progress and result come back
 * through job.deliver to onProgress and onFinished. m_running is the only guard against a second
 * export and only onFinished clears it, while the last chosen folder is shared by every window's
 * export through a function-local static.
 */
#include "gui/tables/exportaction.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace ts;

namespace {

// Endings in the same order as fileFilters(), because a filter's index picks its ending, so the
// two lists must keep the same length and order. kEndings[i] + 1 skips the dot where a suffix
// without it is wanted.
const char* const kEndings[] = {".xls", ".xlsx", ".csv"};

// The folder the last export went to, offered again by the next dialog.
QString& lastFolder() {
    // Empty until the first file is chosen, which makes the first dialog open in the documents
    // folder.
    static QString folder;
    return folder;
}

// The default dialog: Qt's save dialog, which asks before replacing a file; a name typed
// without an ending gets the one of the chosen filter.
QString showSaveDialog(QWidget* parent, const QString& title, const QString& defaultName,
                       const QStringList& filters, QString* selectedFilter) {
    QString folder = lastFolder();
    // A folder that no longer exists also falls back to the documents folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parent, title, QDir(folder).filePath(defaultName));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    // filters.value(0) gives an empty string rather than failing when the list is empty.
    dialog.selectNameFilter(filters.value(0));
    // Matches the first filter, which is selected by default; the connection below keeps the
    // suffix in step when the user switches filters.
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &filters](const QString& filter) {
                         // A filter not in the list gives -1 and leaves the suffix as it was;
                         // picking the second filter (index 1) gives kEndings[1] + 1, that is
                         // "xlsx".
                         const int i = int(filters.indexOf(filter));
                         if (i >= 0 && i < int(std::size(kEndings)))
                             dialog.setDefaultSuffix(QString::fromLatin1(kEndings[i] + 1));
                     });
    // Cancelling returns an empty name and leaves *selectedFilter untouched, so the caller keeps
    // its first-filter default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

} // namespace

QString ExportAction::dialogTitle() {
    return QStringLiteral("导出资料");
}

QStringList ExportAction::fileFilters() {
    return {QStringLiteral("Excel 97-2003 工作簿 (*.xls)"), QStringLiteral("Excel 工作簿 (*.xlsx)"),
            QStringLiteral("CSV UTF-8 (*.csv)")};
}

ExportAction* ExportAction::forWindow(QWidget* widget) {
    QWidget* window = widget->window();
    // Only direct children are searched, and the one made below is a direct child of the window,
    // so repeated calls for any widget of that window return the same object.
    if (auto* existing = window->findChild<ExportAction*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ExportAction(window);
}

// With the window as QObject parent, the action and its notice are destroyed with the window.
ExportAction::ExportAction(QWidget* window)
    : QObject(window), m_window(window), m_dialog(showSaveDialog) {
    m_notice = new QGroupBox(QStringLiteral("正在导出Excel请稍后......"), window);
    m_notice->setObjectName(QStringLiteral("分组框2"));
    m_bar = new QProgressBar(m_notice);
    m_bar->setObjectName(QStringLiteral("进度条1"));
    auto* layout = new QVBoxLayout(m_notice);
    layout->addWidget(m_bar);
    m_notice->setAutoFillBackground(true);
    m_notice->resize(360, 72);
    m_notice->hide();
    // Lets eventFilter re-centre the notice when the window is resized while the notice is
    // showing.
    window->installEventFilter(this);
}

ExportAction::~ExportAction() {
    // The worker stops between rows and removes its temporary file; the chosen file stays.
    m_jobs.cancelAndWait();
}

bool ExportAction::eventFilter(QObject* watched, QEvent* event) {
    // The QPointer check covers a notice destroyed before this object.
    if (watched == m_window && event->type() == QEvent::Resize && m_notice && m_notice->isVisible())
        placeNotice();
    // The event is never consumed; the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}

void ExportAction::placeNotice() {
    const QSize size = m_notice->size();
    // qMax keeps the notice's corner inside the window when the window is smaller; a 300-wide
    // window and a 360-wide notice give (300 - 360) / 2 = -30, clamped to 0.
    m_notice->move(qMax(0, (m_window->width() - size.width()) / 2),
                   qMax(0, (m_window->height() - size.height()) / 2));
    // Keeps the notice drawn above the window's other children.
    m_notice->raise();
}

QString ExportAction::chooseFile(const QString& defaultName) {
    // A second export is refused before any dialog opens.
    if (m_running) {
        m_prompt(m_window, QStringLiteral("警告"), QStringLiteral("上一次导出还没有结束，请稍后"),
                 gui::PromptButtons::Ok);
        return {};
    }
    const QStringList filters = fileFilters();
    QString filter = filters.first();
    QString file = m_dialog(m_window, dialogTitle(), defaultName, filters, &filter);
    if (file.isEmpty())
        return {};
    // The ending of the filter left chosen is added; a filter not in the list gives index -1,
    // which qMax turns into 0, ".xls".
    if (WorkbookFormatOf(file) == WorkbookFormat::Unknown) {
        const int i = qMax(0, int(filters.indexOf(filter)));
        file += QString::fromLatin1(kEndings[i]);
    }
    // Remembered only for a chosen file, never for a cancelled dialog.
    lastFolder() = QFileInfo(file).absolutePath();
    return file;
}

void ExportAction::start(qint64 rows,
                         std::function<WorkbookResult(Job&, const WorkbookProgressFn&)> work,
                         const QString& file) {
    // At least 1, since QProgressBar shows a busy indicator for a 0..0 range; an empty table still
    // gets a determinate bar.
    m_bar->setRange(0, int(qMax<qint64>(rows, 1)));
    m_bar->setValue(0);
    placeNotice();
    m_notice->show();
    m_running = true;
    // Runs on the worker and reaches onProgress and onFinished only through job.deliver; file is
    // captured by value because the caller's reference does not outlive this call.
    m_jobs.start(QStringLiteral("export"), [this, work = std::move(work), file](Job& job) {
        // The total the writer reports is ignored; the bar's range is the row count set above.
        const WorkbookResult result = work(job, [this, &job](qint64 done, qint64) {
            job.deliver([this, done] { onProgress(done); });
        });
        job.deliver([this, result, file] { onFinished(result, file); });
    });
}

bool ExportAction::exportList(const ReportModel& list, const QVector<int>& columns,
                              const QString& defaultName, const QString& sheet) {
    const QString file = chooseFile(defaultName);
    if (file.isEmpty())
        return false;
    // The rows as they are now; the worker reads only this copy.
    WorkbookTable table = TableForExport(list, columns);
    // Counted before the table is moved into the job.
    const qint64 rows = table.rows.size();
    start(
        rows,
        [table = std::move(table), file, sheet](Job& job, const WorkbookProgressFn& progress) {
            // The job's cancel flag is what the destructor's cancelAndWait sets to stop the writer
            // between rows.
            return ExportToWorkbook(table, file, sheet, progress, job.cancelFlag());
        },
        file);
    return true;
}

bool ExportAction::exportSheets(QVector<WorkbookSheet> sheets, const QString& defaultName) {
    const QString file = chooseFile(defaultName);
    if (file.isEmpty())
        return false;
    // Summed over all sheets, so one bar fills once across the whole file.
    qint64 rows = 0;
    for (const WorkbookSheet& s : sheets)
        rows += s.table.rows.size();
    start(
        rows,
        [sheets = std::move(sheets), file](Job& job, const WorkbookProgressFn& progress) {
            return ExportToWorkbook(sheets, file, progress, job.cancelFlag());
        },
        file);
    return true;
}

void ExportAction::onProgress(qint64 done) {
    if (m_bar)
        m_bar->setValue(int(qMin<qint64>(done, m_bar->maximum())));
}

void ExportAction::onFinished(const WorkbookResult& result, const QString& file) {
    // Cleared before any prompt, so the next export is allowed as soon as this one has reported.
    m_running = false;
    // On success the notice stays up with a full bar until the message box returns; on failure it
    // is hidden before the warning.
    if (result.ok) {
        if (m_bar)
            m_bar->setValue(m_bar->maximum());
        QString text = QStringLiteral("导出成功！");
        if (!result.note().isEmpty())
            text += QLatin1Char('\n') + result.note();
        m_prompt(m_window, QStringLiteral("信息："), text, gui::PromptButtons::Ok);
        if (m_notice)
            m_notice->hide();
    } else {
        if (m_notice)
            m_notice->hide();
        m_prompt(m_window, QStringLiteral("警告"), QStringLiteral("导出失败：") + result.failure,
                 gui::PromptButtons::Ok);
    }
    // Emitted after the prompt returns, for success and failure alike.
    Q_EMIT finished(result.ok, file);
}
