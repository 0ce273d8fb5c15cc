#include "Platform/Linux/ChildStart.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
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
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
// start lets go of the child right after. Any other ABI gets no call at all, the 16-bit and 32-bit
// credential calls among them. A new-style clone, whose flags the filter cannot read, is refused
// as unknown, so the C library falls back to the old one for its threads. Nor may the program
// reach a process or a program through another door: a filter of its own that hands a call to a
// listener outranks this one's tracing, and a listener could let an exec go on, so no filter gets
// a listener; tracing another process, reading or writing its memory, taking one of its
// descriptors or comparing them could make that one start what this one may not (its host, or
// another run whose exec it would let pass as that one's tracer) or take what it holds; the only
// process descriptor it opens is its own (the first process of its pid namespace). The kernel's
// submission rings carry out their operations past every filter, and the set of those operations
// grows with the kernel, so the rings are refused as unknown. No credential changes: each would
// clear the signal its starter's end sends it, as a change of that signal itself would, and a
// session keyring handed to its parent would change that parent's. No lease: a lease on a file of
// its user holds every other process's open of that file, its host's among them, until the kernel
// breaks it long after.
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
// The low words of a clone's flags, a process control's option, a pid and a filter's flags: both
// ABIs are little-endian.
constexpr std::uint32_t childStartFirstArgument = offsetof(seccomp_data, args);
constexpr std::uint32_t childStartSecondArgument = offsetof(seccomp_data, args) + sizeof(std::uint64_t);
// The child's own pid in the pid namespace it leads.
constexpr std::uint32_t childStartOwnPid = 1;
// The call `number` gets `action` at once.
#define CHILD_START_ANSWER_CALL(number, action)                                                              \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1), BPF_STMT(BPF_RET | BPF_K, action)
// The call `number` is refused with `error` when the low word at `argument` passes `test` against
// `value` (BPF_JEQ or BPF_JSET), and allowed otherwise.
#define CHILD_START_REFUSE_CALL_WHEN(number, argument, test, value, error)                                   \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 4), BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument),         \
        BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 1), BPF_STMT(BPF_RET | BPF_K, childStartRefuse(error)),   \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)
// The call `number` is allowed when the low word at `argument` is `value`, and refused with `error`
// otherwise.
#define CHILD_START_REFUSE_CALL_UNLESS(number, argument, value, error)                                       \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 4), BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument),         \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),      \
        BPF_STMT(BPF_RET | BPF_K, childStartRefuse(error))
const sock_filter childStartLockDownFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, childStartLockDownArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
#endif
    CHILD_START_ANSWER_CALL(__NR_execve, SECCOMP_RET_TRACE),
    CHILD_START_ANSWER_CALL(__NR_execveat, SECCOMP_RET_TRACE),
#ifdef __NR_fork
    CHILD_START_ANSWER_CALL(__NR_fork, childStartRefuse(EPERM)),
#endif
#ifdef __NR_vfork
    CHILD_START_ANSWER_CALL(__NR_vfork, childStartRefuse(EPERM)),
#endif
    CHILD_START_ANSWER_CALL(__NR_clone3, childStartRefuse(ENOSYS)),
    CHILD_START_ANSWER_CALL(__NR_io_uring_setup, childStartRefuse(ENOSYS)),
    CHILD_START_ANSWER_CALL(__NR_io_uring_enter, childStartRefuse(ENOSYS)),
    CHILD_START_ANSWER_CALL(__NR_io_uring_register, childStartRefuse(ENOSYS)),
    CHILD_START_ANSWER_CALL(__NR_ptrace, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_process_vm_readv, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_process_vm_writev, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_process_madvise, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_pidfd_getfd, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_kcmp, childStartRefuse(EPERM)),
    CHILD_START_REFUSE_CALL_UNLESS(__NR_pidfd_open, childStartFirstArgument, childStartOwnPid, EPERM),
    CHILD_START_ANSWER_CALL(__NR_setuid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setgid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setreuid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setregid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setresuid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setresgid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setfsuid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setfsgid, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_setgroups, childStartRefuse(EPERM)),
    CHILD_START_ANSWER_CALL(__NR_capset, childStartRefuse(EPERM)),
    CHILD_START_REFUSE_CALL_WHEN(__NR_keyctl, childStartFirstArgument, BPF_JEQ, KEYCTL_SESSION_TO_PARENT, EPERM),
    CHILD_START_REFUSE_CALL_WHEN(__NR_fcntl, childStartSecondArgument, BPF_JEQ, F_SETLEASE, EPERM),
    CHILD_START_REFUSE_CALL_WHEN(__NR_prctl, childStartFirstArgument, BPF_JEQ, PR_SET_PDEATHSIG, EPERM),
    CHILD_START_REFUSE_CALL_WHEN(__NR_seccomp, childStartSecondArgument, BPF_JSET,
                                 SECCOMP_FILTER_FLAG_NEW_LISTENER, EPERM),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, childStartFirstArgument),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, childStartRefuse(EPERM)),
};
#undef CHILD_START_REFUSE_CALL_UNLESS
#undef CHILD_START_REFUSE_CALL_WHEN
#undef CHILD_START_ANSWER_CALL
const sock_fprog childStartLockDownProgram{static_cast<unsigned short>(std::size(childStartLockDownFilter)),
                                           const_cast<sock_filter*>(childStartLockDownFilter)};
#endif

// The namespaces a locked-down child leads: its pids, its users, its mounts and its System V IPC.
constexpr int childStartIsolationFlags = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC;
// Where a locked-down child runs from its start to its exec: far more than that preparation takes,
// sanitizers' own frames included.
constexpr std::size_t childStartStackBytes = 256 * 1024;

// Everything the child reads between its start and its exec, made before it: the child itself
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
    // The starter's process descriptor, readable once it has ended, for a child that ends with it;
    // -1 otherwise.
    int starterDescriptor = -1;
    bool stopAtExec = false;
    // The filter to hold the program to, or none.
    const sock_fprog* lockDown = nullptr;
    // For a locked-down child: the lines of its user and group maps ("<id> <id> 1"), and the
    // mount points it sees read-only (parents before what is mounted below them).
    const char* userMap = nullptr;
    const char* groupMap = nullptr;
    const char* const* readOnlyMounts = nullptr;
    std::size_t readOnlyMountCount = 0;
    // A /dev/shm to give a file system of its own.
    bool privateSharedMemory = false;
};

int childStartPidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int childStartPidfdSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// Reports the failed step and ends the child; returns only in the compiler's view. Nothing on the
// child's way is declared not to return: a locked-down child runs on a stack of its own, where the
// address sanitizer's clean-up before such a call would take it for a stack gone wrong.
int childStartFail(int reportDescriptor, ChildStartStep step, std::int32_t index, int error) noexcept {
    const ChildStartReport report{static_cast<std::int32_t>(static_cast<int>(step)), index, error};
    while (::write(reportDescriptor, &report, sizeof report) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_exit_group, 127);
    return 127;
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

// Writes the whole of `text` to the existing file at `path`; false with errno set otherwise.
bool childStartWriteFile(const char* path, const char* text) noexcept {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t length = std::strlen(text);
    const ssize_t written = ::write(fd, text, length);
    const int writeError = errno;
    ::close(fd);
    if (written == static_cast<ssize_t>(length))
        return true;
    errno = written < 0 ? writeError : EIO;
    return false;
}

// The child's user and group are the starter's, and the only ones its namespace knows, so it has
// none to change to; nor may it set a list of groups.
bool childStartMapIdentity(const ChildStartPlan& plan) noexcept {
    return childStartWriteFile("/proc/self/setgroups", "deny") &&
           childStartWriteFile("/proc/self/uid_map", plan.userMap) &&
           childStartWriteFile("/proc/self/gid_map", plan.groupMap);
}

// The mount at `point` (the topmost there) read-only, the rest of its flags kept, as a namespace
// of its own must keep the flags it was handed. A point the child cannot reach is one it cannot
// write below either.
bool childStartRemountReadOnly(const char* point) noexcept {
    struct statfs mounted {};
    if (::statfs(point, &mounted) != 0)
        return errno == ENOENT || errno == EACCES;
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    if ((mounted.f_flags & ST_NOSUID) != 0)
        flags |= MS_NOSUID;
    if ((mounted.f_flags & ST_NODEV) != 0)
        flags |= MS_NODEV;
    if ((mounted.f_flags & ST_NOEXEC) != 0)
        flags |= MS_NOEXEC;
    // No access-time flag: a remount keeps those it has.
    return ::mount(nullptr, point, nullptr, flags, nullptr) == 0;
}

// `path` of the child's own /proc read-only; one this kernel lacks has nothing to protect.
bool childStartProtectProcEntry(const char* path) noexcept {
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        return errno == ENOENT;
    return ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                   nullptr) == 0;
}

// The child's mounts are its own from here on, seen by nobody else nor changed by anyone else's:
// a /proc of its own pid namespace, in which no other process has an entry; the kernel's settings
// and /sys read-only (through them a root child could end, stop or start processes: the magic
// SysRq key, cgroups' kill and freeze, the core dump and module helpers); a /dev/shm of its own.
bool childStartMountPrivately(const ChildStartPlan& plan) noexcept {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        !childStartProtectProcEntry("/proc/sys") || !childStartProtectProcEntry("/proc/sysrq-trigger"))
        return false;
    for (std::size_t index = 0; index < plan.readOnlyMountCount; ++index) {
        if (!childStartRemountReadOnly(plan.readOnlyMounts[index]))
            return false;
    }
    return !plan.privateSharedMemory ||
           ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

// The child's session keyring is one of its own, empty: the one it was started with is its
// starter's, and whoever holds it reads every key in it and may add, replace or remove them. A
// kernel without keys has none to share.
bool childStartOwnKeyring() noexcept {
    return ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 || errno == ENOSYS;
}

// No capability is left to the child, in its namespace or for what it executes.
bool childStartDropCapabilities() noexcept {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0UL, 0UL, 0UL) != 0 && errno != EINVAL)
        return false;
    // The bounding set ends at the kernel's last capability, where the call answers EINVAL.
    for (unsigned long capability = 0; capability < 64; ++capability) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0UL, 0UL, 0UL) != 0 && errno != EINVAL)
            return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    return ::syscall(SYS_capset, &header, none.data()) == 0;
}

// The child side, from the start to the exec; returns (in the compiler's view only) the status a
// failure ended it with.
int childStartRun(const ChildStartPlan& plan) noexcept {
    int report = plan.reportDescriptor;
    // The report channel must not sit on a number the child is given.
    const int movedReport = ::fcntl(report, F_DUPFD_CLOEXEC, plan.firstFree);
    if (movedReport < 0)
        return childStartFail(report, ChildStartStep::placeDescriptor, -1, errno);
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
            return childStartFail(report, ChildStartStep::resetSignals, -1, errno);
    }

    // Made while the child may still mount: the capabilities of its namespace go last.
    if (plan.userMap != nullptr) {
        if (!childStartMapIdentity(plan))
            return childStartFail(report, ChildStartStep::mapIdentity, -1, errno);
        if (!childStartMountPrivately(plan))
            return childStartFail(report, ChildStartStep::mountPrivately, -1, errno);
        if (!childStartOwnKeyring())
            return childStartFail(report, ChildStartStep::ownKeyring, -1, errno);
    }

    if (plan.newSession && ::setsid() < 0)
        return childStartFail(report, ChildStartStep::newSession, -1, errno);

    if (plan.userMap != nullptr && !childStartDropCapabilities())
        return childStartFail(report, ChildStartStep::dropCapabilities, -1, errno);

    if (plan.starterDescriptor >= 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) != 0)
            return childStartFail(report, ChildStartStep::endWithStarter, -1, errno);
        // A starter that ended before the signal was asked for sent none.
        pollfd starter{plan.starterDescriptor, POLLIN, 0};
        const int ended = ::poll(&starter, 1, 0);
        if (ended != 0)
            return childStartFail(report, ChildStartStep::endWithStarter, -1, ended < 0 ? errno : ESRCH);
    }

    // Private copies first, above every target, so that no placement overwrites the source of a
    // later one and each dup2 below clears close-on-exec (a dup2 onto itself would not).
    for (std::size_t index = 0; index < plan.descriptorCount; ++index) {
        plan.copies[index] = ::fcntl(plan.descriptors[index].source, F_DUPFD_CLOEXEC, plan.firstFree);
        if (plan.copies[index] < 0)
            return childStartFail(report, ChildStartStep::placeDescriptor, static_cast<std::int32_t>(index),
                                  errno);
    }
    for (std::size_t index = 0; index < plan.descriptorCount; ++index) {
        while (::dup2(plan.copies[index], plan.descriptors[index].target) < 0) {
            if (errno != EINTR && errno != EBUSY)
                return childStartFail(report, ChildStartStep::placeDescriptor, static_cast<std::int32_t>(index),
                                      errno);
        }
    }
    for (std::size_t index = 0; index < plan.inheritedCount; ++index) {
        const int flags = ::fcntl(plan.inherited[index], F_GETFD);
        if (flags >= 0 && ::fcntl(plan.inherited[index], F_SETFD, flags & ~FD_CLOEXEC) != 0)
            return childStartFail(report, ChildStartStep::closeOnExec, -1, errno);
    }

    // Everything else, whoever opened it and however, ends at the exec.
    unsigned low = 0;
    for (std::size_t index = 0; index < plan.keptCount; ++index) {
        const auto keptNumber = static_cast<unsigned>(plan.kept[index]);
        if (keptNumber > low && !childStartMarkCloseOnExec(low, keptNumber - 1, plan.descriptorLimit))
            return childStartFail(report, ChildStartStep::closeOnExec, -1, errno);
        low = keptNumber + 1;
    }
    if (!childStartMarkCloseOnExec(low, ~0U, plan.descriptorLimit))
        return childStartFail(report, ChildStartStep::closeOnExec, -1, errno);

    if (plan.stopAtExec) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            return childStartFail(report, ChildStartStep::trace, -1, errno);
        // Lets the parent set its tracing options before the exec. The first process of a pid
        // namespace would ignore a stop it sends itself, but not once it is traced.
        if (::kill(::getpid(), SIGSTOP) != 0)
            return childStartFail(report, ChildStartStep::trace, -1, errno);
    }

    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        return childStartFail(report, ChildStartStep::resetSignals, -1, errno);

    // Last, so that nothing of the preparation runs under it; without privileges of its own a
    // process may filter itself only once it can gain none by an exec.
    if (plan.lockDown != nullptr &&
        (::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0 ||
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, plan.lockDown, 0UL, 0UL) != 0))
        return childStartFail(report, ChildStartStep::lockDown, -1, errno);

    ::execve(plan.path, plan.argv, plan.envp);
    return childStartFail(report, ChildStartStep::execute, -1, errno);
}

int childStartIsolatedEntry(void* plan) {
    return childStartRun(*static_cast<const ChildStartPlan*>(plan));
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

// A mount point as /proc/<pid>/mountinfo writes it, its space, tab, newline and backslash escaped
// as three octal digits.
std::string childStartUnescapeMountPoint(std::string_view field) {
    std::string point;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                        field.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                        [](char digit) { return digit >= '0' && digit <= '7'; })) {
            point += static_cast<char>(((field[at + 1] - '0') << 6) | ((field[at + 2] - '0') << 3) |
                                       (field[at + 3] - '0'));
            at += 3;
        } else {
            point += field[at];
        }
    }
    return point;
}

// The mount points a locked-down child sees read-only, from this process's mounts (the child's
// are a copy): /sys and every mount below it, and every cgroup hierarchy wherever it is mounted,
// in the order the kernel lists them, which puts each mount after the one it is mounted on.
std::vector<std::string> childStartReadOnlyMounts(const std::string& path) {
    std::ifstream mountinfo("/proc/self/mountinfo");
    if (!mountinfo)
        throw ChildStartError(ChildStartStep::mountPrivately, -1, errno != 0 ? errno : EIO, path);
    std::vector<std::string> points;
    std::string line;
    while (std::getline(mountinfo, line)) {
        // "<id> <parent> <major:minor> <root> <mount point> <options> [<optional>...] - <type> ..."
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> words;
        while (fields >> field)
            words.push_back(field);
        const auto separator = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || separator == words.end() || separator + 1 == words.end())
            continue;
        const std::string point = childStartUnescapeMountPoint(words[4]);
        const std::string& type = *(separator + 1);
        const bool system = point == "/sys" || point.starts_with("/sys/");
        if ((system || type == "cgroup" || type == "cgroup2") &&
            std::find(points.begin(), points.end(), point) == points.end())
            points.push_back(point);
    }
    return points;
}

// What a locked-down child is given before it starts: its maps, the mounts it sees read-only and
// the stack it runs on until its exec.
struct ChildStartIsolation {
    std::string userMap;
    std::string groupMap;
    std::vector<std::string> readOnlyMounts;
    std::vector<const char*> readOnlyMountPointers;
    bool privateSharedMemory = false;
    std::vector<std::byte> stack;

    explicit ChildStartIsolation(const std::string& path)
        : userMap(std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1"),
          groupMap(std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1"),
          readOnlyMounts(childStartReadOnlyMounts(path)), stack(childStartStackBytes) {
        for (const std::string& point : readOnlyMounts)
            readOnlyMountPointers.push_back(point.c_str());
        struct stat shared {};
        privateSharedMemory = ::stat("/dev/shm", &shared) == 0 && S_ISDIR(shared.st_mode);
    }

    // The top of the stack, as the ABI aligns it.
    void* stackTop() {
        const auto top = reinterpret_cast<std::uintptr_t>(stack.data() + stack.size());
        return reinterpret_cast<void*>(top & ~static_cast<std::uintptr_t>(15));
    }
};

} // namespace

StartedChild startChild(const ChildStartRequest& request) {
    const std::string& path = request.executablePath;
    const bool nulFree = !childStartHasNul(path) &&
                         std::none_of(request.arguments.begin(), request.arguments.end(), childStartHasNul) &&
                         (!request.environment || std::none_of(request.environment->begin(),
                                                               request.environment->end(), childStartHasNul));
    if (!path.starts_with('/') || !nulFree || (request.lockDown && !request.stopAtExec))
        throw PosixError(EINVAL, "execve", path);
#ifndef CHILD_START_HAS_LOCK_DOWN
    if (request.lockDown)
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
    fs::UniqueFd starter;
    if (request.endsWithStarter) {
        starter = fs::UniqueFd(childStartPidfdOpen(::getpid()));
        if (!starter)
            throw PosixError::fromErrno("pidfd_open", path);
    }
    std::optional<ChildStartIsolation> isolation;
    if (request.lockDown)
        isolation.emplace(path);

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
    plan.starterDescriptor = starter ? starter.get() : -1;
    plan.stopAtExec = request.stopAtExec;
#ifdef CHILD_START_HAS_LOCK_DOWN
    if (request.lockDown)
        plan.lockDown = &childStartLockDownProgram;
#endif
    if (isolation) {
        plan.userMap = isolation->userMap.c_str();
        plan.groupMap = isolation->groupMap.c_str();
        plan.readOnlyMounts = isolation->readOnlyMountPointers.data();
        plan.readOnlyMountCount = isolation->readOnlyMountPointers.size();
        plan.privateSharedMemory = isolation->privateSharedMemory;
    }

    // No handler of this process may run in the child before it has reset them all.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    const int masked = ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    if (masked != 0)
        throw PosixError(masked, "pthread_sigmask", path);
    // The C library's clone, not the system call: the thread sanitizer keeps its own state right
    // across it as across a fork.
    const pid_t pid = isolation ? ::clone(childStartIsolatedEntry, isolation->stackTop(),
                                          childStartIsolationFlags | SIGCHLD, &plan)
                                : ::fork();
    if (pid == 0)
        ::syscall(SYS_exit_group, childStartRun(plan));
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWrite.reset();
    if (pid < 0 && isolation)
        throw ChildStartError(ChildStartStep::isolate, -1, startError, path);
    if (pid < 0)
        throw PosixError(startError, "fork", path);

    // Taken while the child is unreaped, so it names this child and no later one.
    const int pidfd = childStartPidfdOpen(pid);
    if (pidfd < 0) {
        const int openError = errno;
        childStartDiscard(pid, -1);
        throw PosixError(openError, "pidfd_open", path);
    }
    StartedChild started{static_cast<std::int32_t>(pid), fs::UniqueFd(pidfd)};

    if (request.stopAtExec) {
        childStartAwaitStopAtExec(pid, pidfd, reportRead.get(), request.lockDown, path);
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
