#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"

namespace tovik::bridge {

// The exact agent process of a run: its generation and code identity, and the executable it ran.
struct TovikBridgeAgentExecutionProcessIdentity {
    TovikBridgeOperationProcessIdentity processIdentity;
    // Canonical and absolute.
    std::string executablePath;
    // Digest of the executable file's bytes.
    std::string executableSHA256;

    friend bool operator==(const TovikBridgeAgentExecutionProcessIdentity&,
                           const TovikBridgeAgentExecutionProcessIdentity&) = default;

    static constexpr std::string_view typeName = "TovikBridgeAgentExecutionProcessIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAgentExecutionProcessIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
