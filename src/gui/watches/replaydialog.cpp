/*
 * Replays one watch over its stored history and shows when it would have alerted. replay reads the
 * day count and runs the work as a background job through LatestJob. The job delivers its result
 * to showResult, which refills the alert table, redraws the price chart with alert marks and
 * writes a summary line. The constructor starts a first replay, and the destructor cancels and
 * waits for jobs so that none delivers into a dialog that is gone. Table rows can be copied as
 * tab-separated text headed by the column titles.
 */
#include "gui/watches/replaydialog.h"

#include "gui/tables/reportview.h"
#include "gui/widgets/chartaxes.h"
#include "gui/widgets/namedwidget.h"
#include "jobs/job.h"
#include "tables/sortreportlist.h"
#include "watches/marketrules.h"
#include "web/textrules.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

using namespace ts;

namespace {

// Alert times are converted to local time and written in this pattern.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QVector<ReportColumn> Columns() {
    return {{QStringLiteral("时间"), 150},
            {QStringLiteral("原因"), 90},
            {QStringLiteral("区间内订单"), 80},
            {QStringLiteral("最低单价"), 80},
            {QStringLiteral("基准"), 80}};
}

// One sort rule per column of Columns(), in the same order, so the two lists must stay the same
// length.
QVector<int> SortRules() {
    return {SortDateTime, SortText, SortNumber, SortNumber, SortNumber};
}

} // namespace

ReplayDialog::ReplayDialog(const Watch& watch, const QString& historyPath, QWidget* parent)
    : QDialog(parent), m_watch(watch), m_historyPath(historyPath),
      m_alerts(new ReportModel(Columns(), this)), m_jobs(std::make_unique<JobRunner>(this)),
      m_latest(std::make_unique<LatestJob>(*m_jobs)) {
    setObjectName(QStringLiteral("回测对话框"));
    setWindowTitle(QStringLiteral("回测：%1").arg(watch.name));

    m_days = NamedWidget<QSpinBox>(QStringLiteral("回测天数"), this);
    m_days->setRange(1, 3650);
    m_days->setPrefix(QStringLiteral("最近 "));
    m_days->setSuffix(QStringLiteral(" 天"));
    m_days->setValue(kDefaultReplayDays);
    auto* again = new QPushButton(QStringLiteral("回测(&R)"), this);
    again->setObjectName(QStringLiteral("按钮_重新回测"));
    connect(again, &QPushButton::clicked, this, &ReplayDialog::replay);
    m_state = NamedWidget<QLabel>(QStringLiteral("回测状态"), this);
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);

    m_view = NewReportView(this, QStringLiteral("回测报警列表"), m_alerts, Columns());
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // SortByColumnTitle takes the previous label and returns the next one, so repeated clicks
        // on a column can change direction. The label starts at kSortDescendingLabel.
        m_sortLabel = SortByColumnTitle(*m_alerts, column, SortRules(), m_sortLabel);
    });
    auto* copy = new QAction(QStringLiteral("复制(&C)"), m_view);
    copy->setObjectName(QStringLiteral("回测复制"));
    copy->setShortcut(QKeySequence::Copy);
    // With WidgetShortcut, the copy shortcut works only while the table has focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ReplayDialog::copySelection);
    m_view->addAction(copy);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this, copy](const QPoint& pos) {
        QMenu menu;
        menu.addAction(copy);
        menu.exec(m_view->viewport()->mapToGlobal(pos));
    });
    m_sortLabel = kSortDescendingLabel;

    // The chart is created without a parent; QChartView takes ownership of it.
    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("回测图表"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &ReplayDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(watch.entryText() + QStringLiteral("　") + watch.termsText(), this),
                   1);
    top->addWidget(m_days);
    top->addWidget(again);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_state);
    layout->addWidget(m_chartView, 3);
    layout->addWidget(m_view, 2);
    layout->addWidget(buttons);
    resize(760, 620);
    replay();
}

ReplayDialog::~ReplayDialog() {
    // No replay delivers into the dialog once it goes.
    m_jobs->cancelAndWait();
}

bool ReplayDialog::replaying() const {
    return m_latest->isRunning();
}

void ReplayDialog::replay() {
    // Without a history path there is nothing to replay. replayed is still emitted, so anyone
    // waiting gets the signal in every case.
    if (m_historyPath.isEmpty()) {
        m_state->setText(QStringLiteral("没有历史记录（--no-history），无法回测"));
        Q_EMIT replayed();
        return;
    }
    m_state->setText(QStringLiteral("正在回测…"));
    // The job body uses these copies of the watch, path, day count and time, and reads no widget.
    const Watch watch = m_watch;
    const QString path = m_historyPath;
    const int days = m_days->value();
    // The time is taken once, in UTC, when the replay starts, and the job works from that value.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_latest->start(QStringLiteral("watch-replay"), [this, watch, path, days, now](Job& job) {
        WatchReplayResult r;
        HistoryStore store(path);
        QString error;
        // A store that cannot be opened yields a result holding only the error text. showResult
        // then shows that text with an empty table and chart.
        if (!store.open(&error))
            r.error = QStringLiteral("历史记录无法打开：%1").arg(error);
        else
            r = ReplayWatch(store, watch, now, days);
        // Runs on the dialog's thread, and only while the dialog's runner lives.
        job.deliver([this, r] { showResult(r); });
    });
}

void ReplayDialog::showResult(const WatchReplayResult& r) {
    m_alerts->clear();
    for (const WatchReplayAlert& a : r.alerts)
        m_alerts->appendRow(
            {a.time.toLocalTime().toString(kTimeFormat), WatchReplayReasonText(a.reason),
             a.reason == QLatin1String("lowest_above") ? QString()
                                                       : QString::number(a.ordersInBand),
             a.lowestUnitPrice, a.baseline ? BaselineText(*a.baseline) : QString()});

    m_chart->removeAllSeries();
    // removeAxis only detaches an axis and hands ownership back, so each old axis is deleted here
    // before new ones are added.
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    auto* lowest = new QLineSeries;
    lowest->setName(QStringLiteral("最低单价"));
    lowest->setPen(QPen(QColor(0x15, 0x65, 0xc0), 2));
    lowest->setPointsVisible(true);
    auto* marks = new QScatterSeries;
    marks->setName(QStringLiteral("报警"));
    marks->setColor(QColor(0xc6, 0x28, 0x28));
    marks->setBorderColor(Qt::white);
    marks->setMarkerSize(11);
    // low starts at infinity and high at 0, so the first priced point sets both. high stays 0 when
    // no point has a price, and the axis code below tests for that.
    double low = std::numeric_limits<double>::infinity(), high = 0;
    for (const WatchReplayPoint& p : r.points) {
        // Snapshots with no lowest price add no point, so the line joins the priced snapshots on
        // either side of the gap.
        if (p.lowestUnitPrice.isEmpty())
            continue;
        // x is in milliseconds since the epoch, the unit QDateTimeAxis works in.
        const qreal x = qreal(p.time.toMSecsSinceEpoch());
        const double y = TextToNumber(p.lowestUnitPrice);
        lowest->append(x, y);
        // Alerted snapshots are drawn a second time, as red marks at the same spot.
        if (p.alerted)
            marks->append(x, y);
        low = std::min(low, y);
        high = std::max(high, y);
    }
    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setTitleText(QStringLiteral("时间"));
    auto* priceAxis = new QValueAxis;
    priceAxis->setTitleText(QStringLiteral("单价"));
    m_chart->addAxis(timeAxis, Qt::AlignBottom);
    m_chart->addAxis(priceAxis, Qt::AlignLeft);
    for (QXYSeries* s : {static_cast<QXYSeries*>(lowest), static_cast<QXYSeries*>(marks)}) {
        m_chart->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(priceAxis);
    }
    if (!r.points.isEmpty()) {
        // A margin on both sides: a mark on the first or last snapshot stays whole.
        const QDateTime first = r.points.first().time.toLocalTime();
        const QDateTime last = r.points.last().time.toLocalTime();
        // The margin is one thirtieth of the span, but at least 60 seconds. A 3-hour span of 10800
        // s gives 360 s; a 10-minute span gives 60 s.
        const qint64 margin = std::max<qint64>(60, first.secsTo(last) / 30);
        timeAxis->setRange(first.addSecs(-margin), last.addSecs(margin));
    } else {
        // With no snapshots, the time axis shows the requested number of days up to now.
        const QDateTime now = QDateTime::currentDateTime();
        timeAxis->setRange(now.addDays(-m_days->value()), now);
    }
    ApplyTimeFormat(timeAxis);
    // Each side is padded by 5% of the price spread, so prices from 100 to 120 give 99 to 121
    // before ApplyNiceRange rounds them. With no prices at all, the axis falls back to 0 to 1.
    if (high > 0)
        ApplyNiceRange(priceAxis, low - (high - low) * 0.05, high + (high - low) * 0.05);
    else
        ApplyNiceRange(priceAxis, 0, 1);

    QString state;
    if (!r.error.isEmpty())
        state = r.error;
    else
        state = QStringLiteral("回测：%1 次记录中 %2 次会报警").arg(r.checked).arg(r.alerts.size());
    // Each note goes on its own line below the summary or the error.
    for (const QString& note : r.notes)
        state += QLatin1Char('\n') + note;
    m_state->setText(state);
    Q_EMIT replayed();
}

QString ReplayDialog::copyText() const {
    QList<int> rows;
    // Selected rows are copied in table order, because they are sorted below. With no selection,
    // every row is copied.
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty())
        for (int row = 0; row < m_alerts->rowCount(); ++row)
            rows << row;
    std::sort(rows.begin(), rows.end());
    // An empty table gives an empty string, and copySelection then leaves the clipboard untouched.
    if (rows.isEmpty())
        return {};
    // The first line holds the column titles. Every line is tab-separated, and the text ends with
    // a newline.
    QStringList lines{m_alerts->columnTitles().join(u'\t')};
    for (int row : rows)
        lines << m_alerts->rowTexts(row).join(u'\t');
    return lines.join(u'\n') + u'\n';
}

void ReplayDialog::copySelection() {
    const QString text = copyText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}
