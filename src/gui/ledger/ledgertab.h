#pragma once
// LedgerTab: the ninth tab 账本: the ledger kept in the market history — the entries as a
// sortable list (账本列表) with add, remove and export, and the report of what they earned
// (账本报表), first in, first out, by catalogue entry, game or month, with its total last.
// 起始日期 keeps the list and the report's counts to the days from then on (the matching of
// sales against buys still runs over every entry).
//
// The history is read and written on jobs; after a write, and whenever the tab is shown, the
// ledger is read again. A newer read supersedes an older one; nothing is delivered once the
// tab has gone.

#include "gui/widgets/messageprompt.h"
#include "jobs/job.h"
#include "ledger/ledgerreport.h"
#include "tables/reportmodel.h"

#include <QPointer>
#include <QWidget>

class LedgerEntryDialog;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeView;

class LedgerTab : public QWidget {
    Q_OBJECT
public:
    enum EntryColumn {
        TimeColumn,
        SideColumn,
        GameColumn,
        RegionColumn,
        ServerColumn,
        TypeColumn,
        QuantityColumn,
        AmountColumn,
        FeeColumn,
        NoteColumn,
        SourceColumn,
        AddressColumn,
        IdColumn, // the entry's id in the store (what `ledger remove` takes)
        EntryColumnCount
    };
    enum ReportColumn {
        KeyColumn,
        BoughtQuantityColumn,
        BoughtAmountColumn,
        SoldQuantityColumn,
        RevenueColumn,
        FeesColumn,
        CostColumn,
        ProfitColumn,
        RoiColumn,
        LeftQuantityColumn,
        LeftCostColumn,
        OversoldColumn,
        ReportColumnCount
    };

    explicit LedgerTab(QWidget* parent = nullptr);
    ~LedgerTab() override;

    // The market history the ledger is kept in (empty: none). Reads it.
    void setHistoryPath(const QString& path);
    QString historyPath() const { return m_path; }
    // The question before an entry is removed (tests answer it).
    void setPrompt(ts::gui::PromptFn prompt) { m_prompt = std::move(prompt); }

    ts::ReportModel* entries() const { return m_entries; }
    QTreeView* entryView() const { return m_entryView; }
    ts::ReportModel* report() const { return m_report; }
    QTreeView* reportView() const { return m_reportView; }
    QComboBox* groupingBox() const { return m_grouping; } // 按条目, 按游戏, 按月份
    QCheckBox* sinceBox() const { return m_sinceOn; }
    QDateEdit* sinceEdit() const { return m_since; }
    QLabel* stateLabel() const { return m_state; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    LedgerEntryDialog* entryDialog() const; // the add dialog open now (null when none)
    // Every entry read (before the since filter), oldest first.
    const QVector<ts::LedgerEntry>& allEntries() const { return m_all; }
    // A read or write is under way, or its result is not shown yet.
    bool busy() const { return m_jobs.running() > 0; }

    // The first day counted (invalid: every day).
    QDate sinceDay() const;
    // The report's texts of one group (amounts to 0.01), as its row shows them.
    static QStringList reportRow(const QString& key, const ts::LedgerFigures& f);

public Q_SLOTS:
    void reload();
    LedgerEntryDialog* openAddDialog();
    // Records the entry (on a job) and reads the ledger again; the refusal or the empty text.
    QString addEntry(const ts::LedgerEntry& entry);
    void removeChosen(); // asks first
    // 导出: the whole ledger in one file, as the command line's export writes it: every entry
    // (unrounded) and the report by the grouping chosen (two worksheets, or two sections of a
    // .csv).
    void exportLedger();
    void exportReport(); // the report view alone

Q_SIGNALS:
    void loaded();         // the list and the report show the last read
    void written(bool ok); // an add or a remove ended (the read after it follows)
    void statusMessage(const QString& text, int timeoutMs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEntries(const QVector<ts::LedgerEntry>& entries, const QString& error);
    // The list and the report from m_all as the since day and the grouping stand.
    void showFiltered();
    void showReport();
    void setState(const QString& text);
    qint64 chosenId() const;

    QString m_path;
    QVector<ts::LedgerEntry> m_all;
    QString m_error;
    ts::ReportModel* m_entries;
    ts::ReportModel* m_report;
    QTreeView* m_entryView = nullptr;
    QTreeView* m_reportView = nullptr;
    QComboBox* m_grouping = nullptr;
    QCheckBox* m_sinceOn = nullptr;
    QDateEdit* m_since = nullptr;
    QLabel* m_state = nullptr;
    QPushButton *m_add = nullptr, *m_remove = nullptr, *m_export = nullptr, *m_refresh = nullptr;
    QString m_entrySort = QStringLiteral("降");
    QString m_reportSort = QStringLiteral("降");
    QPointer<LedgerEntryDialog> m_dialog;
    ts::gui::PromptFn m_prompt = ts::gui::ShowMessageBox;
    ts::JobRunner m_jobs{this};
    ts::LatestJob m_read{m_jobs};
};
