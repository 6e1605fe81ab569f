#pragma once
// The one job layer: every worker of the program runs through it.
//
// What a feature author needs to know
// - A job is a function run on a worker thread of its own: `void work(ts::Job& job)`. It reads
//   only what it was given (capture copies, never widgets or the owner's members) and hands
//   its results back with `job.deliver([=] { ... })`: the lambda runs later on the owner's
//   thread (the thread of the context object given to the JobRunner), so it may touch the
//   owner and its widgets freely.
// - Start jobs through a JobRunner that the owner holds as a member (or a child): the runner's
//   destructor cancels every job it started and waits for them, so no job outlives its owner
//   and nothing is ever delivered into a destroyed window. A delivery that arrives after its
//   job was cancelled (or superseded, or the owner has gone) is dropped without running.
// - Cancellation is cooperative: `job.cancelled()` between steps, `job.cancelFlag()` handed to
//   PageRequestArgs/CookieRequestArgs so a transfer under way ends within moments. No thread is
//   ever killed.
// - Pause: `JobHandle::pause()`/`resume()` from the owner; the job calls `job.checkpoint()`
//   between requests and rows. It blocks while paused and returns false once cancelled (stop
//   there). A paused job sends no request and delivers nothing, as long as it only delivers and
//   fetches after a checkpoint. `job.waitMs(ms)` is the polite wait between requests: it ends
//   early on cancel and does not count time spent paused.
// - LatestJob keeps at most one live run of one kind: starting a new run cancels the previous
//   one, whose pending and later deliveries are then dropped, so results of two runs never
//   interleave ("newer supersedes older").
// - Deliveries of one job arrive in the order they were made. The owner learns that a job
//   ended from its last delivery (keep one final "finished" delivery per job); a cancelled job
//   delivers nothing more. JobRunner::running() counts jobs whose work or deliveries are not
//   through yet.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ts {

namespace jobs {
// The state one run shares between its worker and its owner.
struct JobState {
    std::atomic_bool cancelled{false};
    std::atomic_bool finished{false};
    std::atomic_int pending{0}; // deliveries posted and not yet handed over
    std::mutex mutex;           // pause and wake-up
    std::condition_variable wake;
    bool paused = false; // guarded by mutex

    void cancel();
    void setPaused(bool paused);
};
} // namespace jobs

// What the work function sees on the worker thread.
class Job {
public:
    Job(std::shared_ptr<jobs::JobState> state, QObject* context)
        : m_state(std::move(state)), m_context(context) {}

    bool cancelled() const { return m_state->cancelled.load(); }
    // For the cancel argument of the page and cookie requests.
    const std::atomic_bool* cancelFlag() const { return &m_state->cancelled; }
    // Blocks while the job is paused; false once it has been cancelled.
    bool checkpoint();
    // Waits ms milliseconds (not counting time spent paused); false when cancelled meanwhile.
    bool waitMs(int ms);

    // Runs f on the owner's thread, unless the job has been cancelled by the time it arrives.
    template <typename F> void deliver(F&& f) {
        if (cancelled())
            return;
        post([state = m_state, f = std::forward<F>(f)]() mutable {
            if (!state->cancelled.load())
                f();
        });
    }

private:
    void post(std::function<void()> f);

    std::shared_ptr<jobs::JobState> m_state;
    QObject* m_context;
};

// The owner's view of one run. Copyable; a default-constructed handle refers to no job.
class JobHandle {
public:
    JobHandle() = default;
    explicit JobHandle(std::shared_ptr<jobs::JobState> state) : m_state(std::move(state)) {}

    bool valid() const { return bool(m_state); }
    bool isRunning() const { return m_state && !m_state->finished.load(); }
    bool isPaused() const;
    void cancel();
    void pause();
    void resume();

private:
    std::shared_ptr<jobs::JobState> m_state;
};

using JobFunction = std::function<void(Job&)>;

// Starts jobs for one owner (the context object) and waits for them when it goes.
class JobRunner {
public:
    // Deliveries run on context's thread. The runner must not outlive context (hold it as a
    // member or child of context).
    explicit JobRunner(QObject* context);
    ~JobRunner(); // cancels every job and waits for it
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    JobHandle start(const QString& name, JobFunction work);
    void cancelAll();
    // Cancels every job and blocks until all have returned (their deliveries are dropped).
    void cancelAndWait();
    // Jobs not done yet: the work function has not returned, or a delivery of it is still
    // queued (cancelled jobs included until their work returns).
    int running() const;

private:
    struct Worker {
        std::shared_ptr<jobs::JobState> state;
        std::thread thread;
    };
    void reap(); // joins workers that have finished

    QObject* m_context;
    std::vector<Worker> m_workers;
};

// At most one live run: starting a new one cancels the one before (whose results are dropped).
class LatestJob {
public:
    explicit LatestJob(JobRunner& runner) : m_runner(&runner) {}
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;

    JobHandle start(const QString& name, JobFunction work);
    // Cancels the current run, if any; its results are dropped.
    void cancel();
    bool isRunning() const { return m_current.isRunning(); }
    JobHandle current() const { return m_current; }

private:
    JobRunner* m_runner;
    JobHandle m_current;
};

} // namespace ts
