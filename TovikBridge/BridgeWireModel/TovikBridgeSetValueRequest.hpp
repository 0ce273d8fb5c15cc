#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

namespace tovik::bridge {

// Writes a value into a snapshot element (request case `setValue`).
struct TovikBridgeSetValueRequest {
    std::string target;
    automation::UIElementValue value;
    std::optional<std::string> snapshotId;

    static constexpr std::string_view typeName = "TovikBridgeSetValueRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeSetValueRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
