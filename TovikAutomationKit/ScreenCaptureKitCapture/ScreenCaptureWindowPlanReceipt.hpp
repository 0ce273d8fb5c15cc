#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

// A window as the window server reported it when a capture plan was made, pinned to its owner's
// process generation. Equal only when every field is (bounds as rectangles, the sharing state
// both absent or both the same).
struct ScreenCaptureWindowPlanReceipt {
    std::uint32_t windowID = 0;
    std::int32_t ownerProcessIdentifier = 0;
    std::uint64_t ownerProcessStartIdentity = 0;
    platform::Rect bounds; // global screen points
    std::int64_t layer = 0;
    double alpha = 1;
    bool isOnScreen = false;
    // The raw value of the window's sharing state.
    std::optional<std::int64_t> sharingState;

    friend bool operator==(const ScreenCaptureWindowPlanReceipt&,
                           const ScreenCaptureWindowPlanReceipt&) = default;

    // The receipt of one window-server identity; nothing without its owner's generation.
    static std::optional<ScreenCaptureWindowPlanReceipt> of(const SystemWindowIdentity& identity);

    // The window's receipt now, when two reads of it and its owner's generation agree; nothing
    // without a stable identity or without the owner's generation.
    static std::optional<ScreenCaptureWindowPlanReceipt> current(
        std::uint32_t windowID,
        const SystemIdentityResolver::WindowIdentityProvider& windowIdentityProvider = defaultWindowIdentity,
        const SystemIdentityResolver::ProcessStartIdentityProvider& processStartIdentityProvider =
            SystemIdentityResolver::processStartIdentity);

private:
    static std::optional<SystemWindowIdentity> defaultWindowIdentity(std::uint32_t windowID) {
        return SystemIdentityResolver::windowIdentity(windowID);
    }
};

} // namespace tovik::automation
