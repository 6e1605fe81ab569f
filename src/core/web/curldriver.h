#pragma once
// What every libcurl transfer of the program shares: the process-wide set-up (one
// curl_global_init, the share holding cookies, host names looked up and TLS sessions) and the
// loop that drives one transfer on a multi handle, so that a stop, a stall or the overall
// limit ends it within milliseconds rather than on libcurl's own one-second wake-up.

#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <optional>

namespace ts::webdetail {

// libcurl's global state, set up once on first use and never torn down (transfers may still
// run on detached workers at exit). Every user of libcurl calls this before its first handle.
void CurlReady();

// The process-wide share (cookies, host names, TLS sessions); sets libcurl up if needed.
CURLSH* CurlShare();

using CurlClock = std::chrono::steady_clock;

// What ends a driven transfer besides libcurl finishing it.
struct DriveLimits {
    const std::atomic_bool* cancel = nullptr; // set: stop now
    // Moved on by the transfer's callbacks whenever bytes go either way; null: no stall limit.
    // Set to the start when driving begins.
    CurlClock::time_point* lastProgress = nullptr;
    std::chrono::milliseconds stallAfter{0};
    std::optional<CurlClock::time_point> deadline; // the whole transfer; unset: none
};

// How driving ended: libcurl finished it (a stop included: cancelled then says so), no
// progress for stallAfter, or the deadline passed.
enum class Ended { Finished, Stalled, OverLimit };

struct Driven {
    Ended ended = Ended::Finished;
    bool cancelled = false; // the loop saw the stop flag
    CURLcode code = CURLE_OK;
};

// Adds easy to multi, drives it until it finishes or a limit ends it, and removes it again;
// the easy handle's information (response code, address) stays readable afterwards.
Driven DriveTransfer(CURLM* multi, CURL* easy, const DriveLimits& limits);

} // namespace ts::webdetail
