#pragma once
// File-permission checks that also hold when the tests run as root (as they do in CI
// containers): root writes into read-only folders, so such a check runs with the effective
// user and group ids of "nobody" (65534) for its duration. glibc switches every thread of the
// process, workers included.

#include <unistd.h>

namespace tstest {

// Runs f without root's privileges over files. False when they could not be dropped or taken
// back (the caller skips the check).
template <typename F> bool withoutRootPrivileges(F&& f) {
    if (::geteuid() != 0) {
        f();
        return true;
    }
    if (::setegid(65534) != 0)
        return false;
    if (::seteuid(65534) != 0) {
        (void)::setegid(0);
        return false;
    }
    f();
    return ::seteuid(0) == 0 && ::setegid(0) == 0;
}

} // namespace tstest
