#pragma once
// Turning the results of the queries into history snapshots, and recording them on a worker
// (jobs/job.h) so that a slow or failing write never holds up the query that produced them.

#include "catalogue/cataloguechoice.h"
#include "history/historystore.h"
#include "jobs/job.h"
#include "trade/completedtrades.h"
#include "trade/openorders.h"
#include "trade/pricemonitor.h"

#include <QObject>
#include <QString>

namespace ts {

HistoryEntry HistoryEntryOf(const CatalogueChoice& choice);

// The summary captions under the keys the command line's JSON uses.
QMap<QString, QString> SummaryCaptions(const TradeSummary& s);
QMap<QString, QString> SummaryCaptions(const OpenOrderSummary& s);

HistorySnapshot TradesSnapshot(const CatalogueChoice& choice, const CompletedTrades& trades,
                               const TradeSummary& summary);
HistorySnapshot OrdersSnapshot(const CatalogueChoice& choice, const QString& sortCode,
                               const OpenOrders& orders, const OpenOrderSummary& summary);
// A full poll that succeeded; the monitor's poll address sorts by unit price ("su").
HistorySnapshot PollSnapshot(const MonitorPoll& poll);

// Where the window records: one job per snapshot, the failure reported back on the owner's
// thread. An empty path turns recording off.
class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(QString path, QObject* parent = nullptr);
    QString path() const { return m_path; }
    bool enabled() const { return !m_path.isEmpty(); }
    void record(HistorySnapshot snapshot);
    // Jobs still writing (for tests and for a clean shutdown).
    int pending() const { return m_jobs.running(); }

Q_SIGNALS:
    void recorded(qint64 snapshotId);
    // The status-bar text: history could not be saved, and why.
    void failed(const QString& message);

private:
    QString m_path;
    JobRunner m_jobs{this};
};

} // namespace ts
