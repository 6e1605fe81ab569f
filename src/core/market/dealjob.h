#pragma once
// The 5173 readers as jobs run them: requests that end when the job is cancelled, the pause
// gate before every request, and the polite waits that a pause does not shorten.

#include "jobs/job.h"
#include "market/deals5173.h"

#include <QByteArray>
#include <atomic>

namespace ts {

// The page at address; the empty text (and *failure saying why, when given) when the request
// failed or the job was cancelled. A reply that declares no charset is decoded as
// undeclaredCharset (Charset5173() for the 5173 hosts).
QString FetchMarketPage(const QString& address, Job& job, QString* failure = nullptr,
                        const QByteArray& undeclaredCharset = "UTF-8");

// A deal reading that asks the job's pause gate before every request and waits with waitMs.
DealReading JobDealReading(Job& job, int pageDelayMs);

// The 5173 game list as the scan and the look-up load it: fetched from the game-data host,
// decoded as that host sends it and read under one page's work budget.
struct GameList5173 {
    QVector<Game5173> games;
    QString failure; // "5173游戏列表载入失败：…"; empty when the list was read whole
    bool ok() const { return failure.isEmpty(); }
};
GameList5173 FetchGameList5173(const QString& dataBase, const std::atomic_bool* cancel = nullptr);

} // namespace ts
