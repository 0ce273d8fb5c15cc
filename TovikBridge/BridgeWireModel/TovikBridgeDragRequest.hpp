#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DragOperationRequest.hpp"

namespace tovik::bridge {

// A drag from one point to another (request case `drag`). The button travels as free text;
// only the exact text "right" names the right button.
struct TovikBridgeDragRequest {
    platform::Point from;
    platform::Point to;
    // Milliseconds.
    std::int64_t duration = 0;
    std::int64_t steps = 0;
    // Modifier keys held during the drag, as the gesture service reads them.
    std::optional<std::string> modifiers;
    std::optional<std::string> button;
    automation::MouseMovementProfile profile = automation::MouseMovementProfile::linear();

    TovikBridgeDragRequest(platform::Point from, platform::Point to, std::int64_t duration,
                           std::int64_t steps, std::optional<std::string> modifiers,
                           std::optional<std::string> button, automation::MouseMovementProfile profile);
    // Always carries the button, as "left" or "right".
    explicit TovikBridgeDragRequest(const automation::DragOperationRequest& request);

    automation::DragOperationRequest automationRequest() const;

    static constexpr std::string_view typeName = "TovikBridgeDragRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDragRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
