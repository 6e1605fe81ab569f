/*
 * Keeps a comparison table of trade summaries. The page owns a report model shown in a
 * single-selection view. It appends a row whenever the completed-trade panel emits
 * addStatisticsRequested, and its two buttons remove one row or all rows. Each of these three
 * changes first asks a yes/no question through the replaceable m_prompt function and does nothing
 * unless that returns true. Clicking a header sorts the model by that column.
 */
#include "gui/trade/statisticspage.h"
#include "gui/tables/reportview.h"

#include "gui/trade/completedtradepanel.h"
#include "tables/reportmodel.h"
#include "trade/statistics.h"
#include "web/textrules.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace ts;

StatisticsPage::StatisticsPage(CompletedTradePanel* source, QWidget* parent)
    : QWidget(parent), m_source(source), m_stats(new ReportModel(StatisticsColumns(), this)) {
    // The model and the view are both built from StatisticsColumns(), so their columns line up.
    m_view = NewReportView(this, QStringLiteral("统计列表"), m_stats, StatisticsColumns());
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_view->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortStatisticsByColumn(*m_stats, column); });

    m_delete = new QPushButton(QStringLiteral("删除选中统计数据"), this);
    m_delete->setObjectName(QStringLiteral("按钮_删除单条"));
    m_clear = new QPushButton(QStringLiteral("清空统计数据"), this);
    m_clear->setObjectName(QStringLiteral("按钮_清空统计"));
    connect(m_delete, &QPushButton::clicked, this, &StatisticsPage::deleteSelected);
    connect(m_clear, &QPushButton::clicked, this, &StatisticsPage::clearAll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    // Without a source panel the page can still show, delete and clear rows. addCurrentSummary
    // then returns before any prompt.
    if (m_source)
        connect(m_source, &CompletedTradePanel::addStatisticsRequested, this,
                &StatisticsPage::addCurrentSummary);
}

bool StatisticsPage::confirm(const QString& question) {
    return m_prompt(this, QStringLiteral("Marketloom 提醒您！"), question,
                    gui::PromptButtons::YesNo);
}

void StatisticsPage::addCurrentSummary() {
    if (!m_source || !confirm(QStringLiteral("你确定要将当前信息添加到成交量统计吗？")))
        return;
    // The new row is built from the panel's trades, its summary and figure captions, and the
    // current date-time text, all read after the user confirms.
    AddStatisticsRow(*m_stats, *m_source->trades(), m_source->summaryCaptions(),
                     CurrentDateTimeText(), m_source->figureCaptions());
}

void StatisticsPage::deleteSelected() {
    if (!confirm(QStringLiteral("你确定 删除当前选项数据吗？")))
        return;
    // Single selection leaves at most one row here. A press with nothing selected still asks the
    // question first, then changes nothing.
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    m_stats->removeRowAt(selected.first().row());
    // The view selects a neighbour of a removed row; a second press must not delete a row the
    // user never chose.
    m_view->selectionModel()->clearSelection();
}

void StatisticsPage::clearAll() {
    if (!confirm(QStringLiteral("你确定 清空当前统计数据吗？")))
        return;
    m_stats->clear();
}
