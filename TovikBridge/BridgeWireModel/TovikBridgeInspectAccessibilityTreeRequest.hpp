#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::bridge {

// Reads the accessibility tree of the window a context describes (request case
// `inspectAccessibilityTree`). Without a context the payload is the empty object.
struct TovikBridgeInspectAccessibilityTreeRequest {
    std::optional<automation::WindowContext> windowContext;

    static constexpr std::string_view typeName = "TovikBridgeInspectAccessibilityTreeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeInspectAccessibilityTreeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
