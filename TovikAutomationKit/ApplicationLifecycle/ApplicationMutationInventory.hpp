#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Desktop/StartIdentityObservation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationEligibility.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"

namespace tovik::automation::ApplicationMutationInventory {

struct Providers {
    std::function<std::vector<std::int32_t>()> runningProcessIdentifiers;
    std::function<platform::process::StartIdentityObservation(std::int32_t)> identityObservation;
    std::function<std::optional<ApplicationMutationEligibility>(std::int32_t)> eligibility;
    std::function<std::optional<ApplicationIdentifierMatcher::Candidate>(std::int32_t)> candidate;
    // The generation a process's candidate was read for, when its read was made before the pass
    // and pinned to one; none for a candidate read within the pass, between its identity reads.
    std::function<std::optional<std::uint64_t>(std::int32_t)> candidateGeneration = nullptr;
};

// The processes whose metadata a pass asks for, read side by side before it: positive ids, once
// each, in ascending order, each with the generation it runs as now, when the observation names
// one, for its read to be pinned to. A process whose generation reads absent has exited and is
// left out. Synchronous; calls the two providers on this thread.
std::vector<ApplicationInventory::Candidate>
metadataCandidates(const std::function<std::vector<std::int32_t>()>& runningProcessIdentifiers,
                   const std::function<platform::process::StartIdentityObservation(std::int32_t)>& identityObservation);

// One synchronous pass: every running application whose generation reads the same twice, in
// ascending pid order; warnings for those that cannot be pinned; exited processes and
// background-only processes of other users passed over silently. Never fails.
DesktopTargetPlanning::Inventory<ServiceApplicationInfo> readMutationInventory(const Providers& providers);

} // namespace tovik::automation::ApplicationMutationInventory
