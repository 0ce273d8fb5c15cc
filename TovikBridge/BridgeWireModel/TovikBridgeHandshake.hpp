#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClientIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {

// A client's opening request: the version it proposes, what it claims to be and what it offers.
struct TovikBridgeHandshake {
    TovikBridgeProtocolVersion protocolVersion;
    TovikBridgeClientIdentity client;
    std::optional<TovikBridgeHostKind> requestedHostKind;
    // The client instance an operation session is bound to (required by hosts from 1.29).
    std::optional<platform::UUID> operationClientInstanceID;
    // The operation session this handshake renews and replaces.
    std::optional<platform::UUID> replacingOperationSessionID;
    std::optional<std::vector<std::string>> clientCapabilities;

    static constexpr std::string_view typeName = "TovikBridgeHandshake";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeHandshake decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
