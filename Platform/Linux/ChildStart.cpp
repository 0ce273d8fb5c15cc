#include "Platform/Linux/ChildStart.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform::linux_ {

ChildStartError::ChildStartError(ChildStartStep step, std::int32_t descriptorIndex, int errorNumber,
                                 std::string path)
    : PosixError(errorNumber, std::string(rawValue(step)), std::move(path)), step_(step),
      descriptorIndex_(descriptorIndex) {}

ChildDescriptorLimitError::ChildDescriptorLimitError(std::uint64_t softLimit, std::uint64_t neededLimit,
                                                     std::string path)
    : PosixError(EMFILE, "getrlimit", std::move(path)), softLimit_(softLimit), neededLimit_(neededLimit) {}

std::optional<std::string> ChildDescriptorLimitError::errorDescription() const {
    return "soft limit RLIMIT_NOFILE is " + std::to_string(softLimit_) + "; the child needs at least " +
           std::to_string(neededLimit_);
}

std::uint64_t descriptorLimitNeeded(const ChildStartRequest& request) {
    // Where the child's private copies and report channel start (ChildStartPlan::firstFree).
    std::int64_t highest = STDERR_FILENO;
    for (const std::int32_t number : request.inheritedDescriptors)
        highest = std::max<std::int64_t>(highest, number);
    for (const auto& descriptor : request.descriptors)
        highest = std::max<std::int64_t>(highest, descriptor.target);
    return static_cast<std::uint64_t>(highest) + 1 + request.descriptors.size() + 1;
}

void requireDescriptorLimit(const ChildStartRequest& request) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const std::uint64_t needed = descriptorLimitNeeded(request);
    if (static_cast<std::uint64_t>(limit.rlim_cur) < needed)
        throw ChildDescriptorLimitError(static_cast<std::uint64_t>(limit.rlim_cur), needed,
                                        request.executablePath);
}

namespace {

// What the child writes to its report channel when it cannot start its program; one write of
// a size a pipe takes at once.
struct ChildStartReport {
    std::int32_t step = 0;
    std::int32_t descriptorIndex = -1;
    std::int32_t errorNumber = 0;
};

// The lock-down filter: on this machine's own system-call ABI, no process but a thread of the
// caller's own (a clone that shares its thread group), and an exec only where a tracer that asked
// to see it lets it pass, which leaves the one exec that starts the program: the tracer of its
// start lets go of the child right after. Any other ABI gets no call at all. A new-style clone,
// whose flags the filter cannot read, is refused as unknown, so the C library falls back to the
// old one for its threads.
#if defined(__x86_64__)
constexpr std::uint32_t childStartLockDownArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t childStartLockDownArch = AUDIT_ARCH_AARCH64;
#endif

constexpr std::uint32_t childStartRefuse(int error) {
    return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
}

#if defined(__x86_64__) || defined(__aarch64__)
#define CHILD_START_HAS_LOCK_DOWN 1
// The flags' low word: both ABIs are little-endian.
constexpr std::uint32_t childStartFirstArgument = offsetof(seccomp_data, args);
const sock_filter childStartLockDownFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, childStartLockDownArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
#endif
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
#ifdef __NR_fork
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
#endif
#ifdef __NR_vfork
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
#endif
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(ENOSYS)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, childStartFirstArgument),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
};
const sock_fprog childStartLockDownProgram{static_cast<unsigned short>(std::size(childStartLockDownFilter)),
                                           const_cast<sock_filter*>(childStartLockDownFilter)};
#endif

// Everything the child reads between fork and exec, made before the fork: the child itself
// allocates nothing and calls only async-signal-safe functions.
struct ChildStartPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const ChildDescriptor* descriptors = nullptr;
    std::size_t descriptorCount = 0;
    // One slot per descriptor for the child's private copy of its source.
    int* copies = nullptr;
    const std::int32_t* inherited = nullptr;
    std::size_t inheritedCount = 0;
    // Every number the child keeps open, ascending.
    const std::int32_t* kept = nullptr;
    std::size_t keptCount = 0;
    // Above every kept number: where the child's private copies go.
    int firstFree = 3;
    // The descriptor limit, for a kernel without close_range.
    rlim_t descriptorLimit = 1024;
    int reportDescriptor = -1;
    bool newSession = false;
    bool stopAtExec = false;
    // The filter to hold the program to, or none.
    const sock_fprog* lockDown = nullptr;
};

int childStartPidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int childStartPidfdSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

[[noreturn]] void childStartFail(int reportDescriptor, ChildStartStep step, std::int32_t index,
                                 int error) noexcept {
    const ChildStartReport report{static_cast<std::int32_t>(static_cast<int>(step)), index, error};
    while (::write(reportDescriptor, &report, sizeof report) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Marks [low, high] close-on-exec; false with errno set when that cannot be done.
bool childStartMarkCloseOnExec(unsigned low, unsigned high, rlim_t limit) noexcept {
    if (::syscall(SYS_close_range, low, high, CLOSE_RANGE_CLOEXEC) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    const rlim_t last = std::min<rlim_t>(static_cast<rlim_t>(high), limit == 0 ? 0 : limit - 1);
    for (rlim_t fd = low; fd <= last && fd <= static_cast<rlim_t>(INT_MAX); ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    return true;
}

// The child side, from the fork to the exec.
[[noreturn]] void childStartRun(const ChildStartPlan& plan) noexcept {
    int report = plan.reportDescriptor;
    // The report channel must not sit on a number the child is given.
    const int movedReport = ::fcntl(report, F_DUPFD_CLOEXEC, plan.firstFree);
    if (movedReport < 0)
        childStartFail(report, ChildStartStep::placeDescriptor, -1, errno);
    report = movedReport;

    // Every signal at its default action (SIGKILL and SIGSTOP have no other); the C library's
    // own signals refuse a change and are left alone.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        if (::sigaction(signal, &defaultAction, nullptr) != 0 && errno != EINVAL)
            childStartFail(report, ChildStartStep::resetSignals, -1, errno);
    }

    if (plan.newSession && ::setsid() < 0)
        childStartFail(report, ChildStartStep::newSession, -1, errno);

    // Private copies first, above every target, so that no placement overwrites the source of a
    // later one and each dup2 below clears close-on-exec (a dup2 onto itself would not).
    for (std::size_t index = 0; index < plan.descriptorCount; ++index) {
        plan.copies[index] = ::fcntl(plan.descriptors[index].source, F_DUPFD_CLOEXEC, plan.firstFree);
        if (plan.copies[index] < 0)
            childStartFail(report, ChildStartStep::placeDescriptor, static_cast<std::int32_t>(index), errno);
    }
    for (std::size_t index = 0; index < plan.descriptorCount; ++index) {
        while (::dup2(plan.copies[index], plan.descriptors[index].target) < 0) {
            if (errno != EINTR && errno != EBUSY)
                childStartFail(report, ChildStartStep::placeDescriptor, static_cast<std::int32_t>(index),
                               errno);
        }
    }
    for (std::size_t index = 0; index < plan.inheritedCount; ++index) {
        const int flags = ::fcntl(plan.inherited[index], F_GETFD);
        if (flags >= 0 && ::fcntl(plan.inherited[index], F_SETFD, flags & ~FD_CLOEXEC) != 0)
            childStartFail(report, ChildStartStep::closeOnExec, -1, errno);
    }

    // Everything else, whoever opened it and however, ends at the exec.
    unsigned low = 0;
    for (std::size_t index = 0; index < plan.keptCount; ++index) {
        const auto keptNumber = static_cast<unsigned>(plan.kept[index]);
        if (keptNumber > low && !childStartMarkCloseOnExec(low, keptNumber - 1, plan.descriptorLimit))
            childStartFail(report, ChildStartStep::closeOnExec, -1, errno);
        low = keptNumber + 1;
    }
    if (!childStartMarkCloseOnExec(low, ~0U, plan.descriptorLimit))
        childStartFail(report, ChildStartStep::closeOnExec, -1, errno);

    if (plan.stopAtExec) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            childStartFail(report, ChildStartStep::trace, -1, errno);
        // Lets the parent set its tracing options before the exec.
        if (::kill(::getpid(), SIGSTOP) != 0)
            childStartFail(report, ChildStartStep::trace, -1, errno);
    }

    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        childStartFail(report, ChildStartStep::resetSignals, -1, errno);

    // Last, so that nothing of the preparation runs under it; without privileges of its own a
    // process may filter itself only once it can gain none by an exec.
    if (plan.lockDown != nullptr &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0 ||
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, plan.lockDown, 0UL, 0UL) != 0))
        childStartFail(report, ChildStartStep::lockDown, -1, errno);

    ::execve(plan.path, plan.argv, plan.envp);
    childStartFail(report, ChildStartStep::execute, -1, errno);
}

void childStartReap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Kills a child that is still ours (unreaped) and reaps it.
void childStartDiscard(pid_t pid, int pidfd) {
    if (pidfd >= 0)
        (void)childStartPidfdSignal(pidfd, SIGKILL);
    else
        (void)::kill(pid, SIGKILL);
    childStartReap(pid);
}

// The report of a child that ended before its program ran, if it wrote one.
std::optional<ChildStartReport> childStartReadReport(int descriptor) {
    ChildStartReport report{};
    for (;;) {
        const ssize_t count = ::read(descriptor, &report, sizeof report);
        if (count < 0 && errno == EINTR)
            continue;
        if (count == static_cast<ssize_t>(sizeof report))
            return report;
        return std::nullopt;
    }
}

[[noreturn]] void childStartThrowReport(const std::optional<ChildStartReport>& report,
                                        const std::string& path) {
    if (!report)
        throw ChildStartError(ChildStartStep::observe, -1, ESRCH, path);
    const auto steps = allCases<ChildStartStep>();
    const auto index = static_cast<std::size_t>(report->step);
    const ChildStartStep step = index < steps.size() ? steps[index] : ChildStartStep::observe;
    throw ChildStartError(step, report->descriptorIndex, report->errorNumber, path);
}

// Follows the traced child to its exec and lets it go, stopped before its program's first
// instruction; a locked-down child's exec must stop at its filter on the way, which this lets
// pass. Runs on the forking thread, which is the child's tracer.
void childStartAwaitStopAtExec(pid_t pid, int pidfd, int reportDescriptor, bool lockedDown,
                               const std::string& path) {
    const auto fail = [&](ChildStartStep step, int error) {
        childStartDiscard(pid, pidfd);
        throw ChildStartError(step, -1, error, path);
    };
    bool optionsSet = false;
    bool heldAtFilter = false;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            // Something else reaps our children: nothing is left to reap, and a child still
            // there gets no further than this.
            const int waitError = errno;
            (void)childStartPidfdSignal(pidfd, SIGKILL);
            throw ChildStartError(ChildStartStep::observe, -1, waitError, path);
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            childStartThrowReport(childStartReadReport(reportDescriptor), path);
        if (!WIFSTOPPED(status))
            continue;
        const int signal = WSTOPSIG(status);
        if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_SECCOMP) {
            heldAtFilter = true;
            if (::ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0)
                fail(ChildStartStep::trace, errno);
            continue;
        }
        if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
            // An exec that passed no filter ran a program that nothing holds.
            if (lockedDown && !heldAtFilter)
                fail(ChildStartStep::lockDown, ENOSYS);
            // Pending when the tracing ends, so the child stops on its way back to user space.
            if (childStartPidfdSignal(pidfd, SIGSTOP) != 0)
                fail(ChildStartStep::trace, errno);
            if (::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0)
                fail(ChildStartStep::trace, errno);
            break;
        }
        if (signal == SIGSTOP && !optionsSet) {
            const long options =
                PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | (lockedDown ? PTRACE_O_TRACESECCOMP : 0);
            if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0)
                fail(ChildStartStep::trace, errno);
            optionsSet = true;
        }
        // Any other signal before the exec reaches the child as it came; a SIGSTOP is dropped,
        // the child stops at its exec anyway.
        const long delivered = signal == SIGSTOP ? 0 : signal;
        if (::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(delivered)) != 0)
            fail(ChildStartStep::trace, errno);
    }

    // Returns once the stop has happened, leaving its report for whoever waits later.
    for (;;) {
        siginfo_t info{};
        if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                     WSTOPPED | WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            fail(ChildStartStep::observe, errno);
        }
        if (info.si_code == CLD_STOPPED)
            return;
        // Killed from outside before it could stop.
        childStartReap(pid);
        throw ChildStartError(ChildStartStep::observe, -1, ESRCH, path);
    }
}

bool childStartHasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

} // namespace

StartedChild startChild(const ChildStartRequest& request) {
    const std::string& path = request.executablePath;
    const bool nulFree = !childStartHasNul(path) &&
                         std::none_of(request.arguments.begin(), request.arguments.end(), childStartHasNul) &&
                         (!request.environment || std::none_of(request.environment->begin(),
                                                               request.environment->end(), childStartHasNul));
    if (!path.starts_with('/') || !nulFree || (request.lockDownProcessCreation && !request.stopAtExec))
        throw PosixError(EINVAL, "execve", path);
#ifndef CHILD_START_HAS_LOCK_DOWN
    if (request.lockDownProcessCreation)
        throw PosixError(ENOSYS, "seccomp", path);
#endif

    std::vector<std::int32_t> kept(request.inheritedDescriptors);
    for (const auto& descriptor : request.descriptors) {
        if (descriptor.source < 0 || descriptor.target < 0)
            throw PosixError(EBADF, "execve", path);
        kept.push_back(descriptor.target);
    }
    if (std::any_of(kept.begin(), kept.end(), [](std::int32_t number) { return number < 0; }))
        throw PosixError(EBADF, "execve", path);
    std::sort(kept.begin(), kept.end());
    if (std::adjacent_find(kept.begin(), kept.end()) != kept.end())
        throw PosixError(EINVAL, "execve", path);

    std::vector<char*> argv;
    argv.reserve(request.arguments.size() + 1);
    for (const auto& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (request.environment) {
        envp.reserve(request.environment->size() + 1);
        for (const auto& entry : *request.environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    std::vector<int> copies(request.descriptors.size(), -1);

    requireDescriptorLimit(request);
    rlimit limit{};
    const rlim_t descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;

    std::array<int, 2> reportEnds{};
    if (::pipe2(reportEnds.data(), O_CLOEXEC) != 0)
        throw PosixError::fromErrno("pipe2", path);
    fs::UniqueFd reportRead(reportEnds[0]);
    fs::UniqueFd reportWrite(reportEnds[1]);
    if (request.stopAtExec) {
        // The child's report is read only after it has ended; a later fork elsewhere may still
        // hold the writing end open then.
        const int flags = ::fcntl(reportRead.get(), F_GETFL);
        if (flags < 0 || ::fcntl(reportRead.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            throw PosixError::fromErrno("fcntl", path);
    }

    ChildStartPlan plan;
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = request.environment ? envp.data() : environ;
    plan.descriptors = request.descriptors.data();
    plan.descriptorCount = request.descriptors.size();
    plan.copies = copies.data();
    plan.inherited = request.inheritedDescriptors.data();
    plan.inheritedCount = request.inheritedDescriptors.size();
    plan.kept = kept.data();
    plan.keptCount = kept.size();
    plan.firstFree = std::max(3, kept.empty() ? 0 : kept.back() + 1);
    plan.descriptorLimit = descriptorLimit;
    plan.reportDescriptor = reportWrite.get();
    plan.newSession = request.newSession;
    plan.stopAtExec = request.stopAtExec;
#ifdef CHILD_START_HAS_LOCK_DOWN
    if (request.lockDownProcessCreation)
        plan.lockDown = &childStartLockDownProgram;
#endif

    // No handler of this process may run in the child before it has reset them all.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    const int masked = ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    if (masked != 0)
        throw PosixError(masked, "pthread_sigmask", path);
    const pid_t pid = ::fork();
    if (pid == 0)
        childStartRun(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWrite.reset();
    if (pid < 0)
        throw PosixError(forkError, "fork", path);

    // Taken while the child is unreaped, so it names this child and no later one.
    const int pidfd = childStartPidfdOpen(pid);
    if (pidfd < 0) {
        const int openError = errno;
        childStartDiscard(pid, -1);
        throw PosixError(openError, "pidfd_open", path);
    }
    StartedChild started{static_cast<std::int32_t>(pid), fs::UniqueFd(pidfd)};

    if (request.stopAtExec) {
        childStartAwaitStopAtExec(pid, pidfd, reportRead.get(), request.lockDownProcessCreation, path);
        return started;
    }
    // End of file once the exec closed the child's report end; a report otherwise.
    if (const auto report = childStartReadReport(reportRead.get())) {
        childStartReap(pid);
        childStartThrowReport(report, path);
    }
    return started;
}

void discardStartedChild(const StartedChild& child) {
    if (child.processIdentifier > 0)
        childStartDiscard(static_cast<pid_t>(child.processIdentifier), child.processDescriptor.get());
}

} // namespace platform::linux_
