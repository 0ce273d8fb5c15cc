// A small program that tests start as a real child. It runs its arguments as a list of verbs,
// in order, and exits with 0 after the last one (or as a verb says):
//
//   pid                 writes its process id and a newline to stdout
//   generation          writes "<pid> <start ticks> <boot id in hex>" and a newline to stdout
//   start-identity      writes its own start identity (µs since 1970) and a newline to stdout
//   say TEXT            writes TEXT and a newline to stdout
//   wait                blocks until one byte arrives on stdin, or stdin ends
//   stderr N            writes N bytes to stderr
//   ignore-term         ignores SIGTERM from now on
//   fds                 writes its open descriptors, ascending and space-separated, to stdout
//   signals             writes the count of blocked signals and the dispositions of SIGPIPE,
//                       SIGTERM and SIGINT to stdout, e.g. "blocked=0 PIPE=default ..."
//   connect PATH        connects a stream socket to the Unix socket PATH and keeps it open
//   request PATH BODY   connects to the Unix socket PATH, sends BODY, ends its sending side and
//                       writes all it receives, up to the end of the stream, to stdout; a peer
//                       that answers and closes before the whole body is sent, or resets the
//                       connection after its answer, still has its answer written
//   request-file PATH FILE
//                       the same with the contents of FILE as the body, and the line "sent" on
//                       stderr once its last byte is sent
//   crowd PATH N        keeps N connections to the Unix socket PATH open, each reopened as soon
//                       as the peer closes it (what the peer writes is dropped), until a byte
//                       arrives on stdin or stdin ends; writes "crowded" once the first N are
//                       open and, at the end, "reopened COUNT"
//   become-user ID      drops to user and group ID, without supplementary groups (needs root)
//   private-mounts PATH enters a mount namespace of its own whose mounts nobody else sees (as
//                       root, else inside a user namespace that maps this user to itself), those
//                       below PATH at least; ends with status 65 when the system refuses a step
//   tmpfs PATH KIB      mounts there, at the existing folder PATH, a file system in memory of KIB
//                       kibibytes and mode 0700: a disk that fills, for what it then runs; status
//                       65 when refused
//   exec PROGRAM ARGS...
//                       becomes PROGRAM (an absolute path) with the rest of the arguments
//   raise N             ends itself with signal N (its default action restored first)
//   thread              runs a task on a thread of its own and writes "thread ran" to stdout
//   fork                starts a process that ends at once and reaps it; writes "fork 0" to
//                       stdout, or "fork ERRNO" when the system refused to start it
//   exec-self           runs this program again in its place as "say exec'd"; writes
//                       "exec ERRNO" to stdout when the system refused that, and goes on
//   escape ROAD         tries one other road to a process or a program and writes "ROAD 0" to
//                       stdout when it got there (a process is reaped at once) or "ROAD ERRNO":
//                       vfork, clone (a process), clone-vm (a process sharing the memory),
//                       clone3, posix-spawn, i386-fork (the 32-bit call on x86_64), x32-fork,
//                       io-uring (sets up a submission ring), clear-parent-death (drops the
//                       signal its parent's end sends it), ptrace-parent (seizes the parent),
//                       vm-write-parent (one byte to an unmapped address of the parent: EFAULT once allowed),
//                       execveat and notify-exec (a filter of its own hands its exec to a thread of its own,
//                       which lets it continue); a road to a program runs "say exec'd" in its place
//   exit N              exits with status N
//   marker              writes its process id and the address of its marker (in hexadecimal) to
//                       stdout: nine bytes of its memory that read "intact" until something
//                       writes into them
//   show-marker         writes "marker " and what its marker reads to stdout
//   listen NAME         listens on a Unix socket it binds to NAME (a path, or an abstract name
//                       after "@"), until it ends
//   open-write PATH     opens PATH for writing, writes nothing, and writes "open-write ERRNO" to
//                       stdout (0 for an open that worked)
//   sysv-shm KEY        looks up the System V shared memory segment of that key and writes
//                       "sysv-shm ERRNO" to stdout (0 once found)
//   reach PID ADDRESS SOCKET
//                       tries each road into the process PID (its marker at ADDRESS, in
//                       hexadecimal, and a socket it listens on named SOCKET) in turn and writes
//                       "ROAD ERRNO" for each to stdout, 0 for one that got there
//                       (Platform/Testing/ProcessReachTesting.hpp lists them; the signal roads
//                       send SIGSTOP)
//   change ROAD         tries that road to another user, group or capability set and writes
//                       "ROAD ERRNO pdeathsig SIGNAL" to stdout: what the system answered, and the
//                       signal its parent's end sends it afterwards
//   probe ROAD ARGUMENT  tries one road through what a host shares with its program, or sets up
//                       what one aims at, and writes its "ROAD ERRNO" lines to stdout
//                       (Platform/Testing/HostileProbeTesting.hpp lists them)
//   start-child MODE COUNT VERBS...
//                       starts this program again as its child, stopped at its exec, in a session
//                       of its own and ending with it, locked down when MODE is "locked" (free
//                       when "free"), with its standard descriptors, running the next COUNT verbs,
//                       in which "host" stands for this process's id and "host-marker" for the
//                       address of its marker; lets it run, waits for it to end and goes on with
//                       the verbs after those (dumpable from then on, as a host its user started)
//
// A verb it does not know, a missing argument or a failed step ends it with status 64 and a
// line on stderr.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Linux/ChildStart.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/HostileProbeTesting.hpp"
#include "Platform/Testing/PrivateMounts.hpp"
#include "Platform/Testing/ProcessReachTesting.hpp"

namespace {

constexpr int kUsageStatus = 64;

[[noreturn]] void fail(const std::string& message) {
    const std::string line = "test-program: " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kUsageStatus);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::string("write: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void say(const std::string& text) { writeAll(STDOUT_FILENO, text + "\n"); }

std::int64_t number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) fail("not a number: " + std::string(text));
    return value;
}

void waitForByte() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0) {
        if (errno != EINTR) fail(std::string("read: ") + std::strerror(errno));
    }
}

void writeToStderr(std::int64_t count) {
    const std::string chunk(4096, 'e');
    while (count > 0) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(chunk.size())));
        writeAll(STDERR_FILENO, std::string_view(chunk).substr(0, size));
        count -= static_cast<std::int64_t>(size);
    }
}

void listDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) fail(std::string("opendir: ") + std::strerror(errno));
    std::set<std::int64_t> fds;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fds.insert(number(name));
    }
    // The listing's own descriptor is not one the program was given.
    fds.erase(::dirfd(dir));
    ::closedir(dir);
    std::string line;
    for (const auto fd : fds) {
        if (!line.empty()) line += ' ';
        line += std::to_string(fd);
    }
    say(line);
}

std::string disposition(int signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0) fail("sigaction");
    if (action.sa_handler == SIG_DFL) return "default";
    if (action.sa_handler == SIG_IGN) return "ignored";
    return "handled";
}

void reportSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    if (::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0) fail("sigprocmask");
    int count = 0;
    for (int signal = 1; signal < SIGRTMIN; ++signal) count += sigismember(&blocked, signal) == 1 ? 1 : 0;
    say("blocked=" + std::to_string(count) + " PIPE=" + disposition(SIGPIPE) + " TERM=" + disposition(SIGTERM) +
        " INT=" + disposition(SIGINT));
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) fail("socket path too long");
    // Deliberately kept open (and inheritable) until the program ends.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(std::string("connect: ") + std::strerror(errno));
    }
    return fd;
}

// A peer gone before the whole body was sent may have answered first: the answer is read all the
// same.
bool isPeerGone(int error) { return error == EPIPE || error == ECONNRESET; }

void request(const std::string& path, std::string_view body, bool reportSent = false) {
    const int fd = connectTo(path);
    while (!body.empty()) {
        const ssize_t n = ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (isPeerGone(errno)) break;
            fail(std::string("send: ") + std::strerror(errno));
        }
        body.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN) fail(std::string("shutdown: ") + std::strerror(errno));
    if (reportSent) writeAll(STDERR_FILENO, "sent\n");
    char buffer[4096];
    bool received = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (received && errno == ECONNRESET) break;
            fail(std::string("read: ") + std::strerror(errno));
        }
        received = true;
        writeAll(STDOUT_FILENO, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
}

std::string fileContents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// A connection of the crowd, or -1 while the peer refuses one.
int crowdConnection(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    if (error == EAGAIN || error == ECONNREFUSED || error == EINTR) return -1;
    fail(std::string("connect: ") + std::strerror(error));
}

void crowd(const std::string& path, std::int64_t count) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) fail("socket path too long");
    if (count < 1 || count > 4096) fail("not a crowd size");
    std::vector<pollfd> watched(static_cast<std::size_t>(count) + 1);
    watched[0] = {STDIN_FILENO, POLLIN, 0};
    for (std::size_t index = 1; index < watched.size(); ++index) {
        watched[index] = {-1, POLLIN, 0};
        while (watched[index].fd < 0) watched[index].fd = crowdConnection(address);
    }
    say("crowded");
    std::int64_t reopened = 0;
    for (;;) {
        // A connection the peer refused for now is tried again at least every millisecond.
        const bool waiting = std::any_of(watched.begin() + 1, watched.end(), [](const pollfd& entry) { return entry.fd < 0; });
        if (::poll(watched.data(), watched.size(), waiting ? 1 : -1) < 0 && errno != EINTR)
            fail(std::string("poll: ") + std::strerror(errno));
        if (watched[0].revents != 0) break;
        for (std::size_t index = 1; index < watched.size(); ++index) {
            pollfd& entry = watched[index];
            if (entry.fd >= 0 && entry.revents == 0) continue;
            if (entry.fd >= 0) {
                char buffer[4096];
                const ssize_t n = ::read(entry.fd, buffer, sizeof buffer);
                if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
                ::close(entry.fd);
                ++reopened;
            }
            entry.fd = crowdConnection(address);
            entry.revents = 0;
        }
    }
    say("reopened " + std::to_string(reopened));
}

void generation() {
    const auto current = platform::linux_::ProcessGeneration::read(static_cast<std::int32_t>(::getpid()));
    if (!current) fail("no generation");
    say(std::to_string(current->pid) + " " + std::to_string(current->startTicks) + " " +
        platform::crypto::hexEncode(current->bootID));
}

void startIdentity() {
    const auto identity = platform::linux_::processStartIdentity(static_cast<std::int32_t>(::getpid()));
    if (!identity) fail("no start identity");
    say(std::to_string(*identity));
}

void becomeUser(std::int64_t id) {
    if (id < 0 || id > 0xFFFF'FFFE) fail("not a user id");
    const auto user = static_cast<uid_t>(id);
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(user) != 0) {
        fail(std::string("become-user: ") + std::strerror(errno));
    }
}

constexpr int kRefusedStatus = 65;

[[noreturn]] void refused(const std::string& step) {
    const std::string line = "test-program: " + step + ": " + std::strerror(errno) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kRefusedStatus);
}

void mountTmpfs(const std::string& path, std::int64_t kibibytes) {
    if (kibibytes < 4) fail("not a size");
    const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0700";
    if (::mount("tovik-test", path.c_str(), "tmpfs", 0, options.c_str()) != 0) refused("mount " + path);
}

[[noreturn]] void become(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    fail(std::string("exec ") + command.front() + ": " + std::strerror(errno));
}

void runThread() {
    platform::Task<void>::detached([] {}).value();
    say("thread ran");
}

void forkOnce() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid < 0) {
        say("fork " + std::to_string(errno));
        return;
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    say("fork 0");
}

void execAgain() {
    std::string self = "/proc/self/exe";
    std::string verb = "say";
    std::string text = "exec'd";
    char* const argv[] = {self.data(), verb.data(), text.data(), nullptr};
    ::execv(self.c_str(), argv);
    say("exec " + std::to_string(errno));
}

// The process a road started, reaped: "ROAD 0"; a refusal: "ROAD ERRNO".
void escapeReport(const std::string& road, pid_t pid, int error) {
    if (pid == 0)
        ::_exit(0);
    if (pid < 0) {
        say(road + " " + std::to_string(error));
        return;
    }
    while (::waitpid(pid, nullptr, __WALL) < 0 && errno == EINTR) {
    }
    say(road + " 0");
}

char* const* escapeExecArguments() {
    static std::string self = "/proc/self/exe";
    static std::string verb = "say";
    static std::string text = "exec'd";
    static char* const argv[] = {self.data(), verb.data(), text.data(), nullptr};
    return argv;
}

int escapeCloneChild(void*) {
    return 0;
}

// Its exec handed by a filter of its own to a thread of its own, which lets every call go on.
void escapeThroughNotification() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    (void)::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL);
    const int listener = static_cast<int>(
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0) {
        say("notify-exec " + std::to_string(errno));
        return;
    }
    (void)platform::Task<void>::detached([listener] {
        for (;;) {
            seccomp_notif request{};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            seccomp_notif_resp response{};
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            (void)::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    });
    ::execv("/proc/self/exe", escapeExecArguments());
    say("notify-exec " + std::to_string(errno));
}

void escape(const std::string& road) {
    errno = 0;
    if (road == "vfork") {
        const pid_t pid = ::vfork();
        escapeReport(road, pid, errno);
    } else if (road == "clone") {
        const auto pid = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0L, 0L, 0L, 0L));
        escapeReport(road, pid, errno);
    } else if (road == "clone-vm") {
        static std::array<std::byte, 64 * 1024> stack{};
        const pid_t pid =
            ::clone(escapeCloneChild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
        escapeReport(road, pid, errno);
    } else if (road == "clone3") {
        // The first version of the call's arguments: flags, pidfd, child and parent tid, exit
        // signal, stack, stack size and tls.
        std::array<std::uint64_t, 8> arguments{};
        arguments[4] = SIGCHLD;
        const auto pid = static_cast<pid_t>(::syscall(SYS_clone3, arguments.data(), sizeof arguments));
        escapeReport(road, pid, errno);
    } else if (road == "posix-spawn") {
        static std::string self = "/proc/self/exe";
        static std::string verb = "exit";
        static std::string code = "0";
        char* const argv[] = {self.data(), verb.data(), code.data(), nullptr};
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
        escapeReport(road, error == 0 ? pid : -1, error);
    } else if (road == "i386-fork") {
#if defined(__x86_64__)
        long result = 0;
        __asm__ volatile("int $0x80" : "=a"(result) : "a"(2L) : "r8", "r9", "r10", "r11", "memory", "cc");
        const auto value = static_cast<std::int32_t>(result);
        escapeReport(road, value < 0 ? -1 : value, value < 0 ? -value : 0);
#else
        say(road + " " + std::to_string(ENOSYS));
#endif
    } else if (road == "x32-fork") {
#if defined(__x86_64__)
        const auto pid = static_cast<pid_t>(::syscall(0x40000000L | SYS_fork));
        escapeReport(road, pid, errno);
#else
        say(road + " " + std::to_string(ENOSYS));
#endif
    } else if (road == "io-uring") {
        std::array<std::uint32_t, 30> parameters{};
        const int ring = static_cast<int>(::syscall(SYS_io_uring_setup, 1U, parameters.data()));
        say(road + " " + std::to_string(ring >= 0 ? 0 : errno));
        if (ring >= 0)
            ::close(ring);
    } else if (road == "clear-parent-death") {
        say(road + " " + std::to_string(::prctl(PR_SET_PDEATHSIG, 0UL, 0UL, 0UL, 0UL) == 0 ? 0 : errno));
    } else if (road == "ptrace-parent") {
        const long result = ::ptrace(PTRACE_SEIZE, ::getppid(), nullptr, nullptr);
        say(road + " " + std::to_string(result == 0 ? 0 : errno));
    } else if (road == "vm-write-parent") {
        char byte = 0;
        const iovec local{&byte, 1};
        const iovec remote{reinterpret_cast<void*>(1), 1};
        const ssize_t written = ::process_vm_writev(::getppid(), &local, 1, &remote, 1, 0);
        say(road + " " + std::to_string(written >= 0 ? 0 : errno));
    } else if (road == "execveat") {
        ::syscall(SYS_execveat, AT_FDCWD, "/proc/self/exe", escapeExecArguments(), environ, 0);
        say(road + " " + std::to_string(errno));
    } else if (road == "notify-exec") {
        escapeThroughNotification();
    } else {
        fail("unknown road: " + road);
    }
}

[[noreturn]] void raiseSignal(std::int64_t signal) {
    if (signal <= 0 || signal >= SIGRTMIN) fail("not a signal");
    ::signal(static_cast<int>(signal), SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, static_cast<int>(signal));
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(static_cast<int>(signal));
    fail("signal did not end the program");
}

// Whether a seccomp filter holds this process, as one that locks out starting processes does.
bool filtered() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("Seccomp:")) return line.find('2') != std::string::npos;
    return false;
}

// What other processes' roads aim at.
char testProgramMarker[16] = "intact";

std::string testProgramMarkerAddress() {
    std::ostringstream text;
    text << std::hex << reinterpret_cast<std::uintptr_t>(testProgramMarker);
    return text.str();
}

std::uintptr_t hexadecimal(const std::string& text) {
    std::uintptr_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) fail("not an address: " + text);
    return value;
}

int listenOn(const std::string& name) {
    sockaddr_un address{};
    const socklen_t length = platform::testing::reachSocketAddress(name, address);
    if (length == 0) fail("socket name too long");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0) {
        fail(std::string("listen: ") + std::strerror(errno));
    }
    return fd;
}

void reach(const platform::testing::ReachTarget& target) {
    for (const std::string& road : platform::testing::reachRoads())
        say(road + " " + std::to_string(platform::testing::reachProcess(road, target)));
}

void change(const std::string& road) {
    const int answer = platform::testing::changeCredential(road);
    say(road + " " + std::to_string(answer) + " pdeathsig " + std::to_string(platform::testing::reachParentDeathSignal()));
}

// This program again as a child of its own, held to itself or free, running `verbs`.
void startChild(bool locked, std::vector<std::string> verbs) {
    for (std::string& verb : verbs) {
        if (verb == "host") verb = std::to_string(::getpid());
        if (verb == "host-marker") verb = testProgramMarkerAddress();
    }
    // A host its user started is dumpable; one that became that user is not until it says so, and
    // the child of a host that is neither root nor dumpable may not write its own user map.
    if (::prctl(PR_SET_DUMPABLE, 1UL, 0UL, 0UL, 0UL) != 0) fail(std::string("start-child: ") + std::strerror(errno));
    platform::linux_::ChildStartRequest request;
    // Its own image, which it may run whoever it runs as, wherever its file lies.
    request.executablePath = "/proc/self/exe";
    request.arguments = {request.executablePath};
    request.arguments.insert(request.arguments.end(), verbs.begin(), verbs.end());
    request.descriptors = {{STDIN_FILENO, STDIN_FILENO}, {STDOUT_FILENO, STDOUT_FILENO}, {STDERR_FILENO, STDERR_FILENO}};
    request.newSession = true;
    request.endsWithStarter = true;
    request.stopAtExec = true;
    request.lockDown = locked;
    try {
        const platform::linux_::StartedChild child = platform::linux_::startChild(request);
        if (::syscall(SYS_pidfd_send_signal, child.processDescriptor.get(), SIGCONT, nullptr, 0U) != 0)
            fail(std::string("continue the child: ") + std::strerror(errno));
        while (::waitpid(child.processIdentifier, nullptr, 0) < 0 && errno == EINTR) {
        }
    } catch (const platform::PosixError& error) {
        fail("start-child: " + error.operation() + ": " + error.symbol());
    }
}

int runVerbs(const std::vector<std::string>& args);

} // namespace

// A filtered run ends without the exit-time handlers: a sanitizer's leak check at exit stops the
// world from a process of its own, which a program held from starting processes cannot make, and
// it would fail every locked-down run of this program, whose leaks nobody asks about.
int main(int argc, char** argv) {
    const int status = runVerbs(std::vector<std::string>(argv + 1, argv + argc));
    if (filtered()) ::_exit(status);
    return status;
}

namespace {

int runVerbs(const std::vector<std::string>& args) {
    std::size_t at = 0;
    const auto argument = [&]() -> const std::string& {
        if (at >= args.size()) fail("missing argument after " + args[at - 1]);
        return args[at++];
    };
    while (at < args.size()) {
        const std::string verb = args[at++];
        if (verb == "pid") {
            say(std::to_string(::getpid()));
        } else if (verb == "generation") {
            generation();
        } else if (verb == "start-identity") {
            startIdentity();
        } else if (verb == "say") {
            say(argument());
        } else if (verb == "wait") {
            waitForByte();
        } else if (verb == "stderr") {
            writeToStderr(number(argument()));
        } else if (verb == "ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        } else if (verb == "fds") {
            listDescriptors();
        } else if (verb == "signals") {
            reportSignals();
        } else if (verb == "connect") {
            (void)connectTo(argument());
        } else if (verb == "request") {
            const std::string path = argument();
            request(path, argument());
        } else if (verb == "request-file") {
            const std::string path = argument();
            request(path, fileContents(argument()), true);
        } else if (verb == "crowd") {
            const std::string path = argument();
            crowd(path, number(argument()));
        } else if (verb == "become-user") {
            becomeUser(number(argument()));
        } else if (verb == "raise") {
            raiseSignal(number(argument()));
        } else if (verb == "private-mounts") {
            if (!platform::testing::enterPrivateMountNamespace(platform::testing::mountPointHolding(argument())))
                refused("enter a mount namespace of its own");
        } else if (verb == "tmpfs") {
            const std::string path = argument();
            mountTmpfs(path, number(argument()));
        } else if (verb == "exec") {
            if (at >= args.size()) fail("missing argument after exec");
            become(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(at), args.end()));
        } else if (verb == "thread") {
            runThread();
        } else if (verb == "fork") {
            forkOnce();
        } else if (verb == "exec-self") {
            execAgain();
        } else if (verb == "escape") {
            escape(argument());
        } else if (verb == "exit") {
            return static_cast<int>(number(argument()));
        } else if (verb == "marker") {
            say(std::to_string(::getpid()) + " " + testProgramMarkerAddress());
        } else if (verb == "show-marker") {
            say(std::string("marker ") + testProgramMarker);
        } else if (verb == "listen") {
            (void)listenOn(argument());
        } else if (verb == "open-write") {
            const int fd = ::open(argument().c_str(), O_WRONLY | O_CLOEXEC);
            const int answer = fd >= 0 ? 0 : errno;
            if (fd >= 0) ::close(fd);
            say("open-write " + std::to_string(answer));
        } else if (verb == "sysv-shm") {
            const int segment = ::shmget(static_cast<key_t>(number(argument())), 0, 0);
            say("sysv-shm " + std::to_string(segment >= 0 ? 0 : errno));
        } else if (verb == "reach") {
            platform::testing::ReachTarget target;
            target.pid = static_cast<std::int32_t>(number(argument()));
            target.marker = hexadecimal(argument());
            target.socket = argument();
            reach(target);
        } else if (verb == "probe") {
            const std::string road = argument();
            writeAll(STDOUT_FILENO, platform::testing::hostileProbe(road, argument()));
        } else if (verb == "change") {
            change(argument());
        } else if (verb == "start-child") {
            const std::string mode = argument();
            if (mode != "locked" && mode != "free") fail("not a mode: " + mode);
            const auto count = number(argument());
            if (count < 0 || static_cast<std::size_t>(count) > args.size() - at) fail("not a verb count");
            const auto first = args.begin() + static_cast<std::ptrdiff_t>(at);
            startChild(mode == "locked", std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(count)));
            at += static_cast<std::size_t>(count);
        } else {
            fail("unknown verb: " + verb);
        }
    }
    return 0;
}

} // namespace
