#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Desktop/StartIdentityObservation.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationEligibility.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Inventory.hpp"

namespace tovik::automation::ApplicationMutationInventory {

struct Providers {
    std::function<std::vector<std::int32_t>()> runningProcessIdentifiers;
    std::function<platform::process::StartIdentityObservation(std::int32_t)> identityObservation;
    std::function<std::optional<ApplicationMutationEligibility>(std::int32_t)> eligibility;
    std::function<std::optional<ApplicationIdentifierMatcher::Candidate>(std::int32_t)> candidate;
};

// One synchronous pass: every running application whose generation reads the same twice, in
// ascending pid order; warnings for those that cannot be pinned; exited processes and
// background-only processes of other users passed over silently. Never fails.
DesktopTargetPlanning::Inventory<ServiceApplicationInfo> readMutationInventory(const Providers& providers);

} // namespace tovik::automation::ApplicationMutationInventory
