#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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

// ptrace refused with EPERM.
template <typename F> void runWhereTracingIsRefused(F work) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    runUnderRefusal(filter, std::move(work));
}

// A filter of a process's own (prctl PR_SET_SECCOMP) refused with EINVAL.
template <typename F> void runWhereFiltersAreRefused(F work) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    runUnderRefusal(filter, std::move(work));
}

} // namespace platform::linux_::testing
