/*
 * Runs the monitor's alarm test over stored snapshots, one at a time, and formats the tally.
 * ReplayBands counts each snapshot that is not a trade and keeps those that MonitorPageAlarms
 * flags; ReplayResultText turns that result into a summary line plus one line per alarm.
 */
#include "history/bandreplay.h"

#include <QLocale>

namespace ts {

ReplayResult ReplayBands(const QVector<SnapshotFigures>& snapshots, const MonitorBandTexts& bands) {
    ReplayResult r;
    for (const SnapshotFigures& s : snapshots) {
        // Trade snapshots are left out of both the count and the alarms, so checked can be less
        // than snapshots.size().
        if (s.kind == SnapshotKind::Trades)
            continue;
        ++r.checked;
        if (MonitorPageAlarms(s.lowestUnitPriceText, s.lowestPriceText, bands))
            r.alarms.append({s.time, s.lowestUnitPriceText, s.lowestPriceText});
    }
    return r;
}

QString ReplayResultText(const ReplayResult& result) {
    QString text = QStringLiteral("回测：%1 次记录中 %2 次会报警")
                       .arg(result.checked)
                       .arg(result.alarms.size());
    for (const ReplayAlarm& a : result.alarms)
        text += QStringLiteral("\n%1  最低单价 %2  最低价格 %3")
                    .arg(a.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         a.lowestUnitPrice, a.lowestPrice);
    return text;
}

} // namespace ts
