/*
 * Holds one detected browser as a value that is read through getters and coded as JSON. Callers
 * outside the class build it through the public constructor, while the empty state is open to its
 * own members alone.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// One browser the provider detected. Built here the decimal start identity is derived from the
// number; read from JSON both are kept as sent, unvalidated, as is the channel.
class TovikBridgeBrowserInfo {
public:
    TovikBridgeBrowserInfo(std::string name, std::string bundleIdentifier, std::int32_t processIdentifier,
                           std::optional<std::uint64_t> processStartIdentity,
                           std::optional<std::string> version, std::string channel);

    const std::string& name() const { return name_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    std::int32_t processIdentifier() const { return processIdentifier_; }
    const std::optional<std::uint64_t>& processStartIdentity() const { return processStartIdentity_; }
    // Carries the same identity as text, 42 as "42". JSON readers that hold numbers as doubles can
    // lose digits above 2^53, which a 64-bit identity may exceed.
    const std::optional<std::string>& processStartIdentityDecimal() const {
        return processStartIdentityDecimal_;
    }
    const std::optional<std::string>& version() const { return version_; }
    const std::string& channel() const { return channel_; }

    // Compares the number and its text separately, so a decoded record whose two forms disagree is
    // unequal to one built from that number.
    friend bool operator==(const TovikBridgeBrowserInfo&, const TovikBridgeBrowserInfo&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserInfo";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserInfo decode(const platform::json::Decoder& decoder);

private:
    TovikBridgeBrowserInfo() = default;

    std::string name_;
    std::string bundleIdentifier_;
    // Needs its initializer, since the defaulted constructor would otherwise leave the integer
    // indeterminate.
    std::int32_t processIdentifier_ = 0;
    std::optional<std::uint64_t> processStartIdentity_;
    std::optional<std::string> processStartIdentityDecimal_;
    std::optional<std::string> version_;
    std::string channel_;
};

} // namespace tovik::bridge
