#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include "Platform/Core/Log/Privacy.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

bool ApplicationService::isApplicationRunning(const std::string& identifier) {
    logger_.debug("Checking if application is running: {}", identifier);
    const auto resolution =
        ApplicationIdentifierMatcher::resolution(identifier, configuration_.applicationSelectorCandidatesProvider());
    if (!resolution)
        return false;
    if (resolution->winningCandidateCount >= 2)
        throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
    return true;
}

ServiceApplicationInfo ApplicationService::findApplication(const std::string&) {
    throw TovikError::notImplemented("Finding an application is not available in this runtime yet");
}

ServiceApplicationInfo ApplicationService::getFrontmostApplication() {
    throw TovikError::notImplemented("Finding the frontmost application is not available in this runtime yet");
}

} // namespace tovik::automation
