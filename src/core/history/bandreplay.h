#pragma once
// The band replay: the monitor's bands run over the stored open-order snapshots and full
// polls of one entry, with the decision the live monitor makes on a page.

#include "history/historystore.h"
#include "trade/pricemonitor.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace ts {

struct ReplayAlarm {
    QDateTime time;
    QString lowestUnitPrice; // as cut from the page
    QString lowestPrice;
};

struct ReplayResult {
    int checked = 0; // snapshots looked at
    QVector<ReplayAlarm> alarms;
};

// Looks at the open-order snapshots and polls among `snapshots` (oldest first), skipping
// completed trades; each is judged alone, as each poll is.
ReplayResult ReplayBands(const QVector<SnapshotFigures>& snapshots, const MonitorBandTexts& bands);

// "回测：N 次记录中 M 次会报警" and the alarms, one per line.
QString ReplayResultText(const ReplayResult& result);

} // namespace ts
