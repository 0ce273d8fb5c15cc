#pragma once

// Test support: real peer processes on a Unix socket. A peer is a copy of the platform's test
// program (signed with a test's throwaway keys, or left unsigned) started by the child runner;
// it connects to a socket of the test and waits, and the test holds the accepted end.

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::bridge::testing {

inline platform::Deadline peerGuard() { return platform::Deadline::afterSeconds(60); }

// The real process seam and child runner, with a code identity that trusts exactly `anchors`.
inline platform::Backends peerBackends(std::vector<platform::Bytes> anchors) {
    return platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .children = std::make_shared<platform::linux_::ChildRunner>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::move(anchors)),
    };
}

// A running peer and the test's end of its connection. The peer ends when it is let go.
struct ConnectedPeer {
    std::shared_ptr<platform::process::Child> child;
    platform::fs::UniqueFd connection;

    ConnectedPeer() = default;
    ConnectedPeer(ConnectedPeer&&) = default;
    ConnectedPeer& operator=(ConnectedPeer&&) = default;
    ~ConnectedPeer() { letGo(); }

    std::int32_t processIdentifier() const { return child->processIdentifier(); }
    // Ends the peer and waits until it has been reaped.
    void letGo() {
        if (!child) return;
        child->closeStandardInput();
        child->waitUntilExit(peerGuard());
    }
};

// Starts `executable` with `before` (e.g. "become-user N") and then "connect <socket> wait",
// and accepts its connection. The socket lies in `dir`, reachable by other users when
// `shared` (for a peer that drops to another user first).
inline ConnectedPeer connectPeer(const platform::testing::TempDir& dir, const std::string& executable,
                                 std::vector<std::string> before = {}, bool shared = false) {
    static std::atomic<int> sockets{0};
    platform::testing::ListeningSocket listener(dir.path("peer" + std::to_string(++sockets) + ".sock"));
    if (shared) ::chmod(listener.path().c_str(), 0666);
    before.insert(before.end(), {"connect", listener.path(), "wait"});
    ConnectedPeer peer;
    peer.child = platform::linux_::ChildRunner().launch({executable, std::move(before), true});
    peer.connection = listener.accept(peerGuard());
    return peer;
}

} // namespace tovik::bridge::testing
