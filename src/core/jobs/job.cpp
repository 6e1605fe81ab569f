#include "jobs/job.h"

#include <QMetaObject>
#include <chrono>
#include <pthread.h>

namespace ts {

namespace jobs {

void JobState::cancel() {
    {
        std::lock_guard lock(mutex);
        cancelled.store(true);
    }
    wake.notify_all();
}

void JobState::setPaused(bool p) {
    {
        std::lock_guard lock(mutex);
        paused = p;
    }
    wake.notify_all();
}

} // namespace jobs

bool Job::checkpoint() {
    std::unique_lock lock(m_state->mutex);
    m_state->wake.wait(lock, [this] { return !m_state->paused || m_state->cancelled.load(); });
    return !m_state->cancelled.load();
}

bool Job::waitMs(int ms) {
    using Clock = std::chrono::steady_clock;
    auto left = std::chrono::milliseconds(ms > 0 ? ms : 0);
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        m_state->wake.wait(lock, [this] { return !m_state->paused || m_state->cancelled.load(); });
        if (m_state->cancelled.load())
            return false;
        if (left <= Clock::duration::zero())
            return true;
        const auto from = Clock::now();
        // Wakes early on cancel or pause; the time paused is not counted.
        m_state->wake.wait_for(lock, left,
                               [this] { return m_state->paused || m_state->cancelled.load(); });
        left -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    }
}

namespace {
// Qt's event queue is not built with ThreadSanitizer, so the hand-over through it is invisible
// to it. Posting under this mutex, and taking it again before the delivery reads anything it
// carries, makes everything the worker did before posting visibly happen before the delivery.
// One mutex for the process: the delivery cannot read its own captures before taking it.
std::mutex& handOverMutex() {
    static std::mutex m;
    return m;
}
} // namespace

void Job::post(std::function<void()> f) {
    // The runner waits for this job before its context goes, so the context is alive here.
    m_state->pending.fetch_add(1);
    std::lock_guard lock(handOverMutex());
    QMetaObject::invokeMethod(
        m_context,
        [state = m_state, f = std::move(f)] {
            { std::lock_guard handOver(handOverMutex()); }
            f();
            state->pending.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

bool JobHandle::isPaused() const {
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->paused;
}

void JobHandle::cancel() {
    if (m_state)
        m_state->cancel();
}

void JobHandle::pause() {
    if (m_state)
        m_state->setPaused(true);
}

void JobHandle::resume() {
    if (m_state)
        m_state->setPaused(false);
}

JobRunner::JobRunner(QObject* context) : m_context(context) {}

JobRunner::~JobRunner() {
    cancelAndWait();
}

JobHandle JobRunner::start(const QString& name, JobFunction work) {
    reap();
    auto state = std::make_shared<jobs::JobState>();
    // A plain thread rather than a QThread: the worker needs no event loop, and joining it is
    // a hand-over that ThreadSanitizer understands.
    std::thread thread(
        [state, context = m_context, work = std::move(work), threadName = name.toUtf8().left(15)] {
            pthread_setname_np(pthread_self(), threadName.constData());
            Job job(state, context);
            if (!job.cancelled())
                work(job);
            state->finished.store(true);
        });
    m_workers.push_back({state, std::move(thread)});
    return JobHandle(state);
}

void JobRunner::cancelAll() {
    for (Worker& w : m_workers)
        w.state->cancel();
}

void JobRunner::cancelAndWait() {
    cancelAll();
    for (Worker& w : m_workers) {
        w.thread.join();
    }
    m_workers.clear();
}

int JobRunner::running() const {
    int n = 0;
    for (const Worker& w : m_workers)
        n += (w.state->finished.load() && w.state->pending.load() == 0) ? 0 : 1;
    return n;
}

void JobRunner::reap() {
    std::erase_if(m_workers, [](Worker& w) {
        if (!w.state->finished.load() || w.state->pending.load() != 0)
            return false;
        w.thread.join(); // returns at once: the function has returned
        return true;
    });
}

JobHandle LatestJob::start(const QString& name, JobFunction work) {
    m_current.cancel();
    m_current = m_runner->start(name, std::move(work));
    return m_current;
}

void LatestJob::cancel() {
    m_current.cancel();
}

} // namespace ts
