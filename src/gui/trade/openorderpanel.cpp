/*
 * Builds the open-order panel: a query row, four summary labels, the order list shown through a
 * cell-mark model, a row menu, and a monitor row that drives a PriceMonitor writing into the same
 * list. startQuery checks the catalogue choice, enters the shared QueryBusy and runs the page read
 * as a job on m_query; rows arrive in onRowRead and the outcome in onFinished, which releases
 * QueryBusy and emits the history snapshot. The monitor fills the list through onPoll instead, and
 * pressMonitor cancels a running query before starting, so only one source writes the list at a
 * time. m_listChoice records the entry the list was last filled for, which markOwnOrders hands on.
 */
#include "gui/trade/openorderpanel.h"
#include "gui/tables/reportview.h"
#include "gui/widgets/namedwidget.h"
#include "web/webaddress.h"

#include "gui/trade/listqueryjob.h"
#include "history/historyrecording.h"

#include "gui/shell/alarmplayer.h"
#include "gui/tables/exportaction.h"
#include "gui/trade/cellcolours.h"
#include "tables/sortreportlist.h"
#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "trade/openorderquery.h"
#include "web/textrules.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

namespace {

// Sort rule of each column of 成交信息_未; 交易地址 has none.
const QVector<int> kOrderSortRules = {SortNumber, SortText,   SortText,   SortText,   SortNumber,
                                      SortNumber, SortNumber, SortNumber, kNoSortRule};

// The summary labels show this until a finished query or a full monitor poll writes them.
const QString kInitialCaption = QStringLiteral("-");

} // namespace

// m_marks takes m_orders as its source and the view shows m_marks, so rows live in m_orders while
// cell colours come through the mark model.
OpenOrderPanel::OpenOrderPanel(const ts::Sites& sites, ts::QueryBusy& busy,
                               std::function<ts::CatalogueChoice()> choice, QWidget* parent)
    : QWidget(parent), m_sites(sites), m_busy(busy), m_choice(std::move(choice)),
      m_orders(new ts::ReportModel(this)), m_marks(new ts::CellMarkModel(this)) {
    // Titles and widths are paired by index, so OpenOrderWidths must give at least as many entries
    // as OpenOrderTitles.
    QVector<ReportColumn> columns;
    const QStringList titles = OpenOrderTitles();
    const QVector<int> widths = OpenOrderWidths();
    for (int c = 0; c < titles.size(); ++c)
        columns.append({titles[c], widths[c]});
    m_orders->setColumns(columns);
    m_marks->setSourceModel(m_orders);

    // The default opener; setUrlOpener replaces it so tests never reach the system browser.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_queryButton = new QPushButton(QStringLiteral("获取未交易信息"), this);
    m_queryButton->setObjectName(QStringLiteral("未交易信息"));
    m_sortCombo = new QComboBox(this);
    m_sortCombo->setObjectName(QStringLiteral("组合框_搜索排序"));
    for (const OpenOrderSortItem& item : OpenOrderSortItems())
        m_sortCombo->addItem(item.text, item.value);
    m_sortCombo->setCurrentIndex(-1); // the sort code stays "0" until the user chooses
    // activated fires only on a user's choice, not on setCurrentIndex, so filling the combo leaves
    // m_sortCode at its default.
    connect(m_sortCombo, &QComboBox::activated, this, [this](int index) {
        // m_sortCode is read only when startQuery builds the address, so a new choice applies to
        // the next query, not to a running one.
        m_sortCode = OpenOrderSortCodeFor(m_sortCombo->itemData(index).toInt(), m_sortCode);
    });
    m_target = NamedWidget<QLabel>(QStringLiteral("查询目标_未"), QString(), this);
    m_sortLabel = NamedWidget<QLabel>(QStringLiteral("透明标签_排序1"), kSortDescendingLabel, this);
    // Hidden: its text only carries the current sort direction, which onTitleClicked passes back
    // to SortByColumnTitle and replaces with the result.
    m_sortLabel->hide();

    m_minPrice = NamedWidget<QLabel>(QStringLiteral("标签_最低价_未"), kInitialCaption, this);
    m_maxPrice = NamedWidget<QLabel>(QStringLiteral("标签_最高价_未"), kInitialCaption, this);
    m_minUnit = NamedWidget<QLabel>(QStringLiteral("标签_最低单价_未"), kInitialCaption, this);
    m_maxUnit = NamedWidget<QLabel>(QStringLiteral("标签_最高单价_未"), kInitialCaption, this);
    auto* summary = new QHBoxLayout;
    const QList<QPair<QString, QLabel*>> captions = {{QStringLiteral("最低金额"), m_minPrice},
                                                     {QStringLiteral("最高金额"), m_maxPrice},
                                                     {QStringLiteral("最低单价"), m_minUnit},
                                                     {QStringLiteral("最高单价"), m_maxUnit}};
    // Each pair is caption, label, 12 pixels of space; the stretch added after the loop keeps all
    // four packed to the left.
    for (const auto& [caption, label] : captions) {
        summary->addWidget(new QLabel(caption, this));
        summary->addWidget(label);
        summary->addSpacing(12);
    }
    summary->addStretch(1);

    m_view = NewReportView(this, QStringLiteral("成交信息_未"), m_marks, widths);
    // Header clicks sort m_orders itself; the view follows because m_marks sits on top of it.
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &OpenOrderPanel::onTitleClicked);

    m_menu = new QMenu(QStringLiteral("监控功能"), this);
    m_menu->setObjectName(QStringLiteral("监控功能"));
    QAction* open = m_menu->addAction(QStringLiteral("查看当前未交易订单"));
    open->setObjectName(QStringLiteral("查看当前未交易订单"));
    connect(open, &QAction::triggered, this, &OpenOrderPanel::openCurrentOrder);
    m_exportAction = m_menu->addAction(QStringLiteral("未交易订单导出Excel"));
    m_exportAction->setObjectName(QStringLiteral("未交易订单导出Excel"));
    connect(m_exportAction, &QAction::triggered, this, &OpenOrderPanel::exportOrders);
    m_menu->addSeparator();
    m_ownOrderAction = m_menu->addAction(QStringLiteral("这是我的订单"));
    m_ownOrderAction->setObjectName(QStringLiteral("这是我的订单"));
    m_ownOrderAction->setToolTip(
        QStringLiteral("把选中订单的交易地址加入这个条目的“我的订单监控”（监控列表页）"));
    connect(m_ownOrderAction, &QAction::triggered, this, &OpenOrderPanel::markOwnOrders);
    // Several of one's own orders may be marked at once.
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The action is enabled afresh at each popup, only when the selection holds a non-empty
    // address; the position is in viewport coordinates, hence mapping through the viewport.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_ownOrderAction->setEnabled(!selectedAddresses().isEmpty());
        m_menu->popup(m_view->viewport()->mapToGlobal(pos));
    });

    m_queryRow = new QHBoxLayout;
    m_queryRow->addWidget(m_queryButton);
    m_queryRow->addWidget(m_sortCombo);
    m_queryRow->addWidget(m_target, 1);
    m_queryRow->addWidget(m_sortLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_queryRow);
    layout->addLayout(summary);
    layout->addWidget(m_view, 1);
    // The monitor's row goes below the list, in the same vertical layout.
    buildMonitor(layout);

    connect(m_queryButton, &QPushButton::clicked, this, &OpenOrderPanel::startQuery);
}

OpenOrderPanel::~OpenOrderPanel() {
    // Nothing is delivered into this panel once its jobs are cancelled and waited for.
    // QueryBusy belongs to the window and may already be gone.
    m_jobs.cancelAndWait();
    delete m_monitor; // its polls end before the lists they fill
    m_monitor = nullptr;
}

// The monitor gets closures, not values, so it reads the band edits, interval, alarm kind and
// m_queryRunning each time it needs them.
void OpenOrderPanel::buildMonitor(QVBoxLayout* layout) {
    m_monitorButton = new QPushButton(kStartCaption, this);
    m_monitorButton->setObjectName(QStringLiteral("超级按钮_监控"));
    m_intervalCombo = new QComboBox(this);
    m_intervalCombo->setObjectName(QStringLiteral("组合框_监控时间"));
    m_intervalCombo->addItems(MonitorIntervalItems());
    m_intervalCombo->setCurrentText(kDefaultMonitorInterval);
    m_alarmCombo = new QComboBox(this);
    m_alarmCombo->setObjectName(QStringLiteral("组合框_报警模式"));
    m_alarmCombo->addItems({kAlarmBoxOnly, kAlarmWithSound});
    m_alarmCombo->setCurrentText(kAlarmBoxOnly);

    const MonitorBandTexts start;
    // The object names matter beyond this class: ReplayBuyBox finds these four edits by name with
    // findChild.
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromUtf8(name));
        e->setMaximumWidth(80);
        return e;
    };
    m_unitBelow = edit("编辑框_单价小于", start.unitBelow);
    m_unitAbove = edit("编辑框_单价大于", start.unitAbove);
    m_priceBelow = edit("编辑框_价格小于", start.priceBelow);
    m_priceAbove = edit("编辑框_价格大于", start.priceAbove);
    m_monitorLabel = NamedWidget<QLabel>(QStringLiteral("标签_监控"), QString(), this);
    m_modeLabel = NamedWidget<QLabel>(QStringLiteral("透明标签1"), QString(), this);
    m_modeLabel->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(m_monitorButton);
    row->addWidget(m_intervalCombo);
    row->addWidget(m_alarmCombo);
    row->addWidget(new QLabel(QStringLiteral("单价小于"), this));
    row->addWidget(m_unitBelow);
    row->addWidget(new QLabel(QStringLiteral("大于"), this));
    row->addWidget(m_unitAbove);
    row->addWidget(new QLabel(QStringLiteral("价格小于"), this));
    row->addWidget(m_priceBelow);
    row->addWidget(new QLabel(QStringLiteral("大于"), this));
    row->addWidget(m_priceAbove);
    row->addWidget(m_monitorLabel, 1);
    row->addWidget(m_modeLabel);
    layout->addLayout(row);

    PriceMonitor::Inputs in;
    in.choice = m_choice;
    in.bands = [this] { return bandTexts(); };
    in.interval = [this] { return m_intervalCombo->currentText(); };
    in.alarmKind = [this] { return m_alarmCombo->currentText(); };
    // Lets the monitor see whether a button query is filling the list.
    in.openOrderQueryBusy = [this] { return m_queryRunning; };
    m_monitor = new PriceMonitor(m_sites, in, nullptr, this, this);
    connect(m_monitorButton, &QPushButton::clicked, this, &OpenOrderPanel::pressMonitor);
    connect(m_monitor, &PriceMonitor::captionChanged, m_monitorButton, &QPushButton::setText);
    connect(m_monitor, &PriceMonitor::modeChanged, m_modeLabel, &QLabel::setText);
    connect(m_monitor, &PriceMonitor::monitorTextChanged, m_monitorLabel, &QLabel::setText);
    connect(m_monitor, &PriceMonitor::stateText, this, &OpenOrderPanel::stateText);
    connect(m_monitor, &PriceMonitor::statusPane, this, &OpenOrderPanel::statusPane);
    connect(m_monitor, &PriceMonitor::targetText, m_target, &QLabel::setText);
    // A monitor poll replaces the list through onPoll; its clear request empties the list and both
    // hidden lists.
    connect(m_monitor, &PriceMonitor::listsCleared, this, &OpenOrderPanel::clearLists);
    connect(m_monitor, &PriceMonitor::pollFinished, this, &OpenOrderPanel::onPoll);
    connect(m_monitor, &PriceMonitor::markCell, this,
            [this](int row, int column, quint32 text, quint32 background, bool useBackground) {
                gui::SetCellColour(window(), m_view, row, column, text, background, useBackground);
            });
    // The flag collects the no-sound report during a run; it is shown once when the monitor stops
    // and reset for the next run.
    connect(m_monitor, &PriceMonitor::soundUnavailable, this, [this] { m_noSound = true; });
    connect(m_monitor, &PriceMonitor::stopped, this, [this] {
        // After the alarm's own texts, so that nothing overwrites the notice.
        if (m_noSound)
            Q_EMIT statusPane(0, QStringLiteral("没有找到声音设备，报警没有声音"));
        m_noSound = false;
    });
}

ts::MonitorBandTexts OpenOrderPanel::bandTexts() const {
    MonitorBandTexts b;
    b.unitBelow = m_unitBelow->text();
    b.unitAbove = m_unitAbove->text();
    b.priceBelow = m_priceBelow->text();
    b.priceAbove = m_priceAbove->text();
    return b;
}

// Either setter replaces any player given before; startSound and stopSound use whichever was set
// last.
void OpenOrderPanel::setAlarmPlayer(std::unique_ptr<AlarmPlayer> player) {
    m_player = std::move(player);
}

void OpenOrderPanel::setAlarmFile(const QString& file) {
    m_player = std::make_unique<MediaAlarmPlayer>(file);
}

// Without a player no sound plays and false is returned.
bool OpenOrderPanel::startSound() {
    return m_player && m_player->play();
}

void OpenOrderPanel::stopSound() {
    if (m_player)
        m_player->stop();
}

void OpenOrderPanel::showBox(const QString& text) {
    m_prompt(this, QStringLiteral("注意"), text, gui::PromptButtons::Ok);
}

// The catalogue check runs only when starting; a press on a running monitor goes straight to
// press(), which stops it.
void OpenOrderPanel::pressMonitor() {
    gui::ClearCellColours();
    if (!m_monitor->running()) {
        const QString refusal = MonitorStartRefusal(m_choice ? m_choice() : CatalogueChoice());
        // The refusal is checked before any running query is touched, so a refused start leaves
        // that query running.
        if (!refusal.isEmpty()) {
            warn(refusal);
            return;
        }
        // The watch takes the list over: an open-order run still under way is dropped.
        if (m_queryRunning) {
            // A cancelled run delivers no outcome, so onFinished never runs for it; finish() here
            // keeps QueryBusy balanced with the enter() in startQuery.
            m_query.cancel();
            m_queryRunning = false;
            m_busy.finish();
        }
    }
    // press() may refuse as well, and its text is shown the same way.
    const QString refusal = m_monitor->press();
    if (!refusal.isEmpty())
        warn(refusal);
}

// Each poll replaces the whole list and records its entry as the list's entry; the summary labels
// change only on a full poll, so a light poll keeps the last captions.
void OpenOrderPanel::onPoll(const ts::MonitorPoll& poll) {
    clearLists();
    m_listChoice = poll.choice;
    for (const QStringList& row : poll.rows)
        m_orders->appendRow(row);
    m_prices = poll.prices;
    m_unitPrices = poll.unitPrices;
    if (poll.full)
        showSummary(poll.summary);
}

ts::OpenOrderSummary OpenOrderPanel::summaryCaptions() const {
    OpenOrderSummary s;
    s.minPrice = m_minPrice->text();
    s.maxPrice = m_maxPrice->text();
    s.minUnitPrice = m_minUnit->text();
    s.maxUnitPrice = m_maxUnit->text();
    return s;
}

// Leaves the summary labels and m_listChoice as they are.
void OpenOrderPanel::clearLists() {
    m_orders->clear();
    m_prices.clear();
    m_unitPrices.clear();
}

void OpenOrderPanel::warn(const QString& text) {
    m_prompt(this, QStringLiteral("警告"), text, gui::PromptButtons::Ok);
}

// Refusals come in a fixed order: the four catalogue choices (game, type, region, server, first
// missing one reported), then a running monitor, then this list's own running query.
void OpenOrderPanel::startQuery() {
    gui::ClearCellColours();
    const CatalogueChoice choice = m_choice ? m_choice() : CatalogueChoice();
    const QList<QPair<bool, OpenOrderChoice>> required = {
        {choice.gameChosen, OpenOrderChoice::Game},
        {choice.typeChosen, OpenOrderChoice::ProductType},
        {choice.regionChosen, OpenOrderChoice::Region},
        {choice.serverChosen, OpenOrderChoice::Server}};
    for (const auto& [chosen, which] : required) {
        if (!chosen) {
            warn(MissingOpenOrderChoiceMessage(which));
            return;
        }
    }
    if (m_monitor->running()) {
        warn(QString::fromUtf16(kMonitorRunningMessage));
        return;
    }
    // Two runs never fill the list at once: a press while this list's own query runs is
    // refused. The completed-trade query does not stop this one: it only holds the flag that
    // refuses its own button.
    if (m_queryRunning) {
        warn(QStringLiteral("正在获取交易量中"));
        return;
    }
    // enter() comes only after every refusal, so a refused press never touches QueryBusy;
    // onFinished or pressMonitor calls finish().
    m_busy.enter();
    m_target->setText(
        QueryTargetText(choice.gameName, choice.regionName, choice.serverName, choice.typeName));
    Q_EMIT stateText(QString::fromUtf16(kQueryRunningText));
    clearLists();

    OpenOrderQuery query;
    query.sites = m_sites;
    query.address = OpenOrderAddress(m_sites, choice.gameId, choice.regionId, choice.serverId,
                                     choice.typeId, m_sortCode);
    query.productTypeName = choice.typeName;
    query.timeoutMs = m_timeoutMs;
    // Only currency types keep unit prices; for others m_unitPrices stays empty, which
    // ReplayBuyBox reads as a list without unit prices.
    m_currencyRun = IsCurrencyType(choice.typeName);
    // The entry and sort code are fixed at start, so the history snapshot names the page actually
    // read even if the combo or catalogue changes during the run.
    m_runChoice = choice;
    m_listChoice = choice;
    m_runSortCode = m_sortCode;
    m_queryRunning = true;
    // The run gets the job's cancel flag; each row read is delivered to onRowRead on this thread,
    // and the outcome only if the run was not cancelled.
    StartListQueryJob(
        m_query, QStringLiteral("open-order-query"), query,
        [](const OpenOrderQuery& q, const std::atomic_bool* cancel, const auto& onRow) {
            return RunOpenOrderQuery(q, cancel, onRow);
        },
        [this](const OpenOrderRow& row) { onRowRead(row.cells, row.price, row.unitPrice); },
        [this](const OpenOrderOutcome& outcome) { onFinished(outcome); });
}

void OpenOrderPanel::onRowRead(const QStringList& cells, const QString& price,
                               const QString& unitPrice) {
    QStringList row = cells;
    // The number cell is overwritten with the row's 1-based position, e.g. the third row read gets
    // "3" whatever the page put there; cells must reach the OrderNumber column.
    row[OrderNumber] = QString::number(m_orders->rowCount() + 1);
    m_orders->appendRow(row);
    m_prices.append(price);
    if (m_currencyRun)
        m_unitPrices.append(unitPrice);
}

void OpenOrderPanel::showSummary(const ts::OpenOrderSummary& s) {
    m_minPrice->setText(s.minPrice);
    m_maxPrice->setText(s.maxPrice);
    m_minUnit->setText(s.minUnitPrice);
    m_maxUnit->setText(s.maxUnitPrice);
}

// A failed run still writes its summary and status; the state text takes the failure first, then a
// warning if any, else the done text.
void OpenOrderPanel::onFinished(const ts::OpenOrderOutcome& outcome) {
    m_queryRunning = false;
    if (!outcome.ok) // rows shown while an unreadable page was read go again
        clearLists();
    showSummary(outcome.summary);
    Q_EMIT stateText(!outcome.ok                 ? outcome.failure
                     : outcome.warning.isEmpty() ? QString::fromUtf16(kQueryDoneText)
                                                 : outcome.warning);
    // The catalogue is read again here, so pane 0 names the current selection, while the snapshot
    // uses m_runChoice from the start.
    const CatalogueChoice choice = m_choice ? m_choice() : CatalogueChoice();
    Q_EMIT statusPane(0, OpenOrderStatusLine(choice.gameName, choice.regionName, choice.serverName,
                                             choice.typeName));
    Q_EMIT statusPane(2, CurrentDateTimeText());
    m_busy.finish();
    Q_EMIT queryFinished(outcome.ok);
    if (outcome.ok)
        Q_EMIT querySucceeded(
            OrdersSnapshot(m_runChoice, m_runSortCode, outcome.orders, outcome.summary));
}

// The column's rule comes from kOrderSortRules; the 交易地址 column has kNoSortRule.
void OpenOrderPanel::onTitleClicked(int column) {
    m_sortLabel->setText(
        SortByColumnTitle(*m_orders, column, kOrderSortRules, m_sortLabel->text()));
}

void OpenOrderPanel::openCurrentOrder() {
    const QModelIndex current = m_view->currentIndex();
    // No current row, or an empty address cell, opens nothing.
    const QString address =
        current.isValid() ? m_orders->text(current.row(), OrderAddress) : QString();
    if (address.isEmpty())
        return;
    // Only web addresses go to the system browser; a page could put anything in this cell.
    const QUrl url(address, QUrl::StrictMode);
    if (ts::IsWebAddress(url))
        m_openUrl(url);
}

// Rows are scanned in model order and addresses trimmed; two rows with the same address yield one
// entry.
QStringList OpenOrderPanel::selectedAddresses() const {
    QStringList out;
    for (int row = 0; row < m_orders->rowCount(); ++row) {
        if (!m_view->selectionModel()->isRowSelected(row, {}))
            continue;
        const QString address = m_orders->text(row, OrderAddress).trimmed();
        if (!address.isEmpty() && !out.contains(address))
            out << address;
    }
    return out;
}

void OpenOrderPanel::markOwnOrders() {
    const QStringList addresses = selectedAddresses();
    // Nothing is handed on without a selected address, or while the list's entry has no game name,
    // as before any query or poll.
    if (addresses.isEmpty() || m_listChoice.gameName.isEmpty())
        return;
    Q_EMIT ownOrdersChosen(m_listChoice, addresses);
}

void OpenOrderPanel::exportOrders() {
    // Every column of 成交信息_未 in its order; the default name from the caption of 查询目标_未.
    ExportAction::forWindow(this)->exportList(
        *m_orders, {},
        TradeExportFileName(QStringLiteral("未交易订单"), m_target->text(), CurrentDateTimeText()),
        WorkbookSheetName(m_sites));
}
