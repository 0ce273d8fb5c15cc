#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserInfo.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatusObservation.hpp"

namespace tovik::bridge {

// The answer to a browser status or connect request: whether a connection exists, how many tools
// it offers, the detected browsers, and through the receipt which exact connection is meant.
struct TovikBridgeBrowserStatus {
    bool isConnected = false;
    std::int64_t toolCount = 0;
    std::vector<TovikBridgeBrowserInfo> detectedBrowsers;
    std::optional<TovikBridgeBrowserConnectionReceipt> connectionReceipt;
    std::optional<std::string> error;
    std::optional<platform::UUID> providerSessionEpoch;
    std::optional<TovikBridgeBrowserStatusObservation> observation;

    // Whether this status may stand as the status of a scoped session: observed, paired receipt
    // and non-zero epoch, an execution-target receipt, and a shape that agrees with the
    // observation. The browser list and the error are not examined.
    bool isCanonicalScopedSessionStatus() const;

    friend bool operator==(const TovikBridgeBrowserStatus&, const TovikBridgeBrowserStatus&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserStatus decode(const platform::json::Decoder& decoder);

private:
    // The all-zero identifier, which never names a provider session epoch.
    static const platform::UUID& zeroProviderSessionEpoch();
};

} // namespace tovik::bridge
