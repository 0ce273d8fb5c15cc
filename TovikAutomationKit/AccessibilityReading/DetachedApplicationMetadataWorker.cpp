#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataWorker.hpp"

#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

TovikError terminated(std::int32_t pid) {
    return TovikError::snapshotStale("Application PID " + std::to_string(pid) +
                                     " terminated during inventory");
}

void requireGeneration(const DetachedApplicationMetadataRequest& request) {
    if (!request.expectedProcessStartIdentity)
        return;
    if (SystemIdentityResolver::processStartIdentity(request.processIdentifier) !=
        request.expectedProcessStartIdentity)
        throw TovikError::snapshotStale("Application PID " + std::to_string(request.processIdentifier) +
                                        " changed process generation during inventory");
}

} // namespace

DetachedApplicationMetadata
DetachedApplicationMetadataWorker::read(const DetachedApplicationMetadataRequest& request) {
    requireGeneration(request);
    const auto application = platform::workspace::backend()->runningApplication(request.processIdentifier);
    if (!application || application->isTerminated())
        throw terminated(request.processIdentifier);
    DetachedApplicationMetadata metadata;
    metadata.isHidden = application->isHidden();
    metadata.activationPolicy = serviceActivationPolicy(application->activationPolicy());
    metadata.name = application->localizedName();
    metadata.bundleIdentifier = application->bundleIdentifier();
    metadata.bundlePath = application->bundlePath();
    metadata.isFinishedLaunching = application->isFinishedLaunching();
    metadata.executablePath = application->executablePath();
    requireGeneration(request);
    if (application->isTerminated())
        throw terminated(request.processIdentifier);
    return metadata;
}

} // namespace tovik::automation
