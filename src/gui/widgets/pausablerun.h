#pragma once
// A job the user pauses and goes on with, as a list window runs it (the all-games scan, the
// new-game look-up): what the job delivers while paused is held and shown when it goes on, so
// nothing moves on a paused list, and the estimate's clock leaves the paused time out.

#include "jobs/job.h"

#include <QElapsedTimer>
#include <functional>
#include <vector>

namespace ts::gui {

class PausableRun {
public:
    // A new run of `job`: nothing held, the clock from now.
    void begin(JobHandle job) {
        m_job = std::move(job);
        m_held.clear();
        m_pausedMs = 0;
        m_pausedSince.invalidate();
        m_clock.start();
    }
    const JobHandle& job() const { return m_job; }
    bool isPaused() const { return m_job.isPaused(); }

    // f now, or when the run goes on.
    void whenRunning(std::function<void()> f) {
        if (m_job.isPaused())
            m_held.push_back(std::move(f));
        else
            f();
    }
    void pause() {
        m_job.pause();
        m_pausedSince.start();
    }
    // Goes on: what was held is shown first, in the order it came.
    void goOn() {
        if (m_pausedSince.isValid())
            m_pausedMs += m_pausedSince.elapsed();
        m_pausedSince.invalidate();
        std::vector<std::function<void()>> held;
        held.swap(m_held);
        m_job.resume();
        for (auto& f : held)
            f();
    }
    // Cancels the run (what it held is dropped) or, once it ended, forgets it.
    void end() {
        m_held.clear();
        m_job.cancel();
        m_job = JobHandle();
    }
    // Milliseconds run so far, the paused time left out; 0 before the first run.
    qint64 runningMs() const { return m_clock.isValid() ? m_clock.elapsed() - m_pausedMs : 0; }

private:
    JobHandle m_job;
    std::vector<std::function<void()>> m_held;
    QElapsedTimer m_clock;
    QElapsedTimer m_pausedSince;
    qint64 m_pausedMs = 0;
};

} // namespace ts::gui
