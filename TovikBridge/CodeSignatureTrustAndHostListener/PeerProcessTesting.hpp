#pragma once

// Test support: real peer processes on a Unix socket. A peer is a copy of the platform's test
// program (signed with a test's throwaway keys, or left unsigned) started by the child runner
// (`connectPeer`), checked by a code identity that trusts the test's anchors.

#include <memory>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"

namespace tovik::bridge::testing {

// The real process seam and child runner, with a code identity that trusts exactly `anchors`.
inline platform::Backends peerBackends(std::vector<platform::Bytes> anchors) {
    return platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .children = std::make_shared<platform::linux_::ChildRunner>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::move(anchors)),
    };
}

using platform::testing::ConnectedPeer;
using platform::testing::connectPeer;

} // namespace tovik::bridge::testing
