#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// The payload of a browser status or connect request: which Chrome channel or loopback DevTools
// endpoint is meant, whether a one-shot handoff is asked for, and which scoped session speaks.
// The texts are carried unchanged; the connection receipt's match interprets them.
struct TovikBridgeBrowserChannelRequest {
    std::optional<std::string> channel;
    std::optional<std::string> browserURL;
    bool requestsHandoff = false;
    std::optional<platform::UUID> sessionID;

    friend bool operator==(const TovikBridgeBrowserChannelRequest&,
                           const TovikBridgeBrowserChannelRequest&) = default;

    // `requestsHandoff` is written only when true, and a missing or null one reads as false, so
    // a request at its defaults is the empty object.
    static constexpr std::string_view typeName = "TovikBridgeBrowserChannelRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserChannelRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
