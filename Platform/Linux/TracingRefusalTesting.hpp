#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

#include "Platform/Core/Concurrency/DetachedThread.hpp"

// For tests: runs `work` on a thread of its own whose kernel refuses a call, as a sandbox's filter
// or a kernel built without the call does. The filter binds that thread and the children it forks,
// nothing else.

namespace platform::linux_::testing {

template <std::size_t N, typename F> void runUnderRefusal(sock_filter (&filter)[N], F work) {
    std::exception_ptr failure;
    platform::Thread refused([&] {
        try {
            sock_fprog program{static_cast<unsigned short>(N), filter};
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &program) != 0)
                throw std::runtime_error("cannot install the refusing filter");
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    refused.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The call `number` refused with `error`; only where its first argument's low word passes
// `test` (BPF_JEQ or BPF_JSET) against `value`, when a test is given.
template <typename F>
void runWhereCallIsRefused(std::uint32_t number, int error, F work, std::uint16_t test = 0, std::uint32_t value = 0) {
    const auto refuse = static_cast<std::uint32_t>(SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA));
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        // Without a test, a jump by `value` (0) that goes on to the refusal.
        BPF_JUMP(static_cast<std::uint16_t>(BPF_JMP | (test == 0 ? BPF_JA : test) | BPF_K), test == 0 ? 0 : value,
                 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    runUnderRefusal(filter, std::move(work));
}

// ptrace refused with EPERM.
template <typename F> void runWhereTracingIsRefused(F work) {
    runWhereCallIsRefused(__NR_ptrace, EPERM, std::move(work));
}

// A filter of a process's own (prctl PR_SET_SECCOMP) refused with EINVAL.
template <typename F> void runWhereFiltersAreRefused(F work) {
    runWhereCallIsRefused(__NR_prctl, EINVAL, std::move(work), BPF_JEQ, PR_SET_SECCOMP);
}

// A clone into a new user namespace refused with EPERM, as a container's filter refuses one.
template <typename F> void runWhereNamespacesAreRefused(F work) {
    runWhereCallIsRefused(__NR_clone, EPERM, std::move(work), BPF_JSET, CLONE_NEWUSER);
}

// Mounts refused with EPERM, as where a /proc that hides some of its entries may not be mounted
// again.
template <typename F> void runWhereMountsAreRefused(F work) {
    runWhereCallIsRefused(__NR_mount, EPERM, std::move(work));
}

} // namespace platform::linux_::testing
