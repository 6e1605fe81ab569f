/*
 * Builds the weekly-rankings tab and fetches a week's ranking page and its chart on a background
 * job. Each fetch is one job of m_fetch, run in two steps. First the page is fetched and parsed
 * off the panel's thread and some of its effects are delivered. Then the chart is fetched and
 * delivered together with the final state and fetchFinished. The hidden history list holds each
 * week's address at the same row as its title in the shown list, so a row chosen in the shown list
 * finds its address by index.
 */
#include "gui/market/rankingpanel.h"

#include "gui/market/rankingwindow.h"
#include "market/rankingfetch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

namespace {

// Each value, cast to int, indexes the three-slot m_lists and m_views arrays.
constexpr RankingList kLists[3] = {RankingList::Total, RankingList::Currency,
                                   RankingList::Equipment};

// Shows the rank badge of each row in column 0 (whose text the fetches never write).
class RankBadgeModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The constructor gives each list exactly kRankingRows rows, so every row gets a badge. Row 0
    // gets badge 1 and row 9 gets badge 10.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DecorationRole && index.column() == 0 && index.row() < kRankingRows)
            return RankBadge(index.row() + 1);
        return QIdentityProxyModel::data(index, role);
    }
};

// What failed in one fetch, for the state line; empty when nothing did. After a failed page
// the missing chart is no news of its own.
QString FailureText(const RankingReply& page, const RankingReply& chart) {
    // The chart's failure counts only when the page succeeded. If the page failed with "A" and the
    // chart with "B", the result is just "A". If the page succeeded and the chart failed with "B",
    // it is "B".
    QStringList failures;
    for (const QString& f : {page.failure, page.ok ? chart.failure : QString()})
        if (!f.isEmpty())
            failures << f;
    return failures.join(QStringLiteral("；"));
}

QLabel* textLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // page text is shown as it stands, never as markup
    return label;
}

} // namespace

// m_chartArea must be built before m_chart, which uses it as the boxes' parent. This works because
// the header declares m_chartArea first, and members are initialised in declaration order.
RankingPanel::RankingPanel(const Sites& sites, QWidget* parent)
    : QWidget(parent), m_sites(sites), m_chartArea(new QWidget(this)),
      m_chart(m_chartArea, QStringLiteral("图片框_变化图缩"), QStringLiteral("动画框1"), true) {
    m_fetchButton = new QPushButton(QStringLiteral("获取最近一周排行榜信息"), this);
    m_fetchButton->setObjectName(QStringLiteral("超级按钮2"));
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(m_fetchButton);
    m_buttonRow->addWidget(
        new QLabel(QStringLiteral("以下数据来源于5173，本排行数据每周更新一次."), this));
    m_buttonRow->addStretch(1);

    m_weekLabel = textLabel(QStringLiteral("标签_本周排行"), QString(), this);
    m_historyLabel = textLabel(QStringLiteral("标签_历史排行"), QString(), this);
    m_chartTitle = textLabel(QStringLiteral("标签_变化图标"), QString(), this);
    m_state = textLabel(QStringLiteral("标签_排行状态"), QString(), this);

    auto* weekRow = new QHBoxLayout;
    weekRow->addWidget(new QLabel(QStringLiteral("本周排行"), this));
    weekRow->addWidget(m_weekLabel, 1);
    weekRow->addWidget(m_state, 2);

    auto* listsRow = new QHBoxLayout;
    for (RankingList which : kLists) {
        const int i = int(which);
        QVector<ReportColumn> columns;
        for (const RankingListColumn& c : RankingListColumns(which))
            columns.append({c.title, c.width});
        // Every list is given its full set of empty rows up front, so applyRows() can write by row
        // index without appending.
        m_lists[i] = new ReportModel(columns, this);
        for (int r = 0; r < kRankingRows; ++r)
            m_lists[i]->appendRow({});
        auto* badges = new RankBadgeModel(this);
        badges->setSourceModel(m_lists[i]);

        QTreeView* view = new QTreeView(this);
        m_views[i] = view;
        view->setObjectName(RankingListName(which));
        view->setModel(badges);
        view->setRootIsDecorated(false);
        view->setUniformRowHeights(true);
        view->setIconSize(QSize(19, 19));
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->header()->setStretchLastSection(false);
        view->header()->setSectionsMovable(false);
        // The summed column width sets the view's minimum width (plus 24) and the column's stretch
        // factor, so a wider list gets more room.
        int width = 0;
        for (int c = 0; c < columns.size(); ++c) {
            view->header()->resizeSection(c, columns[c].width);
            width += columns[c].width;
        }
        view->setMinimumWidth(width + 24);

        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(RankingListCaption(which), this));
        column->addWidget(view, 1);
        listsRow->addLayout(column, width);
    }

    m_historyShown = new QListWidget(this);
    m_historyShown->setObjectName(QStringLiteral("列表框_历史排行_显"));
    m_historyHidden = new QListWidget(this);
    m_historyHidden->setObjectName(QStringLiteral("列表框_历史排行_隐"));
    m_historyHidden->hide();

    auto* historyColumn = new QVBoxLayout;
    auto* historyTitle = new QHBoxLayout;
    historyTitle->addWidget(new QLabel(QStringLiteral("历史排行"), this));
    historyTitle->addWidget(m_historyLabel, 1);
    historyColumn->addLayout(historyTitle);
    historyColumn->addWidget(m_historyShown, 1);

    // The geometry is fixed before any picture arrives, so a scaled movie takes this 380 x 160
    // size.
    m_chart.setGeometry(0, 0, 380, 160);
    m_chartArea->setFixedSize(380, 160);
    auto* bigButton = new QPushButton(QStringLiteral("点\n击\n查\n看\n大\n图"), this);
    bigButton->setObjectName(QStringLiteral("超级按钮_点击查看大图"));
    bigButton->setFixedSize(28, 160);

    auto* chartColumn = new QVBoxLayout;
    chartColumn->addWidget(new QLabel(
        QStringLiteral("通过图表，我们可以很清楚看到各大热门网游名次变化的曲线!"), this));
    auto* chartTitleRow = new QHBoxLayout;
    chartTitleRow->addWidget(m_chartTitle);
    chartTitleRow->addWidget(new QLabel(QStringLiteral("各产品名次变化图表"), this));
    chartTitleRow->addStretch(1);
    chartColumn->addLayout(chartTitleRow);
    auto* chartRow = new QHBoxLayout;
    chartRow->addWidget(m_chartArea);
    chartRow->addWidget(bigButton);
    chartRow->addStretch(1);
    chartColumn->addLayout(chartRow);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->addLayout(historyColumn, 1);
    bottomRow->addLayout(chartColumn, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_buttonRow);
    layout->addLayout(weekRow);
    layout->addLayout(listsRow, 3);
    layout->addLayout(bottomRow, 2);

    connect(m_fetchButton, &QPushButton::clicked, this, &RankingPanel::fetchLatestWeek);
    // A week is chosen when its item becomes selected (a click or the arrow keys); the list
    // taking the focus makes an item current without choosing it.
    connect(m_historyShown, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> chosen = m_historyShown->selectedItems();
        if (!chosen.isEmpty())
            fetchHistoryWeek(m_historyShown->row(chosen.first()));
    });
    connect(bigButton, &QPushButton::clicked, this, &RankingPanel::openRankingWindow);
}

// Cancelling and waiting here means no delivery can run against widgets that are being destroyed.
RankingPanel::~RankingPanel() {
    // Nothing is delivered into this panel once its jobs are cancelled and waited for.
    m_jobs.cancelAndWait();
}

QString RankingPanel::stateLine() const {
    return m_state->text();
}

void RankingPanel::setState(const QString& text, bool failed) {
    m_state->setText(text);
    // Failures stand out.
    m_state->setStyleSheet(failed ? QStringLiteral("color: #b00000;") : QString());
}

void RankingPanel::finish(const QString& failures) {
    if (failures.isEmpty())
        setState(QStringLiteral("排行榜载入完成！"));
    else
        setState(failures, true);
    Q_EMIT fetchFinished(failures.isEmpty());
}

// Cells are written from column 1 on, leaving column 0 to the badge. cells[0] of row 4 goes to (4,
// 1).
void RankingPanel::applyRows(RankingList which, const QList<RankingRowWrite>& writes) {
    ReportModel* model = m_lists[int(which)];
    for (const RankingRowWrite& w : writes)
        for (int c = 0; c < w.cells.size(); ++c)
            model->setText(w.row, c + 1, w.cells[c]);
}

void RankingPanel::clearHistory() {
    m_historyShown->clear();
    m_historyHidden->clear();
}

// Both lists are appended in the same order, which keeps their rows parallel. Callers clear them
// first.
void RankingPanel::fillHistory(const QList<RankingWeek>& weeks) {
    for (const RankingWeek& w : weeks) {
        m_historyHidden->addItem(w.address);
        m_historyShown->addItem(w.title);
    }
}

void RankingPanel::fetchLatestWeek() {
    // The history is cleared before the site check, so a missing site leaves the history empty.
    clearHistory();
    m_historyLabel->setText(QString());
    if (!IsSiteAddress(m_sites.rankings)) {
        // Cancelling the running fetch keeps its late deliveries from overwriting this failure.
        m_fetch.cancel();
        setState(NoRankingSiteFailure(), true);
        Q_EMIT fetchFinished(false);
        return;
    }
    setState(QStringLiteral("正在获取最近一周排行榜..."));
    // The address and time-out are copied into the job, so the worker reads no panel members.
    const QString address = m_sites.rankings + kLatestRankingPath;
    const int timeoutMs = m_timeoutMs;
    m_fetch.start(QStringLiteral("ranking-latest"), [this, address, timeoutMs](Job& job) {
        // Only the deliveries touch the panel, on its own thread, in the order written here.
        const RankingReply page = FetchRankingPage(address, timeoutMs, job.cancelFlag());
        // A cancelled fetch delivers nothing and emits no fetchFinished.
        if (page.cancelled)
            return;
        const RankingPage read = ReadRankingPage(page.text, ChartBlockForm::LatestWeek);
        // The page's rows, history and chart title show before the chart is fetched. choose()
        // makes the right box visible and empties the animation box while the bytes are still on
        // their way.
        job.deliver([this, text = page.text, read] {
            m_pageText = text;
            m_weekLabel->setText(read.week);
            applyRows(RankingList::Total, read.total);
            applyRows(RankingList::Currency, read.currency);
            applyRows(RankingList::Equipment, read.equipment);
            fillHistory(read.history);
            m_chartTitle->setText(read.chartTitle);
            m_chartAddress = read.chartAddress;
            m_chart.choose(read.chartAddress);
        });
        // The chart is fetched even after a failed page. FailureText then reports only the page's
        // failure.
        const RankingReply chart =
            FetchRankingChart(read.chartAddress, timeoutMs, job.cancelFlag());
        if (chart.cancelled)
            return;
        const QString failures = FailureText(page, chart);
        job.deliver([this, bytes = chart.bytes, failures] {
            m_chart.setPicture(bytes);
            finish(failures);
        });
    });
}

void RankingPanel::fetchHistoryWeek(int index) {
    // An index outside the shown list, such as -1, is ignored.
    if (index < 0 || index >= m_historyShown->count())
        return;
    // The hidden list's current row is kept in step with the week chosen.
    m_historyHidden->setCurrentRow(index);
    const QString title = m_historyShown->item(index)->text();
    m_historyLabel->setText(title);
    const QListWidgetItem* hidden = m_historyHidden->item(index);
    // If the hidden list has no item at this row, the address is empty.
    const QString address = hidden ? hidden->text() : QString();

    // A refused week only shows the notice. The state line is left as it is, fetchFinished is not
    // emitted, and a running fetch goes on.
    if (IsRefused2013Week(address, m_sites)) {
        m_prompt(window(), RankingNoticeTitle(), Refused2013Message(), gui::PromptButtons::Ok);
        return;
    }
    if (!IsFetchableAddress(address)) {
        m_fetch.cancel();
        setState(QStringLiteral("历史排行地址不是 http/https 地址，未载入：%1").arg(address), true);
        Q_EMIT fetchFinished(false);
        return;
    }
    setState(QStringLiteral("正在获取 %1 的排行榜...").arg(title));
    const int timeoutMs = m_timeoutMs;
    m_fetch.start(QStringLiteral("ranking-history"), [this, address, timeoutMs](Job& job) {
        const RankingReply page = FetchRankingPage(address, timeoutMs, job.cancelFlag());
        if (page.cancelled)
            return;
        const RankingPage read = ReadRankingPage(page.text, ChartBlockForm::HistoryWeek);
        // Only the page text and the chart box change at first. The lists, week label and history
        // still show the previous week until the chart has arrived.
        job.deliver([this, text = page.text, chartAddress = read.chartAddress] {
            m_pageText = text;
            m_chartAddress = chartAddress;
            m_chart.choose(chartAddress);
        });
        const RankingReply chart =
            FetchRankingChart(read.chartAddress, timeoutMs, job.cancelFlag());
        if (chart.cancelled)
            return;
        const QString failures = FailureText(page, chart);
        job.deliver([this, bytes = chart.bytes, read, failures] {
            m_chart.setPicture(bytes);
            m_chartTitle->setText(read.chartTitle);
            m_weekLabel->setText(read.week);
            // The history is replaced only here, in the same delivery as the rows, so the new
            // history and lists appear together.
            clearHistory();
            applyRows(RankingList::Total, read.total);
            applyRows(RankingList::Currency, read.currency);
            applyRows(RankingList::Equipment, read.equipment);
            fillHistory(read.history);
            finish(failures);
        });
    });
}

// The window takes the chart title and address shown now. It is a child of this panel and is
// deleted when it is closed.
RankingWindow* RankingPanel::openRankingWindow() {
    auto* w = new RankingWindow(m_chartTitle->text(), m_chartAddress, m_timeoutMs, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}
