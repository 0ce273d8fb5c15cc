#include "Platform/Linux/ChildRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ChildStart.hpp"

namespace platform::linux_ {

namespace {

using fs::UniqueFd;
using process::Child;
using process::Termination;

UniqueFd checked(int fd, const char* operation, const std::string& path = {}) {
    if (fd < 0)
        throw PosixError::fromErrno(operation, path);
    return UniqueFd(fd);
}

struct Channel {
    UniqueFd parent; // this process's end
    UniqueFd child;  // becomes one of the child's standard descriptors
};

// Straight system calls: the C library's declarations of these are not usable from C++ on
// every version we build with.
int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

// Output travels through a pipe whose reading end never blocks the waiter.
Channel outputChannel() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        throw PosixError::fromErrno("pipe2");
    Channel channel{UniqueFd(ends[0]), UniqueFd(ends[1])};
    const int flags = ::fcntl(channel.parent.get(), F_GETFL);
    if (flags < 0 || ::fcntl(channel.parent.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        throw PosixError::fromErrno("fcntl");
    return channel;
}

// Input travels through a socket pair rather than a pipe, so that writing to a child that has
// gone fails with EPIPE instead of raising SIGPIPE in this process.
Channel inputChannel() {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
        throw PosixError::fromErrno("socketpair");
    Channel channel{UniqueFd(ends[0]), UniqueFd(ends[1])};
    // The child only reads; this end only writes.
    ::shutdown(channel.child.get(), SHUT_WR);
    ::shutdown(channel.parent.get(), SHUT_RD);
    return channel;
}

UniqueFd devNull(int mode) {
    return checked(::open("/dev/null", mode | O_CLOEXEC), "open", "/dev/null");
}

// Reads what the pipe holds now; false once it has ended (end of file or an error).
bool drain(int fd, process::CapturedOutput& output) {
    std::array<std::uint8_t, 16384> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            output.append(std::span(buffer.data(), static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

// The process file descriptor, shared by the handle (signals) and the waiter (poll, reap).
struct ProcessHandle {
    UniqueFd pidfd;
};

// Polls the child's end and its pipes until it has ended, reaps it, takes the rest of its
// output and delivers the termination. Its body allocates nothing on its way to the reap (the
// outputs' room was taken at the launch), so no want of memory leaves a child unreaped or its
// end untold.
struct Waiter {
    std::shared_ptr<Child::Record> record;
    std::shared_ptr<const ProcessHandle> process;
    UniqueFd standardOutput;
    UniqueFd standardError;

    void run() {
        std::array<pollfd, 3> watched{};
        watched[0] = {process->pidfd.get(), POLLIN, 0};
        watched[1] = {standardOutput.get(), POLLIN, 0};
        watched[2] = {standardError.get(), POLLIN, 0};
        std::array<process::CapturedOutput*, 3> outputs{nullptr, &record->standardOutput,
                                                        &record->standardError};
        for (;;) {
            for (auto& entry : watched)
                entry.revents = 0;
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break; // cannot watch: wait for the end below, the pipes are read afterwards
            }
            for (std::size_t index = 1; index < watched.size(); ++index) {
                if (watched[index].revents == 0)
                    continue;
                if (!drain(watched[index].fd, *outputs[index]))
                    watched[index].fd = -1;
            }
            if (watched[0].revents != 0)
                break;
        }

        siginfo_t info{};
        int reaped = 0;
        do {
            reaped = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process->pidfd.get()), &info,
                              WEXITED);
        } while (reaped != 0 && errno == EINTR);
        const int waitError = reaped != 0 ? errno : 0;

        // Whatever the child wrote before it ended is in the pipes now. A descendant that
        // inherited a pipe may keep it open; what it writes later is not the child's.
        for (std::size_t index = 1; index < watched.size(); ++index) {
            if (watched[index].fd >= 0)
                drain(watched[index].fd, *outputs[index]);
        }
        standardOutput.reset();
        standardError.reset();
        // Let go of the process descriptor before the end is told: a caller that saw the end and
        // dropped its handle holds no descriptor of the child any more, whatever this thread does
        // next.
        process.reset();

        if (waitError != 0) {
            // Only when something else reaped the child (SIGCHLD ignored): its status is lost.
            // Without the memory to describe that, the want of it is the failure told.
            std::exception_ptr failure;
            try {
                failure = std::make_exception_ptr(PosixError(waitError, "waitid"));
            } catch (...) {
                failure = std::current_exception();
            }
            record->exit->fail(std::move(failure));
            return;
        }
        const bool exited = info.si_code == CLD_EXITED;
        record->exit->deliver(exited ? Termination::exited(info.si_status)
                                     : Termination::signalled(info.si_status));
    }
};

class LinuxChild final : public Child {
public:
    LinuxChild(std::shared_ptr<Record> record, std::shared_ptr<const ProcessHandle> process,
               UniqueFd standardInput)
        : Child(std::move(record)), process_(std::move(process)), standardInput_(std::move(standardInput)) {}

    // A child nobody holds any more is not left running unwatched; the waiter reaps it.
    ~LinuxChild() override {
        if (isRunning())
            kill();
    }

    void terminate() override { signal(SIGTERM); }
    void kill() override { signal(SIGKILL); }

    void writeStandardInput(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(inputMutex_);
        if (!standardInput_)
            throw PosixError(EBADF, "write");
        while (!bytes.empty()) {
            const ssize_t count = ::send(standardInput_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                throw PosixError::fromErrno("write");
            }
            bytes = bytes.subspan(static_cast<std::size_t>(count));
        }
    }

    void closeStandardInput() override {
        std::lock_guard lock(inputMutex_);
        standardInput_.reset();
    }

private:
    // Through the process file descriptor only: once the child is reaped this fails with
    // ESRCH instead of reaching whatever process has its id by then.
    void signal(int number) {
        if (!isRunning())
            return;
        (void)pidfdSendSignal(process_->pidfd.get(), number);
    }

    const std::shared_ptr<const ProcessHandle> process_;
    std::mutex inputMutex_;
    UniqueFd standardInput_;
};

} // namespace

std::shared_ptr<process::Child> ChildRunner::launch(const process::LaunchRequest& request) {
    Channel input = request.pipeStandardInput ? inputChannel() : Channel{UniqueFd(), devNull(O_RDONLY)};
    Channel output = request.pipeStandardOutput ? outputChannel() : Channel{UniqueFd(), devNull(O_WRONLY)};
    Channel error = request.pipeStandardError ? outputChannel() : Channel{};

    ChildStartRequest start;
    start.executablePath = request.executablePath;
    start.arguments.reserve(request.arguments.size() + 1);
    start.arguments.push_back(request.executablePath);
    start.arguments.insert(start.arguments.end(), request.arguments.begin(), request.arguments.end());
    start.descriptors = {{input.child.get(), STDIN_FILENO}, {output.child.get(), STDOUT_FILENO}};
    if (request.standardErrorToStandardOutput && request.pipeStandardOutput) {
        start.descriptors.push_back({output.child.get(), STDERR_FILENO});
    } else if (error.child) {
        start.descriptors.push_back({error.child.get(), STDERR_FILENO});
    } else {
        start.inheritedDescriptors.push_back(STDERR_FILENO);
    }
    StartedChild started = startChild(start);
    input.child.reset();
    output.child.reset();
    error.child.reset();

    // The child runs from here. Until its waiter runs, nothing else would ever kill or reap it:
    // whatever stops the launch meanwhile (no memory, no thread) kills and reaps it first.
    std::shared_ptr<ProcessHandle> process;
    std::shared_ptr<Child::Record> record;
    try {
        process = std::make_shared<ProcessHandle>();
        record = std::make_shared<Child::Record>(started.processIdentifier);
        if (request.pipeStandardOutput)
            record->standardOutput.reserve();
        if (error.parent)
            record->standardError.reserve();
        process->pidfd = std::move(started.processDescriptor);
        auto waiter =
            std::make_shared<Waiter>(Waiter{record, process, std::move(output.parent), std::move(error.parent)});
        detail::startThread(detail::TaskContext{}, [waiter] { waiter->run(); });
    } catch (...) {
        if (process && process->pidfd)
            started.processDescriptor = std::move(process->pidfd);
        discardStartedChild(started);
        throw;
    }
    try {
        return std::make_shared<LinuxChild>(record, process, std::move(input.parent));
    } catch (...) {
        // Its waiter reaps it once killed; the launch answers only after that, as a failed
        // start leaves no child behind.
        (void)pidfdSendSignal(process->pidfd.get(), SIGKILL);
        try {
            (void)record->exit->wait(Deadline::never());
        } catch (...) {
            // Reaped by something else: gone either way.
        }
        throw;
    }
}

} // namespace platform::linux_
