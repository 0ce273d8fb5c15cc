#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ChildStart.hpp"
#include "Platform/Testing/ProcessReachTesting.hpp"
#include "Platform/Testing/TestProgram.hpp"

// For tests: the test program as a process of the test's own, whose standard input the test holds
// (its `wait` ends when the test lets it) and whose standard output the test reads line by line.

namespace platform::linux_::testing {

// Everything `fd` carries until every writer is gone.
inline std::string readToEnd(const fs::UniqueFd& fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return text;
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

class TestProgramProcess {
public:
    // `standardInput`, when given, is its standard input instead of the test's pipe (its `wait`
    // then ends at that input's end).
    explicit TestProgramProcess(const std::vector<std::string>& verbs, int standardInput = -1) {
        std::array<int, 2> input{};
        std::array<int, 2> output{};
        if ((standardInput < 0 && ::pipe2(input.data(), O_CLOEXEC) != 0) || ::pipe2(output.data(), O_CLOEXEC) != 0)
            throw PosixError::fromErrno("pipe2");
        if (standardInput < 0) {
            inputRead_ = fs::UniqueFd(input[0]);
            inputWrite_ = fs::UniqueFd(input[1]);
            standardInput = inputRead_.get();
        }
        outputRead_ = fs::UniqueFd(output[0]);
        fs::UniqueFd outputWrite(output[1]);
        const fs::UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        ChildStartRequest request;
        request.executablePath = platform::testing::testProgramPath();
        request.arguments = {request.executablePath};
        request.arguments.insert(request.arguments.end(), verbs.begin(), verbs.end());
        request.descriptors = {{standardInput, 0}, {outputWrite.get(), 1}, {devNull.get(), 2}};
        child_ = startChild(request);
        inputRead_.reset();
    }
    TestProgramProcess(const TestProgramProcess&) = delete;
    TestProgramProcess& operator=(const TestProgramProcess&) = delete;
    ~TestProgramProcess() {
        if (!reaped_) {
            discardStartedChild(child_);
            reaped_ = true;
        }
    }

    std::int32_t pid() const { return child_.processIdentifier; }
    const fs::UniqueFd& processDescriptor() const { return child_.processDescriptor; }

    // The next line it wrote, without its newline; what is left when its output ends first.
    std::string line() {
        std::string text;
        char byte = 0;
        for (;;) {
            const ssize_t count = ::read(outputRead_.get(), &byte, 1);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0 || byte == '\n')
                return text;
            text += byte;
        }
    }

    // Ends its standard input, which lets a `wait` of its own (or of a process that shares that
    // input) go on.
    void letGo() { inputWrite_.reset(); }

    // Everything it (and whatever shares its output) writes from here to the end of its output.
    std::string rest() { return readToEnd(outputRead_); }

    // Lets it go, reads the rest of its output and reaps it; its wait status.
    int finish(std::string& output) {
        letGo();
        output = rest();
        return reap();
    }

    int reap() {
        int status = 0;
        while (::waitpid(child_.processIdentifier, &status, 0) < 0) {
            if (errno != EINTR)
                return -1;
        }
        reaped_ = true;
        return status;
    }

private:
    fs::UniqueFd inputRead_;
    fs::UniqueFd inputWrite_;
    fs::UniqueFd outputRead_;
    StartedChild child_;
    bool reaped_ = false;
};

// A Unix socket name of the abstract namespace that no other test takes: any process may bind it,
// whatever directories it may enter.
inline std::string uniqueAbstractSocketName(const std::string& purpose) {
    return "@tovik-" + purpose + "-" + platform::crypto::hexEncode(platform::crypto::randomBytes(8));
}

// Whether this kernel tells a connection its peer's process descriptor (Linux 6.5 and later).
inline bool kernelHasPeerProcessDescriptors() {
    std::array<int, 2> ends{};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return false;
    const fs::UniqueFd first(ends[0]);
    const fs::UniqueFd second(ends[1]);
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    const bool offered = ::getsockopt(first.get(), SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0;
    if (offered)
        ::close(pidfd);
    return offered;
}

// The lines the roads into one process write ("ROAD ERRNO", Platform/Testing/ProcessReachTesting.hpp)
// when each meets the error given for it, 0 for a road left out.
inline std::string reachLines(const std::map<std::string, int>& answers) {
    std::string text;
    for (const std::string& road : platform::testing::reachRoads()) {
        const auto found = answers.find(road);
        text += road + " " + std::to_string(found == answers.end() ? 0 : found->second) + "\n";
    }
    return text;
}

// What a locked-down child meets on each road into a process outside it: that process has no pid
// and no entry of /proc in the child's pid namespace, and the filter refuses what would take it
// by other means; a process descriptor the kernel hands over for it signals nothing.
inline std::map<std::string, int> lockedDownReachAnswers() {
    return {{"mem-read", ENOENT},
            {"mem-write", ENOENT},
            {"fd-open", ENOENT},
            {"vm-read", EPERM},
            {"vm-write", EPERM},
            {"ptrace", EPERM},
            {"pidfd-open", EPERM},
            {"pidfd-getfd", EPERM},
            {"kcmp", EPERM},
            {"kill", ESRCH},
            {"tkill", ESRCH},
            {"tgkill", ESRCH},
            {"sigqueue", ESRCH},
            {"tgsigqueue", ESRCH},
            {"pidfd-signal", EPERM},
            {"peer-pidfd-signal", kernelHasPeerProcessDescriptors() ? EINVAL : ENOPROTOOPT},
            {"sigio", ESRCH},
            {"kill-all", ESRCH}};
}

} // namespace platform::linux_::testing
