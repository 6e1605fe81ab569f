/*
 * Keeps one process-wide libcurl set-up, with a share for cookies, host lookups and TLS sessions,
 * and drives single transfers on a multi handle. The share's lock callbacks give each shared data
 * kind its own mutex. DriveTransfer loops on curl_multi_perform and waits in slices of at most 50
 * ms, checking the stall limit, the deadline and the cancel flag between slices.
 */
#include "web/curldriver.h"

#include <algorithm>
#include <mutex>

namespace ts::webdetail {

namespace {

// Connections are not shared between threads (libcurl's shared connection cache is not safe
// for concurrent use); a thread keeps its own while a KeptConnections lives on it.
struct CurlProcess {
    CURLSH* share = nullptr;
    // One mutex per curl_lock_data value, indexed directly by the value libcurl passes to lock and
    // unlock.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    CurlProcess() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlProcess::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlProcess::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlProcess*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlProcess*>(self)->locks[data].unlock();
    }
};

CurlProcess& curlProcess() {
    static CurlProcess* process = new CurlProcess; // thread-safe, never destroyed
    return *process;
}

} // namespace

void CurlReady() {
    curlProcess();
}

CURLSH* CurlShare() {
    return curlProcess().share;
}

Driven DriveTransfer(CURLM* multi, CURL* easy, const DriveLimits& limits) {
    Driven driven;
    curl_multi_add_handle(multi, easy);
    const auto stallAfter = limits.stallAfter;
    if (limits.lastProgress)
        *limits.lastProgress = CurlClock::now();
    int running = 1;
    while (running) {
        // A multi error or a finished transfer leaves the loop with ended still Finished.
        if (curl_multi_perform(multi, &running) != CURLM_OK || !running)
            break;
        const auto now = CurlClock::now();
        // The longest wait before looking again: 50 ms, less when a limit comes sooner.
        CurlClock::duration left = std::chrono::milliseconds(50);
        if (limits.lastProgress) {
            const auto idle = now - *limits.lastProgress;
            if (idle >= stallAfter) {
                driven.ended = Ended::Stalled;
                break;
            }
            // Example: with stallAfter at 18000 ms and 17990 ms idle, 10 ms are left, so the wait
            // shrinks to 10 ms and the stall is caught on time.
            left = std::min<CurlClock::duration>(left, stallAfter - idle);
        }
        if (limits.deadline) {
            if (now >= *limits.deadline) {
                driven.ended = Ended::OverLimit;
                break;
            }
            left = std::min<CurlClock::duration>(left, *limits.deadline - now);
        }
        if (limits.cancel && limits.cancel->load(std::memory_order_relaxed)) {
            driven.cancelled = true;
            break;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        // The clamp keeps a sub-millisecond remainder, truncated to 0, from becoming a busy loop,
        // and caps each wait at 50 ms.
        curl_multi_poll(multi, nullptr, 0, int(std::clamp<long long>(wait, 1, 50)), nullptr);
    }
    int queued = 0;
    // All queued messages are drained; the last DONE message sets the code, and with none queued
    // it stays CURLE_OK.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE)
            driven.code = msg->data.result;
    curl_multi_remove_handle(multi, easy);
    return driven;
}

} // namespace ts::webdetail
