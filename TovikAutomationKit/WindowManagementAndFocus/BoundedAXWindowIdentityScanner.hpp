#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedAXWindowIdentitySnapshot.hpp"

namespace tovik::automation {

// Finds a window by its window-server id through accessibility when the window list does not
// show it (minimized, on another Space). The scan has a hard budget on `clock` (the continuous
// clock outside tests) and sends every message with the time left, at most 0.1 s, so one
// unresponsive application cannot use the whole budget. It touches no shared state and makes
// blocking calls: run it on a worker thread. It never throws; anything unreadable counts as not
// found.
class BoundedAXWindowIdentityScanner {
public:
    BoundedAXWindowIdentityScanner() = delete;

    using ProcessStartIdentityProvider = SystemIdentityResolver::ProcessStartIdentityProvider;

    // The window `windowID` among the windows of `processIdentifiers`, in their order; the owner
    // must still be the generation read before its windows were (`processStartIdentityProvider`).
    static std::optional<BoundedAXWindowIdentitySnapshot>
    find(std::int64_t windowID, const std::vector<std::int32_t>& processIdentifiers, double timeout,
         const ProcessStartIdentityProvider& processStartIdentityProvider =
             SystemIdentityResolver::processStartIdentity,
         const std::shared_ptr<const ElementDetectionClock>& clock = platform::ReadBudgetClock::shared());
};

} // namespace tovik::automation
