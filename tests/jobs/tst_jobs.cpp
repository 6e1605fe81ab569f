// The job layer: deliveries on the owner's thread, cancellation, pause, supersession and
// the owner going away while its jobs run.

#include "jobs/job.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <semaphore>

using namespace ts;

namespace {

// An owner with its runner, as a window holds one.
class Owner : public QObject {
public:
    // The runner is given this window-like object as its owner, and the expectations below tie
    // deliveries to that owner's thread and lifetime.
    JobRunner jobs{this};
};

} // namespace

class TestJobs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deliversInOrderOnOwnerThread();
    void cancelDropsQueuedDeliveries();
    void ownerGoneDropsDeliveries();
    void destroyingOwnerCancelsAndWaits_data();
    void destroyingOwnerCancelsAndWaits();
    void pauseHoldsTheJob();
    void waitDoesNotCountPausedTime();
    void newerRunSupersedesOlder();
};

// The worker posts 200 deliveries; each must arrive on the owner's thread and in the order it was
// posted.
void TestJobs::deliversInOrderOnOwnerThread() {
    Owner owner;
    QList<int> seen;
    bool onOwnerThread = true;
    owner.jobs.start("count", [&](Job& job) {
        // The loop stops early if checkpoint() returns false. Here nothing cancels or pauses, so
        // all 200 are expected.
        for (int i = 0; i < 200 && job.checkpoint(); ++i)
            job.deliver([&, i] {
                onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
                seen.append(i);
            });
    });
    // Once running() is back to 0, every delivery must already have run, or the count below would
    // be short.
    QVERIFY(tstest::waitFor([&] { return owner.jobs.running() == 0; }));
    QCOMPARE(seen.size(), 200);
    for (int i = 0; i < seen.size(); ++i)
        QCOMPARE(seen[i], i);
    QVERIFY(onOwnerThread);
}

void TestJobs::cancelDropsQueuedDeliveries() {
    Owner owner;
    std::binary_semaphore delivered(0);
    int ran = 0;
    JobHandle h = owner.jobs.start("one", [&](Job& job) {
        job.deliver([&] { ++ran; });
        delivered.release();
    });
    delivered.acquire(); // queued, not yet handed over: no events processed so far
    // The cancel comes after the delivery was queued but before any event processing, and it must
    // still drop the delivery, so ran stays 0.
    h.cancel();
    QVERIFY(tstest::waitFor([&] { return owner.jobs.running() == 0; }));
    QCOMPARE(ran, 0);
}

void TestJobs::ownerGoneDropsDeliveries() {
    // The flag lives in a shared_ptr that the delivery captures by value, so it stays valid for as
    // long as anything holds the delivery.
    auto ran = std::make_shared<std::atomic_bool>(false);
    auto* owner = new Owner;
    std::binary_semaphore delivered(0);
    owner->jobs.start("one", [&, ran](Job& job) {
        job.deliver([ran] { ran->store(true); });
        delivered.release();
    });
    delivered.acquire();
    delete owner; // the delivery is still queued
    // Processing and sending posted events gives a surviving delivery every chance to run. The
    // flag must stay false.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran->load());
}

void TestJobs::destroyingOwnerCancelsAndWaits_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("waiting") << false;
    QTest::newRow("paused") << true;
}

// Leaving the inner scope destroys the owner and its runner. That must cancel the 600-second wait
// and wait for the job to return, so returned is true afterwards.
void TestJobs::destroyingOwnerCancelsAndWaits() {
    QFETCH(bool, paused);
    auto returned = std::make_shared<std::atomic_bool>(false);
    QElapsedTimer clock;
    {
        Owner owner;
        std::binary_semaphore started(0);
        JobHandle h = owner.jobs.start("long", [&, returned](Job& job) {
            started.release();
            job.waitMs(600000); // ends on cancel, paused or not
            returned->store(true);
        });
        started.acquire();
        // In the paused case, destroying the owner must still wake and end the job.
        if (paused)
            h.pause();
        // The clock starts just before the scope ends, so it times only the owner's destruction,
        // which must take under 5 s.
        clock.start();
    }
    QVERIFY(returned->load());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestJobs::pauseHoldsTheJob() {
    Owner owner;
    std::atomic_int steps{0};
    std::binary_semaphore paused(0), resumed(0);
    JobHandle h;
    h = owner.jobs.start("steps", [&](Job& job) {
        while (job.checkpoint() && steps.load() < 1000) {
            // When fetch_add returns 10, steps has become 11. The worker then blocks until the
            // owner has paused, so the next checkpoint is certain to see the pause.
            if (steps.fetch_add(1) == 10) {
                paused.release();
                resumed.acquire(); // the owner pauses the job here
            }
        }
    });
    paused.acquire();
    h.pause();
    QVERIFY(h.isPaused());
    resumed.release();
    // Whatever time passes, the job stands at its next checkpoint.
    QTest::qWait(100);
    // While paused, the job sits at its next checkpoint, so steps stays at the 11 it had when
    // blocked.
    QCOMPARE(steps.load(), 11);
    QVERIFY(h.isRunning());
    h.resume();
    QVERIFY(tstest::waitFor([&] { return !h.isRunning(); }));
    // After resuming, the loop runs until steps reaches 1000.
    QCOMPARE(steps.load(), 1000);
}

// waitMs(300) must count only unpaused time. Its result is stored, and it is expected true when
// the wait runs out without a cancel.
void TestJobs::waitDoesNotCountPausedTime() {
    Owner owner;
    std::binary_semaphore waiting(0);
    std::atomic_bool done{false};
    JobHandle h = owner.jobs.start("wait", [&](Job& job) {
        waiting.release();
        done.store(job.waitMs(300));
    });
    // The pause is issued before the worker even starts waiting, so the whole 500 ms falls in
    // paused time.
    h.pause();
    waiting.acquire();
    QTest::qWait(500); // longer than the wait: still paused, so not over
    QVERIFY(h.isRunning());
    h.resume();
    QVERIFY(tstest::waitFor([&] { return !h.isRunning(); }));
    QVERIFY(done.load());
}

void TestJobs::newerRunSupersedesOlder() {
    Owner owner;
    // Each new start on the LatestJob supersedes the earlier run started through it. A superseded
    // run's deliveries are dropped even if they arrive later.
    LatestJob latest(owner.jobs);
    QStringList results;
    std::binary_semaphore releaseOld(0);
    latest.start("old", [&](Job& job) {
        releaseOld.acquire();
        job.deliver([&] { results << "old"; });
    });
    latest.start("new", [&](Job& job) { job.deliver([&] { results << "new"; }); });
    // The newer run delivers while the older one is still blocked on its semaphore.
    QVERIFY(tstest::waitFor([&] { return !results.isEmpty(); }));
    releaseOld.release(); // the older run ends after the newer one: its result is dropped
    QVERIFY(tstest::waitFor([&] { return owner.jobs.running() == 0; }));
    QCOMPARE(results, QStringList{"new"});
}

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
