#include "TovikAutomationKit/ApplicationLifecycle/ApplicationMutationInventory.hpp"

#include <set>
#include <string>

#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation::ApplicationMutationInventory {

namespace {

using Observation = platform::process::StartIdentityObservation;
using Candidate = ApplicationIdentifierMatcher::Candidate;

bool hasUsableName(const Candidate& candidate) {
    return !platform::text::trimmingWhitespacesAndNewlines(candidate.name).empty();
}

std::string identityWarning(const Providers& providers, std::int32_t pid) {
    std::string label;
    if (const auto candidate = providers.candidate(pid);
        candidate && candidate->processIdentifier == pid && hasUsableName(*candidate)) {
        label = " (" + candidate->name;
        if (candidate->bundleIdentifier && !candidate->bundleIdentifier->empty())
            label += ", " + *candidate->bundleIdentifier;
        label += ")";
    }
    return "Application PID " + std::to_string(pid) + label +
           " lacked process-generation identity and was omitted.";
}

// A background-only process of another user whose facts hold still over the re-reads can never
// be observed, so it is no gap in the inventory.
bool isUnobservableForeignBackgroundProcess(const Providers& providers, std::int32_t pid) {
    const auto first = providers.eligibility(pid);
    if (!first || first->credentials.processIdentifier != pid ||
        first->credentials.effectiveUserID == first->runtimeHostUserID ||
        first->activationPolicy != ServiceApplicationActivationPolicy::prohibited)
        return false;
    if (!providers.identityObservation(pid).is<Observation::PermissionDenied>())
        return false;
    const auto second = providers.eligibility(pid);
    if (second != first)
        return false;
    return providers.identityObservation(pid).is<Observation::PermissionDenied>();
}

ServiceApplicationInfo item(const Candidate& candidate, std::int32_t pid, std::uint64_t identity) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.processStartIdentity = identity;
    info.bundleIdentifier = candidate.bundleIdentifier;
    info.name = candidate.name;
    info.bundlePath = candidate.bundlePath;
    info.executablePath = candidate.executablePath;
    info.activationPolicy = !candidate.allowsFuzzyMatching   ? ServiceApplicationActivationPolicy::prohibited
                            : candidate.isRegularApplication ? ServiceApplicationActivationPolicy::regular
                                                             : ServiceApplicationActivationPolicy::accessory;
    return info;
}

bool readForAnotherGeneration(const Providers& providers, std::int32_t pid, std::uint64_t generation) {
    if (!providers.candidateGeneration)
        return false;
    const auto readFor = providers.candidateGeneration(pid);
    return readFor && *readFor != generation;
}

std::set<std::int32_t> positiveProcessIdentifiers(const std::function<std::vector<std::int32_t>()>& running) {
    std::set<std::int32_t> pids;
    for (const auto pid : running())
        if (pid > 0)
            pids.insert(pid);
    return pids;
}

} // namespace

std::vector<ApplicationInventory::Candidate>
metadataCandidates(const std::function<std::vector<std::int32_t>()>& runningProcessIdentifiers,
                   const std::function<Observation(std::int32_t)>& identityObservation) {
    std::vector<ApplicationInventory::Candidate> candidates;
    for (const auto pid : positiveProcessIdentifiers(runningProcessIdentifiers)) {
        const Observation observation = identityObservation(pid);
        if (observation.is<Observation::Absent>())
            continue;
        ApplicationInventory::Candidate candidate;
        candidate.processIdentifier = pid;
        if (const auto* identity = observation.as<Observation::Identity>(); identity && identity->value != 0)
            candidate.processStartIdentity = identity->value;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

DesktopTargetPlanning::Inventory<ServiceApplicationInfo> readMutationInventory(const Providers& providers) {
    const std::set<std::int32_t> pids = positiveProcessIdentifiers(providers.runningProcessIdentifiers);

    std::vector<ServiceApplicationInfo> items;
    std::vector<std::string> warnings;
    for (const auto pid : pids) {
        const std::string prefix = "Application PID " + std::to_string(pid);
        const Observation observation = providers.identityObservation(pid);
        if (const auto* identity = observation.as<Observation::Identity>();
            identity && identity->value != 0) {
            const auto candidate = providers.candidate(pid);
            if (!candidate) {
                warnings.push_back(prefix + " metadata was unavailable and was omitted.");
            } else if (candidate->processIdentifier != pid || readForAnotherGeneration(providers, pid, identity->value) ||
                       providers.identityObservation(pid) != Observation::identity(identity->value)) {
                warnings.push_back(prefix + " changed process generation during inventory and was omitted.");
            } else if (!hasUsableName(*candidate)) {
                warnings.push_back(prefix + " metadata lacked a usable name and was omitted.");
            } else {
                items.push_back(item(*candidate, pid, identity->value));
            }
            continue;
        }
        if (observation.is<Observation::Absent>()) {
            if (!providers.identityObservation(pid).is<Observation::Absent>())
                warnings.push_back(identityWarning(providers, pid));
            continue;
        }
        if (observation.is<Observation::PermissionDenied>() &&
            isUnobservableForeignBackgroundProcess(providers, pid))
            continue;
        warnings.push_back(identityWarning(providers, pid));
    }
    const auto completeness = warnings.empty() ? DesktopTargetPlanning::InventoryCompleteness::complete
                                               : DesktopTargetPlanning::InventoryCompleteness::partial;
    return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>{std::move(items), completeness,
                                                                    std::move(warnings)};
}

} // namespace tovik::automation::ApplicationMutationInventory
