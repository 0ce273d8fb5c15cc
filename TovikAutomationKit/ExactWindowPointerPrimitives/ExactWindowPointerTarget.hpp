#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// The window a pointer action was pinned to: its identity as pinned and the bounds the caller
// expects it to still have.
struct ExactWindowPointerTarget {
    WindowMutationIdentity identity;
    platform::Rect bounds;

    friend bool operator==(const ExactWindowPointerTarget&, const ExactWindowPointerTarget&) = default;
};

} // namespace tovik::automation
