/*
 * Turns the results of trade, order and monitor-poll queries into HistorySnapshot values and
 * records them off the calling thread. Each builder goes through ListSnapshot, which copies the
 * catalogue choice, sort code and lists and stamps time and uid, then adds the summary captions.
 * HistoryRecorder passes each snapshot to a job that calls WriteHistory on a worker and delivers
 * the outcome back as the failed and recorded signals.
 */
#include "history/historyrecording.h"

#include "history/historyspool.h"

namespace ts {

HistoryEntry HistoryEntryOf(const CatalogueChoice& c) {
    // The values go in by position, so this order has to follow HistoryEntry's members.
    return {c.gameName,   c.gameId,   c.regionName, c.regionId,
            c.serverName, c.serverId, c.typeName,   c.typeId};
}

QMap<QString, QString> SummaryCaptions(const TradeSummary& s) {
    return {{"count", s.count},
            {"total", s.total},
            {"min_price", s.minPrice},
            {"max_price", s.maxPrice},
            {"min_unit_price", s.minUnitPrice},
            {"max_unit_price", s.maxUnitPrice},
            {"avg_unit_price", s.avgUnitPrice}};
}

QMap<QString, QString> SummaryCaptions(const OpenOrderSummary& s) {
    return {{"min_price", s.minPrice},
            {"max_price", s.maxPrice},
            {"min_unit_price", s.minUnitPrice},
            {"max_unit_price", s.maxUnitPrice}};
}

namespace {

// One list as read: its rows, prices and, for a currency, unit prices.
template <typename List>
HistorySnapshot ListSnapshot(const CatalogueChoice& choice, SnapshotKind kind,
                             const QString& sortCode, const List& list, bool currency) {
    HistorySnapshot s;
    s.entry = HistoryEntryOf(choice);
    s.kind = kind;
    // Time and uid are fixed when the snapshot is built, not when it is written, so a write that
    // is delayed or spooled keeps them.
    s.time = QDateTime::currentDateTimeUtc();
    s.uid = NewSnapshotUid();
    s.sortCode = sortCode;
    s.rows = list.rows;
    s.prices = list.prices;
    // Unit prices are copied only for a currency list; otherwise they stay empty.
    if (currency)
        s.unitPrices = list.unitPrices;
    return s;
}

} // namespace

HistorySnapshot TradesSnapshot(const CatalogueChoice& choice, const CompletedTrades& trades,
                               const TradeSummary& summary) {
    HistorySnapshot s =
        ListSnapshot(choice, SnapshotKind::Trades, QStringLiteral("0"), trades, trades.currency);
    s.summary = SummaryCaptions(summary);
    return s;
}

HistorySnapshot OrdersSnapshot(const CatalogueChoice& choice, const QString& sortCode,
                               const OpenOrders& orders, const OpenOrderSummary& summary) {
    HistorySnapshot s =
        ListSnapshot(choice, SnapshotKind::Orders, sortCode, orders, orders.currency);
    s.summary = SummaryCaptions(summary);
    return s;
}

HistorySnapshot PollSnapshot(const MonitorPoll& poll) {
    // A monitor poll always reads a currency, lowest unit price first.
    HistorySnapshot s =
        ListSnapshot(poll.choice, SnapshotKind::Polls, QStringLiteral("su"), poll, true);
    s.summary = SummaryCaptions(poll.summary);
    return s;
}

HistoryRecorder::HistoryRecorder(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path)) {}

void HistoryRecorder::record(HistorySnapshot snapshot) {
    if (m_path.isEmpty())
        return;
    // Copied into the job so the worker never reads the recorder's member.
    const QString path = m_path;
    m_jobs.start(QStringLiteral("history"), [this, path, snapshot](Job& job) mutable {
        // A server that cannot be written keeps the snapshot in its spool; the message says so.
        // A file moved aside because it was damaged is worth a word too.
        const HistoryWrite w = WriteHistory(path, snapshot);
        // The result is delivered back to the owner's thread. A message can accompany a successful
        // write (the spool notice or an open notice), so failed may fire while ok is true;
        // recorded fires only when the store itself took the snapshot, because a spooled write has
        // no id.
        job.deliver([this, w] {
            if (!w.message.isEmpty())
                Q_EMIT failed(w.message);
            if (w.ok && !w.spooled)
                Q_EMIT recorded(w.id);
        });
    });
}

} // namespace ts
