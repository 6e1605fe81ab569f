#pragma once
// The 5173 readers as jobs run them: requests that end when the job is cancelled, the pause
// gate before every request, and the polite waits that a pause does not shorten.

#include "jobs/job.h"
#include "market/deals5173.h"

namespace ts {

// The page at address; the empty text (and *failure saying why, when given) when the request
// failed or the job was cancelled.
QString FetchMarketPage(const QString& address, Job& job, QString* failure = nullptr);

// A deal reading that asks the job's pause gate before every request and waits with waitMs.
DealReading JobDealReading(Job& job, int pageDelayMs);

} // namespace ts
