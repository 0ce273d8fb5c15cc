#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationEligibility.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

std::optional<ApplicationMutationEligibility>
ApplicationMutationEligibility::read(std::int32_t processIdentifier) {
    if (processIdentifier < 1)
        return std::nullopt;
    const auto processes = platform::process::backend();
    const auto effectiveUserID = processes->effectiveUserID(processIdentifier);
    if (!effectiveUserID)
        return std::nullopt;
    const auto application = platform::workspace::backend()->runningApplication(processIdentifier);
    if (!application || application->processIdentifier() != processIdentifier || application->isTerminated())
        return std::nullopt;
    const auto hostUserID = processes->effectiveUserID(processes->currentProcessIdentifier());
    if (!hostUserID)
        return std::nullopt;
    return ApplicationMutationEligibility{
        SystemIdentityResolver::ProcessCredentials{processIdentifier, *effectiveUserID}, *hostUserID,
        serviceActivationPolicy(application->activationPolicy())};
}

} // namespace tovik::automation
