#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"

namespace tovik::bridge {

// A claim of a one-shot handoff grant as a scoped browser session: the signed receipt bundle of
// the connect that made the grant (none asks for an empty grant keyed by the claim id) and the
// caller's own claim id, which the response echoes.
struct TovikBridgeBrowserSessionBootstrapRequest {
    std::optional<TovikBridgeOperationReceiptBundle> receiptBundle;
    platform::UUID claimID;

    friend bool operator==(const TovikBridgeBrowserSessionBootstrapRequest&,
                           const TovikBridgeBrowserSessionBootstrapRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserSessionBootstrapRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserSessionBootstrapRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
