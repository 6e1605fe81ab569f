/*
 * Shows one page of a list of new games in a report table and runs a background look-up of trading
 * volume for every row. It also fills two extra columns and a volume chart from a history file.
 * Work runs as jobs started from m_jobs. Each job hands its results back through job.deliver, and
 * only those delivered callbacks change the model and the widgets. The buttons move between three
 * states: a page loading, a page shown, and a look-up running with pause and stop; pageShown
 * restores the shown state. Rows are found by their test number rather than by position, because
 * sorting moves them while jobs run. History is keyed by the folded game name, so rows of the same
 * game share one record.
 */
#include "gui/market/newgamewindow.h"
#include "gui/widgets/chartaxes.h"
#include "gui/widgets/namedwidget.h"
#include "web/webaddress.h"

#include "gui/tables/exportaction.h"
#include "gui/tables/reportview.h"
#include "history/historyspool.h"
#include "history/historystore.h"
#include "history/newgamehistory.h"
#include "history/newgamelookup.h"
#include "market/dealjob.h"
#include "market/newgames17173.h"
#include "tables/exporttoworkbook.h"
#include "tables/sortreportlist.h"
#include "web/textrules.h"
#include "web/workbudget.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace ts;

namespace {

// The page number is one value for every window of this class in the process. The constructor
// resets it to 1, and loadPage changes it before fetching.
int g_testListPage = 1; // TestListPage: read and written on the GUI thread only

// These captions are only shown to the user; pauseOrGoOn decides by the job's state, never by
// comparing them.
const QString kPause = QStringLiteral("暂停");
const QString kGoOn = QStringLiteral("继续");
const QString kGetListCaption = QStringLiteral("获取17173新游测试表");
const QString kVolumeSeriesName = QStringLiteral("5173成交量");
const QString kComputing = QStringLiteral("数据计算中...");
const QString kFetching = QStringLiteral("正在获取游戏成交量信息   请稍后......");

// What the history gives a row: its game's record, read after the row was recorded (or not,
// when it could not be read), and why the record could not be made.
struct RowRecord {
    NewGameRecord record;
    // read stays false in four cases: the write failed, the write was spooled, the store could not
    // be read, or no record came back for the name.
    bool read = false;
    QString note;
};

// The record of a row's game read back after its row was recorded: not when the row went to
// the spool (the server is away, and asking it for the game's record would wait once more).
RowRecord ReadBackRecord(const QString& path, const QString& name, const HistoryWrite& written) {
    // The note starts as the write's own message. A reading error is added only when the write
    // gave no message, so the first explanation wins.
    RowRecord out;
    out.note = written.message;
    if (!written.ok || written.spooled)
        return out;
    // This is called inside the look-up job, so it opens its own store for the single name. It
    // takes the first record returned.
    HistoryStore store(path);
    QVector<NewGameRecord> records;
    QString error;
    if (!store.open(&error) || !ReadNewGameHistory(store, {name}, QDateTime(), &records, &error)) {
        if (out.note.isEmpty())
            out.note = QStringLiteral("历史记录无法读取：") + error;
        return out;
    }
    if (!records.isEmpty()) {
        out.record = records.constFirst();
        out.read = true;
    }
    return out;
}

} // namespace

int NewGameWindow::testListPage() {
    return g_testListPage;
}

NewGameWindow::NewGameWindow(const Sites& sites, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sites(sites), m_list(new ReportModel(this)) {
    setWindowTitle(QStringLiteral("Tallyscope-17173新游戏交易行情"));
    resize(980, 800); // wide enough for the two history columns beside the thirteen
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The thirteen columns of the test list, then the two the history fills.
    QVector<ReportColumn> columns;
    const QStringList titles = TestListColumns() + historyColumnTitles();
    const QVector<int> widths = TestListColumnWidths() + QVector<int>{80, 80};
    for (int c = 0; c < titles.size(); ++c)
        columns.append({titles[c], widths[c]});
    m_list->setColumns(columns);
    m_list->setColumnToolTip(kVolumeChangeColumn, VolumeChangeExplanation());

    m_view = NewReportView(this, QStringLiteral("新游测试行情"), m_list, widths);
    // Single selection keeps one current row, and that row drives the chart.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setMinimumSize(775, 422);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &NewGameWindow::onTitleClicked);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("测试行情菜单"));
    // Each action's object name is its own text.
    const auto addItem = [this](const QString& text, std::function<void()> f) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(text);
        connect(a, &QAction::triggered, this, std::move(f));
    };
    // The review cell is joined to a site prefix. The developer and operator cells are used whole,
    // with an empty prefix. The gift item passes the review cell through GiftPath under the portal
    // prefix.
    addItem(QStringLiteral("打开评测页面"),
            [this] { openFromRow(kTestReviewPath, m_sites.newgame_17173, false); });
    addItem(QStringLiteral("打开开发商页面"),
            [this] { openFromRow(kTestDeveloperAddress, QString(), false); });
    addItem(QStringLiteral("打开运营商页面"),
            [this] { openFromRow(kTestOperatorAddress, QString(), false); });
    addItem(QStringLiteral("领取17173福利"),
            [this] { openFromRow(kTestReviewPath, m_sites.portal_17173, true); });
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu pops up at the click position mapped from the viewport, not from the view's frame.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_view->viewport()->mapToGlobal(pos)); });

    m_getList = NamedWidget<QPushButton>(QStringLiteral("超级按钮_获取17173列表"),
                                         QStringLiteral("初始化中..."), this);
    m_up = NamedWidget<QPushButton>(QStringLiteral("超级按钮_向上"), QStringLiteral("向上翻100条"),
                                    this);
    m_down = NamedWidget<QPushButton>(QStringLiteral("超级按钮_向下"),
                                      QStringLiteral("向下翻100条"), this);
    m_start = NamedWidget<QPushButton>(QStringLiteral("超级按钮_获取51数据"),
                                       QStringLiteral("开始获取5173成交量"), this);
    m_pause = NamedWidget<QPushButton>(QStringLiteral("超级按钮_暂停继续"), kPause, this);
    m_stop =
        NamedWidget<QPushButton>(QStringLiteral("超级按钮_停止"), QStringLiteral("停止"), this);
    m_export = NamedWidget<QPushButton>(QStringLiteral("超级按钮_导出17173"),
                                        QStringLiteral("导出Excel"), this);
    // The label holds the direction of the next click; it is shown once the list is sorted.
    m_sortLabel = new QLabel(kSortAscendingLabel, this);
    m_sortLabel->setObjectName(QStringLiteral("透明标签_排序"));
    m_sortLabel->setToolTip(QStringLiteral("列表当前的排序方向；再次点击同一列标题反向排序"));
    m_sortLabel->hide();
    // 状态条1: pane 0 what is going on, pane 1 the look-up's state.
    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("状态条1"));
    m_status->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        m_parts[i] = new QLabel(m_status);
        m_parts[i]->setObjectName(QStringLiteral("pane%1").arg(i));
        m_parts[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_status->addWidget(m_parts[0], 4);
    m_status->addWidget(m_parts[1], 1);

    // The list button waits for loadGames to deliver. Up, start, pause and stop wait for a page to
    // be shown.
    m_getList->setEnabled(false);
    m_up->setEnabled(false);
    m_start->setEnabled(false);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(m_getList), static_cast<QWidget*>(m_up),
                       static_cast<QWidget*>(m_down), static_cast<QWidget*>(m_start),
                       static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_stop),
                       static_cast<QWidget*>(m_export)})
        buttons->addWidget(w);
    buttons->addWidget(m_sortLabel);
    // Below the list, the selected game's volume over time.
    m_chart = new QChart;
    m_chart->legend()->setVisible(false);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("新游成交量图表"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("新游列表与图表"));
    split->setChildrenCollapsible(false);
    split->addWidget(m_view);
    split->addWidget(m_chartView);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({422, 320}); // the list at its least height, the chart takes the rest
    // Each change of the current row redraws the chart for that row's game.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &NewGameWindow::showChart);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_status);

    connect(m_getList, &QPushButton::clicked, this, &NewGameWindow::loadFirstPage);
    connect(m_up, &QPushButton::clicked, this, &NewGameWindow::loadPreviousPage);
    connect(m_down, &QPushButton::clicked, this, &NewGameWindow::loadNextPage);
    connect(m_start, &QPushButton::clicked, this, &NewGameWindow::startLookup);
    connect(m_pause, &QPushButton::clicked, this, &NewGameWindow::pauseOrGoOn);
    connect(m_stop, &QPushButton::clicked, this, &NewGameWindow::stopLookup);
    connect(m_export, &QPushButton::clicked, this, &NewGameWindow::exportList);

    ExportAction::forWindow(this); // the notice 分组框2, hidden from the start
    // The shared page number goes back to 1 whenever a window is made.
    g_testListPage = 1;
    // Drawing the chart first sets the title for an empty selection. loadGames then starts the
    // game-list job at once.
    showChart();
    loadGames();
}

NewGameWindow::~NewGameWindow() {
    // The jobs' delivered callbacks capture this, so every job is cancelled and awaited before the
    // members are destroyed.
    m_jobs.cancelAndWait();
}

QString NewGameWindow::statusText(int part) const {
    // A part outside 0 and 1 gives empty text. setStatusText does no such check, and its callers
    // pass only 0 or 1.
    return part >= 0 && part < 2 ? m_parts[part]->text() : QString();
}

void NewGameWindow::setStatusText(int part, const QString& text) {
    m_parts[part]->setText(text);
}

void NewGameWindow::setHistoryPath(const QString& path) {
    // The same path again reads nothing. A new path, or the empty path for no history, blanks the
    // columns and reads again.
    if (path == m_historyPath)
        return;
    m_historyPath = path;
    readPageHistory();
}

const NewGameRecord* NewGameWindow::historyOf(const QString& name) const {
    // Names are folded before lookup, so two rows whose names fold alike find the same record.
    const auto it = m_records.constFind(FoldGameName(name));
    return it == m_records.constEnd() ? nullptr : &*it;
}

void NewGameWindow::readPageHistory() {
    // The cached records and the recorded numbers are dropped first, and both history columns are
    // blanked. A later reading therefore never shows beside an earlier one.
    m_records.clear();
    m_recordedNumbers.clear();
    for (int r = 0; r < m_list->rowCount(); ++r) {
        m_list->setText(r, kFirstSeenColumn, QString());
        m_list->setText(r, kVolumeChangeColumn, QString());
    }
    QStringList names;
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (const QString name = m_list->text(r, kTestGameName); !name.isEmpty())
            names << name;
    // With no history path or no named rows, any pending reading is cancelled. The chart and
    // historyShown still follow, so listeners hear of every pass.
    if (m_historyPath.isEmpty() || names.isEmpty()) {
        m_historyRead.cancel();
        showChart();
        Q_EMIT historyShown();
        return;
    }
    const QString path = m_historyPath;
    m_historyRead.start(QStringLiteral("新游历史"), [this, path, names](Job& job) {
        HistoryStore store(path);
        QVector<NewGameRecord> records;
        QString error;
        if (store.open(&error))
            ReadNewGameHistory(store, names, QDateTime(), &records, &error);
        job.deliver([this, records, error] {
            for (const NewGameRecord& record : records) {
                const QString key = FoldGameName(record.name);
                // A row recorded meanwhile has read its game after this reading.
                bool newer = false;
                // For example, if row 12 of game A was recorded by the look-up while this reading
                // ran, this older record of A is dropped, and the one gameRecorded stored stays.
                for (int r = 0; r < m_list->rowCount(); ++r)
                    if (FoldGameName(m_list->text(r, kTestGameName)) == key &&
                        m_recordedNumbers.contains(m_list->text(r, kTestNumber)))
                        newer = true;
                if (newer)
                    continue;
                // A reading error is reported after the records that did arrive are shown.
                m_records.insert(key, record);
                for (int r = 0; r < m_list->rowCount(); ++r)
                    if (FoldGameName(m_list->text(r, kTestGameName)) == key)
                        showHistory(r, record);
            }
            if (!error.isEmpty())
                historyNote(QStringLiteral("历史记录无法读取：") + error);
            showChart();
            Q_EMIT historyShown();
        });
    });
}

void NewGameWindow::showHistory(int row, const NewGameRecord& record) {
    m_list->setText(row, kFirstSeenColumn, FirstSeenText(record));
    m_list->setText(row, kVolumeChangeColumn, VolumeChangeText(record));
}

void NewGameWindow::gameRecorded(const QString& number, const NewGameRecord& record, bool read) {
    // A number no longer in the list, as after a page change, is ignored. The number is marked
    // even when nothing was read, so a pending page reading skips that game.
    const int row = rowOfNumber(number);
    if (row < 0)
        return;
    m_recordedNumbers.insert(number);
    if (read) {
        const QString key = FoldGameName(m_list->text(row, kTestGameName));
        m_records.insert(key, record);
        for (int r = 0; r < m_list->rowCount(); ++r)
            if (FoldGameName(m_list->text(r, kTestGameName)) == key)
                showHistory(r, record);
        // The chart is redrawn only when the selected row shows the game just recorded.
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && FoldGameName(m_list->text(current.row(), kTestGameName)) == key)
            showChart();
    }
    Q_EMIT rowRecorded(row);
}

void NewGameWindow::historyNote(const QString& message) {
    // The look-up's own state stays on pane 0 while it runs; the note joins its last word.
    if (!m_historyNotes.contains(message))
        m_historyNotes << message;
    setStatusText(0, message);
}

void NewGameWindow::showChart() {
    // Series and axes are removed on every call. The axes are deleted here, because removeAxis
    // only detaches them.
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    const QModelIndex current = m_view->currentIndex();
    const QString name = current.isValid() ? m_list->text(current.row(), kTestGameName) : QString();
    const NewGameRecord* record = name.isEmpty() ? nullptr : historyOf(name);
    // The title is picked in this order: no history kept, then no selection, then a game with no
    // points. chartShown gets the name only when a record exists.
    if (m_historyPath.isEmpty())
        m_chart->setTitle(QStringLiteral("没有历史记录（--no-history）"));
    else if (name.isEmpty())
        m_chart->setTitle(QStringLiteral("选中一个游戏，这里显示它历次查询的5173成交量"));
    else if (!record || record->points.isEmpty())
        m_chart->setTitle(QStringLiteral("%1：还没有历史记录").arg(name));
    if (!record || record->points.isEmpty() || m_historyPath.isEmpty()) {
        Q_EMIT chartShown(record ? name : QString());
        return;
    }

    // One line for each run of points that were read: a failed look-up is a gap, not a zero.
    QVector<QLineSeries*> runs;
    QLineSeries* run = nullptr;
    double high = 0;
    int failed = 0;
    for (const NewGamePoint& p : record->points) {
        // A point without a volume counts as failed and ends the current line. For example,
        // volumes 5, none, 7, 8 give two lines, [5] and [7, 8], with one failed look-up.
        if (!p.volume) {
            ++failed;
            run = nullptr;
            continue;
        }
        if (!run) {
            run = new QLineSeries;
            run->setName(kVolumeSeriesName);
            run->setPen(QPen(QColor(0x15, 0x65, 0xc0), 2));
            run->setPointsVisible(true);
            runs << run;
        }
        // Time is given in milliseconds since the epoch, the unit the date-time axis reads.
        run->append(qreal(p.time.toMSecsSinceEpoch()), *p.volume);
        high = std::max(high, *p.volume);
    }
    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setTitleText(QStringLiteral("时间"));
    auto* volumeAxis = new QValueAxis;
    volumeAxis->setTitleText(QStringLiteral("成交量（元）"));
    volumeAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(timeAxis, Qt::AlignBottom);
    m_chart->addAxis(volumeAxis, Qt::AlignLeft);
    for (QLineSeries* s : runs) {
        m_chart->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(volumeAxis);
    }
    // The range runs over all points, failed ones included. When the first and last times are
    // equal, one hour is added so the axis is never empty.
    const QDateTime first = record->points.constFirst().time.toLocalTime();
    const QDateTime last = record->points.constLast().time.toLocalTime();
    timeAxis->setRange(first, first < last ? last : first.addSecs(3600));
    ApplyTimeFormat(timeAxis);
    // The top gets 10% of headroom: a peak of 2000 gives 2200 before nice numbers round it. With
    // no volume above zero, the range is 0 to 1.
    volumeAxis->setRange(0, high > 0 ? high * 1.1 : 1);
    volumeAxis->applyNiceNumbers();
    QString title = QStringLiteral("%1 的5173成交量（首次出现 %2，共 %3 次查询")
                        .arg(record->name, FirstSeenText(*record))
                        .arg(record->points.size());
    if (failed > 0)
        title += QStringLiteral("，%1 次查询失败").arg(failed);
    // Which look-up 交易量变化 compares the last one with.
    QDateTime since;
    if (record->change(&since))
        title += QStringLiteral("，交易量变化与 %1 的查询相比")
                     .arg(since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    m_chart->setTitle(title + QStringLiteral("）"));
    Q_EMIT chartShown(record->name);
}

void NewGameWindow::setDelays(int pageDelayMs, int gameDelayMs) {
    // The delays are copied when a look-up starts, so a change affects only the next look-up.
    m_pageDelayMs = pageDelayMs;
    m_gameDelayMs = gameDelayMs;
}

void NewGameWindow::loadGames() {
    const QString dataBase = m_sites.data_5173;
    // The game list is fetched off the GUI thread. A cancelled job delivers nothing, so the button
    // keeps its initialising caption.
    m_load = m_jobs.start(QStringLiteral("5173游戏列表"), [this, dataBase](Job& job) {
        const GameList5173 list = FetchGameList5173(dataBase, job.cancelFlag());
        if (job.cancelled())
            return;
        // Cells that already hold an id are left as they are; only empty ones are filled from the
        // new list.
        job.deliver([this, games = list.games, failure = list.failure] {
            m_games->set(games, failure);
            // Rows already shown find their 5173 games now.
            for (int r = 0; r < m_list->rowCount(); ++r)
                if (m_list->text(r, kTestGameId).isEmpty())
                    m_list->setText(r, kTestGameId,
                                    FindGame5173(m_list->text(r, kTestGameName), games));
            if (!failure.isEmpty())
                setStatusText(0, failure);
            m_getList->setText(kGetListCaption);
            // A page load or a look-up under way keeps the button as its state has it.
            if (!m_page.isRunning() && !m_lookup.job().isRunning())
                m_getList->setEnabled(true);
        });
    });
}

void NewGameWindow::loadFirstPage() {
    loadPage(PageMove::First);
}
void NewGameWindow::loadPreviousPage() {
    loadPage(PageMove::Previous);
}
void NewGameWindow::loadNextPage() {
    loadPage(PageMove::Next);
}

void NewGameWindow::loadPage(PageMove move) {
    // Clicks are refused while a page is loading or a look-up runs. Otherwise every button goes
    // off, and the list, the history state and the chart are cleared before the fetch.
    if (m_page.isRunning() || m_lookup.job().isRunning())
        return;
    m_getList->setEnabled(false);
    m_up->setEnabled(false);
    m_down->setEnabled(false);
    m_start->setEnabled(false);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    m_list->clear();
    m_historyRead.cancel();
    m_records.clear();
    m_recordedNumbers.clear();
    showChart();
    setStatusText(0, QStringLiteral("正在载入游戏列表..."));
    switch (move) {
    case PageMove::First:
        g_testListPage = 1;
        break;
    case PageMove::Previous:
        // Previous never goes below page 1: on page 1 it fetches page 1 again.
        g_testListPage = qMax(1, g_testListPage - 1);
        break;
    case PageMove::Next:
        ++g_testListPage;
        break;
    }
    const QString address = m_sites.newgame_17173 + TestListPath(g_testListPage);
    m_page = m_jobs.start(QStringLiteral("17173新游测试表"), [this, address](Job& job) {
        QString failure;
        const QString page = FetchMarketPage(address, job, &failure);
        bool complete = true;
        QVector<QStringList> rows = ReadTestListPage(page, &complete);
        // A cut reading becomes the failure text only when the fetch itself reported none. The
        // rows read so far are shown either way.
        if (failure.isEmpty() && !complete)
            failure = PageTooLargeText();
        job.deliver([this, rows = std::move(rows), failure]() mutable {
            // The 5173 list as it stands now: it may have arrived while the page was read.
            const QVector<Game5173> games = m_games->get();
            for (QStringList& row : rows)
                row[kTestGameId] = FindGame5173(row[kTestGameName], games);
            m_list->clear();
            for (const QStringList& row : rows)
                m_list->appendRow(row);
            setStatusText(0, failure.isEmpty()
                                 ? QStringLiteral("游戏列表载入完毕！")
                                 : QStringLiteral("17173新游测试表载入失败：") + failure);
            // The handle is cleared before the buttons return, so later clicks and loadGames'
            // delivery no longer see a page load under way.
            m_page = JobHandle();
            pageShown();
            // History is read only after the new rows are in the model, because it looks up their
            // names.
            readPageHistory();
        });
    });
}

void NewGameWindow::setUpButton() {
    // Up is enabled only above page 1.
    if (g_testListPage <= 1)
        g_testListPage = 1;
    m_up->setEnabled(g_testListPage > 1);
}

void NewGameWindow::pageShown() {
    m_parts[0]->setToolTip(QString());
    // While the game list is still loading, the list button keeps its initialising caption and
    // stays off.
    m_getList->setText(m_load.isRunning() ? QStringLiteral("初始化中...") : kGetListCaption);
    m_getList->setEnabled(!m_load.isRunning());
    m_down->setEnabled(true);
    m_start->setEnabled(true);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    m_pause->setText(kPause);
    setUpButton();
}

int NewGameWindow::rowOfNumber(const QString& number) const {
    // Rows are found by their number, which moves with them when the list is sorted.
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (m_list->text(r, kTestNumber) == number)
            return r;
    // -1 means the number is not on the current page.
    return -1;
}

void NewGameWindow::startLookup() {
    // A look-up is refused while one runs, while a page loads, or while start is off, as before
    // any page is shown.
    if (m_lookup.job().isRunning() || m_page.isRunning() || !m_start->isEnabled())
        return;
    m_getList->setEnabled(false);
    m_up->setEnabled(false);
    m_down->setEnabled(false);
    m_start->setEnabled(false);
    m_pause->setText(kPause);
    m_pause->setEnabled(true);
    m_stop->setEnabled(true);
    m_failures.clear();
    m_historyNotes.clear();
    m_lookupDone = 0;
    // The count is fixed here and feeds the done/left figures on pause, on stop and in the time
    // estimate.
    m_lookupCount = m_list->rowCount();
    m_computingNumber.clear();
    setStatusText(0, kFetching);
    setStatusText(1, QStringLiteral("运行中"));

    QStringList numbers; // the rows' numbers: a row is found by its number when shown
    QVector<QStringList> rows;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        numbers << m_list->text(r, kTestNumber);
        // Only the test-list columns go to the worker, without the two history columns.
        rows << m_list->rowTexts(r).mid(0, kTestColumnCount);
    }
    const QString historyPath = m_historyPath;
    const std::shared_ptr<const Games5173> games5173 = m_games;
    const QString trading = m_sites.trading_5173;
    const int pageDelay = m_pageDelayMs;
    const int gameDelay = m_gameDelayMs;
    // Everything the worker needs is copied by value. Only the delivered callbacks touch members.
    m_lookup.begin(m_jobs.start(QStringLiteral("5173成交量"), [=, this](Job& job) {
        NewGameLookup lookup;
        lookup.tradingBase = trading;
        lookup.reading = JobDealReading(job, pageDelay);
        lookup.gameDelayMs = gameDelay;
        // The 5173 list as it stands when the row is looked up.
        lookup.findId = [games5173](const QString& name) {
            return FindGame5173(name, games5173->get());
        };
        lookup.historyPath = historyPath;
        lookup.starting = [&](int i, const QStringList& cells) {
            // whenRunning drops the marking once the look-up has ended. The prior volume text is
            // kept, so stop can put it back.
            job.deliver([this, number = numbers[i], id = cells[kTestGameId]] {
                m_list->setText(rowOfNumber(number), kTestGameId, id);
                m_lookup.whenRunning([this, number] {
                    const int r = rowOfNumber(number);
                    m_computingNumber = number;
                    m_computingBefore = m_list->text(r, kTestVolume);
                    m_list->setText(r, kTestVolume, kComputing);
                });
            });
        };
        lookup.finished = [&](const NewGameLookupRow& done) {
            // A recorded row's game record comes back for the history columns.
            std::optional<RowRecord> record;
            // The record is read back inside the worker, before delivering, so the GUI thread
            // never waits on the store.
            if (!historyPath.isEmpty() && IsNewGameRow(done.cells))
                record = ReadBackRecord(historyPath, done.cells[kTestGameName], done.written);
            job.deliver([this, number = numbers[done.index], v = done.volume, record] {
                m_lookup.whenRunning([this, number, v, record] {
                    const int r = rowOfNumber(number);
                    if (number == m_computingNumber)
                        m_computingNumber.clear();
                    m_list->setText(r, kTestVolume, v.total);
                    if (!v.deals.isEmpty())
                        m_list->setText(r, kTestDeals, v.deals);
                    // A failed or cut reading says why on the status line at the end.
                    if (v.failed() || v.incomplete())
                        m_failures << m_list->text(r, kTestGameName) + QStringLiteral("：") +
                                          DealToolTip(v);
                    // The estimate of the time left, on pane 0.
                    ++m_lookupDone;
                    // TimeLeftText gets the rows done, the rows left and the running time in
                    // milliseconds.
                    m_parts[0]->setToolTip(TimeLeftText(m_lookupDone, m_lookupCount - m_lookupDone,
                                                        m_lookup.runningMs()));
                    if (record) {
                        if (!record->note.isEmpty())
                            historyNote(record->note);
                        gameRecorded(number, record->record, record->read);
                    }
                });
            });
        };
        // A stopped look-up (a request cut by the stop among it) shows and records nothing more.
        if (!RunNewGameLookup(lookup, rows).completed || job.cancelled())
            return;
        // The summary comes through whenRunning, so after a stop it is never shown over the stop
        // message.
        job.deliver([this] {
            m_lookup.whenRunning([this] {
                m_lookup.end();
                m_computingNumber.clear();
                pageShown();
                if (m_failures.isEmpty()) {
                    setStatusText(0, QStringLiteral("游戏成交量获取完毕！"));
                } else {
                    setStatusText(0, QStringLiteral("游戏成交量获取完毕，%1 个游戏未能完整查询：%2")
                                         .arg(m_failures.size())
                                         .arg(m_failures.join(QStringLiteral("；"))));
                    m_parts[0]->setToolTip(m_failures.join(QLatin1Char('\n')));
                }
                // History notes are appended after the failure text, and to its tooltip on a new
                // line.
                if (!m_historyNotes.isEmpty()) {
                    // The figures are there; the bar says that their record is missing.
                    setStatusText(0, statusText(0) + QStringLiteral("  ") +
                                         m_historyNotes.join(QStringLiteral("；")));
                    const QString tip = m_parts[0]->toolTip();
                    m_parts[0]->setToolTip((tip.isEmpty() ? QString() : tip + QLatin1Char('\n')) +
                                           m_historyNotes.join(QLatin1Char('\n')));
                }
                setStatusText(1, QStringLiteral("完毕"));
            });
        });
    }));
}

void NewGameWindow::pauseOrGoOn() {
    // The job's own state decides, not the button's caption.
    if (!m_lookup.isPaused()) {
        setStatusText(1, QStringLiteral("暂停"));
        m_lookup.pause();
        m_pause->setText(kGoOn);
        // Nothing is read while paused: neither the row nor the status line says otherwise.
        setComputingText(QStringLiteral("已暂停"));
        setStatusText(0, QStringLiteral("已暂停：已查询 %1/%2 个游戏，点击“继续”接着查询")
                             .arg(m_lookupDone)
                             .arg(m_lookupCount));
    } else {
        setStatusText(1, QStringLiteral("运行中"));
        setStatusText(0, kFetching);
        setComputingText(kComputing);
        m_pause->setText(kPause);
        m_lookup.goOn();
    }
}

void NewGameWindow::stopLookup() {
    // Whether a look-up was running is read before end() stops it; only then is the progress
    // message written. pageShown restores the buttons either way.
    const bool wasRunning = m_lookup.job().isRunning();
    setStatusText(1, QStringLiteral("停止"));
    m_lookup.end();
    // The row being read is not read: it shows what it showed before the look-up.
    if (!m_computingNumber.isEmpty())
        m_list->setText(rowOfNumber(m_computingNumber), kTestVolume, m_computingBefore);
    m_computingNumber.clear();
    if (wasRunning) {
        QString text =
            QStringLiteral("已停止：已查询 %1/%2 个游戏").arg(m_lookupDone).arg(m_lookupCount);
        if (!m_failures.isEmpty())
            text += QStringLiteral("，%1 个游戏未能完整查询：%2")
                        .arg(m_failures.size())
                        .arg(m_failures.join(QStringLiteral("；")));
        setStatusText(0, text);
    }
    pageShown();
}

void NewGameWindow::setComputingText(const QString& text) {
    // With no row being read, nothing changes.
    if (!m_computingNumber.isEmpty())
        m_list->setText(rowOfNumber(m_computingNumber), kTestVolume, text);
}

void NewGameWindow::onTitleClicked(int column) {
    // 首次出现 sorts as a date, 交易量变化 as a number.
    static const QVector<int> rules = {SortNumber,  SortDateTime, kNoSortRule, kNoSortRule,
                                       kNoSortRule, kNoSortRule,  kNoSortRule, kNoSortRule,
                                       kNoSortRule, kNoSortRule,  SortNumber,  kNoSortRule,
                                       SortNumber,  SortDateTime, SortNumber};
    // The label passes the current direction in and gets back the direction of the next click.
    m_sortLabel->setText(SortByColumnTitle(*m_list, column, rules, m_sortLabel->text()));
    m_sortLabel->show();
    showChart(); // the selected place holds another game now
}

void NewGameWindow::openFromRow(int column, const QString& prefix, bool gift) {
    const QModelIndex current = m_view->currentIndex();
    const QString cell = current.isValid() ? m_list->text(current.row(), column) : QString();
    // With no current row the cell is empty, leaving only the prefix, which opens only if it forms
    // a web address by itself.
    const QString address = prefix + (gift ? GiftPath(cell) : cell);
    // Only http/https addresses go to the browser.
    const QUrl url(address);
    if (ts::IsWebAddress(url))
        m_openUrl(url);
}

void NewGameWindow::exportList() {
    // The same export action made in the constructor is fetched again for this window.
    ExportAction::forWindow(this)->exportList(*m_list, TestListExportColumns(),
                                              TestListExportName(), WorkbookSheetName(m_sites));
}
