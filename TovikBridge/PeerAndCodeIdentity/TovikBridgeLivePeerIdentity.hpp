#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// The live process at the other end of a connection: its kernel token, the numbers read from
// it, its start identity and its code hash as the caller determined them. Session bindings and
// per-peer records are keyed by it, so all six fields take part in equality and hashing.
struct TovikBridgeLivePeerIdentity {
    platform::Bytes auditToken;
    std::int32_t processIdentifier = 0;
    std::int32_t processIdentifierVersion = 0;
    std::uint32_t effectiveUserIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::optional<std::string> codeSignatureHash;

    TovikBridgeLivePeerIdentity(const TovikBridgePeerAuditIdentity& auditIdentity, std::uint64_t processStartIdentity,
                                std::optional<std::string> codeSignatureHash);

    // The audit identity rebuilt from `auditToken`; nothing unless the token holds exactly 32
    // bytes and names the three stored numbers.
    std::optional<TovikBridgePeerAuditIdentity> auditIdentity() const;

    friend bool operator==(const TovikBridgeLivePeerIdentity&, const TovikBridgeLivePeerIdentity&) = default;

    // The six fields in order; an absent hash mixes in only a marker, a present one a marker and
    // its text.
    std::size_t hash() const noexcept;
};

} // namespace tovik::bridge

template <> struct std::hash<tovik::bridge::TovikBridgeLivePeerIdentity> {
    std::size_t operator()(const tovik::bridge::TovikBridgeLivePeerIdentity& identity) const noexcept {
        return identity.hash();
    }
};
