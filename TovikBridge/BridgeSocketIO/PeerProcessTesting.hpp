#pragma once

// Test support: real peer processes on a Unix socket. A peer is a copy of the platform's test
// program (signed with a test's throwaway keys, or left unsigned) started by the child runner
// (`connectPeer`), checked by a code identity that trusts the test's anchors.

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

namespace tovik::bridge::testing {

// The real process seam and child runner, with a code identity that trusts exactly `anchors`.
// `hashFile` hashes each file the code identity does not know yet (codeHashOfFile when empty).
inline platform::Backends peerBackends(std::vector<platform::Bytes> anchors,
                                       platform::linux_::CodeSigningBackend::FileHasher hashFile = {}) {
    return platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .children = std::make_shared<platform::linux_::ChildRunner>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(
            std::move(anchors), platform::WallClock::system(), std::move(hashFile)),
    };
}

// A connected socket pair: the peer of either end is this very process, and each end is told
// who sent what it receives, as the host's accepted connections are.
struct SocketPair {
    platform::fs::UniqueFd first;
    platform::fs::UniqueFd second;

    SocketPair() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw platform::PosixError::fromErrno("socketpair");
        first = platform::fs::UniqueFd(ends[0]);
        second = platform::fs::UniqueFd(ends[1]);
        const int named = 1;
        for (const int end : ends)
            if (::setsockopt(end, SOL_SOCKET, SO_PASSCRED, &named, sizeof named) != 0)
                throw platform::PosixError::fromErrno("setsockopt");
    }
};

// The audit identity of this process, as a socket peer of itself.
inline TovikBridgePeerAuditIdentity auditOfThisProcess() {
    const SocketPair pair;
    return TovikBridgeSocketIO::peerAuditIdentity(pair.first.get());
}

using platform::testing::ConnectedPeer;
using platform::testing::connectPeer;

// A descriptor of the peer's own end of its connection, taken from the running child (which
// holds only the three standard descriptors besides it), so the test can speak for the peer
// after the child has ended.
inline platform::fs::UniqueFd peerEndOf(const ConnectedPeer& peer) {
    constexpr int kConnectionDescriptor = 3;
    const platform::fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, peer.processIdentifier(), 0)));
    if (!process) throw platform::PosixError::fromErrno("pidfd_open");
    platform::fs::UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), kConnectionDescriptor, 0)));
    if (!end) throw platform::PosixError::fromErrno("pidfd_getfd");
    return end;
}

} // namespace tovik::bridge::testing
