/*
 * Queries a site's completed trades for the current catalogue choice, streams the rows into its
 * ReportModel and fills the summary and unit-price figure labels when the query ends. startQuery
 * takes the shared QueryBusy, clears the list and price lists and starts a list-query job. The job
 * calls onRowRead for each row and onFinished at the end, which releases QueryBusy and emits the
 * status signals. The list's context menu opens the selected row's address in the system browser,
 * or exports the list through the window's ExportAction.
 */
#include "gui/trade/completedtradepanel.h"
#include "gui/tables/reportview.h"
#include "gui/widgets/namedwidget.h"

#include "gui/trade/listqueryjob.h"

#include "history/historyrecording.h"

#include "gui/tables/exportaction.h"
#include "tables/sortreportlist.h"
#include "trade/completedtradequery.h"
#include "trade/listpage.h"
#include "web/textrules.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

namespace {

// Sort rule of each column of 成交信息; 交易地址 has none.
const QVector<int> kTradeSortRules = {SortNumber, SortText,   SortText,   SortText,
                                      SortNumber, SortNumber, SortNumber, kNoSortRule};

// Shown by every figure label until the first query ends.
const QString kInitialCaption = QStringLiteral("-");

} // namespace

CompletedTradePanel::CompletedTradePanel(const ts::Sites& sites, ts::QueryBusy& busy,
                                         std::function<ts::CatalogueChoice()> choice,
                                         QWidget* parent)
    : QWidget(parent), m_sites(sites), m_busy(busy), m_choice(std::move(choice)),
      m_trades(new ts::ReportModel(this)) {
    QVector<ReportColumn> columns;
    const QStringList titles = CompletedTradeTitles();
    const QVector<int> widths = CompletedTradeWidths();
    // One ReportColumn per title, with the width at the same index.
    for (int c = 0; c < titles.size(); ++c)
        columns.append({titles[c], widths[c]});
    m_trades->setColumns(columns);

    // Called only from openCurrentOrder, and only with http or https addresses that have a host.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_queryButton = new QPushButton(QStringLiteral("获取成交信息"), this);
    m_queryButton->setObjectName(QStringLiteral("成交量"));
    m_addButton = new QPushButton(QStringLiteral("添加统计信息"), this);
    m_addButton->setObjectName(QStringLiteral("加入统计"));
    m_target = NamedWidget<QLabel>(QStringLiteral("查询目标"), QString(), this);
    // Starts with the descending-sort caption and hidden.
    m_sortLabel = NamedWidget<QLabel>(QStringLiteral("透明标签_排序"), kSortDescendingLabel, this);
    m_sortLabel->hide();

    m_count = NamedWidget<QLabel>(QStringLiteral("标签_交易笔数"), kInitialCaption, this);
    m_total = NamedWidget<QLabel>(QStringLiteral("标签_交易总金额"), kInitialCaption, this);
    m_minPrice = NamedWidget<QLabel>(QStringLiteral("标签_最低价"), kInitialCaption, this);
    m_maxPrice = NamedWidget<QLabel>(QStringLiteral("标签_最高价"), kInitialCaption, this);
    m_minUnit = NamedWidget<QLabel>(QStringLiteral("标签_最低单价"), kInitialCaption, this);
    m_maxUnit = NamedWidget<QLabel>(QStringLiteral("标签_最高单价"), kInitialCaption, this);
    m_avgUnit = NamedWidget<QLabel>(QStringLiteral("标签_平均单价"), kInitialCaption, this);

    auto* summary = new QGridLayout;
    // Seven captions, four to a row: item i goes to row i / 4 and column pair (i % 4) * 2, so 交易量
    // (i = 1) lands in row 0, columns 2 and 3, and 最高单价 (i = 5) in row 1, columns 2 and 3.
    const QList<QPair<QString, QLabel*>> captions = {
        {QStringLiteral("总成交"), m_total},      {QStringLiteral("交易量"), m_count},
        {QStringLiteral("最低金额"), m_minPrice}, {QStringLiteral("最高金额"), m_maxPrice},
        {QStringLiteral("最低单价"), m_minUnit},  {QStringLiteral("最高单价"), m_maxUnit},
        {QStringLiteral("平均单价"), m_avgUnit}};
    for (int i = 0; i < captions.size(); ++i) {
        summary->addWidget(new QLabel(captions[i].first, this), i / 4, (i % 4) * 2);
        summary->addWidget(captions[i].second, i / 4, (i % 4) * 2 + 1);
    }
    // The robust figures of the unit price, in a row of their own under the summary.
    m_median = NamedWidget<QLabel>(QStringLiteral("标签_单价中位数"), kInitialCaption, this);
    m_trimmedMean = NamedWidget<QLabel>(QStringLiteral("标签_截尾平均单价"), kInitialCaption, this);
    m_p10 = NamedWidget<QLabel>(QStringLiteral("标签_单价P10"), kInitialCaption, this);
    m_p90 = NamedWidget<QLabel>(QStringLiteral("标签_单价P90"), kInitialCaption, this);
    const QList<QPair<QString, QLabel*>> figures = {{QStringLiteral("单价中位数"), m_median},
                                                    {QStringLiteral("截尾平均单价"), m_trimmedMean},
                                                    {QStringLiteral("单价P10"), m_p10},
                                                    {QStringLiteral("单价P90"), m_p90}};
    for (int i = 0; i < figures.size(); ++i) {
        // Row 2 comes after the two rows the seven captions fill.
        summary->addWidget(new QLabel(figures[i].first, this), 2, i * 2);
        summary->addWidget(figures[i].second, 2, i * 2 + 1);
    }

    // The same widths as the model's columns, so a column is hidden only where its width is 0.
    m_view = NewReportView(this, QStringLiteral("成交信息"), m_trades, widths);
    connect(m_view->header(), &QHeaderView::sectionClicked, this,
            &CompletedTradePanel::onTitleClicked);

    m_menu = new QMenu(QStringLiteral("功能"), this);
    m_menu->setObjectName(QStringLiteral("功能"));
    QAction* open = m_menu->addAction(QStringLiteral("查看当前订单"));
    open->setObjectName(QStringLiteral("查看当前订单"));
    connect(open, &QAction::triggered, this, &CompletedTradePanel::openCurrentOrder);
    QAction* exportAction = m_menu->addAction(QStringLiteral("成交信息导出Excel"));
    exportAction->setObjectName(QStringLiteral("成交信息导出Excel"));
    connect(exportAction, &QAction::triggered, this, &CompletedTradePanel::exportTrades);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_view->viewport()->mapToGlobal(pos)); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_queryButton);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_target, 1);
    buttons->addWidget(m_sortLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(summary);
    layout->addWidget(m_view, 1);

    connect(m_queryButton, &QPushButton::clicked, this, &CompletedTradePanel::startQuery);
    // Only forwarded as a signal; the panel does nothing else on this button.
    connect(m_addButton, &QPushButton::clicked, this, &CompletedTradePanel::addStatisticsRequested);
}

CompletedTradePanel::~CompletedTradePanel() {
    // Nothing is delivered into this panel once its jobs are cancelled and waited for.
    // QueryBusy belongs to the window and may already be gone.
    m_jobs.cancelAndWait();
}

bool CompletedTradePanel::queryRunning() const {
    return m_queryRunning;
}

ts::TradeSummary CompletedTradePanel::summaryCaptions() const {
    TradeSummary s;
    // Reads back the label texts, so before the first query every field is "-".
    s.count = m_count->text();
    s.total = m_total->text();
    s.minPrice = m_minPrice->text();
    s.maxPrice = m_maxPrice->text();
    s.minUnitPrice = m_minUnit->text();
    s.maxUnitPrice = m_maxUnit->text();
    s.avgUnitPrice = m_avgUnit->text();
    return s;
}

ts::RobustFigureCaptions CompletedTradePanel::figureCaptions() const {
    return {m_median->text(), m_trimmedMean->text(), m_p10->text(), m_p90->text()};
}

void CompletedTradePanel::startQuery() {
    // One query at a time: a completed-trade or open-order query holds QueryBusy until it ends.
    if (!m_busy.tryStart()) {
        m_prompt(this, QStringLiteral("警告"), QStringLiteral("正在获取交易量中"),
                 gui::PromptButtons::Ok);
        return;
    }
    const CatalogueChoice choice = m_choice ? m_choice() : CatalogueChoice();
    // The target caption and state text change before the choice is checked, so they update even
    // when the query is refused.
    m_target->setText(
        QueryTargetText(choice.gameName, choice.regionName, choice.serverName, choice.typeName));
    Q_EMIT stateText(QStringLiteral("正在查询，请等待....."));
    if (const QString missing =
            MissingCompletedTradeChoiceMessage(choice.gameChosen, choice.serverChosen);
        !missing.isEmpty()) {
        m_prompt(this, QStringLiteral("警告"), missing, gui::PromptButtons::Ok);
        // QueryBusy is released on this early return, as onFinished releases it for a query that
        // started.
        m_busy.finish();
        return;
    }
    // An unset region or type is sent as "0"; m_runChoice keeps these values, so the snapshot
    // names what was actually queried.
    const QString region = choice.regionId.isEmpty() ? QStringLiteral("0") : choice.regionId;
    const QString type = choice.typeId.isEmpty() ? QStringLiteral("0") : choice.typeId;

    // Cleared before the job starts, so rows of an earlier run never mix with the new ones.
    m_trades->clear();
    m_prices.clear();
    m_unitPrices.clear();

    CompletedTradeQuery query;
    query.sites = m_sites;
    query.address =
        CompletedTradeListAddress(m_sites, choice.gameId, region, choice.serverId, type);
    query.productTypeName = choice.typeName;
    // Unit prices are collected only for currency types; otherwise m_unitPrices stays empty for
    // the figures computed at the end.
    m_currencyRun = IsCurrencyType(choice.typeName);
    m_runChoice = choice;
    m_runChoice.regionId = region;
    m_runChoice.typeId = type;
    query.timeoutMs = m_timeoutMs;
    // Cleared in onFinished; queryRunning() reports it.
    m_queryRunning = true;
    StartListQueryJob(
        m_jobs, QStringLiteral("completed-trade-query"), query,
        [](const CompletedTradeQuery& q, const std::atomic_bool* cancel, const auto& onRow) {
            return RunCompletedTradeQuery(q, cancel, onRow);
        },
        [this](const CompletedTradeRow& row) { onRowRead(row.cells, row.price, row.unitPrice); },
        [this](const CompletedTradeOutcome& outcome) { onFinished(outcome); });
}

void CompletedTradePanel::onRowRead(const QStringList& cells, const QString& price,
                                    const QString& unitPrice) {
    // Rows are numbered by the list's own row count (a sort in between does not renumber).
    QStringList row = cells;
    // With 2 rows already listed, the new row is numbered 3; m_prices gets one entry per row.
    row[TradeNumber] = QString::number(m_trades->rowCount() + 1);
    m_trades->appendRow(row);
    m_prices.append(price);
    if (m_currencyRun)
        m_unitPrices.append(unitPrice);
}

void CompletedTradePanel::showSummary(const ts::TradeSummary& s) {
    m_count->setText(s.count);
    m_total->setText(s.total);
    m_minPrice->setText(s.minPrice);
    m_maxPrice->setText(s.maxPrice);
    m_minUnit->setText(s.minUnitPrice);
    m_maxUnit->setText(s.maxUnitPrice);
    m_avgUnit->setText(s.avgUnitPrice);
}

void CompletedTradePanel::onFinished(const ts::CompletedTradeOutcome& outcome) {
    m_queryRunning = false;
    if (!outcome.ok) { // a failed read leaves the lists as an empty reply would
        m_trades->clear();
        m_prices.clear();
        m_unitPrices.clear();
    }
    // The summary comes from the outcome, not from the rows collected here; the robust figures
    // come from m_unitPrices.
    showSummary(outcome.summary);
    const RobustFigureCaptions figures = FigureCaptions(ComputeRobustFigures(m_unitPrices));
    m_median->setText(figures.median);
    m_trimmedMean->setText(figures.trimmedMean);
    m_p10->setText(figures.p10);
    m_p90->setText(figures.p90);
    // Read again at the end, so the status line names the current choice, which can differ from
    // m_runChoice if the user changed it during the query.
    const CatalogueChoice choice = m_choice ? m_choice() : CatalogueChoice();
    Q_EMIT statusPane(0, TradeSummaryLine(choice.gameName, choice.regionName, choice.serverName,
                                          choice.typeName, outcome.summary));
    // The failure text first, then any warning, else the done message.
    Q_EMIT stateText(!outcome.ok                 ? outcome.failure
                     : outcome.warning.isEmpty() ? QStringLiteral("查询完毕！")
                                                 : outcome.warning);
    Q_EMIT statusPane(2, CurrentDateTimeText());
    // Released before queryFinished, so a handler of that signal can start another query.
    m_busy.finish();
    Q_EMIT queryFinished(outcome.ok);
    if (outcome.ok)
        Q_EMIT querySucceeded(TradesSnapshot(m_runChoice, outcome.trades, outcome.summary));
}

void CompletedTradePanel::onTitleClicked(int column) {
    // SortByColumnTitle takes the current sort caption and returns the next one; 交易地址 has
    // kNoSortRule.
    m_sortLabel->setText(
        SortByColumnTitle(*m_trades, column, kTradeSortRules, m_sortLabel->text()));
}

void CompletedTradePanel::openCurrentOrder() {
    const QModelIndex current = m_view->currentIndex();
    const QString address =
        current.isValid() ? m_trades->text(current.row(), TradeAddress) : QString();
    if (address.isEmpty())
        return;
    // Only web addresses go to the system browser; a page could put anything in this cell.
    const QUrl url(address, QUrl::StrictMode);
    // StrictMode makes malformed addresses invalid instead of repairing them; the scheme is
    // compared in lower case, and an address without a host is not opened.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        m_openUrl(url);
}

void CompletedTradePanel::exportTrades() {
    // Every column of 成交信息; the default name from the caption of 查询目标.
    ExportAction::forWindow(this)->exportList(
        *m_trades, {},
        TradeExportFileName(QStringLiteral("成交量"), m_target->text(), CurrentDateTimeText()),
        WorkbookSheetName(m_sites));
}
