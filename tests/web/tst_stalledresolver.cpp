// Requests ended while the host name is still being looked up: they return at once, not when
// the system resolver gives up. This executable's getaddrinfo holds one made-up name.

#include "waitfor.h"
#include "web/cookierequest.h"
#include "web/pagerequest.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <thread>

using namespace ts;

namespace {

// The name whose look-up stalls until released (or for 10 s at most).
const char kStallHost[] = "stall.invalid";

std::mutex g_mutex;
std::condition_variable g_released;
bool g_release = false;
std::atomic_int g_lookups{0}; // look-ups of kStallHost started
std::atomic_int g_inside{0};  // look-ups of kStallHost still stalled

void releaseLookups() {
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

} // namespace

// Interposes the C library's getaddrinfo for the whole process (the executable exports it),
// libcurl's resolver thread included; every other name goes to the real one.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
    if (node && std::strcmp(node, kStallHost) == 0) {
        ++g_inside;
        ++g_lookups;
        {
            std::unique_lock lock(g_mutex);
            g_released.wait_for(lock, std::chrono::seconds(10), [] { return g_release; });
        }
        --g_inside;
        return EAI_NONAME;
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, res);
}

class TstStalledResolver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhileResolving_data() {
        QTest::addColumn<bool>("cookieRequest");
        QTest::addColumn<bool>("cancel"); // else the no-progress time-out ends it
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("page request cancelled")
            << false << true << int(RequestOutcome::Cancelled) << "已取消";
        QTest::newRow("cookie request cancelled")
            << true << true << int(RequestOutcome::Cancelled) << "已取消";
        QTest::newRow("page request timed out connecting")
            << false << false << int(RequestOutcome::ConnectFailed)
            << "无法连接 stall.invalid（超时）";
    }
    void endsWhileResolving() {
        QFETCH(bool, cookieRequest);
        QFETCH(bool, cancel);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const int timeoutMs = 1000; // without cancel the request ends by this
        const int lookupsBefore = g_lookups.load();
        std::atomic_bool stop{false};
        std::atomic_bool done{false};
        std::atomic<qint64> doneAtUs{0};
        QElapsedTimer clock;
        clock.start();
        RequestOutcome outcome;
        const QString address = QStringLiteral("http://%1/x").arg(kStallHost);
        std::thread worker([&] {
            if (cookieRequest) {
                CookieRequestArgs args;
                args.cancel = &stop;
                args.timeoutMs = timeoutMs;
                outcome = CookieRequestEx(address, args).outcome;
            } else {
                PageRequestArgs args;
                args.cancel = &stop;
                args.timeoutMs = timeoutMs;
                outcome = PageRequestEx(address, args).outcome;
            }
            doneAtUs = clock.nsecsElapsed() / 1000;
            done = true;
        });
        // The look-up has reached our resolver: the request is now held in it.
        const bool stalled = tstest::waitFor([&] { return g_lookups.load() > lookupsBefore; });
        const qint64 stopAtUs = clock.nsecsElapsed() / 1000;
        stop = cancel;
        const bool ended = tstest::waitFor([&] { return done.load(); }, 5000);
        if (!ended)
            releaseLookups(); // lets the worker go, so that the test can fail cleanly
        worker.join();
        QVERIFY2(stalled, "the look-up never reached this executable's getaddrinfo");
        QVERIFY(ended);
        // From the stop (or from the start, for the time-out) to the request's return.
        const qint64 tookUs = doneAtUs - (cancel ? stopAtUs : timeoutMs * 1000);
        qInfo("%s: returned %.1f ms after %s", QTest::currentDataTag(), tookUs / 1000.0,
              cancel ? "the stop" : "the time-out");
        QVERIFY2(tookUs < 300 * 1000, qPrintable(QString::number(tookUs)));
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.describe(), message);
    }

    void cleanupTestCase() {
        // Look-ups left behind by ended requests finish now, before this executable's statics go.
        releaseLookups();
        QVERIFY(tstest::waitFor([] { return g_inside.load() == 0; }, 5000));
    }
};

QTEST_GUILESS_MAIN(TstStalledResolver)
#include "tst_stalledresolver.moc"
