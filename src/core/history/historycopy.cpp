#include "history/historycopy.h"

#include <QSet>

namespace ts {

namespace {

// What makes two snapshots of one entry the same one.
QString SnapshotKey(SnapshotKind kind, const QDateTime& time) {
    return QString::number(int(kind)) + u'/' + QString::number(time.toMSecsSinceEpoch());
}

} // namespace

HistoryCopyResult CopyHistory(HistoryStore& from, HistoryStore& to,
                              const std::function<void(qint64, qint64)>& progress,
                              const std::atomic_bool* cancel) {
    HistoryCopyResult r;
    QString error;
    const qint64 total = from.snapshotCount(&error);
    if (total < 0 || !error.isEmpty()) {
        r.error = error;
        return r;
    }
    const QVector<HistoryEntry> entries = from.entries(&error);
    if (!error.isEmpty()) {
        r.error = error;
        return r;
    }
    for (const HistoryEntry& entry : entries) {
        if (cancel && cancel->load()) {
            r.error = QStringLiteral("复制已中断");
            return r;
        }
        HistoryQuery q;
        q.entryKey = entry.key();
        QSet<QString> present;
        const QVector<SnapshotFigures> there = to.figures(q, &error);
        if (!error.isEmpty()) {
            r.error = error;
            return r;
        }
        for (const SnapshotFigures& f : there)
            present.insert(SnapshotKey(f.kind, f.time));
        QVector<HistorySnapshot> snapshots = from.snapshots(q, true, &error);
        if (!error.isEmpty()) {
            r.error = error;
            return r;
        }
        for (HistorySnapshot& s : snapshots) {
            if (present.contains(SnapshotKey(s.kind, s.time))) {
                ++r.skipped;
                continue;
            }
            s.id = 0;
            if (!to.record(s, &error)) {
                r.error = error;
                return r;
            }
            present.insert(SnapshotKey(s.kind, s.time));
            ++r.copied;
        }
        if (progress)
            progress(r.copied + r.skipped, total);
    }
    r.ok = true;
    return r;
}

} // namespace ts
