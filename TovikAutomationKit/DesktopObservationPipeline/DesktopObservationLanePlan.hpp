#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationAccess.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

namespace tovik::automation {

// The lane one observation takes and what it is pinned to. Three shapes only: the whole desktop
// exclusively with no pin; one process generation shared, pinned to it; one exact window (always
// with its captured bounds) shared, pinned to its owner and to the window. Never coded.
struct DesktopObservationLanePlan {
    DesktopOperationScope scope;
    DesktopOperationAccess access = DesktopOperationAccess::write;
    std::optional<ApplicationProcessIdentity> expectedProcessIdentity;
    std::optional<WindowMutationIdentity> expectedWindowIdentity;

    static DesktopObservationLanePlan global() {
        return DesktopObservationLanePlan{DesktopOperationScope::global(), DesktopOperationAccess::write,
                                          std::nullopt, std::nullopt};
    }

    friend bool operator==(const DesktopObservationLanePlan&, const DesktopObservationLanePlan&) = default;
};

} // namespace tovik::automation
