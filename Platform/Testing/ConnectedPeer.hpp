#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::testing {

// A real child process connected to a socket of the test, and the test's end of that
// connection. The child is a program that understands the test program's verbs; it waits on
// its standard input and ends when it is let go (or when the last handle is dropped).
struct ConnectedPeer {
    std::shared_ptr<process::Child> child;
    fs::UniqueFd connection;

    ConnectedPeer() = default;
    ConnectedPeer(ConnectedPeer&&) = default;
    ConnectedPeer& operator=(ConnectedPeer&&) = default;
    ~ConnectedPeer() { letGo(); }

    std::int32_t processIdentifier() const { return child->processIdentifier(); }
    // Ends the child and waits until it has been reaped.
    void letGo();
};

// Starts `executable` (through the child runner of this machine) with the verbs `before`
// (e.g. "become-user N"), then "connect <socket> wait", and accepts its connection on a new
// socket in `dir`. With `shared` the socket is open to every user, for a child that drops to
// another user first (`dir` must then be reachable by that user too).
ConnectedPeer connectPeer(const TempDir& dir, const std::string& executable, std::vector<std::string> before = {},
                          bool shared = false);

} // namespace platform::testing
