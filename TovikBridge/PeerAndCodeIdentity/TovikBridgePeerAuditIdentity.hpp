#pragma once

#include <cstdint>

#include "Platform/Linux/PeerToken.hpp"

namespace tovik::bridge {

// The kernel's token of a connected socket peer with the three numbers read from it.
struct TovikBridgePeerAuditIdentity {
    platform::linux_::PeerToken::Bytes token{};
    std::int32_t processIdentifier = 0;
    std::int32_t processIdentifierVersion = 0;
    std::uint32_t effectiveUserIdentifier = 0;
};

} // namespace tovik::bridge
