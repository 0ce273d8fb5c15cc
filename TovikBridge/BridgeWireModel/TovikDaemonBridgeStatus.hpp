#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"

namespace tovik::bridge {

// The bridge a daemon serves.
struct TovikDaemonBridgeStatus {
    std::string socketPath;
    TovikBridgeHostKind hostKind = TovikBridgeHostKind::helper;
    // A name that is no operation fails decoding.
    std::vector<TovikBridgeOperation> allowedOperations;
    // Any text is kept, also one that names no operation.
    std::optional<std::vector<std::string>> availableOperationNames;

    static constexpr std::string_view typeName = "TovikDaemonBridgeStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikDaemonBridgeStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
