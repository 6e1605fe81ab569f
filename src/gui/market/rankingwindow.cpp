/*
 * Shows the rank-change chart in a fixed 900 x 500 window. The constructor lays out a caption, a
 * note and the chart boxes, points the boxes at the address, and then starts one background job
 * that fetches the picture and hands it back through deliver. The destructor cancels that job and
 * waits for it.
 */
#include "gui/market/rankingwindow.h"

#include "market/rankingfetch.h"
#include "market/rankings.h"

#include <QLabel>

using namespace ts;

RankingWindow::RankingWindow(const QString& chartTitle, const QString& chartAddress, int timeoutMs,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_chart(this, QStringLiteral("图片框_大图"), QStringLiteral("动画框大"), false) {
    setObjectName(QStringLiteral("RankingWindow"));
    setWindowTitle(QStringLiteral("Tallyscope-各产品名次变化图表"));
    setFixedSize(900, 500);

    auto* title = new QLabel(chartTitle, this);
    title->setObjectName(QStringLiteral("标签2"));
    title->setTextFormat(Qt::PlainText);
    title->setGeometry(0, 0, 300, 20);
    auto* note =
        new QLabel(QStringLiteral("通过图表，我们可以很清楚看到各大热门网游名次变化的曲线!"), this);
    note->setObjectName(QStringLiteral("标签1"));
    note->setGeometry(300, 0, 600, 20);
    m_chart.setGeometry(0, 50, 900, 450);

    m_chart.choose(chartAddress);
    if (!IsFetchableAddress(chartAddress))
        return; // nothing to fetch: the chosen box stays empty
    m_jobs.start(QStringLiteral("ranking-chart"), [this, chartAddress, timeoutMs](Job& job) {
        const RankingReply chart = FetchRankingChart(chartAddress, timeoutMs, job.cancelFlag());
        // A cancelled fetch delivers nothing, so neither the picture nor chartShown reaches a
        // window that is being destroyed.
        if (chart.cancelled)
            return;
        // chartShown is emitted even when the fetch failed, with ok false, after setPicture has
        // been given whatever bytes came back.
        job.deliver([this, chart] {
            m_chart.setPicture(chart.bytes);
            Q_EMIT chartShown(chart.ok);
        });
    });
}

RankingWindow::~RankingWindow() {
    // The job's lambda captures this, so it must be stopped before the members and the window go.
    m_jobs.cancelAndWait();
}
