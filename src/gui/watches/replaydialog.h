#pragma once
// ReplayDialog (回测): a market watch replayed over the market history of the last days
// (watches/watchreplay.h), read on a job: the alerts it would have sent as a sortable list
// (copyable with Ctrl+C or its menu) and a chart of the lowest unit price of each snapshot
// with the alerts marked. The days box replays again; a replay under way is superseded.

#include "tables/reportmodel.h"
#include "watches/watch.h"
#include "watches/watchreplay.h"

#include <QDialog>
#include <memory>

class QChart;
class QChartView;
class QLabel;
class QSpinBox;
class QTreeView;

namespace ts {
class JobRunner;
class LatestJob;
} // namespace ts

class ReplayDialog : public QDialog {
    Q_OBJECT
public:
    // `historyPath`: the market history to read (empty: none, said in the dialog).
    ReplayDialog(const ts::Watch& watch, const QString& historyPath, QWidget* parent = nullptr);
    ~ReplayDialog() override;

    QSpinBox* daysBox() const { return m_days; }
    ts::ReportModel* alerts() const { return m_alerts; }
    QTreeView* alertView() const { return m_view; }
    QChart* chart() const { return m_chart; }
    QChartView* chartView() const { return m_chartView; }
    QLabel* stateLabel() const { return m_state; }
    bool replaying() const;
    // The selected alerts (all of them when none is selected), a tab between cells, with the
    // titles first; what Ctrl+C copies.
    QString copyText() const;

public Q_SLOTS:
    void replay();
    void copySelection();

Q_SIGNALS:
    void replayed(); // the list and the chart show the last replay

private:
    void showResult(const ts::WatchReplayResult& result);

    ts::Watch m_watch;
    QString m_historyPath;
    QSpinBox* m_days;
    QLabel* m_state;
    ts::ReportModel* m_alerts;
    QTreeView* m_view;
    QChart* m_chart;
    QChartView* m_chartView;
    QString m_sortLabel;
    std::unique_ptr<ts::JobRunner> m_jobs;
    std::unique_ptr<ts::LatestJob> m_latest;
};
