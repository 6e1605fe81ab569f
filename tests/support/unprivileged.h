#pragma once
// File-permission checks that also hold when the tests run as root (as they do in CI
// containers): root ignores permission bits through its capabilities CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH and CAP_FOWNER, so such a check runs with those taken out of the calling
// thread's effective set. Capabilities belong to a thread and are inherited by the threads it
// starts, so a worker started inside the check (a job) is bound as well. Nothing is sent to
// other threads (unlike seteuid, which glibc broadcasts to every thread).

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tstest {

namespace detail {
struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};
inline bool getCapabilities(Capabilities& c) {
    c.header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &c.header, c.data) == 0;
}
inline bool setCapabilities(Capabilities& c) {
    c.header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &c.header, c.data) == 0;
}
} // namespace detail

// Runs f with permission bits applying to this thread (and the threads it starts meanwhile).
// False when the capabilities could not be dropped or taken back (the caller skips the check).
template <typename F> bool withoutRootPrivileges(F&& f) {
    if (::geteuid() != 0) {
        f();
        return true;
    }
    detail::Capabilities saved;
    if (!detail::getCapabilities(saved))
        return false;
    detail::Capabilities reduced = saved;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        reduced.data[cap / 32].effective &= ~(1u << (cap % 32));
    if (!detail::setCapabilities(reduced))
        return false;
    f();
    return detail::setCapabilities(saved);
}

} // namespace tstest
