#pragma once

#include <functional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryAdmission.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryDispatch.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryValue.hpp"

namespace tovik::automation {

// The platform work of a pinned geometry change, supplied by the caller; the sequence owns the
// order, the deadline and the confirmation rule.
struct PinnedWindowGeometryOperations {
    using Instant = platform::ContinuousClock::time_point;

    // Writes one value to the pinned window, bounded by the admission. Never throws.
    std::function<PinnedWindowGeometryDispatch(const WindowMutationIdentity&, const PinnedWindowGeometryValue&,
                                               const PinnedWindowGeometryAdmission&)>
        dispatchWrite;
    // Waits, until the deadline at latest, for the window to show the expected bounds, changed
    // from the bounds the identity was pinned at, and returns the identity re-pinned to the
    // bounds it now has; throws when it cannot.
    std::function<WindowMutationIdentity(const WindowMutationIdentity&, const platform::Rect&, Instant)> confirmWrite;
    // Whether the pinned window still exists unchanged at its captured bounds.
    std::function<bool(const WindowMutationIdentity&, const PinnedWindowGeometryAdmission&)> confirmUnchanged;
    // Whether the owner the identity was pinned to still runs as the same generation.
    std::function<bool(const WindowMutationIdentity&)> ownerGenerationHolds =
        SystemIdentityResolver::validateWindowMutationOwnerGeneration;
    std::function<Instant()> now = platform::StateWaitClock::now;
};

} // namespace tovik::automation
