/*
 * Shows the recorded history of one catalogue entry as a chart and a sortable table.
 * setHistoryPath sets the store and calls reloadEntries, which reads the entry list on a worker
 * and hands it to showEntries. That picks the current entry and calls load, whose worker reads the
 * snapshot figures for showFigures, and showFigures rebuilds every series and axis and refills the
 * table. Choosing an entry, a range or the first tab's entry, or hearing a record for the shown
 * entry, all end in load. m_current is the state these paths share: its key decides what is loaded
 * and which combo row is selected.
 */
#include "gui/history/historypanel.h"
#include "gui/tables/reportview.h"
#include "gui/widgets/chartaxes.h"
#include "history/newgamehistory.h"
#include "tables/figuretext.h"

#include "gui/tables/exportaction.h"
#include "history/historylistener.h"
#include "history/historysetting.h"
#include "tables/sortreportlist.h"
#include "web/textrules.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

using namespace ts;

namespace {

// Shared by the table's time column and the chart's hover tooltips.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The order must match the seven strings each row gets in showFigures and the seven rules in
// tableSortRules.
QVector<ReportColumn> tableColumns() {
    return {{QStringLiteral("时间"), 150},      {QStringLiteral("种类"), 60},
            {QStringLiteral("行数"), 50},       {QStringLiteral("最低单价"), 75},
            {QStringLiteral("单价中位数"), 80}, {QStringLiteral("平均单价"), 75},
            {QStringLiteral("最低金额"), 75}};
}

// One rule per column of tableColumns, in the same order.
QVector<int> tableSortRules() {
    return {SortDateTime, SortText, SortNumber, SortNumber, SortNumber, SortNumber, SortNumber};
}

// The final return covers a value outside the four enumerators.
QString kindText(SnapshotKind kind) {
    switch (kind) {
    case SnapshotKind::Trades:
        return QStringLiteral("成交");
    case SnapshotKind::Orders:
        return QStringLiteral("未交易");
    case SnapshotKind::Polls:
        return QStringLiteral("监控");
    case SnapshotKind::NewGames:
        return QStringLiteral("新游戏");
    }
    return {};
}

// Used for the combo rows, the chart title and the export name; exportSnapshots swaps the '/'
// separators for '_'.
QString entryText(const HistoryEntry& e) {
    return QStringList{e.gameName, e.regionName, e.serverName, e.typeName}.join(
        QStringLiteral(" / "));
}

// Every computed price on the chart and in the table goes through UnitPriceText.
QString number(double v) {
    return UnitPriceText(v);
}

// Points are drawn so that a series with a single snapshot still shows.
QLineSeries* lineSeries(const QString& name, const QColor& colour) {
    auto* s = new QLineSeries;
    s->setName(name);
    s->setPen(QPen(colour, 2));
    s->setPointsVisible(true);
    return s;
}

} // namespace

HistoryPanel::HistoryPanel(std::function<CatalogueChoice()> firstTabChoice, QWidget* parent)
    : QWidget(parent), m_firstTabChoice(std::move(firstTabChoice)),
      m_table(new ReportModel(tableColumns(), this)) {
    // Another machine records into a shared history: the shown entry follows within moments.
    m_listener = new ts::HistoryListener(this);
    m_liveReload = new QTimer(this);
    m_liveReload->setSingleShot(true);
    m_liveReload->setInterval(500);
    connect(m_liveReload, &QTimer::timeout, this, &HistoryPanel::load);
    connect(m_listener, &ts::HistoryListener::recorded, this, [this](const QString& key) {
        // An empty gameId means no entry is chosen. Records for other entries never start the
        // timer.
        if (!m_current.gameId.isEmpty() && key == m_current.key())
            m_liveReload->start();
    });
    m_entries = new QComboBox(this);
    m_entries->setObjectName(QStringLiteral("历史目录项"));
    m_entries->setMinimumContentsLength(28);
    m_useFirstTab = new QPushButton(QStringLiteral("使用第一页的目录项"), this);
    m_useFirstTab->setObjectName(QStringLiteral("按钮_使用第一页目录项"));
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("历史范围"));
    m_range->addItems(rangeItems());
    // Index 1 is 7 days, the range shown by default.
    m_range->setCurrentIndex(1);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("按钮_刷新历史"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("历史状态"));
    // Plain text, because store errors and notices are shown exactly as given.
    m_state->setTextFormat(Qt::PlainText);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("历史图表"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(260);

    m_view = NewReportView(this, QStringLiteral("历史记录列表"), m_table, tableColumns());
    connect(m_view->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // m_sortLabel starts as "降" and is passed into each call, then replaced by what the call
        // returns.
        m_sortLabel = SortByColumnTitle(*m_table, column, tableSortRules(), m_sortLabel);
    });
    auto* menu = new QMenu(QStringLiteral("历史功能"), this);
    QAction* exportAction = menu->addAction(QStringLiteral("历史记录导出Excel"));
    exportAction->setObjectName(QStringLiteral("历史记录导出Excel"));
    connect(exportAction, &QAction::triggered, this, &HistoryPanel::exportSnapshots);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, so it is mapped from the viewport.
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& pos) { menu->popup(m_view->viewport()->mapToGlobal(pos)); });

    m_location = new QLineEdit(this);
    m_location->setObjectName(QStringLiteral("历史数据库"));
    m_location->setPlaceholderText(
        QStringLiteral("留空：本机文件；团队共用：postgresql://用户@主机/数据库"));
    m_location->setToolTip(QStringLiteral(
        "市场历史记录保存在哪里：文件路径，或 PostgreSQL 地址 postgresql://用户@主机:端口/数据库"
        "（密码请用 PGPASSWORD 或 ~/.pgpass）。命令行的 --history 与 --no-history 优先。"));
    m_useLocation = new QPushButton(QStringLiteral("使用"), this);
    m_useLocation->setObjectName(QStringLiteral("按钮_使用历史数据库"));
    auto* where = new QHBoxLayout;
    where->addWidget(new QLabel(QStringLiteral("历史数据库"), this));
    where->addWidget(m_location, 1);
    where->addWidget(m_useLocation);
    // The 使用 button and Return in the field both apply the location.
    connect(m_useLocation, &QPushButton::clicked, this, &HistoryPanel::applyLocation);
    connect(m_location, &QLineEdit::returnPressed, this, &HistoryPanel::applyLocation);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("目录项"), this));
    controls->addWidget(m_entries, 1);
    controls->addWidget(m_useFirstTab);
    controls->addWidget(new QLabel(QStringLiteral("范围"), this));
    controls->addWidget(m_range);
    controls->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(where);
    layout->addLayout(controls);
    layout->addWidget(m_state);
    layout->addWidget(m_chartView, 3);
    layout->addWidget(m_view, 2);

    connect(m_entries, &QComboBox::activated, this, &HistoryPanel::onEntryChosen);
    connect(m_range, &QComboBox::activated, this, [this](int) { load(); });
    connect(m_useFirstTab, &QPushButton::clicked, this, &HistoryPanel::useFirstTabEntry);
    connect(m_refresh, &QPushButton::clicked, this, &HistoryPanel::reloadEntries);
    // Draws the empty chart, titled as having no entry, before any path is set.
    showFigures({}, QString());
}

HistoryPanel::~HistoryPanel() {
    // Waits for running workers before the members are destroyed, since their delivered lambdas
    // capture this.
    m_jobs.cancelAndWait();
}

void HistoryPanel::applyLocation() {
    // An empty field means the default local file: the setting is written as empty, but the signal
    // carries DefaultHistoryPath().
    const QString typed = m_location->text().trimmed();
    // Checked first, so a refused value is never written to the settings.
    const QString refusal = HistorySettingRefusal(typed);
    if (!refusal.isEmpty()) {
        m_state->setText(refusal);
        return;
    }
    const QString error = WriteHistorySetting(typed);
    if (!error.isEmpty()) {
        m_state->setText(error);
        return;
    }
    // setHistoryPath leaves the field alone while it has focus; dropping the focus lets it write
    // the displayed location back.
    m_location->clearFocus();
    Q_EMIT historyLocationChosen(typed.isEmpty() ? DefaultHistoryPath() : typed);
}

QStringList HistoryPanel::rangeItems() {
    return {QStringLiteral("24 小时"), QStringLiteral("7 天"), QStringLiteral("30 天"),
            QStringLiteral("全部")};
}

// For example, index 0 with now at 12:00 gives 12:00 one day earlier; index 3 or any other index
// gives an invalid QDateTime.
QDateTime HistoryPanel::rangeStart(int index, const QDateTime& now) {
    switch (index) {
    case 0:
        return now.addSecs(-24 * 3600);
    case 1:
        return now.addDays(-7);
    case 2:
        return now.addDays(-30);
    default:
        return {};
    }
}

void HistoryPanel::setHistoryPath(const QString& path) {
    m_path = path;
    // What is in use, the password (if any) left out.
    if (!m_location->hasFocus())
        m_location->setText(path.isEmpty() ? QString() : HistoryStore(path).displayLocation());
    // The listener follows whatever path is set here, so records are heard from the store in use.
    m_listener->listen(path);
    reloadEntries();
}

void HistoryPanel::reloadEntries() {
    if (m_path.isEmpty()) {
        showEntries({}, QStringLiteral("没有历史记录（--no-history）"));
        return;
    }
    // Copied, so the worker reads the store chosen now even if m_path changes before it runs.
    const QString path = m_path;
    m_entryJob.start(QStringLiteral("history-entries"), [this, path](Job& job) {
        HistoryStore store(path);
        QString error;
        QVector<HistoryEntry> entries;
        // If opening fails, entries stay empty and error holds the reason; showEntries then shows
        // the message with an empty list.
        if (store.open(&error))
            entries = store.entries(&error);
        // New games have their own view (the new-game window).
        entries.removeIf([](const HistoryEntry& e) { return IsNewGameEntry(e); });
        const QString notice = store.openNotice(); // a damaged file moved aside
        // Captures copies, not references to the worker's locals. A notice replaces the kept one
        // but is never cleared here.
        job.deliver([this, entries, error, notice] {
            if (!notice.isEmpty())
                m_openNotice = notice;
            showEntries(entries, error);
        });
    });
}

void HistoryPanel::showEntries(const QVector<HistoryEntry>& entries, const QString& error) {
    m_known = entries;
    m_entries->clear();
    for (const HistoryEntry& e : entries)
        m_entries->addItem(entryText(e));
    if (!error.isEmpty())
        m_state->setText(QStringLiteral("历史记录无法读取：%1").arg(error));
    // Keep showing the entry shown before, else the first one.
    int index = -1;
    // Scans every entry; if keys repeat, the last match wins.
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].key() == m_current.key())
            index = i;
    // Falls back to the first entry only while nothing is chosen (m_current still has the default
    // key). A chosen entry that is missing from the new list stays current, with no combo row
    // selected.
    if (index < 0 && !entries.isEmpty() && m_current.key() == HistoryEntry().key())
        index = 0;
    if (index >= 0) {
        m_entries->setCurrentIndex(index);
        m_current = entries[index];
    } else {
        m_entries->setCurrentIndex(-1);
    }
    Q_EMIT entriesLoaded();
    // Always reloads, so the chart follows the entry picked above.
    load();
}

void HistoryPanel::onEntryChosen(int index) {
    // Ignores the -1 a cleared combo can report.
    if (index < 0 || index >= m_known.size())
        return;
    m_current = m_known[index];
    load();
}

void HistoryPanel::useFirstTabEntry() {
    if (!m_firstTabChoice)
        return;
    const CatalogueChoice c = m_firstTabChoice();
    // Empty region and type ids become "0" before the key is built, so an unchosen region or type
    // gives the same key as one recorded with id "0".
    HistoryEntry e = {
        c.gameName,   c.gameId,   c.regionName, c.regionId.isEmpty() ? "0" : c.regionId,
        c.serverName, c.serverId, c.typeName,   c.typeId.isEmpty() ? "0" : c.typeId};
    m_current = e;
    int index = -1;
    for (int i = 0; i < m_known.size(); ++i)
        if (m_known[i].key() == e.key())
            index = i;
    // index stays -1 when the entry has no recorded history yet: the combo shows nothing, but the
    // entry is still loaded.
    m_entries->setCurrentIndex(index);
    load();
}

void HistoryPanel::load() {
    const QString key = m_current.key();
    // With no store or no entry, the pending load is cancelled before the empty chart is drawn, so
    // an older result does not replace it.
    if (m_path.isEmpty() || key == HistoryEntry().key()) {
        m_load.cancel();
        showFigures({}, QString());
        return;
    }
    const QString path = m_path;
    HistoryQuery q;
    q.entryKey = key;
    // The start is computed from UTC now; the "everything" item passes an invalid since.
    q.since = rangeStart(m_range->currentIndex(), QDateTime::currentDateTimeUtc());
    m_state->setText(QStringLiteral("正在读取历史记录....."));
    m_load.start(QStringLiteral("history-load"), [this, path, q](Job& job) {
        HistoryStore store(path);
        QString error;
        QVector<SnapshotFigures> figures;
        if (store.open(&error))
            figures = store.figures(q, &error);
        job.deliver([this, figures, error] { showFigures(figures, error); });
    });
}

void HistoryPanel::showFigures(const QVector<SnapshotFigures>& figures, const QString& error) {
    // Every call rebuilds all series and axes. removeAxis leaves the axis undeleted, hence the
    // explicit delete.
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }

    auto* lowest = lineSeries(tradeLowestName(), QColor(0x2e, 0x7d, 0x32));
    auto* median = lineSeries(tradeMedianName(), QColor(0x15, 0x65, 0xc0));
    auto* average = lineSeries(tradeAverageName(), QColor(0x8e, 0x24, 0xaa));
    auto* orders = lineSeries(orderLowestName(), QColor(0xe6, 0x51, 0x00));
    // The bars: one upright stroke a query, from 0 to its number of trades.
    auto* counts = new QLineSeries;
    counts->setName(tradeCountName());
    counts->setPen(QPen(QColor(0x90, 0xa4, 0xae, 160), 5, Qt::SolidLine, Qt::FlatCap));

    QVector<QStringList> rows;
    // low starts at infinity and high at 0, so high > 0 below means at least one positive price
    // was seen.
    double low = std::numeric_limits<double>::infinity(), high = 0;
    int maxCount = 0;
    for (const SnapshotFigures& f : figures) {
        const qreal x = qreal(f.time.toMSecsSinceEpoch());
        if (f.kind == SnapshotKind::Trades) {
            // Three points per trade snapshot at one x: up from 0 to rowCount and back to 0, which
            // draws an upright bar and returns to the baseline before the next one. For example, 4
            // trades at time t give (t,0), (t,4), (t,0).
            counts->append(x, 0);
            counts->append(x, f.rowCount);
            counts->append(x, 0);
            maxCount = std::max(maxCount, f.rowCount);
            // Every kind other than Trades that has prices feeds the single orders line.
            if (f.hasUnitPrices && f.rowCount > 0) {
                lowest->append(x, f.lowestUnitPrice);
                median->append(x, f.medianUnitPrice);
                average->append(x, f.averageUnitPrice);
                low = std::min({low, f.lowestUnitPrice, f.medianUnitPrice, f.averageUnitPrice});
                high = std::max({high, f.lowestUnitPrice, f.medianUnitPrice, f.averageUnitPrice});
            }
        } else if (f.hasUnitPrices && f.rowCount > 0) {
            orders->append(x, f.lowestUnitPrice);
            low = std::min(low, f.lowestUnitPrice);
            high = std::max(high, f.lowestUnitPrice);
        }
        // The same condition that decides the chart points decides which price cells stay blank.
        const bool unit = f.hasUnitPrices && f.rowCount > 0;
        // The cells follow tableColumns. The lowest unit price uses its stored text, while the
        // median and average are formatted here.
        rows << QStringList{f.time.toLocalTime().toString(kTimeFormat),
                            kindText(f.kind),
                            QString::number(f.rowCount),
                            unit ? f.lowestUnitPriceText : QString(),
                            unit ? number(f.medianUnitPrice) : QString(),
                            unit ? number(f.averageUnitPrice) : QString(),
                            f.lowestPriceText};
    }
    m_table->clear();
    for (const QStringList& row : rows)
        m_table->appendRow(row);

    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setTitleText(QStringLiteral("时间"));
    auto* priceAxis = new QValueAxis;
    priceAxis->setTitleText(QStringLiteral("单价"));
    auto* countAxis = new QValueAxis;
    countAxis->setTitleText(QStringLiteral("成交笔数"));
    countAxis->setLabelFormat(QStringLiteral("%d"));
    m_chart->addAxis(timeAxis, Qt::AlignBottom);
    m_chart->addAxis(priceAxis, Qt::AlignLeft);
    m_chart->addAxis(countAxis, Qt::AlignRight);
    m_chart->addSeries(counts);
    counts->attachAxis(timeAxis);
    counts->attachAxis(countAxis);
    // All four price lines share the time axis and the left price axis; only the bars use the
    // right count axis.
    for (QLineSeries* s : {lowest, median, average, orders}) {
        m_chart->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(priceAxis);
        // Hover: the time and the value under the pointer.
        connect(s, &QLineSeries::hovered, this, [this, s](const QPointF& p, bool state) {
            if (!state) {
                QToolTip::hideText();
                return;
            }
            // x holds milliseconds since the epoch, so it converts straight back to a time.
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(p.x())).toLocalTime();
            QToolTip::showText(
                QCursor::pos(),
                QStringLiteral("%1\n%2：%3").arg(t.toString(kTimeFormat), s->name(), number(p.y())),
                m_chartView);
        });
    }
    if (!figures.isEmpty()) {
        // The end is pushed 60 s past the last snapshot, so a single snapshot still gives a
        // one-minute span instead of a zero-width one.
        timeAxis->setRange(figures.first().time.toLocalTime(),
                           figures.last().time.toLocalTime().addSecs(60));
    } else {
        // With no figures, the axis shows the last day.
        const QDateTime now = QDateTime::currentDateTime();
        timeAxis->setRange(now.addDays(-1), now);
    }
    // Labels as fine as the ticks are apart: a short span does not repeat one minute.
    ApplyTimeFormat(timeAxis);
    // Ticks on round steps (0.0110, 0.0115, ...) around the prices.
    if (high > 0)
        ApplyNiceRange(priceAxis, low, high);
    else
        ApplyNiceRange(priceAxis, 0, 1);
    // The bars stay in the lower third; the count ticks fall on the price ticks' lines.
    const int ticks = priceAxis->tickCount();
    // For example, with maxCount 20 and 5 ticks, max(10, 60) / 4 = 15. A step of at least 15 makes
    // the axis reach 60 or more, three times the highest bar. The floor of 10 keeps the axis tall
    // when trades are few.
    const double countStep = NiceStepAtLeast(std::max(10, maxCount * 3) / double(ticks - 1));
    countAxis->setTickType(QValueAxis::TicksFixed);
    // Uses the price axis's tick count, so both axes' ticks fall on the same grid lines.
    countAxis->setTickCount(ticks);
    // The 1.0 floor keeps the range from being zero.
    countAxis->setRange(0, std::max(1.0, countStep) * (ticks - 1));
    m_chart->setTitle(m_current.key() == HistoryEntry().key() ? QStringLiteral("尚未选择目录项")
                                                              : entryText(m_current));

    // No store takes precedence over a read error, and a read error over the count.
    if (m_path.isEmpty())
        m_state->setText(QStringLiteral("没有历史记录（--no-history）"));
    else if (!error.isEmpty())
        m_state->setText(QStringLiteral("历史记录无法读取：%1").arg(error));
    else
        m_state->setText(QStringLiteral("共 %1 次记录").arg(figures.size()));
    // The damaged-file notice goes on its own line above whatever state was just set.
    if (!m_openNotice.isEmpty() && !m_path.isEmpty())
        m_state->setText(m_openNotice + QLatin1Char('\n') + m_state->text());
    Q_EMIT loaded();
}

void HistoryPanel::exportSnapshots() {
    // '/' becomes '_' because entryText ends up in the exported name.
    ExportAction::forWindow(this)->exportList(
        *m_table, {}, QStringLiteral("历史行情 ") + entryText(m_current).replace(u'/', u'_'),
        QStringLiteral("历史行情"));
}
