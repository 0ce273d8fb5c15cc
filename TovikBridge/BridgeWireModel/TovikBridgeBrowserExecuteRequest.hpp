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
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserElementPreflight.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecutionConnectionPolicy.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolCall.hpp"
#include "TovikFoundation/SharedVocabulary/BrowserToolActionSemantics.hpp"

namespace tovik::bridge {

// The payload of a browser execute request: one tool call, or an ordered batch whose `calls`
// alone say what runs. `toolName` and `arguments` are always written and required when read,
// also in a batch, where they are the first call's (kept as sent when read).
class TovikBridgeBrowserExecuteRequest {
public:
    // A single call; `calls` stays absent.
    TovikBridgeBrowserExecuteRequest(
        std::string toolName, TovikBridgeBrowserToolArguments arguments,
        std::optional<std::string> channel = std::nullopt,
        std::optional<TovikBridgeBrowserConnectionReceipt> expectedConnectionReceipt = std::nullopt,
        std::optional<TovikBridgeBrowserExecutionConnectionPolicy> connectionPolicy = std::nullopt,
        std::optional<platform::UUID> sessionID = std::nullopt,
        std::optional<platform::UUID> expectedProviderSessionEpoch = std::nullopt,
        std::optional<TovikBridgeBrowserElementPreflight> elementPreflight = std::nullopt);
    // A batch, stored as passed (an empty one included); the tool name and arguments are the
    // first call's, or the empty text and object.
    explicit TovikBridgeBrowserExecuteRequest(
        std::vector<TovikBridgeBrowserToolCall> calls, std::optional<std::string> channel = std::nullopt,
        std::optional<TovikBridgeBrowserConnectionReceipt> expectedConnectionReceipt = std::nullopt,
        std::optional<TovikBridgeBrowserExecutionConnectionPolicy> connectionPolicy = std::nullopt,
        std::optional<platform::UUID> sessionID = std::nullopt,
        std::optional<platform::UUID> expectedProviderSessionEpoch = std::nullopt,
        std::optional<TovikBridgeBrowserElementPreflight> elementPreflight = std::nullopt);

    const std::string& toolName() const { return toolName_; }
    const TovikBridgeBrowserToolArguments& arguments() const { return arguments_; }
    const std::optional<std::string>& channel() const { return channel_; }
    const std::optional<std::vector<TovikBridgeBrowserToolCall>>& calls() const { return calls_; }
    const std::optional<TovikBridgeBrowserConnectionReceipt>& expectedConnectionReceipt() const {
        return expectedConnectionReceipt_;
    }
    const std::optional<TovikBridgeBrowserExecutionConnectionPolicy>& connectionPolicy() const {
        return connectionPolicy_;
    }
    const std::optional<platform::UUID>& sessionID() const { return sessionID_; }
    const std::optional<platform::UUID>& expectedProviderSessionEpoch() const {
        return expectedProviderSessionEpoch_;
    }
    const std::optional<TovikBridgeBrowserElementPreflight>& elementPreflight() const {
        return elementPreflight_;
    }

    // `calls` when present (also empty), else the one call of the tool name and arguments.
    std::vector<TovikBridgeBrowserToolCall> resolvedCalls() const;
    // An empty batch, or any call that mutates or that no list names, makes it mutating.
    BrowserToolActionSemantics actionSemantics() const;
    bool isReadOnly() const { return actionSemantics() == BrowserToolActionSemantics::readOnly; }
    // The calls that mutate or that no list names; an empty batch counts none.
    std::int64_t mutationCallCount() const;

    // This request pinned to `receipt` under the existing-live-receipt policy, with `epoch` in
    // place of the expected epoch when one is given. The receipt is not judged here.
    TovikBridgeBrowserExecuteRequest binding(const TovikBridgeBrowserConnectionReceipt& receipt,
                                             const std::optional<platform::UUID>& providerSessionEpoch) const;

    friend bool operator==(const TovikBridgeBrowserExecuteRequest&,
                           const TovikBridgeBrowserExecuteRequest&) = default;

    static constexpr std::string_view typeName = "TovikBridgeBrowserExecuteRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeBrowserExecuteRequest decode(const platform::json::Decoder& decoder);

private:
    TovikBridgeBrowserExecuteRequest() = default;

    std::string toolName_;
    TovikBridgeBrowserToolArguments arguments_;
    std::optional<std::string> channel_;
    std::optional<std::vector<TovikBridgeBrowserToolCall>> calls_;
    std::optional<TovikBridgeBrowserConnectionReceipt> expectedConnectionReceipt_;
    std::optional<TovikBridgeBrowserExecutionConnectionPolicy> connectionPolicy_;
    std::optional<platform::UUID> sessionID_;
    std::optional<platform::UUID> expectedProviderSessionEpoch_;
    std::optional<TovikBridgeBrowserElementPreflight> elementPreflight_;
};

} // namespace tovik::bridge
