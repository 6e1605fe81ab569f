/*
 * Ties page fetching to a job: every request carries the job's cancel flag, and a failed reply
 * yields empty text plus its description. JobDealReading wraps the job's checkpoint, wait and
 * cancel queries as the callbacks a deal reading calls. FetchGameList5173 fetches and parses the
 * game list, folding a request failure or a parse cut short into one prefixed failure text.
 */
#include "market/dealjob.h"

#include "web/pagerequest.h"
#include "web/workbudget.h"

namespace ts {

namespace {

// On failure the page text is dropped and only the outcome's description is handed back; with a
// null failure pointer that description is lost.
QString Fetch(const QString& address, const std::atomic_bool* cancel,
              const QByteArray& undeclaredCharset, QString* failure) {
    PageRequestArgs args;
    args.cancel = cancel;
    args.fallbackCharset = undeclaredCharset;
    PageReply reply = PageRequestEx(address, args);
    if (!reply.outcome.ok()) {
        if (failure)
            *failure = reply.outcome.describe();
        return QString();
    }
    return std::move(reply.text);
}

} // namespace

QString FetchMarketPage(const QString& address, Job& job, QString* failure,
                        const QByteArray& undeclaredCharset) {
    return Fetch(address, job.cancelFlag(), undeclaredCharset, failure);
}

DealReading JobDealReading(Job& job, int pageDelayMs) {
    DealReading reading;
    // Every callback captures the job by reference, so the returned reading must not outlive the
    // job. Replies without a declared charset are always decoded as Charset5173().
    reading.fetch = [&job](const QString& address, QString* failure) {
        return FetchMarketPage(address, job, failure, Charset5173());
    };
    reading.proceed = [&job] { return job.checkpoint(); };
    reading.wait = [&job](int ms) { return job.waitMs(ms); };
    reading.cancelled = [&job] { return job.cancelled(); };
    reading.pageDelayMs = pageDelayMs;
    return reading;
}

GameList5173 FetchGameList5173(const QString& dataBase, const std::atomic_bool* cancel) {
    GameList5173 out;
    QString failure;
    const QString reply = Fetch(dataBase + GameListPath5173(), cancel, Charset5173(), &failure);
    // complete starts true, so a failed request, which skips the parse, is not also reported as
    // too large. Only a parse stopped at the work limit adds PageTooLargeText, and the games read
    // before that limit stay in out.games.
    bool complete = true;
    if (failure.isEmpty())
        out.games = ReadGameList5173(reply, &complete);
    if (failure.isEmpty() && !complete)
        failure = PageTooLargeText();
    if (!failure.isEmpty())
        out.failure = QStringLiteral("5173游戏列表载入失败：") + failure;
    return out;
}

} // namespace ts
