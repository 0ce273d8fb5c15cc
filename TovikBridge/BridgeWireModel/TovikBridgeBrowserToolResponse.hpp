#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {

// The result of a browser execution as a tool result, plus the bridge's attribution: the
// connection the calls ran on, their progress, the failure and the provider epoch. The record
// relates none of these to each other; the browser result semantics judge them. A null `meta`
// or `structuredContent` reads back absent.
struct TovikBridgeBrowserToolResponse {
    std::vector<TovikBridgeJSONValue> content;
    bool isError = false;
    std::optional<TovikBridgeJSONValue> meta;
    std::optional<TovikBridgeJSONValue> structuredContent;
    std::optional<TovikBridgeBrowserConnectionReceipt> connectionReceipt;
    std::optional<std::int64_t> completedCallCount;
    std::optional<std::int64_t> dispatchedCallCount;
    std::optional<DesktopActionFailure> actionFailure;
    std::optional<platform::UUID> providerSessionEpoch;

    friend bool operator==(const TovikBridgeBrowserToolResponse&,
                           const TovikBridgeBrowserToolResponse&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserToolResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserToolResponse decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
