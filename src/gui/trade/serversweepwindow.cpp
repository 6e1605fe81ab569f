/*
 * Reads every server of one game (optionally one region, optionally with a quantity to buy)
 * through a ServerSweep and lists the results in a report table that can be sorted by any column.
 * The constructor builds the boxes, buttons and table, fills the game box from the catalogue
 * controller, and loads the chosen game's product types and regions on a job. start checks the
 * boxes and loads the plan on a job; onPlan checks the plan, resets the columns and per-sweep
 * state, then starts the sweep. From then on, serverRead, progress and finished drive rebuild,
 * onProgress and onFinished. The State value gates which buttons are enabled and which calls take
 * effect; m_shown holds the rows in table order, which chooseRow and refreshAges index by row.
 */
#include "gui/trade/serversweepwindow.h"

#include "catalogue/cataloguecontroller.h"
#include "catalogue/cataloguereader.h"
#include "gui/tables/exportaction.h"
#include "gui/tables/reportview.h"
#include "gui/widgets/namedwidget.h"
#include "market/deals5173.h"
#include "tables/exporttoworkbook.h"
#include "tables/sortreportlist.h"
#include "trade/sweeptable.h"
#include "web/textrules.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

using namespace ts;

namespace {

// start turns this exact text into an empty region, and loadGame and the constructor put it first
// in the region box, so the item and the comparison must stay the same string.
const QString kAllRegions = QStringLiteral("全部分区");
// The pause button shows kPause or kGoOn; setState puts kPause back whenever the state leaves
// Running, so a stopped sweep never leaves 继续 on the button.
const QString kPause = QStringLiteral("暂停(&P)");
const QString kGoOn = QStringLiteral("继续(&P)");

// Column titles (sweeptable.h), by which the sort and the widths go.
const QString kRank = SweepColumnTitle(SweepColumn::Rank);
const QString kRegion = SweepColumnTitle(SweepColumn::Region);
const QString kServer = SweepColumnTitle(SweepColumn::Server);
const QString kOrders = SweepColumnTitle(SweepColumn::Orders);
const QString kStock = SweepColumnTitle(SweepColumn::Stock);
const QString kLowestUnit = SweepColumnTitle(SweepColumn::LowestUnit);
const QString kLowestPrice = SweepColumnTitle(SweepColumn::LowestPrice);
const QString kBuyCost = SweepColumnTitle(SweepColumn::BuyCost);
const QString kBuyUnits = SweepColumnTitle(SweepColumn::BuyUnits);
const QString kBuyEnough = SweepColumnTitle(SweepColumn::BuyEnough);
const QString kTrades = SweepColumnTitle(SweepColumn::Trades);
const QString kTradeTotal = SweepColumnTitle(SweepColumn::TradeTotal);
const QString kAverage = SweepColumnTitle(SweepColumn::Average);
const QString kMedian = SweepColumnTitle(SweepColumn::Median);
const QString kChange = SweepColumnTitle(SweepColumn::Change);
const QString kReadAt = SweepColumnTitle(SweepColumn::ReadAt);
const QString kAge = SweepColumnTitle(SweepColumn::Age);
const QString kError = SweepColumnTitle(SweepColumn::Error);

// With buy the buy columns are added, so a title's column index differs between the two sets;
// every lookup therefore goes by title, never by a fixed index.
QStringList Titles(bool buy) {
    return SweepColumnTitles(SweepColumns(buy, true));
}

// Widths are matched by title, so they stay right for either column set; any title not listed gets
// 66.
int WidthOf(const QString& title) {
    if (title == kRank)
        return 40;
    if (title == kReadAt)
        return 150;
    if (title == kError)
        return 120; // and whatever room is left
    if (title == kRegion || title == kServer || title == kMedian)
        return 76;
    return 66;
}

// The error text of a server the sweep did not read before it was stopped.
const QString kUnread = QStringLiteral("未读取（比价已停止）");

// What a column sorts by: a number, a text, or nothing (always after the rest).
struct SortKey {
    // A missing key sorts after every present key in both directions, and two missing keys compare
    // equal.
    bool missing = false;
    double number = 0;
    // The comparator compares text before number; number keys carry empty text on both sides, so
    // their comparison falls through to the number.
    QByteArray text;
};

SortKey Number(double v) {
    return {false, v, {}};
}

// An absent figure becomes a missing key; for example, a server without a lowest unit price sinks
// below those that have one.
SortKey Figure(const std::optional<double>& v) {
    return v ? Number(*v) : SortKey{true, 0, {}};
}

// An empty text counts as missing, so rows with no error text or an empty name go last rather than
// first when ascending.
SortKey Text(const QString& t) {
    return {t.isEmpty(), 0, TextSortKey(t, false)};
}

// rank is the row's index in m_results. nowMs is taken once per rebuild, so all age keys are
// measured from the same instant. The columns tested before failed() (rank, names, read time, age,
// error) still sort failed servers by their value. Every figure column after it gives them a
// missing key, so failed servers always end up at the bottom.
SortKey KeyOf(const QString& title, const SweepServerResult& r, int rank, bool currency,
              qint64 nowMs) {
    if (title == kRank)
        return Number(rank);
    if (title == kRegion)
        return Text(r.regionName);
    if (title == kServer)
        return Text(r.serverName);
    if (title == kReadAt)
        return Number(double(r.readAt.toMSecsSinceEpoch()));
    // Age grows as readAt falls, so sorting age ascending puts the latest reads first.
    if (title == kAge)
        return Number(double(nowMs - r.readAt.toMSecsSinceEpoch()));
    if (title == kError)
        return Text(r.error);
    if (r.failed())
        return {true, 0, {}}; // a failed server has no figures
    if (title == kOrders)
        return Number(r.orders);
    if (title == kStock)
        return Number(double(r.stock));
    if (title == kLowestUnit)
        return Figure(r.lowestUnitPrice);
    if (title == kLowestPrice)
        return Figure(r.lowestPrice);
    if (title == kBuyCost)
        return Figure(r.buyCost);
    if (title == kBuyUnits)
        return Number(r.buyUnits);
    if (title == kBuyEnough)
        return Number(r.buyEnough ? 1 : 0);
    if (title == kTrades)
        return Number(r.trades);
    if (title == kTradeTotal)
        return Number(r.tradeTotal);
    if (title == kAverage)
        return Figure(r.meanUnitPrice);
    if (title == kMedian)
        return Figure(r.medianUnitPrice);
    if (title == kChange)
        return Figure(ChangeSinceLastSweep(r, currency));
    // A title not listed gives a missing key for every row, so the stable sort leaves the sweep's
    // order unchanged.
    return {true, 0, {}};
}

// setBuddy makes the caption's & shortcut move the focus to its box.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// NoInsert keeps typed text out of the item list, so the items only ever come from fillGames and
// loadGame.
QComboBox* EditableCombo(const QString& name, QWidget* parent) {
    auto* combo = NamedWidget<QComboBox>(name, parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(130);
    return combo;
}

} // namespace

// m_now starts as the current UTC time; setClock replaces it, and every age and age key is
// computed from it.
ServerSweepWindow::ServerSweepWindow(const Sites& sites, CatalogueController* catalogue,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), m_sites(sites), m_catalogue(catalogue),
      m_now([] { return QDateTime::currentDateTimeUtc(); }), m_list(new ReportModel(this)),
      m_sweep(new ServerSweep(this)) {
    setWindowTitle(QStringLiteral("跨服比价"));
    resize(1180, 560);

    m_game = EditableCombo(QStringLiteral("组合框_比价游戏"), this);
    m_type = EditableCombo(QStringLiteral("组合框_比价商品类型"), this);
    m_type->addItem(QStringLiteral("游戏币"));
    m_region = EditableCombo(QStringLiteral("组合框_比价分区"), this);
    m_region->addItem(kAllRegions);
    // An empty box means no buy columns; start rejects any other text that is not a number above
    // 0.
    m_buy = NamedWidget<QLineEdit>(QStringLiteral("编辑框_买入数量"), this);
    m_buy->setPlaceholderText(QStringLiteral("不填：只比单价"));
    m_buy->setMaximumWidth(120);
    m_concurrency = NamedWidget<QSpinBox>(QStringLiteral("数值框_并发"), this);
    m_concurrency->setRange(1, kMaxSweepConcurrency);
    m_concurrency->setValue(kDefaultSweepConcurrency);
    m_concurrency->setToolTip(
        QStringLiteral("同时最多几个请求（1 到 %1）").arg(kMaxSweepConcurrency));

    m_start =
        NamedWidget<QPushButton>(QStringLiteral("按钮_开始比价"), QStringLiteral("开始(&S)"), this);
    m_pause = NamedWidget<QPushButton>(QStringLiteral("按钮_暂停比价"), kPause, this);
    m_stop =
        NamedWidget<QPushButton>(QStringLiteral("按钮_停止比价"), QStringLiteral("停止(&T)"), this);
    m_export = NamedWidget<QPushButton>(QStringLiteral("按钮_导出比价"),
                                        QStringLiteral("导出Excel(&E)"), this);

    m_bar = NamedWidget<QProgressBar>(QStringLiteral("进度条_比价"), this);
    // A 0..1 range with value 0 makes the %v/%m text read 0/1 until a plan gives the real server
    // count.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setFormat(QStringLiteral("%v/%m"));
    m_progress = NamedWidget<QLabel>(QStringLiteral("标签_比价进度"), QString(), this);
    m_cheapest = NamedWidget<QLabel>(QStringLiteral("标签_最便宜"), QString(), this);
    m_cheapest->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Until a plan is found, the table has the columns without the buy figures; onPlan rebuilds
    // the columns for each sweep.
    m_titles = Titles(false);
    QVector<ReportColumn> columns;
    for (const QString& t : m_titles)
        columns.append({t, WidthOf(t)});
    m_list->setColumns(columns);
    m_view = NewReportView(this, QStringLiteral("超级列表框_跨服比价"), m_list, columns);
    // The indicator stays hidden until a title is clicked, because the rows start in the sweep's
    // order; onPlan hides it again.
    m_view->header()->setSortIndicatorShown(false);
    m_view->header()->setStretchLastSection(true);
    // The filter turns Enter or Return on the view into chooseRow, matching a double click.
    m_view->installEventFilter(this);
    connect(m_view->header(), &QHeaderView::sectionClicked, this,
            &ServerSweepWindow::onTitleClicked);
    connect(m_view, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });

    auto* choice = new QGridLayout;
    choice->addWidget(Caption(QStringLiteral("游戏(&G)"), m_game, this), 0, 0);
    choice->addWidget(m_game, 0, 1);
    choice->addWidget(Caption(QStringLiteral("商品类型(&Y)"), m_type, this), 0, 2);
    choice->addWidget(m_type, 0, 3);
    choice->addWidget(Caption(QStringLiteral("分区(&R)"), m_region, this), 0, 4);
    choice->addWidget(m_region, 0, 5);
    choice->addWidget(Caption(QStringLiteral("买入数量(&N)"), m_buy, this), 0, 6);
    choice->addWidget(m_buy, 0, 7);
    choice->addWidget(Caption(QStringLiteral("并发(&K)"), m_concurrency, this), 0, 8);
    choice->addWidget(m_concurrency, 0, 9);
    // The stretch on the empty tenth column packs the captions and boxes to the left.
    choice->setColumnStretch(10, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_bar, 1);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_export);

    auto* hint = new QLabel(
        QStringLiteral("双击一行（或按回车）：在“DD373价格监控”页选中该服务器并获取它的未交易信息"),
        this);
    hint->setEnabled(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_cheapest, 1);
    bottom->addWidget(hint);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    connect(m_start, &QPushButton::clicked, this, &ServerSweepWindow::start);
    connect(m_pause, &QPushButton::clicked, this, &ServerSweepWindow::pauseOrGoOn);
    connect(m_stop, &QPushButton::clicked, this, &ServerSweepWindow::stop);
    connect(m_export, &QPushButton::clicked, this, &ServerSweepWindow::exportList);
    // Enter in a box starts, as the button would.
    for (QLineEdit* edit : {m_game->lineEdit(), m_type->lineEdit(), m_region->lineEdit(), m_buy})
        connect(edit, &QLineEdit::returnPressed, this, &ServerSweepWindow::start);
    // activated fires only for the user's choice of a listed item; loadGame ignores a name that is
    // already loaded or not listed.
    connect(m_game, &QComboBox::activated, this,
            [this](int index) { loadGame(m_game->itemText(index)); });
    // editingFinished covers a name typed in full; loadGame returns early for one that is not in
    // the open-order set's game list.
    connect(m_game->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { loadGame(m_game->currentText().trimmed()); });

    // Every read server replaces the whole copy of the results and rebuilds the table, so the
    // chosen sort stays applied while rows arrive.
    connect(m_sweep, &ServerSweep::serverRead, this, [this] {
        m_results = m_sweep->results();
        rebuild();
    });
    connect(m_sweep, &ServerSweep::progress, this, &ServerSweepWindow::onProgress);
    connect(m_sweep, &ServerSweep::finished, this, &ServerSweepWindow::onFinished);
    // The message is kept because onFinished rewrites this label with the cheapest line and
    // appends the message to it.
    connect(m_sweep, &ServerSweep::historyFailed, this, [this](const QString& message) {
        // The sweep goes on; the line under the table says that its record is missing.
        m_historyProblem = message;
        m_cheapest->setText(message);
    });

    // A one-second tick keeps the age column current without rebuilding the rows.
    m_ageClock = new QTimer(this);
    m_ageClock->setInterval(1000);
    connect(m_ageClock, &QTimer::timeout, this, &ServerSweepWindow::refreshAges);
    m_ageClock->start();

    ExportAction::forWindow(this); // the notice, hidden until an export runs
    if (m_catalogue) {
        // The game box is refilled only for the load this condition names, so other catalogue
        // loads leave the user's typing alone.
        connect(m_catalogue, &CatalogueController::loadFinished, this, [this](int set, int level) {
            if (set == -1 && level == int(Level::Game))
                fillGames();
        });
        // The game and type the open-order set has chosen are the likely ones.
        const CatalogueSet& open = m_catalogue->set(OpenOrderSet);
        // Filling happens before the open-order set's choice is applied, so that game can be found
        // in the list and its types and regions loaded.
        fillGames();
        if (!open.games.currentName().isEmpty()) {
            m_game->setCurrentText(open.games.currentName());
            loadGame(open.games.currentName());
        }
        if (!open.types.currentName().isEmpty())
            m_type->setCurrentText(open.types.currentName());
    }
    setState(Idle);
    showText(QStringLiteral("选择游戏和商品类型后点击“开始”"));
    m_game->setFocus();
}

ServerSweepWindow::~ServerSweepWindow() {
    // The sweep's transfers end at once; nothing more is delivered into this window.
    delete m_sweep;
    m_sweep = nullptr;
    // The job bodies and their deliveries capture this, so they are cancelled and waited for while
    // the window's members still exist.
    m_jobs.cancelAndWait();
}

// Only Enter or Return with a valid current row is consumed; every other event goes on to the base
// filter.
bool ServerSweepWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            chooseRow(m_view->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The state is not set back here; a stopped sweep returns to Idle through onFinished as usual.
void ServerSweepWindow::closeEvent(QCloseEvent* event) {
    // A window that stays (not deleted on close) still lets its sweep go.
    m_lookup.cancel();
    m_gameLoad.cancel();
    if (m_sweep->isRunning())
        m_sweep->stop();
    QWidget::closeEvent(event);
}

// The open-order set's games come first; if that list is empty, the completed-trade set's games
// are used instead. The blocker keeps the refill from sending the box's signals. Index -1 leaves
// no item chosen, so the text the user had typed can be put back unchanged.
void ServerSweepWindow::fillGames() {
    if (!m_catalogue)
        return;
    QStringList names = m_catalogue->set(OpenOrderSet).games.fullNames();
    if (names.isEmpty())
        names = m_catalogue->set(CompletedTradeSet).games.fullNames();
    const QString typed = m_game->currentText();
    const QSignalBlocker block(m_game);
    m_game->clear();
    m_game->addItems(names);
    m_game->setCurrentIndex(-1);
    m_game->setCurrentText(typed);
}

// The guid comes from the same row of the open-order set's name and guid lists, so only names in
// that list are loaded.
void ServerSweepWindow::loadGame(const QString& gameName) {
    if (gameName.isEmpty() || gameName == m_loadedGame || !m_catalogue)
        return;
    const CatalogueLevel& games = m_catalogue->set(OpenOrderSet).games;
    const qsizetype row = games.fullNames().indexOf(gameName);
    if (row < 0)
        return; // a typed name: the plan's look-up checks it
    // Set before the job starts, so choosing the same game again while it loads starts nothing; a
    // failed fetch clears it so a later choice tries again.
    m_loadedGame = gameName;
    const QString guid = games.fullGuids().value(row);
    // The job works on copies of the sites and the guid, fetches the types and then the regions
    // with the job's cancel flag, and hands both results to deliver, whose body refills the boxes.
    m_gameLoad.start(QStringLiteral("比价游戏"), [this, sites = m_sites, guid](Job& job) {
        const CatalogueResult types =
            FetchCatalogue(sites, CatalogueCase::ProductTypes, guid, job.cancelFlag());
        const CatalogueResult regions =
            FetchCatalogue(sites, CatalogueCase::Regions, guid, job.cancelFlag());
        job.deliver([this, types, regions] {
            if (!types.ok || !regions.ok)
                m_loadedGame.clear(); // tried again when the game is chosen again
            // A failed or empty type list leaves the type box as it was.
            if (types.ok && !types.entries.isEmpty()) {
                const QString typed = m_type->currentText();
                m_type->clear();
                for (const CatalogueEntry& e : types.entries)
                    m_type->addItem(e.name);
                const int keep = m_type->findText(typed);
                const int currency = m_type->findText(QStringLiteral("游戏币"));
                // The text the user had kept wins, then 游戏币, then the first item: with neither
                // listed, both findText calls give -1 and std::max makes it 0.
                m_type->setCurrentIndex(keep >= 0 ? keep : std::max(currency, 0));
            }
            if (regions.ok) {
                const QString typed = m_region->currentText();
                m_region->clear();
                m_region->addItem(kAllRegions);
                for (const CatalogueEntry& e : regions.entries)
                    m_region->addItem(e.name);
                // A region no longer listed falls back to index 0, the all-regions item.
                m_region->setCurrentIndex(std::max(m_region->findText(typed), 0));
            }
        });
    });
}

// Stopping enables neither pause nor stop, so the sweep cannot be stopped twice or resumed while
// it winds down.
void ServerSweepWindow::setState(State state) {
    m_state = state;
    const bool idle = state == Idle;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_game, m_type, m_region, m_buy, m_concurrency, m_start})
        w->setEnabled(idle);
    m_pause->setEnabled(state == Running);
    m_stop->setEnabled(state == LookingUp || state == Running);
    if (state != Running)
        m_pause->setText(kPause);
}

void ServerSweepWindow::showText(const QString& text) {
    m_progress->setText(text);
}

void ServerSweepWindow::start() {
    // Enter in any box also calls start, so this guard keeps a second press from starting over a
    // running look-up or sweep.
    if (m_state != Idle)
        return;
    const QString game = m_game->currentText().trimmed();
    const QString type = m_type->currentText().trimmed();
    QString region = m_region->currentText().trimmed();
    if (region == kAllRegions)
        region.clear();
    if (game.isEmpty() || type.isEmpty()) {
        m_prompt(this, QStringLiteral("信息："), QStringLiteral("请先填写游戏和商品类型！"),
                 gui::PromptButtons::Ok);
        return;
    }
    std::optional<double> buy;
    const QString buyText = m_buy->text().trimmed();
    if (!buyText.isEmpty()) {
        // Text that is not a number becomes 0 and fails the same check as 0 or a negative; !(n >
        // 0) also rejects NaN.
        const double n = IsNumberText(buyText) ? TextToNumber(buyText) : 0;
        if (!(n > 0)) {
            m_prompt(this, QStringLiteral("信息："),
                     QStringLiteral("买入数量需要一个大于 0 的数，或者不填。"),
                     gui::PromptButtons::Ok);
            m_buy->setFocus();
            return;
        }
        buy = n;
    }
    // Read here and passed on by value; the spin box is disabled from LookingUp on, so the sweep
    // runs with what was shown at start.
    const int concurrency = m_concurrency->value();
    setState(LookingUp);
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_cheapest->clear();
    showText(QStringLiteral("正在读取服务器列表..."));
    // The plan is loaded from copies of the inputs; a cancelled job delivers nothing, and onPlan
    // also drops a plan that arrives after the state has left LookingUp.
    m_lookup.start(QStringLiteral("比价服务器列表"), [this, sites = m_sites, game, type, region,
                                                      buy, concurrency](Job& job) {
        const SweepPlanLoad load = LoadSweepPlan(sites, game, type, region, job.cancelFlag());
        if (job.cancelled())
            return;
        job.deliver([this, load, buy, concurrency] { onPlan(load, buy, concurrency); });
    });
}

void ServerSweepWindow::onPlan(const SweepPlanLoad& load, std::optional<double> buy,
                               int concurrency) {
    // The delivered plan is ignored if stop already returned the window to Idle.
    if (m_state != LookingUp)
        return;
    QString problem;
    if (load.result != SweepPlanLoad::Found)
        problem = load.error;
    else if (buy && !load.plan.currency())
        problem = QStringLiteral("买入数量只适用于游戏币：“%1”没有单价").arg(load.plan.typeName);
    if (!problem.isEmpty()) {
        setState(Idle);
        showText(QStringLiteral("比价失败：") + problem);
        m_prompt(this, QStringLiteral("警告"), problem, gui::PromptButtons::Ok);
        return;
    }
    m_plan = load.plan;
    m_withBuy = bool(buy);
    m_titles = Titles(m_withBuy);
    QVector<ReportColumn> columns;
    QVector<int> widths;
    for (const QString& t : m_titles) {
        columns.append({t, WidthOf(t)});
        widths << WidthOf(t);
    }
    m_list->clear();
    m_list->setColumns(columns);
    // Each header section is set to its title's width, because the column set may differ from the
    // last sweep's.
    for (int c = 0; c < widths.size(); ++c)
        m_view->header()->resizeSection(c, widths[c]);
    // Results, unread rows, shown rows and the sort all start empty, so nothing from the previous
    // sweep can mix into this one.
    m_results.clear();
    m_unread.clear();
    m_shown.clear();
    m_sortColumn = -1;
    m_ascending = true;
    m_view->header()->setSortIndicatorShown(false);

    SweepOptions options;
    options.concurrency = concurrency;
    options.buy = buy;
    options.historyPath = m_historyPath;
    // Fixed at each start, so changing the history path during a sweep does not change how this
    // sweep's rows are shown.
    m_recorded = !m_historyPath.isEmpty();
    m_historyProblem.clear();
    options.timeoutMs = m_timeoutMs;
    // The maximum is at least 1, so an empty plan shows 0/1 instead of a zero range.
    m_bar->setRange(0, std::max(1, int(m_plan.servers.size())));
    m_bar->setValue(0);
    // The pause total and the clock restart together, so the time left only counts time spent
    // reading.
    m_pausedMs = 0;
    m_pausedSince.invalidate();
    m_clock.start();
    setState(Running);
    showText(QStringLiteral("正在比价：%1 个服务器").arg(m_plan.servers.size()));
    m_sweep->start(m_plan, options);
}

// The bar follows every report, but the text changes only while Running, so the Stopping message
// stays until onFinished.
void ServerSweepWindow::onProgress(int done, int total, int failures) {
    m_bar->setRange(0, std::max(1, total));
    m_bar->setValue(done);
    if (m_state != Running)
        return;
    const QString text = SweepProgressText(done, total, failures);
    if (m_sweep->isPaused()) {
        showText(text + QStringLiteral("，已暂停"));
        return;
    }
    // This includes a pause still in progress; for example, 20 s elapsed with 5 s paused leaves 15
    // s of reading for the servers done.
    const qint64 paused =
        m_pausedMs + (m_pausedSince.isValid() ? m_pausedSince.elapsed() : qint64(0));
    const QString left = TimeLeftText(done, total - done, m_clock.elapsed() - paused);
    // The time left is dropped when it is empty or when every server is done.
    showText(left.isEmpty() || done == total ? text : text + QStringLiteral("，") + left);
}

void ServerSweepWindow::onFinished(bool complete) {
    const int done = m_sweep->done();
    const int total = m_sweep->total();
    const int failures = m_sweep->failures();
    setState(Idle);
    QString text = complete ? QStringLiteral("完成：已读取 %1 个服务器").arg(total)
                            : QStringLiteral("已停止：读取了 %1/%2 个服务器").arg(done).arg(total);
    // The region box is disabled during the sweep, so its text is still the one used at start.
    if (total == 0)
        text = m_region->currentText() == kAllRegions
                   ? QStringLiteral("完成：“%1”没有服务器").arg(m_plan.gameName)
                   : QStringLiteral("完成：这个分区没有服务器");
    if (failures > 0)
        text += QStringLiteral("，%1 个读取失败").arg(failures);
    showText(text);
    // The cheapest line is built from the read results only, never from the unread placeholders.
    QString line = SweepCheapestText(m_results, m_plan.currency(), m_withBuy);
    if (!complete && total > 0) {
        // The servers left unread are listed as such, and the line says what it compared.
        QSet<int> read;
        for (const SweepServerResult& r : m_results)
            read.insert(r.index);
        // Each plan index missing from the results becomes a placeholder row; for example, a plan
        // of 10 with 7 read adds 3 rows carrying kUnread.
        for (int i = 0; i < m_plan.servers.size(); ++i) {
            if (read.contains(i))
                continue;
            SweepServerResult r;
            r.index = i;
            r.regionName = m_plan.servers[i].regionName;
            r.regionId = m_plan.servers[i].regionId;
            r.serverName = m_plan.servers[i].serverName;
            r.serverId = m_plan.servers[i].serverId;
            r.error = kUnread;
            m_unread << r;
        }
        // Rebuilt once more so the placeholders appear below the read rows.
        rebuild();
        if (!line.isEmpty())
            line = QStringLiteral("只比较了已读取的 %1/%2 个服务器（%3 个未读取）；")
                       .arg(done)
                       .arg(total)
                       .arg(total - done) +
                   line;
    }
    // The history problem is appended after 「；」, or stands alone if there is no cheapest line.
    if (!m_historyProblem.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral("；")) + m_historyProblem;
    m_cheapest->setText(line);
    Q_EMIT sweepFinished(complete);
}

// A pause starts m_pausedSince. Resuming adds that span to m_pausedMs and invalidates the timer,
// so the span is counted only once. onProgress then puts the running text back.
void ServerSweepWindow::pauseOrGoOn() {
    if (m_state != Running)
        return;
    if (!m_sweep->isPaused()) {
        m_sweep->pause();
        m_pausedSince.start();
        m_pause->setText(kGoOn);
        showText(QStringLiteral("已暂停：已读取 %1/%2 个服务器")
                     .arg(m_sweep->done())
                     .arg(m_sweep->total()));
    } else {
        if (m_pausedSince.isValid())
            m_pausedMs += m_pausedSince.elapsed();
        m_pausedSince.invalidate();
        m_sweep->resume();
        m_pause->setText(kPause);
        onProgress(m_sweep->done(), m_sweep->total(), m_sweep->failures());
    }
}

// A look-up is cancelled and Idle follows at once. A running sweep goes to Stopping, and Idle
// comes back only through onFinished once the requests in progress have ended.
void ServerSweepWindow::stop() {
    if (m_state == LookingUp) {
        m_lookup.cancel();
        setState(Idle);
        showText(QStringLiteral("已停止"));
    } else if (m_state == Running) {
        setState(Stopping);
        showText(QStringLiteral("正在停止：等待进行中的请求结束..."));
        m_sweep->stop();
    }
}

// The same column flips the direction; a new column always starts ascending.
void ServerSweepWindow::onTitleClicked(int column) {
    if (column < 0 || column >= m_titles.size())
        return;
    if (column == m_sortColumn)
        m_ascending = !m_ascending;
    else
        m_ascending = true;
    m_sortColumn = column;
    m_view->header()->setSortIndicatorShown(true);
    m_view->header()->setSortIndicator(column,
                                       m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    rebuild();
}

// Sort keys are computed once per row and sorted as indices into m_results, so the results
// themselves stay in the sweep's order.
void ServerSweepWindow::rebuild() {
    QVector<int> order(m_results.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    if (m_sortColumn >= 0) {
        const QString title = m_titles[m_sortColumn];
        const qint64 now = m_now().toMSecsSinceEpoch();
        QVector<SortKey> keys;
        for (int i = 0; i < m_results.size(); ++i)
            keys << KeyOf(title, m_results[i], i, m_plan.currency(), now);
        // Stable: equal keys keep the sweep's order; rows without the figure go last either way.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const SortKey& x = keys[a];
            const SortKey& y = keys[b];
            // When one key is missing, the present one comes first whatever the direction.
            if (x.missing != y.missing)
                return y.missing;
            if (x.missing)
                return false;
            if (x.text != y.text)
                return m_ascending ? x.text < y.text : y.text < x.text;
            if (x.number != y.number)
                return m_ascending ? x.number < y.number : y.number < x.number;
            return false;
        });
    }
    m_shown.clear();
    QVector<QStringList> rows;
    // The rank passed is the row's position in m_results plus one, so it stays the sweep's order
    // under any sort.
    for (int i : order) {
        m_shown << m_results[i];
        rows << rowTexts(m_results[i], i + 1);
    }
    // A stopped sweep still lists the servers it did not read, last, in the plan's order.
    for (const SweepServerResult& r : m_unread) {
        m_shown << r;
        // Placeholder rows get rank 0.
        rows << rowTexts(r, 0);
    }
    // The rows only grow during a sweep: the view keeps its current row.
    while (m_list->rowCount() < rows.size())
        m_list->appendRow({});
    while (m_list->rowCount() > rows.size())
        m_list->removeRowAt(m_list->rowCount() - 1);
    m_list->replaceAllTexts(rows);
}

QString ServerSweepWindow::ageText(const QDateTime& readAt) const {
    return SweepAgeText(readAt, m_now());
}

// Rows without readAt, such as the unread placeholders, are skipped, and a cell is written only
// when its text changed.
void ServerSweepWindow::refreshAges() {
    const int column = columnOf(kAge);
    if (column < 0)
        return;
    // Bounded by both m_shown and the model, in case their sizes differ between rebuilds.
    for (int row = 0; row < m_shown.size() && row < m_list->rowCount(); ++row) {
        if (!m_shown[row].readAt.isValid())
            continue; // not read
        const QString age = ageText(m_shown[row].readAt);
        if (m_list->text(row, column) != age)
            m_list->setText(row, column, age);
    }
}

// The context is built for each row, so each age is computed from m_now at the moment the row is
// drawn.
QStringList ServerSweepWindow::rowTexts(const SweepServerResult& r, int rank) const {
    SweepCellContext c;
    c.currency = m_plan.currency();
    c.recorded = m_recorded;
    c.rank = rank;
    c.now = m_now();
    return SweepRowTexts(SweepColumns(m_withBuy, true), r, c);
}

// The row indexes m_shown, which rebuild fills in the same order as the table, so unread
// placeholders can be chosen too.
void ServerSweepWindow::chooseRow(int row) {
    if (row < 0 || row >= m_shown.size())
        return;
    const SweepServerResult& r = m_shown[row];
    Q_EMIT serverChosen({m_plan.gameName, m_plan.typeName, r.regionName, r.serverName});
}

// The model is exported as it is shown, with a file name built from the game, the type and the
// current date and time.
void ServerSweepWindow::exportList() {
    ExportAction::forWindow(this)->exportList(
        *m_list, {},
        TradeExportFileName(QStringLiteral("跨服比价"),
                            m_plan.gameName + QStringLiteral(">>") + m_plan.typeName,
                            CurrentDateTimeText()),
        WorkbookSheetName(m_sites));
}
