#pragma once
// QueryBusy: 1 while a completed-trade or open-order query runs. The flag lasts until those
// queries end (a catalogue choice does not clear it), so two runs never fill the same result
// lists at once. The completed-trade button tests it (a press while either query runs is refused
// with the busy message); the open-order query only sets it and refuses a second press of its
// own on its own account, so both queries may run at once and the flag stays up until the last
// one ends.

#include <atomic>

namespace ts {

class QueryBusy {
public:
    // Marks a query as running; false (and nothing changes) when one already runs.
    bool tryStart() {
        int expected = 0;
        return m_running.compare_exchange_strong(expected, 1);
    }
    // Marks a query as running whether or not another one runs.
    void enter() { m_running.fetch_add(1); }
    // A running query ended, whichever way.
    void finish() {
        int running = m_running.load();
        while (running > 0 && !m_running.compare_exchange_weak(running, running - 1)) {
        }
    }
    int value() const { return m_running.load() > 0 ? 1 : 0; }

private:
    std::atomic<int> m_running{0}; // queries running
};

} // namespace ts
