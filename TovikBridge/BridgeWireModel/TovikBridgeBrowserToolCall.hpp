#pragma once

#include <map>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"

namespace tovik::bridge {

// The arguments of one browser tool call, by name.
using TovikBridgeBrowserToolArguments = std::map<std::string, TovikBridgeJSONValue>;

// One browser tool call; both fields are always written and required when read.
struct TovikBridgeBrowserToolCall {
    std::string toolName;
    TovikBridgeBrowserToolArguments arguments;

    friend bool operator==(const TovikBridgeBrowserToolCall&, const TovikBridgeBrowserToolCall&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserToolCall";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserToolCall decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
