#pragma once

// Test support for serving hosts: clients of a published socket path.

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge::testing {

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

// Suspends until `condition` holds (false only when the guard passes first).
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = guard();
    while (!condition()) {
        if (deadline.hasPassed()) return false;
        platform::taskSleep(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tovik::bridge::testing
