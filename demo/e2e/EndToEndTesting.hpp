#pragma once

// What the end-to-end cases share: the real programs of the build, started as child processes
// in a private directory of each test, and the documents they print.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace zef::e2e {

// How long a program of the build may take before the test gives up on it. A guard against a
// hang only: every case waits for what the programs print or for their end, never for time.
inline platform::Deadline endToEndGuard() { return platform::Deadline::afterSeconds(120); }

inline platform::process::ChildRunner& endToEndRunner() {
    static auto* const runner = new platform::linux_::ChildRunner();
    return *runner;
}

// One finished run of a program.
struct ProgramRun {
    std::optional<platform::process::Termination> termination;
    std::string output;
    std::string errors;
};

// Runs a program to its end (killing it at `guard`) with `input` on its standard input.
inline ProgramRun runProgram(const std::string& executable, std::vector<std::string> arguments,
                             const std::string& input = {},
                             const platform::Deadline& guard = endToEndGuard()) {
    const auto child = endToEndRunner().launch(platform::process::LaunchRequest{
        executable, std::move(arguments), true, true, true});
    try {
        if (!input.empty()) child->writeStandardInput(platform::bytesOf(input));
    } catch (...) {
        // A program that ignores its input may end before reading it; its reply is what counts.
    }
    child->closeStandardInput();
    ProgramRun run;
    run.termination = child->waitUntilExit(guard);
    if (!run.termination) {
        child->kill();
        (void)child->waitUntilExit(platform::Deadline::never());
    }
    run.output = platform::stringOf(child->standardOutput());
    run.errors = platform::stringOf(child->standardError());
    return run;
}

// The host a demo script run starts holds its detached reads, as every `DemoHost` does (unless a
// case asks for the real clock): its replies then never depend on how loaded the machine is.
inline void holdDemoScriptHostReads(platform::testing::ScopedEnv& environment) {
    environment.set("ZEF_PLATFORM_HELD_READS", "1");
}

// Lets the demo script run the programs of this build as they are: it then installs, configures and
// builds nothing, so it never relinks a program that another case runs. Its host holds its reads.
inline void useBuiltDemoPrograms(platform::testing::ScopedEnv& environment) {
    environment.set("ZEF_DEMO_HOST", ZEF_DEMO_HOST);
    environment.set("ZEF_DEMO_CLIENT", ZEF_DESKTOP_CLIENT);
    environment.set("ZEF_DEMO_CLIENT_IDENTIFIER", ZEF_CLIENT_IDENTIFIER);
    holdDemoScriptHostReads(environment);
}

// Lets the demo script run its own install and build, through the stand-ins in `programs` (found
// first on the search path), with its logs and locks in `logs`.
inline void useDemoStandIns(platform::testing::ScopedEnv& environment, const platform::testing::TempDir& programs,
                            const platform::testing::TempDir& logs) {
    environment.set("PATH", programs.path() + ":" + platform::env::get("PATH").value_or("/usr/bin:/bin"));
    environment.set("ZEF_DEMO_PRESET", ZEF_BUILD_PRESET);
    environment.set("ZEF_DEMO_LOGS", logs.path());
    environment.unset("ZEF_DEMO_HOST");
    environment.unset("ZEF_DEMO_CLIENT");
    environment.unset("ZEF_DEMO_CLIENT_IDENTIFIER");
    environment.unset("ZEF_DEMO_LOCK_WAIT");
}

// How many processes wait, blocked in flock(2), for a lock of the file open as `fd`. Each process
// is asked what it is blocked in (/proc/<pid>/syscall: the call's number, then its arguments, the
// descriptor first) and the descriptor it waits on is compared with `fd` by device and inode. The
// kernel's /proc/locks cannot answer this on a busy machine: it is read a page at a time while
// every other lock of the machine comes and goes, so a line can be skipped or read twice between
// pages, and it names files by inode with device numbers that stat does not report alike.
inline std::int64_t flockWaiters(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) throw platform::PosixError::fromErrno("fstat");
    std::int64_t waiters = 0;
    for (const std::int32_t pid : platform::linux_::allProcessIdentifiers()) {
        const std::string process = "/proc/" + std::to_string(pid);
        std::ifstream syscall(process + "/syscall");
        long number = -1;
        std::string descriptor;
        // A process that is running, gone, or not ours to look at answers nothing we count.
        if (!(syscall >> number >> descriptor) || number != SYS_flock) continue;
        struct stat waited {};
        const std::string target = process + "/fd/" + std::to_string(std::stol(descriptor, nullptr, 16));
        if (::stat(target.c_str(), &waited) == 0 && waited.st_dev == file.st_dev && waited.st_ino == file.st_ino)
            ++waiters;
    }
    return waiters;
}

inline std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

inline bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Suspends until `child` printed `line` as a line of its own (true) or ended first.
inline bool awaitOutputLine(const platform::process::Child& child, const std::string& line) {
    const auto guard = endToEndGuard();
    while (!guard.hasPassed()) {
        const bool ended = !child.isRunning();
        for (const auto& printed : outputLines(platform::stringOf(child.standardOutput())))
            if (printed == line) return true;
        if (ended) return false;
        platform::taskSleep(std::chrono::milliseconds(20));
    }
    return false;
}

// A second descriptor of the open file that `fd` is in the running `child`, so that the test
// can read what arrives for the child while the child keeps its own descriptor open.
inline platform::fs::UniqueFd descriptorOfChild(const platform::process::Child& child, int fd) {
    const platform::fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, child.processIdentifier(), 0)));
    if (!process) throw platform::PosixError::fromErrno("pidfd_open");
    platform::fs::UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), fd, 0)));
    if (!copy) throw platform::PosixError::fromErrno("pidfd_getfd");
    return copy;
}

// Everything a connection delivers up to its end of file, and whether the end was clean (not a
// reset or another failure, and before the guard).
struct StreamRead {
    std::string data;
    bool endedCleanly = false;
};

inline StreamRead readToEnd(int fd) {
    StreamRead result;
    const auto guard = endToEndGuard();
    while (!guard.hasPassed()) {
        const auto outcome = platform::fs::pollDescriptor(fd, POLLIN, 100);
        if (outcome.ready == 0 || (outcome.ready < 0 && outcome.errorNumber == EINTR)) continue;
        if (outcome.ready < 0) return result;
        char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            result.data.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            result.endedCleanly = true;
            return result;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return result;
    }
    return result;
}

// Whether a stream connection to the Unix-domain socket at `path` is accepted by the kernel.
inline bool socketAcceptsConnections(const std::string& path) {
    const platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!fd || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The one document a client run printed: exactly one line, ending in one newline byte.
inline platform::json::Value replyDocument(const ProgramRun& run) {
    EXPECT_FALSE(run.output.empty()) << run.errors;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    return platform::json::parse(run.output);
}

inline std::string stringMember(const platform::json::Value& object, std::string_view key) {
    const auto* member = object.find(key);
    const auto* text = member != nullptr ? member->asString() : nullptr;
    return text != nullptr ? *text : std::string();
}

// The member `key` of a printed document's object, or null when it has none.
inline const platform::json::Value& documentMember(const platform::json::Value& object,
                                                   std::string_view key) {
    static const platform::json::Value none;
    const auto* member = object.find(key);
    return member != nullptr ? *member : none;
}

// The array member `key`, or an empty array when it is absent or of another kind.
inline const platform::json::Value::Array& documentArray(const platform::json::Value& object,
                                                         std::string_view key) {
    static const platform::json::Value::Array none;
    const auto* array = documentMember(object, key).asArray();
    return array != nullptr ? *array : none;
}

// The integer member `key`, however the parser stored it, or nothing.
inline std::optional<std::int64_t> documentInteger(const platform::json::Value& object,
                                                   std::string_view key) {
    const platform::json::Value& value = documentMember(object, key);
    if (const auto* signedValue = value.asInteger())
        return *signedValue;
    if (const auto* unsignedValue = value.asUnsignedInteger())
        return static_cast<std::int64_t>(*unsignedValue);
    return std::nullopt;
}

// The demo host serving one scene on one socket until it is stopped. Its detached reads are held
// (they answer however slowly a loaded machine runs them), unless a case about their real-clock
// time-out asks for `Reads::realClock`.
class DemoHost {
public:
    enum class Reads { held, realClock };

    DemoHost(const std::string& scene, const std::string& socket, const std::string& client,
             const std::string& executable = ZEF_DEMO_HOST, Reads reads = Reads::held)
        : child_(launch(
              runtime_, reads,
              platform::process::LaunchRequest{executable,
                                               {"--scene", scene, "--socket", socket, "--client", client},
                                               false,
                                               true,
                                               true})) {}
    ~DemoHost() {
        if (child_->isRunning()) {
            child_->kill();
            (void)child_->waitUntilExit(platform::Deadline::never());
        }
    }
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    std::int32_t processIdentifier() const { return child_->processIdentifier(); }

    // Suspends until the host printed `state` as a line of its own (true) or ended first.
    bool awaitLine(const std::string& state) const { return awaitOutputLine(*child_, state); }

    // SIGTERM, then the host's end.
    std::optional<platform::process::Termination> stop() const {
        child_->terminate();
        return child_->waitUntilExit(endToEndGuard());
    }

    std::optional<platform::process::Termination> awaitExit() const { return child_->waitUntilExit(endToEndGuard()); }

    std::vector<std::string> lines() const { return outputLines(platform::stringOf(child_->standardOutput())); }
    std::string errors() const { return platform::stringOf(child_->standardError()); }

    // The host's private runtime directory: its ScreenCaptureKit lease, marker and gate locks.
    std::string runtimeDirectory() const { return runtime_.path(); }

private:
    // A host keeps its ScreenCaptureKit lease and marker for life, in the user's runtime
    // directory: each host gets one of its own, so the cases never contend for them.
    static std::shared_ptr<platform::process::Child> launch(const platform::testing::TempDir& runtime,
                                                            Reads reads,
                                                            const platform::process::LaunchRequest& request) {
        platform::testing::ScopedEnv environment;
        environment.set("XDG_RUNTIME_DIR", runtime.path());
        if (reads == Reads::held)
            environment.set("ZEF_PLATFORM_HELD_READS", "1");
        else
            environment.unset("ZEF_PLATFORM_HELD_READS");
        return endToEndRunner().launch(request);
    }

    platform::testing::TempDir runtime_;
    std::shared_ptr<platform::process::Child> child_;
};

// Each case in a private directory with a socket of its own.
class EndToEndTest : public ::testing::Test {
protected:
    std::string socket() const { return directory.path("bridge.sock"); }

    ProgramRun client(std::vector<std::string> arguments, const std::string& input = {}) const {
        return clientAt(ZEF_DESKTOP_CLIENT, std::move(arguments), input);
    }
    // The reply of one client run that must be answered (exit status 0), or null when it printed
    // nothing.
    platform::json::Value answered(std::vector<std::string> arguments, const std::string& input = {}) const {
        const std::string command = arguments.front();
        const auto run = client(std::move(arguments), input);
        EXPECT_EQ(run.termination, platform::process::Termination::exited(0))
            << command << ": " << run.output << run.errors;
        if (run.output.empty())
            return platform::json::Value();
        return replyDocument(run);
    }
    ProgramRun clientAt(const std::string& executable, std::vector<std::string> arguments,
                        const std::string& input = {}) const {
        arguments.insert(arguments.begin(), socket());
        return runProgram(executable, std::move(arguments), input);
    }

    platform::testing::TempDir directory;
};

} // namespace zef::e2e
