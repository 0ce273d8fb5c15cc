#pragma once

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

// The proof that a listed menu-bar item can be clicked through its own window: the pinned
// window, its live bounds and the point to click (their centre).
struct MenuBarWindowRoute {
    WindowMutationIdentity identity;
    platform::Rect bounds;
    platform::Point point;
    friend bool operator==(const MenuBarWindowRoute&, const MenuBarWindowRoute&) = default;
};

} // namespace tovik::automation
