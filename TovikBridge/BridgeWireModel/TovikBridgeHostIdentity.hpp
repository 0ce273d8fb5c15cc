#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace platform {
class Bundle;
}

namespace tovik::bridge {

// What a host says about itself in a handshake response: a claim, unverified until the
// listener's attestation is checked; it authorises nothing by itself.
class TovikBridgeHostIdentity {
public:
    // The decimal start identity is derived here, so a built identity always agrees with itself.
    TovikBridgeHostIdentity(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                            std::optional<std::string> bundleIdentifier,
                            std::optional<std::string> bundleShortVersion,
                            std::optional<std::string> bundleVersion,
                            std::optional<std::string> codeSignatureHash,
                            std::optional<std::string> sourceCommit);

    // What the running host says about itself: its process, the bundle's versions and source
    // commit, and its own signature's hash as read (not validated). Missing facts are absent.
    static TovikBridgeHostIdentity current(const platform::Bundle& bundle);

    std::int32_t processIdentifier() const { return processIdentifier_; }
    const std::optional<std::uint64_t>& processStartIdentity() const { return processStartIdentity_; }
    const std::optional<std::string>& processStartIdentityDecimal() const {
        return processStartIdentityDecimal_;
    }
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    const std::optional<std::string>& bundleShortVersion() const { return bundleShortVersion_; }
    const std::optional<std::string>& bundleVersion() const { return bundleVersion_; }
    const std::optional<std::string>& codeSignatureHash() const { return codeSignatureHash_; }
    const std::optional<std::string>& sourceCommit() const { return sourceCommit_; }

    friend bool operator==(const TovikBridgeHostIdentity&, const TovikBridgeHostIdentity&) = default;

    static constexpr std::string_view typeName = "TovikBridgeHostIdentity";
    void encode(platform::json::Encoder& encoder) const;
    // Keeps both start-identity fields exactly as sent; they are not compared with each other.
    static TovikBridgeHostIdentity decode(const platform::json::Decoder& decoder);

private:
    TovikBridgeHostIdentity() = default;

    std::int32_t processIdentifier_ = 0;
    std::optional<std::uint64_t> processStartIdentity_;
    std::optional<std::string> processStartIdentityDecimal_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> bundleShortVersion_;
    std::optional<std::string> bundleVersion_;
    std::optional<std::string> codeSignatureHash_;
    std::optional<std::string> sourceCommit_;
};

} // namespace tovik::bridge
