/*
 * Shows the ledger kept in the market history as a list of entries and a report grouped by entry,
 * game or month, both rebuilt from m_all. reload() reads the whole ledger on the LatestJob m_read
 * and hands the result to showEntries(), which stores it and calls showFiltered(). That fills the
 * list from the since day on and calls showReport(), which passes every entry and the since day to
 * MakeLedgerReport. Adds (through the dialog and addEntry) and removals run on m_jobs, and each
 * result's delivery ends with reload(), so the views come from a fresh read rather than from local
 * edits.
 */
#include "gui/ledger/ledgertab.h"

#include "gui/ledger/ledgerentrydialog.h"
#include "gui/tables/exportaction.h"
#include "gui/tables/reportview.h"
#include "history/ledgerhistory.h"
#include "ledger/ledgertables.h"
#include "tables/sortreportlist.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

namespace {

// How long statusMessage asks for its text to be shown, in milliseconds.
constexpr int kStatusMs = 10000;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Key text of the total row, which showReport appends last and the report's header-click handler
// looks for to keep it last.
const QString kTotalKey = QStringLiteral("合计");

// Titles and widths in the order of LedgerTab::EntryColumn; entryRow and entrySortRules list their
// values in the same order, 13 of each.
QVector<ReportColumn> entryColumns() {
    return {{QStringLiteral("时间"), 135},  {QStringLiteral("方向"), 40},
            {QStringLiteral("游戏"), 90},   {QStringLiteral("区"), 70},
            {QStringLiteral("服"), 70},     {QStringLiteral("类型"), 55},
            {QStringLiteral("数量"), 75},   {QStringLiteral("金额"), 70},
            {QStringLiteral("手续费"), 55}, {QStringLiteral("备注"), 100},
            {QStringLiteral("来源"), 70},   {QStringLiteral("交易地址"), 160},
            {QStringLiteral("编号"), 45}};
}

// One rule per entry column: time sorts as date-time; quantity, amount, fee and id sort as
// numbers; the rest sort as text.
QVector<int> entrySortRules() {
    return {SortDateTime, SortText,   SortText, SortText, SortText, SortText,  SortNumber,
            SortNumber,   SortNumber, SortText, SortText, SortText, SortNumber};
}

// 说明 takes what the view has left.
QVector<ReportColumn> reportColumns() {
    // Twelve columns in the order of LedgerTab::ReportColumn; reportRow and reportSortRules follow
    // the same order.
    return {{QStringLiteral("分组"), 190},    {QStringLiteral("买入数量"), 65},
            {QStringLiteral("买入金额"), 65}, {QStringLiteral("卖出数量"), 65},
            {QStringLiteral("卖出收入"), 65}, {QStringLiteral("手续费"), 50},
            {QStringLiteral("卖出成本"), 65}, {QStringLiteral("利润"), 65},
            {QStringLiteral("收益率"), 55},   {QStringLiteral("剩余数量"), 65},
            {QStringLiteral("剩余成本"), 65}, {QStringLiteral("说明"), 140}};
}

QVector<int> reportSortRules() {
    return {SortText,   SortNumber, SortNumber, SortNumber, SortNumber, SortNumber,
            SortNumber, SortNumber, SortNumber, SortNumber, SortNumber, SortText};
}

// Display text of a stored source: manual becomes 手动, watch:X becomes 监控 X (mid(6) drops the
// six-character prefix), and anything else is shown unchanged.
QString sourceText(const QString& source) {
    if (source == QLatin1String("manual"))
        return QStringLiteral("手动");
    if (source.startsWith(QLatin1String("watch:")))
        return QStringLiteral("监控 ") + source.mid(6);
    return source;
}

// The time is converted to local time before formatting. The id goes last, into IdColumn, where
// chosenId() reads it back.
QStringList entryRow(const LedgerEntry& e) {
    return {e.time.toLocalTime().toString(kTimeFormat),
            e.side == LedgerSide::Sell ? QStringLiteral("卖出") : QStringLiteral("买入"),
            e.game,
            e.region,
            e.server,
            e.type,
            LedgerFigureText(e.quantity),
            LedgerAmountText(e.amount),
            LedgerAmountText(e.fee),
            e.note,
            sourceText(e.source),
            e.address,
            QString::number(e.id)};
}

QPushButton* newButton(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Ctrl+C and the menu's 复制: the selected rows, tab-separated.
QAction* copyAction(QTreeView* view, const ReportModel* model) {
    // WidgetShortcut makes Ctrl+C act only while this view has focus, so each of the two views
    // copies its own rows.
    auto* copy = new QAction(QStringLiteral("复制(&C)"), view);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, view, [view, model] {
        QStringList lines;
        // Rows are walked in model order, so the copied lines follow the current sort. Nothing
        // reaches the clipboard when no row is selected, and the copied text ends with a newline.
        for (int row = 0; row < model->rowCount(); ++row)
            if (view->selectionModel()->isRowSelected(row, {}))
                lines << model->rowTexts(row).join(u'\t');
        if (!lines.isEmpty())
            QGuiApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    });
    view->addAction(copy);
    return copy;
}

} // namespace

// Both models exist before any view is built on them. setHistoryPath(QString()) at the end leaves
// add and refresh disabled and shows the no-history state until a path is set.
LedgerTab::LedgerTab(QWidget* parent)
    : QWidget(parent), m_entries(new ReportModel(entryColumns(), this)),
      m_report(new ReportModel(reportColumns(), this)) {
    setObjectName(QStringLiteral("账本页"));
    m_add = newButton(QStringLiteral("按钮_添加账目"), QStringLiteral("添加(&A)…"), this);
    m_remove = newButton(QStringLiteral("按钮_删除账目"), QStringLiteral("删除(&D)"), this);
    m_export = newButton(QStringLiteral("按钮_导出账本"), QStringLiteral("导出(&X)…"), this);
    m_refresh = newButton(QStringLiteral("按钮_刷新账本"), QStringLiteral("刷新"), this);
    m_sinceOn = new QCheckBox(QStringLiteral("起始日期"), this);
    m_sinceOn->setObjectName(QStringLiteral("账本起始日期开关"));
    // Defaults to 30 days before today and starts disabled; sinceDay() ignores it while the
    // checkbox is unticked.
    m_since = new QDateEdit(QDate::currentDate().addDays(-30), this);
    m_since->setObjectName(QStringLiteral("账本起始日期"));
    m_since->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_since->setCalendarPopup(true);
    m_since->setEnabled(false);
    m_grouping = new QComboBox(this);
    m_grouping->setObjectName(QStringLiteral("账本报表分组"));
    m_grouping->addItems(
        {QStringLiteral("按条目"), QStringLiteral("按游戏"), QStringLiteral("按月份")});
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("账本状态"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);

    m_entryView = NewReportView(this, QStringLiteral("账本列表"), m_entries, entryColumns());
    // Single selection: chosenId() and removeChosen() act only on the current row.
    m_entryView->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_entryView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // SortByColumnTitle takes the previous sort state and returns the new one, which is kept
        // for the next click.
        m_entrySort = SortByColumnTitle(*m_entries, column, entrySortRules(), m_entrySort);
    });
    m_reportView = NewReportView(this, QStringLiteral("账本报表"), m_report, reportColumns());
    m_reportView->header()->setStretchLastSection(true);
    connect(m_reportView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The total stays the last row: only the groups are sorted.
        const int last = m_report->rowCount() - 1;
        QStringList total;
        // Only a last row whose key is the total text is lifted out; on an empty report total
        // stays empty, so nothing is appended back.
        if (last >= 0 && m_report->text(last, KeyColumn) == kTotalKey) {
            total = m_report->rowTexts(last);
            m_report->removeRowAt(last);
        }
        m_reportSort = SortByColumnTitle(*m_report, column, reportSortRules(), m_reportSort);
        if (!total.isEmpty())
            m_report->appendRow(total);
    });

    // Each copy action is made once and reused by the context menu, so the menu's 复制 and Ctrl+C
    // run the same code.
    QAction* copyEntries = copyAction(m_entryView, m_entries);
    QAction* copyReport = copyAction(m_reportView, m_report);
    m_entryView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_entryView, &QWidget::customContextMenuRequested, this,
            [this, copyEntries](const QPoint& pos) {
                QMenu menu;
                menu.addAction(copyEntries);
                menu.addAction(QStringLiteral("添加(&A)…"), this, &LedgerTab::openAddDialog);
                QAction* remove =
                    menu.addAction(QStringLiteral("删除(&D)"), this, &LedgerTab::removeChosen);
                // Greyed out when no row is current or its id is not positive, the same test
                // removeChosen() makes.
                remove->setEnabled(chosenId() > 0);
                menu.addAction(QStringLiteral("账本导出Excel"), this, &LedgerTab::exportLedger);
                menu.exec(m_entryView->viewport()->mapToGlobal(pos));
            });
    m_reportView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_reportView, &QWidget::customContextMenuRequested, this,
            [this, copyReport](const QPoint& pos) {
                QMenu menu;
                menu.addAction(copyReport);
                menu.addAction(QStringLiteral("报表导出Excel"), this, &LedgerTab::exportReport);
                menu.exec(m_reportView->viewport()->mapToGlobal(pos));
            });
    // The Delete key on the entry view goes through removeChosen(), prompt included, like the
    // button.
    auto* remove = new QAction(QStringLiteral("删除(&D)"), m_entryView);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &LedgerTab::removeChosen);
    m_entryView->addAction(remove);

    auto* controls = new QHBoxLayout;
    for (QPushButton* b : {m_add, m_remove, m_export})
        controls->addWidget(b);
    controls->addSpacing(16);
    controls->addWidget(m_sinceOn);
    controls->addWidget(m_since);
    controls->addSpacing(16);
    controls->addWidget(new QLabel(QStringLiteral("报表"), this));
    controls->addWidget(m_grouping);
    controls->addStretch(1);
    controls->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_state);
    // The list gets three parts of the spare height and the report two.
    layout->addWidget(m_entryView, 3);
    layout->addWidget(m_reportView, 2);

    connect(m_add, &QPushButton::clicked, this, &LedgerTab::openAddDialog);
    connect(m_remove, &QPushButton::clicked, this, &LedgerTab::removeChosen);
    connect(m_export, &QPushButton::clicked, this, &LedgerTab::exportLedger);
    connect(m_refresh, &QPushButton::clicked, this, &LedgerTab::reload);
    // Ticking or unticking filters again at once; a date change filters again only while the box
    // is ticked.
    connect(m_sinceOn, &QCheckBox::toggled, this, [this](bool on) {
        m_since->setEnabled(on);
        showFiltered();
    });
    connect(m_since, &QDateEdit::dateChanged, this, [this] {
        if (m_sinceOn->isChecked())
            showFiltered();
    });
    // A grouping change rebuilds only the report, since the list does not depend on it.
    connect(m_grouping, &QComboBox::currentIndexChanged, this, &LedgerTab::showReport);
    setHistoryPath(QString());
}

LedgerTab::~LedgerTab() {
    // Waits for running jobs, whose deliveries call back into this tab, before its members are
    // destroyed.
    m_jobs.cancelAndWait();
}

void LedgerTab::setHistoryPath(const QString& path) {
    m_path = path;
    // Add and refresh need only a path; remove also needs shown rows, so showFiltered() sets it.
    m_add->setEnabled(!path.isEmpty());
    m_refresh->setEnabled(!path.isEmpty());
    reload();
}

void LedgerTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Entries made elsewhere (a mine watch's sale, the command line) show when the tab does.
    reload();
}

void LedgerTab::reload() {
    // With no path, any read in flight is cancelled so its result cannot replace this message, and
    // an empty list is shown.
    if (m_path.isEmpty()) {
        m_read.cancel();
        showEntries({}, QStringLiteral("没有历史记录（--no-history），账本无处保存"));
        return;
    }
    const QString path = m_path;
    // The path is copied so that a later setHistoryPath does not change what this job reads.
    m_read.start(QStringLiteral("ledger-read"), [this, path](Job& job) {
        // Every entry: the report matches sales against buys made before any first day.
        LedgerRead read = ReadLedger(path);
        // Entries are shown even when the read failed; the error only becomes the state text.
        job.deliver([this, read] {
            showEntries(read.entries,
                        read.ok ? QString() : QStringLiteral("账本无法读取：%1").arg(read.error));
        });
    });
}

void LedgerTab::showEntries(const QVector<LedgerEntry>& entries, const QString& error) {
    // m_all keeps every entry read; the since filter is applied only when displaying.
    m_all = entries;
    m_error = error;
    showFiltered();
    Q_EMIT loaded();
}

QDate LedgerTab::sinceDay() const {
    return m_sinceOn->isChecked() ? m_since->date() : QDate();
}

void LedgerTab::showFiltered() {
    const QDate since = sinceDay();
    // Read before clear(), which drops the current index.
    const qint64 chosen = chosenId();
    m_entries->clear();
    int shown = 0;
    for (const LedgerEntry& e : m_all) {
        // Dates are compared in local time, so an entry from any hour of the since day itself is
        // kept.
        if (since.isValid() && e.time.toLocalTime().date() < since)
            continue;
        m_entries->appendRow(entryRow(e));
        ++shown;
    }
    // Keep the entry chosen before chosen.
    for (int row = 0; row < m_entries->rowCount(); ++row)
        if (chosen > 0 && m_entries->text(row, IdColumn).toLongLong() == chosen)
            m_entryView->setCurrentIndex(m_entries->index(row, 0));
    // shown counts the filtered rows, so remove is disabled when the filter hides every entry.
    m_remove->setEnabled(!m_path.isEmpty() && shown > 0);
    // A read error takes precedence over the counts. For example, 5 of 20 entries shown with the
    // box ticked gives 共 5 条账目（<day> 起，全部 20 条）.
    if (!m_error.isEmpty())
        setState(m_error);
    else if (!m_path.isEmpty())
        setState(since.isValid() ? QStringLiteral("共 %1 条账目（%2 起，全部 %3 条）")
                                       .arg(shown)
                                       .arg(since.toString(QStringLiteral("yyyy-MM-dd")))
                                       .arg(m_all.size())
                                 : QStringLiteral("共 %1 条账目").arg(shown));
    // The report is rebuilt each time the list is.
    showReport();
}

// Absent optional figures (roi, left quantity, left cost) become empty cells; the oversold cell is
// filled only for a positive quantity, which showReport() uses to colour it.
QStringList LedgerTab::reportRow(const QString& key, const LedgerFigures& f) {
    return {key,
            LedgerFigureText(f.boughtQuantity),
            LedgerAmountText(f.boughtAmount),
            LedgerFigureText(f.soldQuantity),
            LedgerAmountText(f.revenue),
            LedgerAmountText(f.fees),
            LedgerAmountText(f.costOfSold),
            LedgerAmountText(f.profit),
            f.roi ? LedgerRoiText(*f.roi) : QString(),
            f.leftQuantity ? LedgerFigureText(*f.leftQuantity) : QString(),
            f.leftCost ? LedgerAmountText(*f.leftCost) : QString(),
            f.oversoldQuantity > 0 ? LedgerOversoldText(f.oversoldQuantity) : QString()};
}

void LedgerTab::showReport() {
    static const LedgerGrouping kGroupings[] = {LedgerGrouping::Entry, LedgerGrouping::Game,
                                                LedgerGrouping::Month};
    // The index is clamped to 0..2, so -1 (no current item) reads as Entry.
    const LedgerGrouping by = kGroupings[std::clamp(m_grouping->currentIndex(), 0, 2)];
    m_report->setColumns(reportColumns());
    m_report->clear();
    // With nothing read, the report stays empty, without even a total row.
    if (m_all.isEmpty())
        return;
    // Every entry goes in, with the since day passed separately, so sales are matched against buys
    // from any day.
    const LedgerReport r = MakeLedgerReport(m_all, by, sinceDay());
    for (const LedgerGroup& g : r.groups)
        m_report->appendRow(reportRow(g.key, g.figures));
    m_report->appendRow(reportRow(kTotalKey, r.total));
    // Oversold and losing rows stand out.
    for (int row = 0; row < m_report->rowCount(); ++row) {
        if (!m_report->text(row, OversoldColumn).isEmpty())
            m_report->setCellColour(row, OversoldColumn, 0x0000C0); // red
        // A loss is found by the leading minus sign in the formatted profit text.
        if (m_report->text(row, ProfitColumn).startsWith(u'-'))
            m_report->setCellColour(row, ProfitColumn, 0x0000C0);
    }
}

void LedgerTab::setState(const QString& text) {
    m_state->setText(text);
}

// 0 means no current row; text in IdColumn that is not a number also gives 0 through toLongLong.
qint64 LedgerTab::chosenId() const {
    const QModelIndex current = m_entryView->currentIndex();
    if (!current.isValid())
        return 0;
    return m_entries->text(current.row(), IdColumn).toLongLong();
}

LedgerEntryDialog* LedgerTab::entryDialog() const {
    return m_dialog;
}

LedgerEntryDialog* LedgerTab::openAddDialog() {
    if (m_path.isEmpty())
        return nullptr;
    // m_dialog is a QPointer, so it turns null once the WA_DeleteOnClose dialog is deleted; a
    // dialog still open is brought forward instead of a second one being made.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return m_dialog;
    }
    // The names already in the ledger are offered as the user types.
    std::array<QSet<QString>, 4> seen;
    // Duplicates collapse in the sets; each list is sorted afterwards so completions come in
    // order.
    for (const LedgerEntry& e : m_all) {
        seen[0].insert(e.game);
        seen[1].insert(e.region);
        seen[2].insert(e.server);
        seen[3].insert(e.type);
    }
    std::array<QStringList, 4> names;
    for (int i = 0; i < 4; ++i) {
        names[i] = QStringList(seen[i].cbegin(), seen[i].cend());
        names[i].sort();
    }
    auto* d = new LedgerEntryDialog(names, this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog has already passed its own refusal; addEntry checks again, and any refusal it
    // returns goes to the state label.
    connect(d, &QDialog::accepted, this, [this, d] {
        if (const QString refusal = addEntry(d->entry()); !refusal.isEmpty())
            setState(refusal);
    });
    m_dialog = d;
    // open() is window-modal and returns at once; the tab reacts through accepted.
    d->open();
    return d;
}

QString LedgerTab::addEntry(const LedgerEntry& entry) {
    // These checks also refuse entries passed in directly, not only those from the dialog.
    if (m_path.isEmpty())
        return QStringLiteral("没有历史记录（--no-history），账本无处保存");
    if (const QString refusal = LedgerEntryRefusal(entry); !refusal.isEmpty())
        return refusal;
    const QString path = m_path;
    // An empty return means only that the write was started; its outcome arrives later through
    // setState, statusMessage and written.
    m_jobs.start(QStringLiteral("ledger-write"), [this, path, entry](Job& job) {
        const HistoryWrite w = WriteLedgerEntry(path, entry);
        job.deliver([this, w] {
            if (!w.ok)
                setState(QStringLiteral("账目没有记下：%1").arg(w.message));
            else
                Q_EMIT statusMessage(w.spooled ? w.message : QStringLiteral("账目已记下"),
                                     kStatusMs);
            Q_EMIT written(w.ok);
            reload();
        });
    });
    return {};
}

void LedgerTab::removeChosen() {
    const qint64 id = chosenId();
    if (m_path.isEmpty() || id <= 0)
        return;
    // The description is built from the row's displayed texts, so the prompt shows what the list
    // shows.
    const int row = m_entryView->currentIndex().row();
    const QString what =
        QStringLiteral("%1 %2 %3/%4/%5/%6 数量 %7 金额 %8")
            .arg(m_entries->text(row, TimeColumn), m_entries->text(row, SideColumn),
                 m_entries->text(row, GameColumn), m_entries->text(row, RegionColumn),
                 m_entries->text(row, ServerColumn), m_entries->text(row, TypeColumn),
                 m_entries->text(row, QuantityColumn), m_entries->text(row, AmountColumn));
    // m_prompt defaults to ShowMessageBox; only a yes answer continues.
    if (!m_prompt(this, QStringLiteral("删除账目"),
                  QStringLiteral("确定删除这条账目吗？删除后无法恢复。\n%1").arg(what),
                  gui::PromptButtons::YesNo))
        return;
    const QString path = m_path;
    m_jobs.start(QStringLiteral("ledger-remove"), [this, path, id](Job& job) {
        const LedgerRemoval r = RemoveLedgerEntry(path, id);
        // id is captured so that the not-found message can name it; an entry already gone is
        // reported in the state label and written gets false.
        job.deliver([this, r, id] {
            if (!r.ok)
                setState(QStringLiteral("账目没有删除：%1").arg(r.error));
            else if (!r.found)
                setState(QStringLiteral("账本里已没有编号 %1 的账目").arg(id));
            else
                Q_EMIT statusMessage(QStringLiteral("账目 %1 已删除").arg(id), kStatusMs);
            Q_EMIT written(r.ok && r.found);
            reload();
        });
    });
}

void LedgerTab::exportLedger() {
    // The whole ledger, as `ledger export` writes it: every entry with its figures unrounded,
    // and the report over all of them by the grouping chosen.
    static const LedgerGrouping kGroupings[] = {LedgerGrouping::Entry, LedgerGrouping::Game,
                                                LedgerGrouping::Month};
    // Exports m_all, unfiltered, by the current grouping, clamped as in showReport().
    ExportAction::forWindow(this)->exportSheets(
        LedgerWorkbook(m_all, kGroupings[std::clamp(m_grouping->currentIndex(), 0, 2)]),
        QStringLiteral("账本"));
}

void LedgerTab::exportReport() {
    // Writes the report model as it stands, in its current sort and with its total row.
    ExportAction::forWindow(this)->exportList(*m_report, {}, QStringLiteral("账本报表"),
                                              QStringLiteral("报表"));
}
