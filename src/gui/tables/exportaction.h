#pragma once
// ExportAction: the spreadsheet export of a window's result lists, the same for every list:
// the file dialog "导出资料" (.xls first, then .xlsx and .csv), the notice 分组框2
// ("正在导出Excel请稍后......") with its progress bar 进度条1, and the writing as a job on a
// worker. One per window; a list's menu item only calls
//
//   ExportAction::forWindow(this)->exportList(model, columns, defaultName, sheetName);
//
// The rows are copied once when the export starts (rows a running query adds later are not
// exported). Success shows "导出成功！" titled "信息：" and then hides the notice; a failure hides
// the notice and says what failed in a warning box. The chosen file is replaced only by a
// complete new one. Closing (destroying) the window mid-export cancels the writing and waits
// for it: the chosen file stays as it was and nothing is shown.

#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "tables/exporttoworkbook.h"

#include <QGroupBox>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>
#include <QVector>
#include <functional>

class QWidget;

class ExportAction : public QObject {
    Q_OBJECT
public:
    // The file dialog: the chosen file, or "" when cancelled. The first filter is the default;
    // *selectedFilter receives the one the user left chosen.
    using SaveDialogFn =
        std::function<QString(QWidget* parent, const QString& title, const QString& defaultName,
                              const QStringList& filters, QString* selectedFilter)>;

    // The export of widget's window, made (with its hidden notice) the first time it is asked
    // for. The window owns it.
    static ExportAction* forWindow(QWidget* widget);
    // Cancels a running export and waits for its worker.
    ~ExportAction() override;

    // Asks for a file and exports the given columns of the list (empty = every column) into
    // it, with the default file name offered (without ending) and the worksheet named `sheet`.
    // False when nothing was started: the dialog was cancelled, or an export still runs.
    bool exportList(const ts::ReportModel& list, const QVector<int>& columns,
                    const QString& defaultName, const QString& sheet);
    // The same for several tables in one file (one worksheet each in .xls/.xlsx, one section
    // each in .csv), in the given order.
    bool exportSheets(QVector<ts::WorkbookSheet> sheets, const QString& defaultName);
    bool isRunning() const { return m_running; }

    QGroupBox* notice() const { return m_notice; }
    QProgressBar* progressBar() const { return m_bar; }

    // The dialog's title and filters, as the default dialog shows them.
    static QString dialogTitle();
    static QStringList fileFilters();

    // Test hooks: the file dialog and the message boxes.
    void setSaveDialog(SaveDialogFn dialog) { m_dialog = std::move(dialog); }
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }

Q_SIGNALS:
    // An export ended (after its message box was answered). Not emitted when cancelled.
    void finished(bool ok, const QString& file);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ExportAction(QWidget* window);
    void placeNotice();
    // The file the user chose (its ending added), or "" when nothing is to be exported.
    QString chooseFile(const QString& defaultName);
    // Shows the notice for `rows` rows and runs the export.
    void start(qint64 rows,
               std::function<ts::WorkbookResult(ts::Job&, const ts::WorkbookProgressFn&)> work,
               const QString& file);
    void onProgress(qint64 done);
    void onFinished(const ts::WorkbookResult& result, const QString& file);

    QWidget* m_window;
    QPointer<QGroupBox> m_notice;
    QPointer<QProgressBar> m_bar;
    bool m_running = false;
    SaveDialogFn m_dialog;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    ts::JobRunner m_jobs{this};
};
