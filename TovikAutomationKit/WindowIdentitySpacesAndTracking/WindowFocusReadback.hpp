#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowCGInfoLookup.hpp"

namespace tovik::automation {

// Confirms after a focus action that the expected exact window is the focused window of the
// frontmost application: one read, not a poll. Runs in the main domain.
struct WindowFocusReadback {
    // The owner's focused window under an accessibility time-out in seconds; may suspend and
    // throw.
    using FocusedWindowID = std::function<std::optional<std::uint32_t>(std::int32_t pid, double timeout)>;
    using FrontmostPID = std::function<std::optional<std::int32_t>()>;
    using Now = std::function<platform::ContinuousClock::time_point()>;

    WindowCGInfoLookup catalog;
    SystemIdentityResolver::ProcessStartIdentityProvider processStartIdentity =
        SystemIdentityResolver::processStartIdentity;
    SystemIdentityResolver::WindowIdentityProvider windowIdentity = WindowCGInfoLookup::liveWindowIdentity;
    FocusedWindowID focusedWindowID = defaultFocusedWindowID;
    FrontmostPID frontmostPID = defaultFrontmostPID;
    Now now = platform::ReadBudgetClock::now;

    // Throws TovikError.commandFailed ("Window <id> changed identity during focus") unless the
    // window, its owner's generation and its bounds are still the pinned ones.
    void validateIdentity(const WindowMutationIdentity& identity) const;
    // The focused window's record; throws the cancellation error, the identity error above,
    // FocusError.focusVerificationFailed or .focusVerificationTimeout (the reads took a second
    // or more), or whatever the focused-window read throws.
    ServiceWindowInfo capture(const WindowMutationIdentity& expectedIdentity) const;

    static std::optional<std::uint32_t> defaultFocusedWindowID(std::int32_t pid, double timeout);
    static std::optional<std::int32_t> defaultFrontmostPID();
};

} // namespace tovik::automation
