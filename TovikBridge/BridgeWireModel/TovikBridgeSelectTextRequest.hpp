#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"

namespace tovik::bridge {

// Selects text in a snapshot element or places the caret by it (request case `selectText`).
struct TovikBridgeSelectTextRequest {
    std::string target;
    automation::TextSelectionRequest request;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeSelectTextRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeSelectTextRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
