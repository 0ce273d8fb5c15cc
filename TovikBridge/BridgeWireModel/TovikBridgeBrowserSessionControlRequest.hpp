/*
 * Defines the request that picks one scoped session by id and says what to do with it, with the
 * action limited to a closed set of wire strings.
 */
#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// The quoted strings are the JSON values and are matched with their case, so "End" names no
// action.
#define TOVIK_BRIDGE_BROWSER_SESSION_CONTROL_ACTION_CASES(X) X(disconnect, "disconnect") X(end, "end")
PLATFORM_ENUM(TovikBridgeBrowserSessionControlAction, TOVIK_BRIDGE_BROWSER_SESSION_CONTROL_ACTION_CASES)
#undef TOVIK_BRIDGE_BROWSER_SESSION_CONTROL_ACTION_CASES

// Disconnects or ends one scoped browser session.
struct TovikBridgeBrowserSessionControlRequest {
    platform::UUID sessionID;
    // Applies to requests built in code; decoding reads the action as a required key.
    TovikBridgeBrowserSessionControlAction action = TovikBridgeBrowserSessionControlAction::disconnect;

    friend bool operator==(const TovikBridgeBrowserSessionControlRequest&,
                           const TovikBridgeBrowserSessionControlRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserSessionControlRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserSessionControlRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
