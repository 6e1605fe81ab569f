#include "market/dealjob.h"

#include "web/pagerequest.h"

namespace ts {

QString FetchMarketPage(const QString& address, Job& job, QString* failure) {
    PageRequestArgs args;
    args.cancel = job.cancelFlag();
    PageReply reply = PageRequestEx(address, args);
    if (!reply.outcome.ok()) {
        if (failure)
            *failure = reply.outcome.describe();
        return QString();
    }
    return std::move(reply.text);
}

DealReading JobDealReading(Job& job, int pageDelayMs) {
    DealReading reading;
    reading.fetch = [&job](const QString& address) { return FetchMarketPage(address, job); };
    reading.proceed = [&job] { return job.checkpoint(); };
    reading.wait = [&job](int ms) { return job.waitMs(ms); };
    reading.pageDelayMs = pageDelayMs;
    return reading;
}

} // namespace ts
