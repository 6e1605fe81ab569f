/*
 * Builds the add/edit form for one watch, checks what it describes, and hands the accepted watch
 * back through watch(). The constructor fills every field from the edited watch or a default Watch
 * and lays them out in form rows; showKind hides rows by kind. It also wires field edits to
 * recheck and entry or day edits to readBaseline. watch() reads the fields into a Watch, and
 * refusal() re-parses them in a fixed order, ending with the check function. accept() keeps the
 * checked watch in m_accepted, which watch() returns once the result is Accepted. The catalogue
 * controller refills the entry boxes through showLevel, and the baseline is read on a LatestJob
 * whose text is delivered back to its label.
 */
#include "gui/watches/watchdialog.h"

#include "catalogue/cataloguecontroller.h"
#include "gui/watches/replaydialog.h"
#include "gui/widgets/namedwidget.h"
#include "history/historystore.h"
#include "jobs/job.h"
#include "trade/completedtrades.h"
#include "watches/marketrules.h"
#include "watches/watchreplay.h"
#include "web/textrules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

using namespace ts;

namespace {

// The catalogue set the dialog's own controller uses (it has no second one).
constexpr int kSet = CompletedTradeSet;

// Order shared by m_bands, the band pointers in the constructor and bandRefusal: the two unit
// bands first, then the two price bands. Each name is also a box's object-name suffix and the
// field name ParseWatchBand puts in a refusal.
const char* const kBandNames[4] = {"单价小于", "单价大于", "价格小于", "价格大于"};
// Indexed by level like m_entry; these become the entry boxes' object names.
const char* const kEntryNames[4] = {"监控游戏", "监控商品类型", "监控分区", "监控服务器"};
// The & marks each caption's mnemonic; through the buddy set in caption() the key focuses the
// matching box.
const char* const kEntryCaptions[4] = {"游戏(&G)", "商品类型(&Y)", "分区(&R)", "服务器(&S)"};

// Parented to the dialog, so Qt deletes the label with it; the buddy is what the mnemonic focuses.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// m_jobs must be built before m_baselineJob, which takes *m_jobs; the header declares them in that
// order, and the initializers run in declaration order.
WatchDialog::WatchDialog(const Sites& sites, const QStringList& channels, const Watch* editing,
                         QWidget* parent)
    : QDialog(parent), m_catalogue(std::make_unique<CatalogueController>(sites)),
      m_jobs(std::make_unique<JobRunner>(this)),
      m_baselineJob(std::make_unique<LatestJob>(*m_jobs)) {
    setObjectName(QStringLiteral("监控对话框"));
    setWindowTitle(editing ? QStringLiteral("编辑监控") : QStringLiteral("添加监控"));
    // A copy: for a new watch the default Watch supplies every field's starting value.
    const Watch w = editing ? *editing : Watch();
    // Empty marks a new watch; refusal() uses it to require at least one order for a new mine
    // watch.
    m_original = editing ? editing->name : QString();
    // No field shows the enabled flag, so it is carried across and written back by watch().
    m_enabled = w.enabled;

    m_name = NamedWidget<QLineEdit>(QStringLiteral("监控名称"), w.name, this);
    m_kind = NamedWidget<QComboBox>(QStringLiteral("监控类型"), this);
    m_kind->addItems(
        {QStringLiteral("价格监控"), QStringLiteral("新游戏监控"), QStringLiteral("我的订单监控")});
    // Kind indexes 0 price, 1 new games, 2 mine, as newGames(), mine() and defaultInterval() read
    // them.
    m_kind->setCurrentIndex(w.isNewGames() ? 1 : w.isMine() ? 2 : 0);
    // Kept so the kind-change handler can compare the interval against the previous kind's default
    // before updating it.
    m_shownKind = m_kind->currentIndex();
    m_kind->setEnabled(!editing);
    m_pages = NamedWidget<QSpinBox>(QStringLiteral("监控测试表页数"), this);
    m_pages->setRange(1, kMaxNewGamePages);
    m_pages->setPrefix(QStringLiteral("前 "));
    m_pages->setSuffix(QStringLiteral(" 页"));
    m_pages->setValue(w.pages);
    m_volume = NamedWidget<QLineEdit>(QStringLiteral("监控交易量超过"), this);
    // An unset bound leaves the box empty, and the placeholder then says no volume alert.
    if (w.volumeAbove)
        m_volume->setText(NumberToText(*w.volumeAbove));
    m_volume->setPlaceholderText(QStringLiteral("不提醒交易量"));
    // Ordered by level, as m_entry is indexed.
    const QString entryTexts[4] = {w.game, w.type, w.region, w.server};
    for (int level = 0; level < 4; ++level) {
        auto* box = NamedWidget<QComboBox>(QString::fromUtf8(kEntryNames[level]), this);
        box->setEditable(true);
        // Typed names stay out of the list: its rows are the catalogue's rows.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumContentsLength(14);
        // Shows the saved name before the catalogue has loaded; showLevel keeps it when it is not
        // among the loaded rows.
        box->setEditText(entryTexts[level]);
        m_entry[level] = box;
        // activated fires only on a user's pick, not on the programmatic refills in showLevel, so
        // a refill does not re-choose a level.
        connect(box, &QComboBox::activated, this,
                [this, level](int index) { levelChosen(level, index); });
    }
    m_catalogueState = NamedWidget<QLabel>(QStringLiteral("监控目录状态"), this);
    m_catalogueState->setTextFormat(Qt::PlainText);

    const std::optional<double>* bands[4] = {&w.bands.unitBelow, &w.bands.unitAbove,
                                             &w.bands.priceBelow, &w.bands.priceAbove};
    for (int i = 0; i < 4; ++i) {
        m_bands[i] = NamedWidget<QLineEdit>(
            QStringLiteral("编辑框_") + QString::fromUtf8(kBandNames[i]), this);
        // An unset band shows as an empty box with the 不限 placeholder; bandRefusal reads it back
        // as unset.
        if (*bands[i])
            m_bands[i]->setText(NumberToText(**bands[i]));
        m_bands[i]->setPlaceholderText(QStringLiteral("不限"));
    }
    m_orders = NamedWidget<QListWidget>(QStringLiteral("监控我的订单"), this);
    m_orders->setMaximumHeight(90);
    // Extended selection lets the remove button delete several orders at once.
    m_orders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_orders->addItems(w.orders);
    m_orderEdit = NamedWidget<QLineEdit>(QStringLiteral("编辑框_订单地址"), this);
    m_orderEdit->setPlaceholderText(QStringLiteral("交易地址，或其最后一段（不含扩展名）"));
    m_orderEdit->setToolTip(
        QStringLiteral("订单的交易地址，或地址最后一段（不含扩展名），两者指同一个订单；也可在"
                       "“DD373价格监控”页的订单上右键选“这是我的订单”"));
    m_addOrder =
        NamedWidget<QPushButton>(QStringLiteral("按钮_添加订单"), QStringLiteral("添加订单"), this);
    m_removeOrder = NamedWidget<QPushButton>(QStringLiteral("按钮_删除订单"),
                                             QStringLiteral("删除选中订单"), this);
    connect(m_addOrder, &QPushButton::clicked, this, &WatchDialog::addTypedOrders);
    connect(m_orderEdit, &QLineEdit::returnPressed, this, &WatchDialog::addTypedOrders);
    connect(m_removeOrder, &QPushButton::clicked, this, [this] {
        // Deleting a QListWidgetItem takes it out of its list; recheck follows because the order
        // count can decide a refusal.
        qDeleteAll(m_orders->selectedItems());
        recheck();
    });
    m_undercut = NamedWidget<QLineEdit>(QStringLiteral("编辑框_压价阈值"), this);
    // A zero threshold stays an empty box; undercutRefusal turns an empty box back into 0.
    if (w.isMine() && w.undercutBy != 0)
        m_undercut->setText(NumberToText(w.undercutBy));
    m_undercut->setPlaceholderText(QStringLiteral("0：任何更便宜的订单都提醒"));
    m_undercut->setToolTip(QStringLiteral(
        "别人的订单单价低于我最便宜的在售订单超过这个百分比时提醒（0 ≤ 百分比 < 100）"));
    m_title = NamedWidget<QLineEdit>(QStringLiteral("监控标题包含"), w.titleHas, this);
    m_title->setPlaceholderText(QStringLiteral("任意标题"));
    m_interval = NamedWidget<QSpinBox>(QStringLiteral("监控间隔"), this);
    // The command line's bounds. Below the kind's minimum the box takes the number and the
    // dialog refuses it by name (a spin box would quietly put the old value back); a watch
    // already above the bound keeps its value.
    m_interval->setRange(0, std::max(kMaxWatchIntervalSeconds, w.intervalSeconds));
    m_interval->setSuffix(QStringLiteral(" 秒"));
    m_interval->setValue(w.intervalSeconds);
    m_cooldown = NamedWidget<QSpinBox>(QStringLiteral("监控冷却"), this);
    // Same rule as the interval: a stored cooldown above the bound widens the range instead of
    // being clamped.
    m_cooldown->setRange(0, std::max(kMaxWatchCooldownSeconds, w.cooldownSeconds));
    m_cooldown->setSuffix(QStringLiteral(" 秒"));
    m_cooldown->setValue(w.cooldownSeconds);
    m_once = NamedWidget<QCheckBox>(QStringLiteral("只提醒一次"), QStringLiteral("只提醒一次(&O)"),
                                    this);
    m_once->setChecked(w.once);
    m_channels = NamedWidget<QListWidget>(QStringLiteral("监控通知渠道"), this);
    m_channels->setMaximumHeight(90);
    for (const QString& name : channels) {
        // Items are parented to the list. Only names offered in `channels` appear, and watch()
        // rebuilds notify from these items alone.
        auto* item = new QListWidgetItem(name, m_channels);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(w.notify.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    m_belowMedian = NamedWidget<QLineEdit>(QStringLiteral("编辑框_低于中位"), this);
    if (w.belowMedian)
        m_belowMedian->setText(NumberToText(*w.belowMedian));
    m_belowMedian->setPlaceholderText(QStringLiteral("不限"));
    m_baselineDays = NamedWidget<QSpinBox>(QStringLiteral("监控基准天数"), this);
    m_baselineDays->setRange(1, kMaxBaselineDays);
    m_baselineDays->setSuffix(QStringLiteral(" 天"));
    m_baselineDays->setValue(w.baselineDays);
    m_newLow = NamedWidget<QCheckBox>(QStringLiteral("监控新低"), QStringLiteral("新低(&L)"), this);
    m_newLow->setChecked(w.newLow);
    m_lowestAbove = NamedWidget<QLineEdit>(QStringLiteral("编辑框_最低单价升至"), this);
    if (w.lowestAbove)
        m_lowestAbove->setText(NumberToText(*w.lowestAbove));
    m_lowestAbove->setPlaceholderText(QStringLiteral("不提醒"));
    m_salesAbove = NamedWidget<QSpinBox>(QStringLiteral("监控成交超过"), this);
    // Its minimum stands for none.
    m_salesAbove->setRange(-1, 1000000);
    m_salesAbove->setSpecialValueText(QStringLiteral("不提醒"));
    m_salesAbove->setSuffix(QStringLiteral(" 笔"));
    // An unset rule maps to -1, the minimum that shows 不提醒; rulesRefusal sets salesAbove only for
    // values of 0 or more.
    m_salesAbove->setValue(w.salesAbove ? *w.salesAbove : -1);
    m_baseline = NamedWidget<QLabel>(QStringLiteral("监控当前基准"), this);
    m_baseline->setTextFormat(Qt::PlainText);
    m_baseline->setWordWrap(true);
    m_replay =
        NamedWidget<QPushButton>(QStringLiteral("按钮_回测"), QStringLiteral("回测(&B)"), this);
    m_replay->setToolTip(
        QStringLiteral("用历史记录检验这个监控：列出它在最近的挂单记录上会发出的报警"));
    // openReplay raises an already open replay instead of making a second one.
    connect(m_replay, &QPushButton::clicked, this, [this] { openReplay(); });
    m_refusal = NamedWidget<QLabel>(QStringLiteral("监控拒绝原因"), this);
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #b00020;"));

    auto* entry = new QGridLayout;
    for (int level = 0; level < 4; ++level) {
        // Two levels per row: level 3 goes to row 1, caption in column 2 and box in column 3.
        entry->addWidget(caption(QString::fromUtf8(kEntryCaptions[level]), m_entry[level], this),
                         level / 2, (level % 2) * 2);
        entry->addWidget(m_entry[level], level / 2, (level % 2) * 2 + 1);
    }
    // Only the box columns stretch, so captions keep their natural width.
    entry->setColumnStretch(1, 1);
    entry->setColumnStretch(3, 1);
    auto* bandGrid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        bandGrid->addWidget(new QLabel(QString::fromUtf8(kBandNames[i]), this), i / 2, (i % 2) * 2);
        bandGrid->addWidget(m_bands[i], i / 2, (i % 2) * 2 + 1);
    }

    // The market rules, in the grid of the bands' look; the baseline and 回测 below them.
    auto* rules = new QGridLayout;
    rules->addWidget(caption(QStringLiteral("低于中位 %(&M)"), m_belowMedian, this), 0, 0);
    rules->addWidget(m_belowMedian, 0, 1);
    rules->addWidget(caption(QStringLiteral("基准天数(&D)"), m_baselineDays, this), 0, 2);
    rules->addWidget(m_baselineDays, 0, 3);
    rules->addWidget(m_newLow, 0, 4);
    rules->addWidget(caption(QStringLiteral("最低单价升至(&U)"), m_lowestAbove, this), 1, 0);
    rules->addWidget(m_lowestAbove, 1, 1);
    rules->addWidget(caption(QStringLiteral("近 1 小时成交超过(&A)"), m_salesAbove, this), 1, 2);
    rules->addWidget(m_salesAbove, 1, 3);
    // The baseline text spans the first four columns, leaving column 4 for 回测 under 新低.
    rules->addWidget(m_baseline, 2, 0, 1, 4);
    rules->addWidget(m_replay, 2, 4);
    rules->setColumnStretch(1, 1);
    rules->setColumnStretch(3, 1);

    auto* orderBox = new QGridLayout;
    // The list spans three rows in column 0, with remove at its top right and add beside the edit
    // box on the fourth row.
    orderBox->addWidget(m_orders, 0, 0, 3, 1);
    orderBox->addWidget(m_orderEdit, 3, 0);
    orderBox->addWidget(m_addOrder, 3, 1);
    orderBox->addWidget(m_removeOrder, 0, 1);
    orderBox->setColumnStretch(0, 1);
    // Kept so showKind can hide these rows by their layouts.
    m_entryGrid = entry;
    m_bandGrid = bandGrid;
    m_rulesGrid = rules;
    m_orderBox = orderBox;

    auto* form = new QFormLayout;
    m_form = form;
    form->addRow(caption(QStringLiteral("名称(&N)"), m_name, this), m_name);
    form->addRow(caption(QStringLiteral("类型(&K)"), m_kind, this), m_kind);
    form->addRow(caption(QStringLiteral("17173测试表(&P)"), m_pages, this), m_pages);
    form->addRow(caption(QStringLiteral("5173交易量超过(&V)"), m_volume, this), m_volume);
    form->addRow(QStringLiteral("条目"), entry);
    form->addRow(QString(), m_catalogueState);
    form->addRow(QStringLiteral("我的订单"), orderBox);
    form->addRow(caption(QStringLiteral("压价阈值 %(&U)"), m_undercut, this), m_undercut);
    form->addRow(QStringLiteral("价格区间"), bandGrid);
    form->addRow(QStringLiteral("市场规则"), rules);
    form->addRow(caption(QStringLiteral("标题包含(&T)"), m_title, this), m_title);
    form->addRow(caption(QStringLiteral("检查间隔(&I)"), m_interval, this), m_interval);
    form->addRow(caption(QStringLiteral("冷却时间(&C)"), m_cooldown, this), m_cooldown);
    form->addRow(QString(), m_once);
    form->addRow(caption(QStringLiteral("通知渠道(&H)"), m_channels, this), m_channels);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Wired to the overriding accept(), which may refuse and keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &WatchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WatchDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_refusal);
    // Room the dialog has beyond its fields (the new-game kind has fewer) stays below them.
    layout->addStretch(1);
    layout->addWidget(buttons);

    // The unit bands and market rules follow the type text; the direct call sets them for the
    // initial text.
    connect(m_entry[int(Level::ProductType)], &QComboBox::currentTextChanged, this,
            &WatchDialog::updateUnitBands);
    updateUnitBands();
    // Example: with the interval still at the price kind's default, switching to new games puts in
    // the new-game default; a value the user typed is kept. The comparison uses m_shownKind, so it
    // must run before that member is updated.
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
        // The other kind's default interval follows the switch; one typed stays.
        if (m_interval->value() == defaultInterval(m_shownKind))
            m_interval->setValue(defaultInterval(m_kind->currentIndex()));
        m_shownKind = m_kind->currentIndex();
        showKind();
        recheck();
        // The other kind's fields take another height: the dialog follows it.
        if (isVisible())
            adjustSize();
    });
    // Hides the rows of the other kinds for the starting kind.
    showKind();

    // A refusal shown follows the fields: it goes once they are right, and the interval is
    // checked as it is typed.
    for (QLineEdit* e : {m_name, m_volume, m_title, m_bands[0], m_bands[1], m_bands[2], m_bands[3],
                         m_belowMedian, m_lowestAbove, m_undercut})
        connect(e, &QLineEdit::textChanged, this, &WatchDialog::recheck);
    for (QComboBox* box : m_entry)
        connect(box, &QComboBox::editTextChanged, this, &WatchDialog::recheck);
    for (QSpinBox* box : {m_interval, m_cooldown, m_pages})
        connect(box, &QSpinBox::valueChanged, this, &WatchDialog::recheck);
    connect(m_once, &QCheckBox::toggled, this, &WatchDialog::recheck);
    connect(m_newLow, &QCheckBox::toggled, this, &WatchDialog::recheck);
    for (QSpinBox* box : {m_baselineDays, m_salesAbove})
        connect(box, &QSpinBox::valueChanged, this, &WatchDialog::recheck);
    // The baseline follows the entry and the days.
    for (QComboBox* box : m_entry)
        connect(box, &QComboBox::currentTextChanged, this, &WatchDialog::readBaseline);
    connect(m_baselineDays, &QSpinBox::valueChanged, this, &WatchDialog::readBaseline);
    connect(m_channels, &QListWidget::itemChanged, this, &WatchDialog::recheck);

    connect(m_catalogue.get(), &CatalogueController::levelChanged, this,
            [this](int set, int level) {
                // Levels of other sets are ignored.
                if (set == kSet)
                    showLevel(level);
            });
    connect(m_catalogue.get(), &CatalogueController::statusText, m_catalogueState,
            &QLabel::setText);
    // Starts the catalogue; the entry boxes fill as levelChanged arrives.
    m_catalogue->loadGameList();
    // The history path is still empty here, so a 游戏币 entry shows the no-history text until
    // setHistoryPath reads again.
    readBaseline();
}

// The baseline job's lambda captures this; cancelling and waiting before the members go keeps it
// from touching a destroyed label.
WatchDialog::~WatchDialog() {
    m_catalogue->cancelAll();
    // No baseline read delivers into the dialog once it goes.
    m_jobs->cancelAndWait();
}

// A new path means a new baseline, so it is read again at once.
void WatchDialog::setHistoryPath(const QString& path) {
    m_historyPath = path;
    readBaseline();
}

bool WatchDialog::readingBaseline() const {
    return m_baselineJob->isRunning();
}

// A QPointer: it becomes null when the replay dialog deletes itself on close.
ReplayDialog* WatchDialog::replayDialog() const {
    return m_replayDialog;
}

bool WatchDialog::currency() const {
    return m_entry[int(Level::ProductType)]->currentText().trimmed() == kCurrencyTypeName;
}

// Clears the label for watches that do not use a baseline (new-game, mine, or a type other than
// 游戏币).
void WatchDialog::readBaseline() {
    m_baselineJob->cancel();
    if (newGames() || mine() || !currency()) {
        m_baseline->clear();
        return;
    }
    if (m_historyPath.isEmpty()) {
        m_baseline->setText(QStringLiteral("没有历史记录，无法计算基准"));
        return;
    }
    Watch w;
    w.name = m_name->text().trimmed();
    w.game = m_entry[int(Level::Game)]->currentText().trimmed();
    w.type = m_entry[int(Level::ProductType)]->currentText().trimmed();
    w.region = m_entry[int(Level::Region)]->currentText().trimmed();
    w.server = m_entry[int(Level::Server)]->currentText().trimmed();
    // With the type known to be 游戏币, the other three names must be present to find an entry.
    if (w.game.isEmpty() || w.region.isEmpty() || w.server.isEmpty()) {
        m_baseline->clear();
        return;
    }
    const int days = m_baselineDays->value();
    m_baseline->setText(QStringLiteral("正在读取基准…"));
    // The path, watch, days and time are copied into the lambda, so the job reads no widgets;
    // `now` is fixed when the read starts.
    const QString path = m_historyPath;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_baselineJob->start(QStringLiteral("watch-baseline"), [this, path, w, days, now](Job& job) {
        QString text;
        HistoryStore store(path);
        QString error;
        // Opening, looking up and reading happen on the job, and every outcome becomes one text
        // for the label.
        if (!store.open(&error)) {
            text = QStringLiteral("历史记录无法打开：%1").arg(error);
        } else if (const std::optional<HistoryEntry> entry = FindWatchEntry(store, w, &error)) {
            // The median is shown as 无 when absent, which the text states happens under
            // kMinBaselineSnapshots snapshots.
            const WatchBaseline b = ReadBaseline(store, entry->key(), now, days);
            if (!b.error.isEmpty())
                text = QStringLiteral("历史记录无法读取：%1").arg(b.error);
            else if (b.snapshots == 0)
                text = QStringLiteral("现在的基准：%1 日内没有挂单记录").arg(days);
            else
                text = QStringLiteral("现在的基准：%1 日中位 %2，最低 %3（%4 次挂单记录）")
                           .arg(days)
                           .arg(b.median
                                    ? BaselineText(*b.median)
                                    : QStringLiteral("无（不足 %1 次）").arg(kMinBaselineSnapshots))
                           .arg(BaselineText(*b.lowest))
                           .arg(b.snapshots);
        } else {
            // No history entry matches the watch's game, type, region and server.
            text = QStringLiteral("现在的基准：历史记录里还没有这个条目的记录");
        }
        // The text is handed back through the job instead of setting the label from the job's own
        // code.
        job.deliver([this, text] { m_baseline->setText(text); });
    });
}

// Replays the watch the fields describe now; refusal() fills w and its refusal text is dropped, so
// unparsed fields are simply left unset.
ReplayDialog* WatchDialog::openReplay() {
    if (m_replayDialog) {
        m_replayDialog->raise();
        m_replayDialog->activateWindow();
        return m_replayDialog;
    }
    Watch w;
    refusal(&w);
    auto* d = new ReplayDialog(w, m_historyPath, this);
    // Deleted on close, which nulls m_replayDialog, so the next click builds a fresh dialog from
    // the fields as they then stand.
    d->setAttribute(Qt::WA_DeleteOnClose);
    m_replayDialog = d;
    d->open();
    return d;
}

// Refills one entry box with the catalogue's names while keeping the text shown. The blocker stops
// the box's text signals, so recheck and readBaseline do not run on the brief empty text. It also
// keeps updateUnitBands from running through its connection, which is why it is called explicitly.
void WatchDialog::showLevel(int level) {
    QComboBox* box = m_entry[level];
    const QStringList& names = m_catalogue->set(kSet).level(static_cast<Level>(level)).names();
    const QString text = box->currentText();
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(names);
    // A typed name not in the list gives -1: setCurrentIndex(-1) clears the box and setEditText
    // puts the name back.
    const int index = int(names.indexOf(text));
    box->setCurrentIndex(index);
    if (index < 0)
        box->setEditText(text);
    updateUnitBands();
}

void WatchDialog::levelChosen(int level, int index) {
    // The box's rows can differ from the catalogue level's, so an index outside the level's names
    // is ignored.
    if (index < 0 ||
        index >= m_catalogue->set(kSet).level(static_cast<Level>(level)).names().size())
        return;
    // A new game empties what hangs below it; a new region empties the servers.
    if (level == int(Level::Game))
        for (const Level below : {Level::ProductType, Level::Region, Level::Server})
            m_entry[int(below)]->setEditText(QString());
    if (level == int(Level::Region))
        m_entry[int(Level::Server)]->setEditText(QString());
    // Hands the chosen row index to the controller for kSet.
    switch (static_cast<Level>(level)) {
    case Level::Game:
        m_catalogue->chooseGame(kSet, index);
        break;
    case Level::ProductType:
        m_catalogue->chooseProductType(kSet, index);
        break;
    case Level::Region:
        m_catalogue->chooseRegion(kSet, index);
        break;
    case Level::Server:
        m_catalogue->chooseServer(kSet, index);
        break;
    }
}

bool WatchDialog::newGames() const {
    return m_kind->currentIndex() == 1;
}

bool WatchDialog::mine() const {
    return m_kind->currentIndex() == 2;
}

int WatchDialog::defaultInterval(int kind) const {
    switch (kind) {
    case 1:
        return kDefaultNewGameIntervalSeconds;
    case 2:
        return kDefaultMineIntervalSeconds;
    default:
        return kDefaultWatchIntervalSeconds;
    }
}

// Example, kind 2: pages and volume hidden; orders, undercut and entry shown; bands, rules, title,
// cooldown and once hidden. Name, kind, interval and channels are never hidden here.
void WatchDialog::showKind() {
    const bool ng = newGames();
    const bool own = mine();
    m_form->setRowVisible(m_pages, ng);
    m_form->setRowVisible(m_volume, ng);
    m_form->setRowVisible(m_orderBox, own);
    m_form->setRowVisible(m_undercut, own);
    // The entry for a market or mine watch; what a market watch alerts on for it alone.
    m_form->setRowVisible(m_entryGrid, !ng);
    m_form->setRowVisible(m_catalogueState, !ng);
    for (QLayout* market : {m_bandGrid, m_rulesGrid})
        m_form->setRowVisible(market, !ng && !own);
    for (QWidget* market : std::initializer_list<QWidget*>{m_title, m_cooldown, m_once})
        m_form->setRowVisible(market, !ng && !own);
}

void WatchDialog::addTypedOrders() {
    // Example: "a  b c" splits into three addresses; nothing is added and the edit keeps its text
    // when only spaces were typed.
    const QStringList typed =
        m_orderEdit->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (typed.isEmpty())
        return;
    addOrders(typed);
    m_orderEdit->clear();
}

void WatchDialog::addOrders(const QStringList& addresses, const QStringList& entry) {
    // The kind box is enabled only for a new watch, so an edited watch keeps its kind.
    if (m_kind->isEnabled() && !mine())
        m_kind->setCurrentIndex(2);
    // Only a full four-name entry is applied, and an empty name leaves that level as it is.
    if (entry.size() == 4)
        for (int level = 0; level < 4; ++level)
            if (!entry[level].isEmpty())
                m_entry[level]->setEditText(entry[level]);
    QStringList have;
    for (int i = 0; i < m_orders->count(); ++i)
        have << m_orders->item(i)->text();
    for (const QString& a : addresses) {
        const QString address = a.trimmed();
        // Duplicates are skipped by trimmed text, both against the list and within `addresses`.
        if (address.isEmpty() || have.contains(address))
            continue;
        m_orders->addItem(address);
        have << address;
    }
    recheck();
}

QString WatchDialog::undercutRefusal(double* pct) const {
    std::optional<double> typed;
    const QString refusal = ParseWatchBand(QStringLiteral("压价阈值"), m_undercut->text(), &typed);
    *pct = typed.value_or(0);
    return refusal;
}

QString WatchDialog::volumeRefusal(std::optional<double>* volume) const {
    return ParseWatchBand(QStringLiteral("交易量超过"), m_volume->text(), volume);
}

// The first two bands are the unit bands; they, the market rules and 回测 apply only to 游戏币. Their
// enabled state matters beyond looks: bandRefusal and rulesRefusal skip disabled fields.
void WatchDialog::updateUnitBands() {
    const bool currency = m_entry[int(Level::ProductType)]->currentText() == kCurrencyTypeName;
    for (int i = 0; i < 2; ++i) {
        m_bands[i]->setEnabled(currency);
        m_bands[i]->setToolTip(
            currency ? QString() : QStringLiteral("单价区间只适用于 %1").arg(kCurrencyTypeName));
    }
    for (QWidget* rule : std::initializer_list<QWidget*>{m_belowMedian, m_baselineDays, m_newLow,
                                                         m_lowestAbove, m_salesAbove, m_replay}) {
        rule->setEnabled(currency);
        rule->setToolTip(currency ? QString()
                                  : QStringLiteral("市场规则只适用于 %1").arg(kCurrencyTypeName));
    }
}

QString WatchDialog::bandRefusal(WatchBands* bands) const {
    std::optional<double>* out[4] = {&bands->unitBelow, &bands->unitAbove, &bands->priceBelow,
                                     &bands->priceAbove};
    for (int i = 0; i < 4; ++i) {
        // All four are reset first, so a skipped box or one after a refusal leaves its band unset.
        out[i]->reset();
        // A disabled unit box (goods) keeps its text for a switch back, but does not count.
        if (!m_bands[i]->isEnabled())
            continue;
        const QString refusal =
            ParseWatchBand(QString::fromUtf8(kBandNames[i]), m_bands[i]->text(), out[i]);
        // Stops at the first refusal: with 单价大于 refused, the two price bands stay unset.
        if (!refusal.isEmpty())
            return refusal;
    }
    return {};
}

Watch WatchDialog::watch() const {
    // accept() sets Rejected before checking, so this branch is reached only after a successful
    // OK.
    if (result() == QDialog::Accepted)
        return m_accepted;
    Watch w;
    if (newGames()) {
        // New-game defaults first; the name is set again just below for every kind.
        w = NewGameWatch(m_name->text().trimmed());
        w.pages = m_pages->value();
        // Refusal texts are ignored here; a box that is no number just leaves its value unset, and
        // refusal() reports it.
        volumeRefusal(&w.volumeAbove);
    }
    w.name = m_name->text().trimmed();
    w.intervalSeconds = m_interval->value();
    w.enabled = m_enabled;
    if (mine()) {
        w.kind = WatchKind::Mine;
        w.game = m_entry[int(Level::Game)]->currentText().trimmed();
        w.type = m_entry[int(Level::ProductType)]->currentText().trimmed();
        w.region = m_entry[int(Level::Region)]->currentText().trimmed();
        w.server = m_entry[int(Level::Server)]->currentText().trimmed();
        for (int i = 0; i < m_orders->count(); ++i)
            w.orders << m_orders->item(i)->text();
        // The threshold becomes 0 when the box is empty or not a number.
        undercutRefusal(&w.undercutBy);
    } else if (!newGames()) {
        w.game = m_entry[int(Level::Game)]->currentText().trimmed();
        w.type = m_entry[int(Level::ProductType)]->currentText().trimmed();
        w.region = m_entry[int(Level::Region)]->currentText().trimmed();
        w.server = m_entry[int(Level::Server)]->currentText().trimmed();
        bandRefusal(&w.bands);
        w.titleHas = m_title->text().trimmed();
        w.cooldownSeconds = m_cooldown->value();
        w.once = m_once->isChecked();
        rulesRefusal(&w);
    }
    for (int i = 0; i < m_channels->count(); ++i)
        if (m_channels->item(i)->checkState() == Qt::Checked)
            w.notify << m_channels->item(i)->text();
    return w;
}

QString WatchDialog::rulesRefusal(Watch* w) const {
    // Everything is reset first, so a non-游戏币 watch carries no rules; the days are written for
    // every kind that calls this.
    w->belowMedian.reset();
    w->lowestAbove.reset();
    w->salesAbove.reset();
    w->newLow = false;
    w->baselineDays = m_baselineDays->value();
    // Disabled (not 游戏币): the texts stay for a switch back but do not count.
    if (!m_belowMedian->isEnabled())
        return {};
    w->newLow = m_newLow->isChecked();
    // -1 is the 不提醒 minimum; 0 still sets a rule.
    if (m_salesAbove->value() >= 0)
        w->salesAbove = m_salesAbove->value();
    QString refusal =
        ParseWatchBand(QStringLiteral("低于中位"), m_belowMedian->text(), &w->belowMedian);
    // 最低单价升至 is parsed only when 低于中位 was accepted.
    if (refusal.isEmpty())
        refusal =
            ParseWatchBand(QStringLiteral("最低单价升至"), m_lowestAbove->text(), &w->lowestAbove);
    return refusal;
}

QString WatchDialog::refusal(Watch* w) const {
    *w = watch();
    // The interval first: it may have been refused as it was typed.
    QString refusal = WatchIntervalRefusal(*w);
    if (refusal.isEmpty())
        refusal = newGames() ? volumeRefusal(&w->volumeAbove)
                  : mine()   ? undercutRefusal(&w->undercutBy)
                             : bandRefusal(&w->bands);
    if (refusal.isEmpty() && !newGames() && !mine())
        refusal = rulesRefusal(w);
    // A new watch of one's own orders starts with at least one (an edited one may keep none:
    // it stays in the list and says so).
    if (refusal.isEmpty() && mine() && m_original.isEmpty() && w->orders.isEmpty())
        refusal = QStringLiteral("请至少添加一个订单的交易地址。");
    // The list's own check, given through setCheck, takes precedence; without one WatchRefusal
    // runs with an empty second argument.
    if (refusal.isEmpty())
        refusal = m_check ? m_check(*w) : WatchRefusal(*w, {});
    return refusal;
}

void WatchDialog::recheck() {
    // Once accepted the fields no longer matter, since watch() returns m_accepted.
    if (result() == QDialog::Accepted)
        return;
    const QString interval = WatchIntervalRefusal(watch());
    if (!interval.isEmpty()) {
        m_refusal->setText(interval);
        return;
    }
    // Until OK has been pressed the rest waits for it (no refusal of a field not reached yet).
    Watch w;
    // The watch refusal() builds is not needed here, only its text.
    m_refusal->setText(m_okRefused ? refusal(&w) : QString());
}

// Checks the fields like refusal() would at any time. On a refusal the dialog stays open and later
// field changes re-check through recheck.
void WatchDialog::accept() {
    setResult(QDialog::Rejected); // watch() reads the fields
    Watch w;
    const QString refused = refusal(&w);
    m_refusal->setText(refused);
    // Setting this makes recheck show the full refusal from now on, so it clears once the fields
    // are right.
    m_okRefused = !refused.isEmpty();
    if (!refused.isEmpty())
        return;
    // Stored before QDialog::accept sets Accepted, after which watch() returns this copy.
    m_accepted = w;
    QDialog::accept();
}
