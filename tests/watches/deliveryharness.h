#pragma once
// What the delivery tests share: a ChannelDelivery with short retry waits that collects what it
// reports, a JSON reply of the fixture server, and the requests a fixture route received with
// their arrival times.

#include "fixtureserver.h"
#include "waitfor.h"
#include "watches/delivery.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <mutex>

namespace watchtest {

inline tstest::FixtureReply jsonReply(const QByteArray& body, int status = 200) {
    tstest::FixtureReply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

// The delivery under test (retries after 20, 40, 80 ms times retryScale) and what it reported.
struct Harness {
    explicit Harness(int retryScale = 1) {
        ts::DeliveryOptions o;
        o.retryDelaysMs = {20 * retryScale, 40 * retryScale, 80 * retryScale};
        o.timeoutMs = 5000;
        delivery->setOptions(o);
        QObject::connect(delivery.get(), &ts::ChannelDelivery::finished, delivery.get(),
                         [this](const ts::DeliveryResult& r) { results << r; });
    }
    void setOptions(const std::function<void(ts::DeliveryOptions&)>& change) {
        ts::DeliveryOptions o = delivery->options();
        change(o);
        delivery->setOptions(o);
    }
    bool waitForResults(int n, int timeoutMs = 20000) {
        return tstest::waitFor([&] { return results.size() >= n; }, timeoutMs);
    }
    // Sends one message and waits for its report; an empty result when none came.
    ts::DeliveryResult deliver(const ts::Channel& c, const ts::OutgoingMessage& m) {
        const int before = int(results.size());
        delivery->send(c, m);
        return waitForResults(before + 1, 30000) ? results.last() : ts::DeliveryResult{};
    }
    std::unique_ptr<ts::ChannelDelivery> delivery = std::make_unique<ts::ChannelDelivery>();
    QVector<ts::DeliveryResult> results;
};

// The requests a route received, with their arrival times in milliseconds on one clock.
struct Arrivals {
    std::mutex mutex;
    QList<qint64> times;
    QList<tstest::RecordedRequest> requests;
    QElapsedTimer clock;
    Arrivals() { clock.start(); }
    void note(const tstest::RecordedRequest& r) {
        std::lock_guard lock(mutex);
        times << clock.elapsed();
        requests << r;
    }
    QList<qint64> snapshotTimes() {
        std::lock_guard lock(mutex);
        return times;
    }
    QList<tstest::RecordedRequest> snapshot() {
        std::lock_guard lock(mutex);
        return requests;
    }
    QList<QByteArray> snapshotBodies() {
        QList<QByteArray> bodies;
        for (const tstest::RecordedRequest& r : snapshot())
            bodies << r.body;
        return bodies;
    }
};

} // namespace watchtest
