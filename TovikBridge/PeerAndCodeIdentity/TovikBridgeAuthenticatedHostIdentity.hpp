#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// The proven identity of a host process: every field was validated against its signature
// and its process generation when it was made.
struct TovikBridgeAuthenticatedHostIdentity {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    std::string signingIdentifier;
    std::string teamIdentifier;
    std::string codeSignatureHash;
    std::string sourceCommit;
    std::optional<std::string> bundleShortVersion;
    std::optional<std::string> bundleVersion;

    friend bool operator==(const TovikBridgeAuthenticatedHostIdentity&,
                           const TovikBridgeAuthenticatedHostIdentity&) = default;

    // The running process, when its signature validates, is by a trusted release team, names
    // an exact source commit and its generation did not change while it was read. Nothing
    // when the build trusts no release team or no anchor key. Main thread.
    static std::optional<TovikBridgeAuthenticatedHostIdentity> current();

    static constexpr std::string_view typeName = "TovikBridgeAuthenticatedHostIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAuthenticatedHostIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
