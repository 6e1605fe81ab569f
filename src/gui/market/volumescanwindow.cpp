/*
 * Lists every game of the trading data and scans each game's deal volume into its row. The
 * constructor builds the table, the four buttons and the layout, and then calls loadGames.
 * loadGames starts a job that fills each row with a number, a name and an id, and then enables the
 * start button. startScan copies the ids and runs one DealRun job whose callbacks hand row updates
 * to m_scan, which holds them while paused; pauseOrGoOn and stopScan drive m_scan. The file-wide
 * g_scanEnded gates sorting by column title: it is cleared when a scan starts and set when one
 * finishes or is stopped.
 */
#include "gui/market/volumescanwindow.h"
#include "gui/widgets/namedwidget.h"

#include "gui/tables/exportaction.h"
#include "gui/tables/reportview.h"
#include "market/dealjob.h"
#include "market/dealrun.h"
#include "tables/exporttoworkbook.h"
#include "tables/sortreportlist.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

namespace {

bool g_scanEnded = false; // ScanEnded: read and written on the GUI thread only

const QString kPause = QStringLiteral("暂停");
const QString kGoOn = QStringLiteral("继续");

} // namespace

bool VolumeScanWindow::scanEnded() {
    return g_scanEnded;
}

void VolumeScanWindow::setScanEnded(bool ended) {
    g_scanEnded = ended;
}

VolumeScanWindow::VolumeScanWindow(const Sites& sites, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sites(sites), m_list(new ReportModel(this)),
      m_prompt(gui::ShowMessageBox) {
    setWindowTitle(QStringLiteral("Tallyscope-5173游戏总交易量查询"));
    resize(475, 490);

    // widths[c] is read for each title, so ScanColumnWidths must have at least as many entries as
    // ScanColumns.
    QVector<ReportColumn> columns;
    const QStringList titles = ScanColumns();
    const QVector<int> widths = ScanColumnWidths();
    for (int c = 0; c < titles.size(); ++c)
        columns.append({titles[c], widths[c]});
    m_list->setColumns(columns);

    m_view = NewReportView(this, QStringLiteral("超级列表框_5173游戏列表"), m_list, widths);
    m_view->setMinimumSize(450, 380);
    connect(m_view->header(), &QHeaderView::sectionClicked, this,
            &VolumeScanWindow::onTitleClicked);

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("标签1"));
    m_sortLabel = new QLabel(kSortDescendingLabel, this);
    m_sortLabel->setObjectName(QStringLiteral("透明标签_排序"));
    m_start = NamedWidget<QPushButton>(QStringLiteral("超级按钮_获取51数据"),
                                       QStringLiteral("开始获取5173成交量"), this);
    m_pause = NamedWidget<QPushButton>(QStringLiteral("超级按钮_暂停继续"), kPause, this);
    m_stop =
        NamedWidget<QPushButton>(QStringLiteral("超级按钮_停止"), QStringLiteral("停止"), this);
    m_export = NamedWidget<QPushButton>(QStringLiteral("超级按钮_导出5173"),
                                        QStringLiteral("导出Excel"), this);
    // All three stay disabled until work allows them: start is enabled in loadGames' delivery, and
    // pause and stop are enabled in startScan.
    m_start->setEnabled(false);
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);

    auto* labels = new QHBoxLayout;
    labels->addWidget(m_progress, 1);
    labels->addWidget(m_sortLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(labels);
    layout->addLayout(buttons);

    connect(m_start, &QPushButton::clicked, this, &VolumeScanWindow::startScan);
    connect(m_pause, &QPushButton::clicked, this, &VolumeScanWindow::pauseOrGoOn);
    connect(m_stop, &QPushButton::clicked, this, &VolumeScanWindow::stopScan);
    connect(m_export, &QPushButton::clicked, this, &VolumeScanWindow::exportList);

    ExportAction::forWindow(this); // the notice 分组框2, hidden from the start
    loadGames();
}

VolumeScanWindow::~VolumeScanWindow() {
    // Ends the scan and the game-list load; ScanEnded and the buttons stay as they are.
    m_jobs.cancelAndWait();
}

void VolumeScanWindow::setDelays(int pageDelayMs, int gameDelayMs) {
    m_pageDelayMs = pageDelayMs;
    m_gameDelayMs = gameDelayMs;
}

void VolumeScanWindow::loadGames() {
    m_progress->setText(QStringLiteral("初始化中..."));
    const QString dataBase = m_sites.data_5173;
    // The base address is copied into the lambda, so the job holds its own value instead of
    // reading m_sites.
    m_load = m_jobs.start(QStringLiteral("5173游戏列表"), [this, dataBase](Job& job) {
        const GameList5173 list = FetchGameList5173(dataBase, job.cancelFlag());
        // When the job is cancelled, for example by the destructor, nothing is delivered, because
        // the rows and labels may already be gone.
        if (job.cancelled())
            return;
        // Rows are rebuilt from scratch: column 0 is the number from 1, column 1 the name, column
        // 2 the id, so the first game is row 0 shown as "1". Start is enabled even when the list
        // failed, so a partial list can still be scanned.
        job.deliver([this, list] {
            m_list->clear();
            for (int n = 0; n < list.games.size(); ++n)
                m_list->appendRow({QString::number(n + 1), list.games[n].name, list.games[n].id});
            // A failed or cut list says so instead of "done".
            m_progress->setText(list.ok() ? QStringLiteral("初始化完毕...")
                                          : QStringLiteral("初始化失败：") + list.failure);
            m_start->setEnabled(true);
        });
    });
}

void VolumeScanWindow::showProgress(const QString& text) {
    m_progress->setText(text);
    // left is the games not yet finished. With 120 rows and 30 done, 90 are left, and TimeLeftText
    // gets these numbers with the scan's running time for the tooltip estimate.
    const int left = m_count - m_done;
    m_progress->setToolTip(TimeLeftText(m_done, left, m_scan.runningMs()));
}

void VolumeScanWindow::startScan() {
    // The start button is disabled for good here, so a second click cannot start a second scan.
    if (m_scan.job().valid() || !m_start->isEnabled())
        return;
    m_start->setEnabled(false);
    m_pause->setEnabled(true);
    m_stop->setEnabled(true);
    // Clearing the shared flag makes sorting refused for the whole scan, in every window.
    g_scanEnded = false;
    // The row count is fixed here, so rows added later are not scanned.
    m_count = m_list->rowCount();
    m_position = 0;
    m_done = 0;
    m_failures.clear();

    // The ids are read from column 2 before the job starts and copied into it, so the job never
    // touches the model.
    QStringList ids;
    for (int r = 0; r < m_count; ++r)
        ids << m_list->text(r, 2);
    const QString trading = m_sites.trading_5173;
    const int pageDelay = m_pageDelayMs;
    const int gameDelay = m_gameDelayMs;
    m_scan.begin(m_jobs.start(QStringLiteral("5173总交易量"), [=, this](Job& job) {
        DealRun run;
        run.tradingBase = trading;
        run.form = DealListForm::Scan;
        run.reading = JobDealReading(job, pageDelay);
        run.gameDelayMs = gameDelay;
        // ids is a copy held by this lambda and is captured by reference, so idOf is valid only
        // while this lambda runs.
        run.idOf = [&ids](int r) { return ids[r]; };
        // starting and finished only queue work through job.deliver, and every model and label
        // change sits inside m_scan.whenRunning, so it is held while the scan is paused.
        run.starting = [&job, this](int r) {
            job.deliver([this, r] {
                m_scan.whenRunning([this, r] {
                    // m_position counts from 1: starting row 0 shows game 1 of m_count.
                    m_position = r + 1;
                    showProgress(ScanRunningText(m_position, m_count));
                    m_list->setText(r, 5, QStringLiteral("数据计算中..."));
                });
            });
        };
        run.finished = [&job, this](int r, const DealVolume& v) {
            job.deliver([this, r, v] {
                m_scan.whenRunning([this, r, v] {
                    // Column 3 always gets the total. Column 4 keeps its old text when no deal
                    // count came back. Column 5 gets the state text.
                    m_list->setText(r, 3, v.total);
                    if (!v.deals.isEmpty())
                        m_list->setText(r, 4, v.deals);
                    // A failed or cut reading is never "完成"; why goes to the label's tooltip.
                    m_list->setText(r, 5, DealStateText(v));
                    // Each failed or incomplete game adds one "name：reason" line. Their number
                    // goes into the final label and the lines go into its tooltip.
                    if (v.failed() || v.incomplete())
                        m_failures << m_list->text(r, 1) + QStringLiteral("：") + DealToolTip(v);
                    // m_done counts every finished game, failed or not, so the time-left estimate
                    // advances either way.
                    ++m_done;
                    showProgress(ScanRunningText(m_position, m_count));
                });
            });
        };
        // When ReadDealVolumes returns false, nothing more is delivered: the label keeps its last
        // text and g_scanEnded is not set here.
        if (!ReadDealVolumes(run, int(ids.size())))
            return;
        job.deliver([this] {
            m_scan.whenRunning([this] {
                // For example, two failed games show "完成：2 个游戏未能完整查询（原因见提示）" with the two reasons
                // one per line in the tooltip.
                m_progress->setText(
                    m_failures.isEmpty()
                        ? QStringLiteral("完成")
                        : QStringLiteral("完成：%1 个游戏未能完整查询（原因见提示）")
                              .arg(m_failures.size()));
                m_progress->setToolTip(m_failures.join(QLatin1Char('\n')));
                g_scanEnded = true;
            });
        });
    }));
}

void VolumeScanWindow::pauseOrGoOn() {
    // The job's own state decides, not the button's caption.
    if (!m_scan.isPaused()) {
        // Pausing leaves m_position where it is, so the paused label and the later running label
        // name the same game.
        m_progress->setText(ScanPausedText(m_position, m_count));
        m_scan.pause();
        m_pause->setText(kGoOn);
    } else {
        showProgress(ScanRunningText(m_position, m_count));
        m_pause->setText(kPause);
        m_scan.goOn();
    }
}

void VolumeScanWindow::stopScan() {
    // Only pause and stop are disabled here; start stays disabled from startScan, so a stopped
    // scan cannot start again in this window.
    m_pause->setEnabled(false);
    m_stop->setEnabled(false);
    m_progress->setText(ScanStoppedText(m_position, m_count));
    // The tooltip is cleared so that it keeps neither a time estimate nor failure reasons.
    m_progress->setToolTip(QString());
    m_scan.end();
    // The flag is set at once, without waiting for the job to end, so sorting is allowed
    // immediately after a stop.
    g_scanEnded = true;
}

void VolumeScanWindow::onTitleClicked(int column) {
    // While a scan runs, rows are written by their index r, so reordering them is refused with a
    // prompt.
    if (!g_scanEnded) {
        m_prompt(this, QStringLiteral("信息："),
                 QStringLiteral("需停止查询或所有游戏查询结束后，才能进行排序！"),
                 gui::PromptButtons::Ok);
        return;
    }
    // There is one rule per column index: 0 as a number, 1 not sorted, 2 as text, 3 and 4 as
    // numbers, 5 not sorted. The label's current text goes in and the returned text replaces it.
    static const QVector<int> rules = {SortNumber, kNoSortRule, SortText,
                                       SortNumber, SortNumber,  kNoSortRule};
    m_sortLabel->setText(SortByColumnTitle(*m_list, column, rules, m_sortLabel->text()));
}

void VolumeScanWindow::exportList() {
    // The whole model is exported, with a sheet name taken from the sites.
    ExportAction::forWindow(this)->exportList(*m_list, ScanExportColumns(), ScanExportName(),
                                              WorkbookSheetName(m_sites));
}
