#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// What a client says about itself in a handshake. These are claims: nothing here is checked,
// and nothing may be authorised on them; the host trusts only the authenticated socket peer.
struct TovikBridgeClientIdentity {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> teamIdentifier;
    std::int32_t processIdentifier = 0;
    std::optional<std::string> hostname;

    static constexpr std::string_view typeName = "TovikBridgeClientIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeClientIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
