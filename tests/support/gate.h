#pragma once
// Gate: holds a fixture server's reply back until the test lets it go. The server thread waits
// at most 20 s, so a failing test cannot hang the server's shutdown.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tstest {

class Gate {
public:
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

} // namespace tstest
