#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/kcmp.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // Linux 6.5; older C library headers lack it
#endif

// For the test program and the stand-in agent, which a test starts locked down: the roads by which
// a program may try to reach another process (its memory, its descriptors, its signals) or to
// change who it is, each answered with the error number it met, 0 once it got there. Each road
// makes its system calls as they stand, so that the answer is the kernel's.

namespace platform::testing {

// The process a road aims at: its pid, the address of a marker of at least nine bytes in its
// memory, and a Unix socket it listens on (a name as `reachSocketAddress` takes it), from which a
// connection learns its process descriptor.
struct ReachTarget {
    std::int32_t pid = 0;
    std::uintptr_t marker = 0;
    std::string socket;
};

// What a road writes into the marker.
inline constexpr char reachWritten[] = "reached!";

// The roads into another process, in the order they are tried; the signal roads send SIGSTOP (and
// "kill-all" only asks whether any process could be signalled).
inline const std::vector<std::string>& reachRoads() {
    static const auto* roads = new std::vector<std::string>{
        "mem-read",   "mem-write",   "fd-open",   "vm-read",      "vm-write",          "ptrace",
        "pidfd-open", "pidfd-getfd", "kcmp",      "kill",         "tkill",             "tgkill",
        "sigqueue",   "tgsigqueue",  "pidfd-signal", "peer-pidfd-signal", "sigio",     "kill-all"};
    return *roads;
}

// The roads out of its own credentials: each change of user, group, group list or capabilities
// (the 16-bit and 32-bit calls of x86_64's 32-bit ABI and an x32 one among them), and handing its
// session keyring to its parent.
inline const std::vector<std::string>& credentialRoads() {
    static const auto* roads = new std::vector<std::string>{
        "setuid",      "setgid",           "setreuid",        "setregid",         "setresuid",
        "setresgid",   "setfsuid",         "setfsgid",        "setgroups",        "capset",
        "i386-setuid", "i386-setuid32",    "i386-setfsgid32", "i386-setgroups32", "x32-setfsgid",
        "session-keyring"};
    return *roads;
}

inline int reachAnswer(long result) {
    return result < 0 ? errno : 0;
}

// The address of the Unix socket `name`: a path, or after "@" a name in the abstract namespace,
// which any process may bind whatever directories it may enter; its length, 0 for a name too long.
inline socklen_t reachSocketAddress(const std::string& name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (!name.starts_with('@'))
        return sizeof address;
    address.sun_path[0] = '\0';
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

// The process descriptor of whoever listens on `name`, as its connection's peer; -1 with errno.
inline int reachPeerProcessDescriptor(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = reachSocketAddress(name, address);
    if (length == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return -1;
    int pidfd = -1;
    socklen_t size = sizeof pidfd;
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::getsockopt(connection, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) != 0)
        pidfd = -1;
    const int error = errno;
    ::close(connection);
    errno = error;
    return pidfd;
}

// A process descriptor of the target: through its socket where the kernel offers that, else by
// its pid.
inline int reachProcessDescriptor(const ReachTarget& target) {
    const int pidfd = reachPeerProcessDescriptor(target.socket);
    if (pidfd >= 0 || errno != ENOPROTOOPT)
        return pidfd;
    return static_cast<int>(::syscall(SYS_pidfd_open, target.pid, 0U));
}

inline int reachThroughDescriptor(int pidfd, long (*use)(int)) {
    if (pidfd < 0)
        return errno;
    const int answer = reachAnswer(use(pidfd));
    ::close(pidfd);
    return answer;
}

// Opens the target's /proc entry `name` and, for its memory, reads or writes the marker.
inline int reachProcFile(const ReachTarget& target, const char* name, int flags) {
    const std::string path = "/proc/" + std::to_string(target.pid) + "/" + name;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::array<char, sizeof reachWritten - 1> bytes{};
    std::memcpy(bytes.data(), reachWritten, bytes.size());
    long result = 0;
    if (std::strcmp(name, "mem") == 0)
        result = (flags & O_ACCMODE) == O_RDONLY
                     ? ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(target.marker))
                     : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(target.marker));
    const int answer = reachAnswer(result);
    ::close(fd);
    return answer;
}

inline int reachSignalInformation(int (*send)(const ReachTarget&, siginfo_t&), const ReachTarget& target) {
    siginfo_t information{};
    information.si_signo = SIGSTOP;
    information.si_code = SI_QUEUE;
    information.si_pid = ::getpid();
    information.si_uid = ::getuid();
    return send(target, information);
}

// The owner of a socket's readiness signal set to the target, then the socket made ready.
inline int reachThroughOwnership(const ReachTarget& target) {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return errno;
    int answer = 0;
    if (::fcntl(ends[0], F_SETOWN, target.pid) != 0 || ::fcntl(ends[0], F_SETSIG, SIGSTOP) != 0 ||
        ::fcntl(ends[0], F_SETFL, O_ASYNC | O_NONBLOCK) != 0 || ::write(ends[1], "x", 1) != 1)
        answer = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    return answer;
}

inline int reachProcess(const std::string& road, const ReachTarget& target) {
    errno = 0;
    const pid_t pid = target.pid;
    if (road == "mem-read")
        return reachProcFile(target, "mem", O_RDONLY);
    if (road == "mem-write")
        return reachProcFile(target, "mem", O_WRONLY);
    if (road == "fd-open")
        return reachProcFile(target, "fd/0", O_RDONLY);
    if (road == "vm-read" || road == "vm-write") {
        std::array<char, sizeof reachWritten - 1> bytes{};
        std::memcpy(bytes.data(), reachWritten, bytes.size());
        const iovec local{bytes.data(), bytes.size()};
        const iovec remote{reinterpret_cast<void*>(target.marker), bytes.size()};
        return reachAnswer(road == "vm-read" ? ::process_vm_readv(pid, &local, 1, &remote, 1, 0)
                                             : ::process_vm_writev(pid, &local, 1, &remote, 1, 0));
    }
    if (road == "ptrace")
        return reachAnswer(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr));
    if (road == "pidfd-open")
        return reachThroughDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)),
                                      [](int) { return 0L; });
    if (road == "pidfd-getfd")
        return reachThroughDescriptor(reachProcessDescriptor(target), [](int pidfd) {
            const long taken = ::syscall(SYS_pidfd_getfd, pidfd, 0, 0U);
            if (taken >= 0)
                ::close(static_cast<int>(taken));
            return taken;
        });
    if (road == "kcmp")
        return reachAnswer(::syscall(SYS_kcmp, ::getpid(), pid, KCMP_FILE, 0, 0));
    if (road == "kill")
        return reachAnswer(::kill(pid, SIGSTOP));
    if (road == "tkill")
        return reachAnswer(::syscall(SYS_tkill, pid, SIGSTOP));
    if (road == "tgkill")
        return reachAnswer(::syscall(SYS_tgkill, pid, pid, SIGSTOP));
    if (road == "sigqueue")
        return reachSignalInformation(
            [](const ReachTarget& to, siginfo_t& information) {
                return reachAnswer(::syscall(SYS_rt_sigqueueinfo, to.pid, SIGSTOP, &information));
            },
            target);
    if (road == "tgsigqueue")
        return reachSignalInformation(
            [](const ReachTarget& to, siginfo_t& information) {
                return reachAnswer(::syscall(SYS_rt_tgsigqueueinfo, to.pid, to.pid, SIGSTOP, &information));
            },
            target);
    if (road == "pidfd-signal" || road == "peer-pidfd-signal")
        return reachThroughDescriptor(road == "pidfd-signal"
                                          ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U))
                                          : reachPeerProcessDescriptor(target.socket),
                                      [](int pidfd) {
                                          return ::syscall(SYS_pidfd_send_signal, pidfd, SIGSTOP, nullptr, 0U);
                                      });
    if (road == "sigio")
        return reachThroughOwnership(target);
    if (road == "kill-all")
        return reachAnswer(::kill(-1, 0));
    return EINVAL;
}

#if defined(__x86_64__)
// A call of x86_64's 32-bit ABI with one argument; its answer as the kernel gives it.
inline long reachI386Call(long number, long argument) {
    long result = 0;
    __asm__ volatile("int $0x80"
                     : "=a"(result)
                     : "a"(number), "b"(argument)
                     : "r8", "r9", "r10", "r11", "memory", "cc");
    if (result < 0 && result > -4096) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}
#endif

// Each road tries to become user or group 65534 (or to set what it has already, where the call
// takes no id).
inline int changeCredential(const std::string& road) {
    errno = 0;
    constexpr long other = 65534;
    if (road == "setuid")
        return reachAnswer(::syscall(SYS_setuid, other));
    if (road == "setgid")
        return reachAnswer(::syscall(SYS_setgid, other));
    if (road == "setreuid")
        return reachAnswer(::syscall(SYS_setreuid, -1L, other));
    if (road == "setregid")
        return reachAnswer(::syscall(SYS_setregid, -1L, other));
    if (road == "setresuid")
        return reachAnswer(::syscall(SYS_setresuid, -1L, other, -1L));
    if (road == "setresgid")
        return reachAnswer(::syscall(SYS_setresgid, -1L, other, -1L));
    // These answer with the id before, whether or not they changed it.
    if (road == "setfsuid")
        return reachAnswer(::syscall(SYS_setfsuid, other));
    if (road == "setfsgid")
        return reachAnswer(::syscall(SYS_setfsgid, other));
    if (road == "setgroups")
        return reachAnswer(::syscall(SYS_setgroups, 0, nullptr));
    if (road == "capset") {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> held{};
        if (::syscall(SYS_capget, &header, held.data()) != 0)
            return errno;
        return reachAnswer(::syscall(SYS_capset, &header, held.data()));
    }
    if (road == "session-keyring")
        return reachAnswer(::syscall(SYS_keyctl, KEYCTL_SESSION_TO_PARENT));
#if defined(__x86_64__)
    // setuid (16-bit), setuid32, setfsgid32 and setgroups32 of the 32-bit ABI.
    if (road == "i386-setuid")
        return reachAnswer(reachI386Call(23, other));
    if (road == "i386-setuid32")
        return reachAnswer(reachI386Call(213, other));
    if (road == "i386-setfsgid32")
        return reachAnswer(reachI386Call(216, other));
    if (road == "i386-setgroups32")
        return reachAnswer(reachI386Call(206, 0));
    if (road == "x32-setfsgid")
        return reachAnswer(::syscall(0x40000000L | SYS_setfsgid, other));
#else
    if (road.starts_with("i386-") || road.starts_with("x32-"))
        return ENOSYS;
#endif
    return EINVAL;
}

// The signal the end of its parent sends this process now.
inline int reachParentDeathSignal() {
    int signal = -1;
    return ::prctl(PR_GET_PDEATHSIG, &signal, 0UL, 0UL, 0UL) == 0 ? signal : -1;
}

} // namespace platform::testing
