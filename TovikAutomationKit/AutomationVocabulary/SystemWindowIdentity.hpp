#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSharingState.hpp"

namespace tovik::automation {

// One window as the window server's catalog describes it. The owner's start identity is
// present only where the owner's generation was confirmed around the read.
struct SystemWindowIdentity {
    std::uint32_t windowID = 0;
    std::int32_t ownerProcessIdentifier = 0;
    std::optional<std::uint64_t> ownerProcessStartIdentity;
    std::string title;
    platform::Rect bounds;
    std::int64_t layer = 0;
    double alpha = 1.0;
    bool isOnScreen = false;
    std::optional<WindowSharingState> sharingState;
    std::optional<std::string> applicationName;

    friend bool operator==(const SystemWindowIdentity&, const SystemWindowIdentity&) = default;
};

} // namespace tovik::automation
