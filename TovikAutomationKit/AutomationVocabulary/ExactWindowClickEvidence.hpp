#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// The window an exact-window click must land in, as captured.
struct ExactWindowClickEvidence {
    WindowMutationIdentity identity;
    // Global screen coordinates, in points, at capture time.
    platform::Rect bounds;
};

} // namespace tovik::automation
