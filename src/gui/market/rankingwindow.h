#pragma once
// RankingWindow: the rank-change chart at full size (900 x 500, "Tallyscope-各产品名次变化图表").
// It fetches the chart again from the address the ranking tab found last, as a job of its own;
// closing the window stops it.

#include "gui/market/rankingchart.h"
#include "jobs/job.h"

#include <QWidget>

class QLabel;

class RankingWindow : public QWidget {
    Q_OBJECT
public:
    // chartTitle: the caption of 标签_变化图标; chartAddress: ChartAddress.
    RankingWindow(const QString& chartTitle, const QString& chartAddress, int timeoutMs = 18000,
                  QWidget* parent = nullptr);
    ~RankingWindow() override;

    const RankingChartBoxes& chart() const { return m_chart; }
    bool fetchRunning() const { return m_jobs.running() > 0; }

Q_SIGNALS:
    // The chart's picture is in place (ok: it arrived).
    void chartShown(bool ok);

private:
    RankingChartBoxes m_chart;
    ts::JobRunner m_jobs{this};
};
