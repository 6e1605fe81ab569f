#pragma once
// The completed-trade query: fetch one list page, read its completed trades in page order,
// summarise them. RunCompletedTradeQuery does it on the calling thread; the window runs it as a
// job (jobs/job.h).

#include "trade/completedtrades.h"
#include "trade/listpage.h"
#include "web/sites.h"

#include <QMetaType>
#include <QString>
#include <atomic>
#include <functional>

namespace ts {

// What a completed-trade query needs chosen: a game and a server (region and product type may
// stay unchosen). The warning for the first one missing ("请选择你们要查询的游戏！",
// "请选择你们要查询的游戏服务器！"); empty when both are chosen.
QString MissingCompletedTradeChoiceMessage(bool gameChosen, bool serverChosen);

// The completed-trade list every reader asks for: the 1,000 latest trades of the entry, newest
// first (N "1000", O "0").
QString CompletedTradeListAddress(const Sites& sites, const QString& gameId,
                                  const QString& regionId, const QString& serverId,
                                  const QString& typeId);

struct CompletedTradeQuery {
    Sites sites;
    QString address;         // the list page (CompletedTradeListAddress)
    QString productTypeName; // decides game currency
    int timeoutMs = 18000;   // the page request's time-out (injectable for tests)
};

struct CompletedTradeOutcome {
    bool ok = false;
    bool cancelled = false;
    QString failure;        // what failed, for the state text; empty when ok
    QString warning;        // when ok but rows were left out: replaces "查询完毕！"
    CompletedTrades trades; // the rows read (empty after a failure)
    TradeSummary summary;   // of the rows read (the empty summary after a failure)
};

// Fetches and reads on the calling thread. onRow, when set, sees each kept row as it is read.
// cancel, when set, stops the fetch and the reading between rows. A page that runs out of work
// budget or holds more than kMaxRowsPerPage rows fails ("查询失败：页面过大或格式异常") with
// no rows; rows that alone exceed the work limit are left out and counted
// (trades.unreadableRows, warning).
CompletedTradeOutcome
RunCompletedTradeQuery(const CompletedTradeQuery& query, const std::atomic_bool* cancel = nullptr,
                       const std::function<void(const CompletedTradeRow&)>& onRow = {});

} // namespace ts

Q_DECLARE_METATYPE(ts::CompletedTradeOutcome)
