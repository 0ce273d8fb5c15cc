#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DragButton.hpp"

namespace tovik::automation {

// A drag of the automation service, in global screen points. Not coded: it never travels.
struct DragOperationRequest {
    platform::Point from;
    platform::Point to;
    // Milliseconds.
    std::int64_t duration = 0;
    // Movement steps along the path.
    std::int64_t steps = 0;
    // Modifier keys held during the drag, as text the gesture service reads.
    std::optional<std::string> modifiers;
    DragButton button = DragButton::left;
    MouseMovementProfile profile = MouseMovementProfile::linear();

    friend bool operator==(const DragOperationRequest&, const DragOperationRequest&) = default;
};

} // namespace tovik::automation
