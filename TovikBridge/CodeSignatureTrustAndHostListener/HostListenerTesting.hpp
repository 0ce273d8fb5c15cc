#pragma once

// Test support for serving hosts: clients of a published socket path.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge::testing {

// Every permit `limiter` has free, taken for a test that holds them all; each goes back with its
// value.
inline std::vector<TovikBridgeCapacityLimiter::Permit> everyFreePermit(TovikBridgeCapacityLimiter& limiter) {
    std::vector<TovikBridgeCapacityLimiter::Permit> taken;
    while (auto permit = limiter.tryAcquirePermit()) taken.push_back(std::move(permit));
    return taken;
}

// How many descriptors this process holds open whose target, as /proc names it ("socket:[...]",
// a path), `counts` accepts.
inline std::int64_t openDescriptorsOfThisProcess(const std::function<bool(const std::string&)>& counts) {
    std::int64_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (counts(std::filesystem::read_symlink(entry.path(), ignored).string())) ++count;
    return count;
}
// How many descriptors this process holds open.
inline std::int64_t openDescriptorsOfThisProcess() {
    return openDescriptorsOfThisProcess([](const std::string&) { return true; });
}

// Deadlines of the tests only keep a broken build from hanging; nothing waits for them to pass.
inline platform::Deadline guard() { return platform::Deadline::afterSeconds(60); }

// A non-blocking client connection to the socket at `path`.
inline platform::fs::UniqueFd connectTo(const std::string& path) {
    platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = unixAddress(path);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw platform::PosixError::fromErrno("connect", path);
    }
    TovikBridgeSocketIO::configureConnectedSocket(fd.get());
    return fd;
}

// Exactly `count` bytes from a non-blocking connection, leaving what follows them (an end of file
// included) unread; fewer only when the stream ends or fails first.
inline std::string readExactly(std::int32_t fd, std::size_t count) {
    std::string data;
    const auto deadline = guard();
    while (data.size() < count && !deadline.hasPassed()) {
        if (platform::fs::pollDescriptor(fd, POLLIN, 100).ready <= 0) continue;
        char buffer[4096];
        const ssize_t received = ::read(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (received > 0) {
            data.append(buffer, static_cast<std::size_t>(received));
        } else if (received == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return data;
}

// What a client reads from `fd` up to a clean end of file. A reset behind the answer fails the
// read, as it fails a reader that takes every failed read for a failed exchange: the result then
// says so in place of what came before it.
inline std::string readUpToACleanEnd(std::int32_t fd) {
    try {
        return platform::stringOf(TovikBridgeSocketIO::readAll(fd, 1 << 20, guard()));
    } catch (const platform::PosixError& error) {
        return "the read failed with errno " + std::to_string(error.errorNumber());
    }
}

// Suspends until `condition` holds (false only when `deadline` passes first).
template <typename Condition> bool eventually(Condition condition, platform::Deadline deadline = guard()) {
    while (!condition()) {
        if (deadline.hasPassed()) return false;
        platform::taskSleep(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tovik::bridge::testing
