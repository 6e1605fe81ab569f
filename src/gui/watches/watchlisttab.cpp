/*
 * Shows a watch list file in a sorted table and decides, from a runner lock beside the file,
 * whether this window runs the watches itself or only shows them while another process holds the
 * lock. startLoad reads the file, and tries the lock when none is held, on the m_load job;
 * applyLoad takes the result back, keeps the lock, makes or drops the WatchRunner, and redraws the
 * table only when something shown changed. Edits go through edit(): the change is checked on a
 * copy of the shown list, then applied to the file on m_jobs by EditWatchFile. m_writing and
 * m_editSerial make any read that overlapped an edit be discarded and started again. The runner's
 * signals feed the model's states, the status messages, and one non-modal alert box whose alarm
 * sound stops when it closes.
 */
#include "gui/watches/watchlisttab.h"

#include "gui/shell/alarmplayer.h"
#include "gui/watches/channelsdialog.h"
#include "gui/watches/watchdialog.h"
#include "gui/watches/watchtablemodel.h"
#include "watches/watchmemory.h"
#include "web/webaddress.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

using namespace ts;

namespace {

// The reread timer's interval until setRereadIntervalMs changes it; makeRunner passes the timer's
// interval on as the runner's listCheckMs.
constexpr int kDefaultRereadMs = 5000;
// How long, in milliseconds, a statusMessage stays up; alerts use the shorter kAlertStatusMs.
constexpr int kStatusMs = 15000;
constexpr int kAlertStatusMs = 10000;

// The columns that say what a watch does are fitted to their texts (up to this width; the
// row's tooltip holds the whole); the others get what their usual texts need.
constexpr int kMaxFittedWidth = 320;
// fitColumns resizes only these each time the list is shown; the other columns keep the widths the
// constructor gave them.
const int kFittedColumns[] = {WatchTableModel::NameColumn, WatchTableModel::EntryColumn,
                              WatchTableModel::BandsColumn, WatchTableModel::ChannelsColumn};

// The width of `sample` in the view's cells, with the cell's margins, or of the column's title
// when that is wider.
int columnWidthFor(const QTableView* view, int column, const QString& sample) {
    const QHeaderView* header = view->horizontalHeader();
    // Both horizontal focus-frame margins plus 12 pixels of padding, used for the sample and for
    // the title.
    const int margin =
        2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 12;
    // The title with room for the sort arrow.
    const int title =
        header->fontMetrics().horizontalAdvance(WatchTableModel::titles().value(column)) + margin +
        header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    // Example: a sample 80 px wide with a 16 px margin gives 96, unless the title plus its margin
    // and sort mark is wider.
    return std::max(view->fontMetrics().horizontalAdvance(sample) + margin, title);
}

// The message of the desktop fallback box as rich text: an order's address (an http/https
// address) on a line of its own as a link that does not break; the rest as typed, escaped.
QString alertBoxHtml(const QString& text) {
    // Built once. An address runs to whitespace, an angle bracket, a double quote, or a character
    // in the CJK punctuation or fullwidth ranges, so a full-width comma or bracket after an
    // address is not taken into the link.
    static const QRegularExpression address(
        QStringLiteral("https?://[^\\s<>\"\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+"),
        QRegularExpression::CaseInsensitiveOption);
    // Escaped first so typed text can never become markup; newlines become <br> because rich text
    // would otherwise fold them into spaces.
    const auto plain = [](const QString& part) {
        return part.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    };
    QString html;
    qsizetype at = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        html += plain(text.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        const QUrl url(m.captured(), QUrl::StrictMode);
        // A match that IsWebAddress rejects stays as escaped plain text, with no link.
        if (!IsWebAddress(url)) {
            html += plain(m.captured());
            continue;
        }
        // A block of its own that never breaks: the whole address stays one line.
        html += QStringLiteral("<div style=\"white-space:pre\"><a href=\"%1\">%2</a></div>")
                    .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         m.captured().toHtmlEscaped());
    }
    // Whatever follows the last match, or the whole text when nothing matched.
    html += plain(text.mid(at));
    return html;
}

// The object name lets button() find the button through findChild.
QPushButton* newButton(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// `watch` in the place of `oldName` (empty: added at the end).
QString replaceWatchIn(WatchList& list, const QString& oldName, const Watch& watch) {
    // Returns the refusal text, or an empty string on success, as every caller of this helper
    // expects.
    if (oldName.isEmpty())
        return list.addWatch(watch);
    Watch* old = list.watch(oldName);
    // The watch being edited is gone, for example removed from the file since the dialog opened.
    if (!old)
        return QStringLiteral("没有名为 %1 的监控。").arg(oldName);
    // Keeping the same name is never a clash with itself; only a rename onto a name already in the
    // list is refused.
    if (watch.name != oldName && std::as_const(list).watch(watch.name))
        return QStringLiteral("已有名为 %1 的监控。").arg(watch.name);
    // The replacement is checked against the list's channels before anything is changed.
    if (const QString refusal = WatchRefusal(watch, list.channels); !refusal.isEmpty())
        return refusal;
    *old = watch;
    return {};
}

} // namespace

// The outcome of one background read, handed to applyLoad through the job's delivery; shared so
// the lambda that carries it can be copied.
struct WatchListTab::Loaded {
    QString path;
    WatchFileRead read;
    std::shared_ptr<WatchRunnerLock> lock; // taken by this read
    // tryLock's explanation on failure: with a lock file present it becomes m_otherHolder,
    // otherwise it is shown as the reason the watches are not running.
    QString lockRefusal;
    bool lockFileThere = false; // a lock file beside the file: someone holds it
    int editSerial = 0;         // the tab's m_editSerial when the read began
};

WatchListTab::WatchListTab(const Sites& sites, QWidget* parent)
    : QWidget(parent), m_model(new WatchTableModel(this)), m_sort(new QSortFilterProxyModel(this)) {
    setObjectName(QStringLiteral("监控列表页"));
    m_options.sites = sites;

    // The sort proxy sits between the model and the view; SortRole lets columns sort by values
    // rather than by their display texts.
    m_sort->setSourceModel(m_model);
    m_sort->setSortRole(WatchTableModel::SortRole);
    // With dynamic sorting, a state update re-sorts the rows at once.
    m_sort->setDynamicSortFilter(true);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("监控列表"));
    m_view->setModel(m_sort);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Nothing is edited in the cells; every change goes through the dialogs and edit().
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(true);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Row height follows the font: one text line plus 8 pixels.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->horizontalHeader()->setHighlightSections(false);
    // Times of another day show their date; the countdown runs to hours and minutes. The
    // errors' column follows its texts (fitErrorColumn).
    const QString sample[WatchTableModel::ColumnCount] = {
        QStringLiteral("名称名称名称"),
        QStringLiteral("游戏名称/电信一区/服务器名/游戏币"),
        QStringLiteral("单价小于 0.0000"),
        QStringLiteral("600 秒"),
        QStringLiteral("渠道名称"),
        QStringLiteral("后台运行"),
        QStringLiteral("00-00 00:00:00"),
        QString(),
        QStringLiteral("5 小时 59 分"),
        QStringLiteral("00:00:00"),
        QStringLiteral("0.00000"),
        QStringLiteral("00000.00"),
        QStringLiteral("00 个游戏"),
        QStringLiteral("0000"),
        QStringLiteral("0000")};
    // Initial widths from the samples above; an empty sample leaves that column at its title's
    // width.
    for (int c = 0; c < WatchTableModel::ColumnCount; ++c)
        m_view->horizontalHeader()->resizeSection(c, columnWidthFor(m_view, c, sample[c]));
    // A member callable so every opening of an address passes through openUrl, which checks it
    // first.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The file's order until a title is clicked.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->setSortingEnabled(true);

    m_add = newButton(QStringLiteral("按钮_添加监控"), QStringLiteral("添加(&A)…"), this);
    m_edit = newButton(QStringLiteral("按钮_编辑监控"), QStringLiteral("编辑(&E)…"), this);
    m_pause = newButton(QStringLiteral("按钮_暂停监控"), QStringLiteral("暂停(&P)"), this);
    m_remove = newButton(QStringLiteral("按钮_删除监控"), QStringLiteral("删除(&D)"), this);
    m_poll = newButton(QStringLiteral("按钮_立即检查"), QStringLiteral("立即检查(&K)"), this);
    m_channels = newButton(QStringLiteral("按钮_通知渠道"), QStringLiteral("通知渠道(&H)…"), this);
    m_reload = newButton(QStringLiteral("按钮_重新读取监控"), QStringLiteral("重新读取(&R)"), this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("监控列表消息"));
    // Plain text, so error messages carrying file contents are shown literally.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setStyleSheet(QStringLiteral("color: #8a1c00;"));

    auto* buttons = new QHBoxLayout;
    // The editing buttons sit on the left; the stretch pushes 重新读取 to the far right.
    for (QPushButton* b : {m_add, m_edit, m_pause, m_remove, m_poll, m_channels})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_reload);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_message);
    layout->addWidget(m_view, 1);

    connect(m_add, &QPushButton::clicked, this, &WatchListTab::openAddDialog);
    connect(m_edit, &QPushButton::clicked, this, &WatchListTab::openEditDialog);
    connect(m_pause, &QPushButton::clicked, this, &WatchListTab::togglePause);
    connect(m_remove, &QPushButton::clicked, this, &WatchListTab::removeChosen);
    connect(m_poll, &QPushButton::clicked, this, &WatchListTab::pollChosen);
    connect(m_channels, &QPushButton::clicked, this, &WatchListTab::openChannelsDialog);
    connect(m_reload, &QPushButton::clicked, this, &WatchListTab::reload);
    // Enter or a double click edits the row, or, on 最近提醒, opens that alert's order; Delete
    // removes it; Ctrl+C copies the rows.
    connect(m_view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // Only on the last-alert column, and only when that row has a valid web address; otherwise
        // activation falls through to editing.
        if (index.column() == WatchTableModel::LastAlertColumn && openLastAlertOrder())
            return;
        // Checked here because activation bypasses the button, which is disabled when the list is
        // not editable.
        if (m_edit->isEnabled())
            openEditDialog();
    });
    auto* copy = new QAction(QStringLiteral("复制(&C)"), m_view);
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut: the keys act only while the table has focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &WatchListTab::copySelection);
    m_view->addAction(copy);
    auto* remove = new QAction(QStringLiteral("删除(&D)"), m_view);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    // Goes through removeChosen, so Delete asks for confirmation just as the button does.
    connect(remove, &QAction::triggered, this, [this] {
        if (m_remove->isEnabled())
            removeChosen();
    });
    m_view->addAction(remove);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Built on each request, so the entries copy the buttons' current texts and enabled states;
    // each entry clicks its button, so the same slot runs.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this, copy](const QPoint& pos) {
        QMenu menu;
        menu.addAction(copy);
        for (QPushButton* b : {m_edit, m_pause, m_remove, m_poll}) {
            QAction* a = menu.addAction(b->text(), b, &QPushButton::click);
            a->setEnabled(b->isEnabled());
        }
        menu.addSeparator();
        QAction* order = menu.addAction(QStringLiteral("打开最近提醒的订单(&O)"), this,
                                        &WatchListTab::openLastAlertOrder);
        order->setObjectName(QStringLiteral("菜单_打开提醒订单"));
        // Enabled only when the current row's last alert address passes IsWebAddress.
        order->setEnabled(!lastAlertUrl().isEmpty());
        menu.exec(m_view->viewport()->mapToGlobal(pos));
    });
    // Buttons depend on the current row, so they follow it.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &WatchListTab::updateButtons);

    // One timer for every row's countdown: it repaints that column alone.
    m_countdown = new QTimer(this);
    // One-second ticks drive refreshCountdown; the timer runs only while a runner exists.
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, m_model, &WatchTableModel::refreshCountdown);
    m_reread = new QTimer(this);
    m_reread->setInterval(kDefaultRereadMs);
    // Skipped while a read is in flight or an edit is being written; the serial check in applyLoad
    // would discard such a read anyway.
    connect(m_reread, &QTimer::timeout, this, [this] {
        if (!loading() && !m_writing)
            startLoad();
    });

    // Starting state with no file: nothing runs, the message asks for a file, and every button but
    // 添加 follows updateButtons.
    m_model->setIdleText(QStringLiteral("未运行"));
    setMessage(QStringLiteral("没有设置监控列表文件。"));
    updateButtons();
}

// The runner is removed first, as the comment says; the lazily made test delivery is deleted next.
WatchListTab::~WatchListTab() {
    // The runner first: its polls and deliveries end before anything they report to goes.
    dropRunner();
    delete m_testDelivery;
    // Cancels pending reads and edits and waits for them, so no delivery reaches the tab after it
    // is gone.
    m_jobs.cancelAndWait();
}

// Setting the same non-empty path does nothing; an empty path always resets the tab to having no
// file.
void WatchListTab::setWatchFilePath(const QString& path) {
    if (path == m_path && !path.isEmpty())
        return;
    dropRunner();
    m_load.cancel();
    m_loadPending = false;
    m_reread->stop();
    // Drops this tab's hold on the old file's lock before the new path is read.
    m_lock.reset();
    m_path = path;
    m_list = WatchList();
    m_readOk = false;
    m_readError.clear();
    m_otherHolder.clear();
    // Shows the emptied list now; startLoad then fills it, or returns at once when the path is
    // empty.
    showList();
    setMessage(path.isEmpty() ? QStringLiteral("没有设置监控列表文件。")
                              : QStringLiteral("正在读取监控列表 %1 …").arg(path));
    startLoad();
    updateButtons();
}

// A runner is rebuilt only if one exists; without one the path is simply stored for the next
// makeRunner.
void WatchListTab::setHistoryPath(const QString& path) {
    if (m_options.historyPath == path)
        return;
    m_options.historyPath = path;
    if (m_runner) { // the runner takes its options once: a new one carries on
        dropRunner();
        makeRunner();
    }
}

// The history path is kept from before: only setHistoryPath changes it.
void WatchListTab::setRunnerOptions(const WatchRunnerOptions& options) {
    const QString history = m_options.historyPath;
    m_options = options;
    m_options.historyPath = history;
    if (m_runner) {
        dropRunner();
        makeRunner();
    }
}

void WatchListTab::setAlarmPlayer(std::unique_ptr<AlarmPlayer> player) {
    m_player = std::move(player);
}

// One interval for both the tab's rereads and the running runner's own list checks.
void WatchListTab::setRereadIntervalMs(int ms) {
    m_reread->setInterval(ms);
    if (m_runner)
        m_runner->setListCheckMs(ms);
}

// Editing needs a runner here or the file run by another process, a file that read correctly, and
// no write in progress; a tab that failed the lock for another reason stays read-only.
bool WatchListTab::editable() const {
    // While the service runs the file, it reads an edit made here when the file changes.
    return (m_runner || runByOtherProcess()) && m_readOk && !m_writing;
}

// m_otherHolder holds the lock refusal text, which names who runs the file.
QString WatchListTab::serviceMessage() const {
    return QStringLiteral("由后台服务运行（%1）。这里不运行这些监控；在这里的修改写入文件后由后台"
                          "服务读入。")
        .arg(m_otherHolder);
}

QPushButton* WatchListTab::button(const QString& objectName) const {
    return findChild<QPushButton*>(objectName);
}

void WatchListTab::reload() {
    // One read at a time: a read dropped for a newer one could still hold the lock the newer
    // one asks for.
    if (m_path.isEmpty() || m_writing || loading())
        return;
    startLoad();
}

// Only copies of path, haveLock and serial go into the job, so its body reads no member of the tab
// while it runs.
void WatchListTab::startLoad() {
    if (m_path.isEmpty())
        return;
    const QString path = m_path;
    // With the lock already held, the read does not try to take it again.
    const bool haveLock = m_lock && m_lock->isLocked();
    const int serial = m_editSerial;
    // Cleared by applyLoad, setWatchFilePath and stopRunning.
    m_loadPending = true;
    m_load.start(QStringLiteral("watch-file-read"), [this, path, haveLock, serial](Job& job) {
        auto loaded = std::make_shared<Loaded>();
        loaded->path = path;
        loaded->editSerial = serial;
        if (!haveLock) {
            auto lock = std::make_shared<WatchRunnerLock>(path);
            // On failure, the presence of the lock file tells another holder apart from other lock
            // errors.
            if (lock->tryLock(&loaded->lockRefusal))
                loaded->lock = std::move(lock);
            else
                loaded->lockFileThere = QFileInfo::exists(WatchRunnerLock::lockPathFor(path));
        }
        // The file is read after the lock attempt, so a lock taken here covers the list this read
        // returns.
        loaded->read = ReadWatchFile(path);
        job.deliver([this, loaded] { applyLoad(loaded); });
    });
}

void WatchListTab::applyLoad(const std::shared_ptr<Loaded>& result) {
    // Results for a path that was replaced since the read began are ignored.
    if (result->path != m_path)
        return;
    m_loadPending = false;
    // Example: a read starts at serial 4; edit() raises it to 5 when it starts and to 6 when the
    // write returns, so the result carrying 4 is discarded. While a write is still running nothing
    // is restarted here.
    if (m_writing || result->editSerial != m_editSerial) {
        // An edit was written (or is being written) since this read began: the file holds
        // more than it read. Read again once the edit is through.
        if (!m_writing)
            startLoad();
        return;
    }
    // Only a read that took the lock replaces m_lock; other reads leave the held lock in place.
    if (result->lock)
        m_lock = result->lock;
    const bool mine = m_lock && m_lock->isLocked();
    // What was shown, to leave the table and the message alone when nothing changed (the file
    // is read every few seconds).
    const bool wasOk = m_readOk;
    const WatchList before = m_list;
    const QString otherBefore = m_otherHolder;
    const bool ranBefore = m_runner != nullptr;
    // The notice is shown at most once: taken and cleared here.
    const QString notice = std::exchange(m_notice, QString());
    m_readOk = result->read.ok;
    m_readError = result->read.error;
    // Unreadable: the runner, the lock and the rereads all stop, and the table empties until 重新读取
    // is pressed.
    if (!m_readOk) {
        // Neither written nor run: what cannot be read back cannot be kept safely.
        dropRunner();
        m_lock.reset();
        m_reread->stop();
        m_otherHolder.clear();
        m_list = WatchList();
        setMessage(m_readError + QStringLiteral("。为保护这个文件，这里不会修改它，也不运行其中的"
                                                "监控；修好文件后按“重新读取”。"));
    } else if (!mine) {
        dropRunner();
        m_list = result->read.list;
        m_otherHolder = result->lockFileThere ? result->lockRefusal : QString();
        if (!notice.isEmpty())
            setMessage(notice);
        else if (!wasOk || otherBefore != m_otherHolder || ranBefore)
            setMessage(result->lockFileThere
                           ? serviceMessage()
                           : QStringLiteral("监控没有运行：%1").arg(result->lockRefusal));
        // Read again every few seconds; once the lock is free this window takes over.
        m_reread->start();
    } else {
        // This tab holds the lock, so it runs the list itself.
        m_otherHolder.clear();
        m_list = result->read.list;
        // A refused edit's explanation stays up over the list read again for it.
        if (!notice.isEmpty())
            setMessage(notice);
        else if (!ranBefore)
            setMessage(result->read.missing
                           ? QStringLiteral("还没有监控列表文件 %1；添加监控或通知渠道时创建。")
                                 .arg(m_path)
                           : QString());
        // An edit made elsewhere (the command line) reaches the runner by the file it follows.
        if (!m_runner)
            makeRunner();
        // Read again every few seconds, as the service does, for edits made elsewhere.
        m_reread->start();
    }
    // A reread that changed nothing leaves the table, the selection and the column widths alone;
    // loaded() is emitted every time, listChanged() only on change.
    const bool same = wasOk && m_readOk && before == m_list && otherBefore == m_otherHolder &&
                      ranBefore == (m_runner != nullptr);
    if (!same)
        showList();
    updateButtons();
    Q_EMIT loaded();
    if (!same)
        Q_EMIT listChanged();
}

// The runner's memory path comes from the list path, and it follows the list file with the same
// interval as this tab's rereads.
void WatchListTab::makeRunner() {
    WatchRunnerOptions options = m_options;
    options.memoryPath = WatchMemoryPathFor(m_path);
    options.listPath = m_path;
    options.listCheckMs = m_reread->interval();
    m_runner = new WatchRunner(options, this);
    // A memory that could not be opened does not stop the run; it is only reported.
    if (!m_runner->memoryError().isEmpty())
        Q_EMIT statusMessage(
            m_runner->memoryError() + QStringLiteral("（本次运行不记录已发送的提醒）"), kStatusMs);
    m_runner->delivery()->setDesktopFallback([this](const OutgoingMessage& message) {
        // Queued: the box opens on this window's thread, and not at all once the tab is gone.
        QMetaObject::invokeMethod(
            this, [this, message] { showAlertBox(message); }, Qt::QueuedConnection);
    });
    // The lambdas capture this runner, so a state is read from the runner that sent the signal.
    WatchRunner* r = m_runner;
    connect(r, &WatchRunner::stateChanged, this, [this, r](const QString& name) {
        m_model->setState(r->state(name));
        fitErrorColumn();
    });
    connect(r, &WatchRunner::alerted, this, &WatchListTab::onAlert);
    connect(r, &WatchRunner::polled, m_model, &WatchTableModel::setPoll);
    connect(r, &WatchRunner::delivered, this, &WatchListTab::onDelivered);
    connect(r, &WatchRunner::historyFailed, this,
            [this](const QString& message) { Q_EMIT statusMessage(message, kStatusMs); });
    connect(r, &WatchRunner::memoryFailed, this,
            [this](const QString& message) { Q_EMIT statusMessage(message, kStatusMs); });
    connect(r, &WatchRunner::listFailed, this,
            [this](const QString& message) { Q_EMIT statusMessage(message, kStatusMs); });
    connect(r, &WatchRunner::watchFinished, this, [this](const QString& name) {
        Q_EMIT statusMessage(QStringLiteral("监控 %1 已提醒，按“只提醒一次”结束。").arg(name),
                             kStatusMs);
        reload(); // the runner paused it in the file: the list shows that it ended
    });
    // The model's countdowns use the runner's clock; dropRunner clears it before the runner is
    // deleted.
    m_model->setClock([r] { return r->now(); });
    // The list is given before start, and the states it has after starting are copied into the
    // model.
    r->setList(m_list);
    r->start();
    for (const WatchState& s : r->states())
        m_model->setState(s);
    m_countdown->start();
}

// The countdown and the clock are removed first, so the model never calls into a deleted runner.
void WatchListTab::dropRunner() {
    if (!m_runner)
        return;
    m_countdown->stop();
    m_model->setClock({});
    delete m_runner; // cancels its polls and deliveries; it reports nothing more
    m_runner = nullptr;
    // Rows go back to the idle text, since no states remain.
    m_model->clearStates();
}

// Keeps the path and the list shown but stops reading, running and holding the lock; only a later
// reload or a new path starts a read again.
void WatchListTab::stopRunning() {
    m_load.cancel();
    m_loadPending = false;
    m_reread->stop();
    dropRunner();
    m_lock.reset();
    updateButtons();
}

// The current watch is saved by name before the rows are replaced and chosen again afterwards,
// since its row may have moved.
void WatchListTab::showList() {
    const QString chosen = chosenWatch();
    // Rows without a state show 后台运行 when another process holds the file, else 未运行.
    m_model->setIdleText(m_otherHolder.isEmpty() ? QStringLiteral("未运行")
                                                 : QStringLiteral("后台运行"));
    m_model->setWatches(m_list.watches);
    // The new rows get the runner's states again, since setWatches replaced the old rows.
    if (m_runner)
        for (const WatchState& s : m_runner->states())
            m_model->setState(s);
    fitColumns();
    if (!chosen.isEmpty())
        chooseWatch(chosen);
}

void WatchListTab::fitColumns() {
    for (const int c : kFittedColumns) {
        m_view->resizeColumnToContents(c);
        if (m_view->columnWidth(c) > kMaxFittedWidth)
            m_view->setColumnWidth(c, kMaxFittedWidth);
    }
    fitErrorColumn();
}

void WatchListTab::fitErrorColumn() {
    // Narrow while nothing failed; as wide as the errors (up to a bound) once something did.
    const int c = WatchTableModel::ErrorColumn;
    // Resized on each state change, since errors arrive through the runner's states.
    m_view->resizeColumnToContents(c);
    if (m_view->columnWidth(c) > kMaxFittedWidth)
        m_view->setColumnWidth(c, kMaxFittedWidth);
}

void WatchListTab::setMessage(const QString& text) {
    m_message->setText(text);
    // An empty text hides the label, so no blank band sits above the table.
    m_message->setVisible(!text.isEmpty());
}

// Polling needs a running runner rather than editability; the channels dialog only needs a
// readable file.
void WatchListTab::updateButtons() {
    const bool edit = editable();
    const Watch* w = std::as_const(m_list).watch(chosenWatch());
    m_add->setEnabled(edit);
    m_edit->setEnabled(edit && w);
    m_pause->setEnabled(edit && w);
    m_remove->setEnabled(edit && w);
    // The label reads 恢复 for a paused watch and 暂停 otherwise, even when the button is disabled.
    m_pause->setText(w && !w->enabled ? QStringLiteral("恢复(&P)") : QStringLiteral("暂停(&P)"));
    m_poll->setEnabled(m_runner && w);
    m_channels->setEnabled(m_readOk);
    m_reload->setEnabled(!m_path.isEmpty() && !m_writing);
}

// The current index is in the proxy's order, so it is mapped to the model's row before the watch
// is looked up; no current row gives an empty name.
QString WatchListTab::chosenWatch() const {
    const QModelIndex current = m_view->selectionModel()->currentIndex();
    if (!current.isValid())
        return {};
    const Watch* w = m_model->watch(m_sort->mapToSource(current).row());
    return w ? w->name : QString();
}

// A name not in the model leaves the selection as it is.
void WatchListTab::chooseWatch(const QString& name) {
    const int row = m_model->rowOf(name);
    if (row < 0)
        return;
    const QModelIndex index = m_sort->mapFromSource(m_model->index(row, 0));
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
}

// Selected rows in the order the view shows them, their cells' display texts joined by tabs, each
// line ending in a newline; example: two rows give "a\tb…\nc\td…\n". Nothing selected gives an
// empty string.
QString WatchListTab::selectionText() const {
    QStringList lines;
    for (int row = 0; row < m_sort->rowCount(); ++row) {
        if (!m_view->selectionModel()->isRowSelected(row, {}))
            continue;
        QStringList cells;
        for (int c = 0; c < WatchTableModel::ColumnCount; ++c)
            cells << m_sort->index(row, c).data().toString();
        lines << cells.join(u'\t');
    }
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

void WatchListTab::copySelection() {
    const QString text = selectionText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Returns a refusal at once, or an empty string meaning the write has started; the outcome comes
// later through written(), listChanged() and the message.
QString WatchListTab::edit(const std::function<QString(WatchList&)>& change) {
    if (m_writing)
        return QStringLiteral("上一次修改还在写入，请稍后再试。");
    if (!editable())
        return QStringLiteral("现在不能修改监控列表。");
    // Checked on the list shown first: a refusal comes back at once.
    WatchList preview = m_list;
    // The change runs on a copy first, so a refusal never reaches the file.
    if (const QString refusal = change(preview); !refusal.isEmpty())
        return refusal;
    m_writing = true;
    // Raised here and again when the write returns, so reads begun before or during the write are
    // all discarded by applyLoad.
    ++m_editSerial;
    updateButtons();
    const QString path = m_path;
    // The same change runs again inside EditWatchFile on the file's current content, not on the
    // list shown here.
    m_jobs.start(QStringLiteral("watch-file-edit"), [this, path, change](Job& job) {
        // As the command line edits (EditWatchFile): a change made elsewhere is kept.
        const WatchFileEdit r = EditWatchFile(path, change);
        const QString error = r.message;
        const WatchList kept = r.list;
        // A refusal (what changed elsewhere may refuse it now) or an unreadable file: show the
        // file as it is.
        const bool readAgain = r.outcome == WatchFileEdit::Outcome::Refused || r.unreadable;
        job.deliver([this, kept, error, readAgain] {
            m_writing = false;
            ++m_editSerial;
            if (error.isEmpty()) {
                // On success the list comes from the file's result, so changes made elsewhere are
                // kept, and the runner gets the same list.
                m_list = kept;
                if (m_runner)
                    m_runner->setList(m_list);
                setMessage(m_otherHolder.isEmpty() ? QString() : serviceMessage());
                showList();
            } else {
                // The file and the runner keep the list as it was.
                setMessage(error);
                Q_EMIT statusMessage(error, kStatusMs);
            }
            updateButtons();
            Q_EMIT written(error.isEmpty());
            Q_EMIT listChanged();
            if (!error.isEmpty() && readAgain) {
                // The error is kept in m_notice so the reread's message does not hide it.
                m_notice = error;
                startLoad();
            }
        });
    });
    return {};
}

// Works on a copy: the dialog's check never changes the shown list.
QString WatchListTab::watchRefusal(const QString& oldName, const Watch& watch) const {
    WatchList copy = m_list;
    return replaceWatchIn(copy, oldName, watch);
}

QString WatchListTab::replaceWatch(const QString& oldName, const Watch& watch) {
    return edit([oldName, watch](WatchList& list) { return replaceWatchIn(list, oldName, watch); });
}

QString WatchListTab::addChannel(const Channel& channel) {
    return edit([channel](WatchList& list) { return list.addChannel(channel); });
}

QString WatchListTab::removeChannel(const QString& name) {
    return edit([name](WatchList& list) { return list.removeChannel(name); });
}

// Only the first channel with that name gets the time.
QString WatchListTab::setChannelDigest(const QString& name, const QTime& at) {
    return edit([name, at](WatchList& list) {
        for (Channel& c : list.channels)
            if (c.name == name) {
                c.digestAt = at;
                return QString();
            }
        return QStringLiteral("没有名为 %1 的通知渠道。").arg(name);
    });
}

// Unknown names do nothing. With a runner, its delivery sends the test; otherwise one
// ChannelDelivery is made on first use and kept for later tests.
void WatchListTab::testChannel(const QString& name) {
    const Channel* channel = m_list.channel(name);
    if (!channel)
        return;
    if (m_runner) {
        m_runner->testChannel(name);
        return;
    }
    if (!m_testDelivery) {
        m_testDelivery = new ChannelDelivery(this);
        m_testDelivery->setOptions(m_options.delivery);
        m_testDelivery->setDesktopFallback([this](const OutgoingMessage& message) {
            QMetaObject::invokeMethod(
                this, [this, message] { showAlertBox(message); }, Qt::QueuedConnection);
        });
        // Test results come back through onDelivered, which passes them to channelTested.
        connect(m_testDelivery, &ChannelDelivery::finished, this, &WatchListTab::onDelivered);
    }
    m_testDelivery->send(*channel, TestOutgoing(*channel, QDateTime::currentDateTime()));
}

namespace {

// An empty refusal means the edit started; nothing is shown then.
void reportRefusal(WatchListTab* tab, const QString& refusal) {
    if (!refusal.isEmpty())
        Q_EMIT tab->statusMessage(refusal, kStatusMs);
}

} // namespace

WatchDialog* WatchListTab::openAddDialog() {
    return editable() ? openWatchDialog(nullptr) : nullptr;
}

WatchDialog* WatchListTab::openEditDialog() {
    const Watch* w = std::as_const(m_list).watch(chosenWatch());
    return editable() && w ? openWatchDialog(w) : nullptr;
}

// One dialog at a time: a second press raises the open one. `editing` null: a new watch.
WatchDialog* WatchListTab::openWatchDialog(const Watch* editing) {
    // The open dialog is returned, so callers get it whether or not it is new.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return m_dialog;
    }
    QStringList channels;
    for (const Channel& c : m_list.channels)
        channels << c.name;
    auto* d = new WatchDialog(m_options.sites, channels, editing, this);
    d->setHistoryPath(m_options.historyPath);
    // Deleted when closed; the next press makes a new one.
    d->setAttribute(Qt::WA_DeleteOnClose);
    const QString oldName = editing ? editing->name : QString();
    // The dialog checks each candidate against the list as shown now, with the original name, so a
    // rename is allowed only onto a free name.
    d->setCheck([this, oldName](const Watch& w) { return watchRefusal(oldName, w); });
    // A refusal is shown in the message and as a status; success sets an empty message, which
    // hides it.
    connect(d, &QDialog::accepted, this, [this, d, oldName] {
        const QString refusal = replaceWatch(oldName, d->watch());
        setMessage(refusal);
        reportRefusal(this, refusal);
    });
    m_dialog = d;
    d->open();
    return d;
}

// `entry` holds game, type, region and server in that order, as compared below; anything else or
// no addresses returns null.
WatchDialog* WatchListTab::addOwnOrders(const QStringList& entry, const QStringList& addresses) {
    if (entry.size() != 4 || addresses.isEmpty())
        return nullptr;
    if (!editable()) {
        Q_EMIT statusMessage(QStringLiteral("监控列表现在不能修改，订单没有加入监控。"), kStatusMs);
        return nullptr;
    }
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        Q_EMIT statusMessage(QStringLiteral("请先完成或取消正在编辑的监控，再加入这些订单。"),
                             kStatusMs);
        return nullptr;
    }
    const Watch* existing = nullptr;
    // An existing "mine" watch for the same four fields gets the orders added to it rather than a
    // second watch.
    for (const Watch& w : m_list.watches)
        if (w.isMine() && w.game == entry[0] && w.type == entry[1] && w.region == entry[2] &&
            w.server == entry[3]) {
            existing = &w;
            break;
        }
    WatchDialog* d = openWatchDialog(existing);
    if (!existing) {
        // A name the user may keep or change; the list refuses one that is taken.
        QString name = QStringLiteral("我的订单 %1").arg(entry[3]);
        // Example: with 我的订单 S taken, the name becomes 我的订单 S 2, then 3, until one is free.
        for (int n = 2; std::as_const(m_list).watch(name); ++n)
            name = QStringLiteral("我的订单 %1 %2").arg(entry[3]).arg(n);
        d->nameEdit()->setText(name);
    }
    // The entry goes to the dialog only for a new watch.
    d->addOrders(addresses, existing ? QStringList() : entry);
    return d;
}

ChannelsDialog* WatchListTab::openChannelsDialog() {
    if (!m_readOk)
        return nullptr;
    // One dialog is kept and shown again while it is open; once closed it is deleted and the next
    // call makes a new one.
    if (!m_channelsDialog) {
        m_channelsDialog = new ChannelsDialog(this);
        m_channelsDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_channelsDialog->show();
    m_channelsDialog->raise();
    m_channelsDialog->activateWindow();
    return m_channelsDialog;
}

void WatchListTab::togglePause() {
    const QString name = chosenWatch();
    const Watch* w = std::as_const(m_list).watch(name);
    if (!w)
        return;
    // Computed from the shown list; edit() applies it to the file's current content.
    const bool enable = !w->enabled; // what the row shows turned round
    reportRefusal(
        this, edit([name, enable](WatchList& list) { return list.setWatchEnabled(name, enable); }));
}

void WatchListTab::removeChosen() {
    const QString name = chosenWatch();
    if (!editable() || !std::as_const(m_list).watch(name))
        return;
    // Nothing is removed unless the prompt is answered yes.
    if (!m_prompt(this, QStringLiteral("删除监控"),
                  QStringLiteral("确定删除监控“%1”吗？删除后无法恢复。").arg(name),
                  gui::PromptButtons::YesNo))
        return;
    reportRefusal(this, edit([name](WatchList& list) { return list.removeWatch(name); }));
}

void WatchListTab::pollChosen() {
    const QString name = chosenWatch();
    // Only a running runner can poll; a read-only tab never reaches here through the button.
    if (!m_runner || !std::as_const(m_list).watch(name))
        return;
    m_runner->pollNow(name);
    Q_EMIT statusMessage(QStringLiteral("监控 %1：马上检查").arg(name), 5000);
}

QUrl WatchListTab::lastAlertUrl() const {
    const QString name = chosenWatch();
    if (name.isEmpty())
        return {};
    // Parsed strictly; an address that fails IsWebAddress gives an empty URL, which disables the
    // menu entry.
    const QUrl url(m_model->state(name).lastAlertAddress, QUrl::StrictMode);
    return IsWebAddress(url) ? url : QUrl();
}

bool WatchListTab::openLastAlertOrder() {
    const QUrl url = lastAlertUrl();
    if (url.isEmpty())
        return false;
    // Returns true only when an address was handed to openUrl.
    openUrl(url);
    return true;
}

void WatchListTab::openUrl(const QUrl& url) {
    // Only web addresses go to the system browser: a page or a message could hold anything.
    if (IsWebAddress(url) && m_openUrl)
        m_openUrl(url);
}

// The shown last alert only moves forward: a state at 10:05 and an event at 10:03 keep 10:05.
void WatchListTab::onAlert(const WatchAlertEvent& event) {
    if (m_runner) {
        WatchState s = m_runner->state(event.watch.name);
        if (!s.lastAlert.isValid() || s.lastAlert < event.time)
            s.lastAlert = event.time;
        m_model->setState(s);
    }
    Q_EMIT statusMessage(event.text, kAlertStatusMs);
    Q_EMIT alerted(event);
}

void WatchListTab::onDelivered(const DeliveryResult& result) {
    // Test results go only to channelTested, never to the status bar.
    if (result.kind == QLatin1String("test")) {
        Q_EMIT channelTested(result);
        return;
    }
    // Successful deliveries are silent; 没有发送 marks a skipped one and 发送失败 a failed one.
    if (result.delivered)
        return;
    const QString what = result.skipped ? QStringLiteral("通知渠道 %1 没有发送：%2")
                                        : QStringLiteral("通知渠道 %1 发送失败：%2");
    Q_EMIT statusMessage(what.arg(result.channel, result.error), kStatusMs);
}

void WatchListTab::showAlertBox(const OutgoingMessage& message) {
    // One box, not modal: a later alert replaces the text of the one still open.
    if (!m_alertBox) {
        m_alertBox = new QMessageBox(QMessageBox::Information, QStringLiteral("监控提醒"),
                                     QString(), QMessageBox::Ok, window());
        m_alertBox->setObjectName(QStringLiteral("监控提醒框"));
        m_alertBox->setAttribute(Qt::WA_DeleteOnClose);
        m_alertBox->setWindowModality(Qt::NonModal);
        m_alertBox->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        m_alertBox->setTextFormat(Qt::RichText);
        m_alertBox->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // The order's link goes through the same check as every address the program opens.
        if (auto* label = m_alertBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setOpenExternalLinks(false);
            connect(label, &QLabel::linkActivated, this,
                    [this](const QString& link) { openUrl(QUrl(link, QUrl::StrictMode)); });
        }
        // Closing the box, by OK or otherwise, stops the alarm sound.
        connect(m_alertBox, &QMessageBox::finished, this, [this] {
            if (m_player)
                m_player->stop();
        });
    }
    // Each alert replaces the whole text of the box.
    m_alertBox->setText(alertBoxHtml(message.text));
    m_alertBox->show();
    m_alertBox->raise();
    // Failure to play is reported with the message's subject, so the alert itself still stands.
    if (m_player && !m_player->play())
        Q_EMIT statusMessage(message.subject + QStringLiteral("（没有找到声音设备，提醒没有声音）"),
                             kStatusMs);
}
