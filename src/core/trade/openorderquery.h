#pragma once
// The open-order query: fetch one list page in the chosen sort order, read its open orders in
// page order, find the lowest and highest price and unit price. RunOpenOrderQuery does it on
// the calling thread; a front end runs it as a job (jobs/job.h).

#include "trade/listpage.h"
#include "trade/openorders.h"
#include "web/sites.h"

#include <QMetaType>
#include <QString>
#include <atomic>
#include <functional>

namespace ts {

struct OpenOrderQuery {
    Sites sites;
    QString address;         // the list page (OpenOrderAddress with the sort code)
    QString productTypeName; // decides game currency
    int timeoutMs = 18000;   // the page request's time-out (injectable for tests)
};

struct OpenOrderOutcome {
    bool ok = false;
    bool cancelled = false;
    QString failure;          // what failed, for the state text; empty when ok
    QString warning;          // when ok but rows were left out: replaces "查询完毕！"
    OpenOrders orders;        // the rows read (empty after a failure)
    OpenOrderSummary summary; // of the rows read (all empty after a failure)
};

// Fetches and reads on the calling thread. onRow, when set, sees each kept row as it is read.
// cancel, when set, stops the fetch and the reading between rows. A page that runs out of work
// budget or holds more than kMaxRowsPerPage rows fails ("查询失败：页面过大或格式异常") with
// no rows; rows that alone exceed the work limit are left out and counted
// (orders.unreadableRows, warning).
OpenOrderOutcome RunOpenOrderQuery(const OpenOrderQuery& query,
                                   const std::atomic_bool* cancel = nullptr,
                                   const std::function<void(const OpenOrderRow&)>& onRow = {});

} // namespace ts

Q_DECLARE_METATYPE(ts::OpenOrderOutcome)
