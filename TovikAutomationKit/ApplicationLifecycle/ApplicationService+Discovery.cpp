#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

bool ApplicationService::isApplicationRunning(const std::string& identifier) {
    return platform::MainActor::run([&] {
        logger_.debug("Checking if application is running: {}", identifier);
        const auto resolution = ApplicationIdentifierMatcher::resolution(
            identifier, configuration_.applicationSelectorCandidatesProvider());
        if (!resolution)
            return false;
        if (resolution->winningCandidateCount >= 2)
            throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
        return true;
    });
}

std::vector<WindowIdentityInfo>
ApplicationService::getWindowIdentities(const RunningApplication& application) const {
    return ApplicationInventory::visibleWindows(windowIdentityService_->getWindows(application));
}

ServiceApplicationInfo
ApplicationService::createApplicationInfo(const RunningApplication& application) const {
    const platform::workspace::RunningApplication& from = *application;
    const auto pid = from.processIdentifier();
    const auto before = configuration_.processStartIdentityProvider(pid);
    const auto windows = getWindowIdentities(application);
    const auto after = configuration_.processStartIdentityProvider(pid);

    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    if (!from.isTerminated() && before && after == before)
        info.processStartIdentity = before;
    info.bundleIdentifier = from.bundleIdentifier();
    info.name = from.localizedName().value_or("Unknown");
    info.bundlePath = from.bundlePath();
    info.executablePath = from.executablePath();
    info.isActive = from.isActive();
    info.isHidden = from.isHidden();
    info.isHiddenKnown = true;
    info.windowCount = static_cast<std::int64_t>(windows.size());
    info.windowIDs = std::vector<std::int64_t>{};
    for (const auto& window : windows)
        info.windowIDs->push_back(window.windowID);
    info.activationPolicy = serviceActivationPolicy(from.activationPolicy());
    info.isFinishedLaunching = from.isFinishedLaunching();
    return info;
}

ServiceApplicationInfo ApplicationService::findApplication(const std::string& identifier) {
    return platform::MainActor::run([&] {
        logger_.info("Finding application with identifier: {}", platform::log::Public{identifier});
        std::vector<RunningApplication> applications;
        std::vector<Candidate> candidates;
        for (const auto& application : platform::workspace::backend()->runningApplications())
            if (!application->isTerminated()) {
                candidates.push_back(identifierCandidate(*application));
                applications.push_back(application);
            }
        const auto resolution = ApplicationIdentifierMatcher::resolution(identifier, candidates);
        if (!resolution) {
            logger_.error("Application not found: {}", platform::log::Public{identifier});
            throw TovikError::appNotFound(identifier);
        }
        if (resolution->winningCandidateCount >= 2)
            throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
        const auto record =
            createApplicationInfo(applications.at(static_cast<std::size_t>(resolution->index)));
        std::optional<std::vector<SelectorResolutionProof>> proofs;
        if (const auto identity = record.processIdentity())
            proofs = std::vector<SelectorResolutionProof>{resolution->proof(*identity, std::nullopt)};
        return record.withSelectorResolutionProofs(proofs, record.bundlePath);
    });
}

ServiceApplicationInfo ApplicationService::getFrontmostApplication() {
    return platform::MainActor::run([&] {
        logger_.info("Getting frontmost application");
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        if (!frontmost) {
            logger_.error("No frontmost application found");
            throw TovikError::appNotFound("frontmost");
        }
        logger_.debug("Frontmost app: {} (PID: {})", frontmost->localizedName().value_or("Unknown"),
                      frontmost->processIdentifier());
        return createApplicationInfo(frontmost);
    });
}

ServiceApplicationInfo ApplicationService::getApplicationWithWindowCount(const std::string& identifier) {
    return platform::MainActor::run([&] {
        logger_.info("Getting application with window count: {}", identifier);
        ServiceApplicationInfo record = findApplication(identifier);
        const auto application = platform::workspace::backend()->runningApplication(record.processIdentifier);
        record.windowCount =
            application ? static_cast<std::int64_t>(getWindowIdentities(application).size()) : 0;
        return record;
    });
}

} // namespace tovik::automation
