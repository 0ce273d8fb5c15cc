/*
 * Turns an identifier, or whichever application is frontmost, into a ServiceApplicationInfo.
 * Metadata comes from a coordinator with a time-out, so an application that hangs cannot block the
 * lookup, while liveness and the frontmost state come from the process and workspace backends.
 * Both entry points build their result through applicationInfo and report an unresponsive target
 * through unanswered; the search by identifier adds a proof of how the match was made.
 */
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// False when no application is frontmost.
bool isFrontmost(std::int32_t processIdentifier) {
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    return frontmost && frontmost->processIdentifier() == processIdentifier;
}

} // namespace

ServiceApplicationInfo TovikApplicationResolver::applicationInfo(std::int32_t processIdentifier,
                                                                 const DetachedApplicationMetadata& metadata) {
    ServiceApplicationInfo info;
    info.processIdentifier = processIdentifier;
    info.processStartIdentity = SystemIdentityResolver::processStartIdentity(processIdentifier);
    info.bundleIdentifier = metadata.bundleIdentifier;
    // The name falls back to the bundle identifier and then to "Unknown", so it is set even for a
    // process that reports neither.
    info.name = metadata.name.value_or(metadata.bundleIdentifier.value_or("Unknown"));
    info.bundlePath = metadata.bundlePath;
    info.executablePath = metadata.executablePath;
    // The workspace says which application is frontmost; the application is not asked.
    info.isActive = isFrontmost(processIdentifier);
    info.isHidden = metadata.isHidden;
    // No windows are counted in this lookup; zero is a fixed value here, not a measurement.
    info.windowCount = 0;
    info.activationPolicy = metadata.activationPolicy;
    return info;
}

// Returns the error instead of throwing it, so the throw stays visible at the call site.
TovikError TovikApplicationResolver::unanswered(std::int32_t processIdentifier) {
    return TovikError::timeout(fmt::format("Application PID {} did not answer within {:.2f}s", processIdentifier,
                                           DetachedApplicationMetadataCoordinator::kLookupTimeoutSeconds));
}

ServiceApplicationInfo TovikApplicationResolver::findApplication(const std::string& identifier) {
    // What each live application says of itself, read where it may keep the reader waiting and
    // never past its time-out: one that does not answer is left out rather than waited for. Its
    // end is the process seam's to tell, not the application's.
    const auto selected = ApplicationIdentifierMatcher::processIdentifierSelector(identifier);
    // Filled in step with the candidates: entry i of both lists is the same application. The
    // matcher returns an index into the candidates, which is then used here, so pushing to one
    // list without the other would return the wrong process.
    std::vector<std::pair<std::int32_t, DetachedApplicationMetadata>> answered;
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    // Remembers that the very pid asked for was alive but silent, so that a miss can be reported
    // as a time-out and not as an application that does not exist.
    bool selectionUnanswered = false;
    for (const auto& application : platform::workspace::backend()->runningApplications()) {
        if (!application)
            continue;
        const std::int32_t pid = application->processIdentifier();
        // Checked before asking for metadata, so an ended process costs no wait and cannot set the
        // flag above.
        if (!platform::process::backend()->isAlive(pid))
            continue;
        auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
        if (!metadata) {
            selectionUnanswered = selectionUnanswered || (selected && selected->processIdentifier == pid);
            continue;
        }
        candidates.push_back(ApplicationService::identifierCandidate(pid, *metadata));
        answered.emplace_back(pid, std::move(*metadata));
    }
    const auto resolution = ApplicationIdentifierMatcher::resolution(identifier, candidates);
    if (!resolution) {
        // Looked at just when nothing matched; if another application resolves the identifier, the
        // silent one does not matter. The flag is set only after the selector was found to hold
        // this pid, so both dereferences are valid.
        if (selectionUnanswered)
            throw unanswered(*selected->processIdentifier);
        throw TovikError::appNotFound(identifier);
    }
    // Several equally good winners are an error with suggestions, never a silent choice of the
    // first.
    if (resolution->winningCandidateCount > 1)
        throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
    const auto& [pid, metadata] = answered.at(static_cast<std::size_t>(resolution->index));
    const ServiceApplicationInfo info = applicationInfo(pid, metadata);
    std::optional<std::vector<SelectorResolutionProof>> proofs;
    // A proof is tied to a process identity; without one the application is still returned, with
    // no proofs.
    if (const auto identity = info.processIdentity())
        proofs = std::vector<SelectorResolutionProof>{resolution->proof(*identity, std::nullopt)};
    return info.withSelectorResolutionProofs(proofs, info.bundlePath);
}

ServiceApplicationInfo TovikApplicationResolver::frontmostApplication() {
    return platform::MainActor::run([] {
        const auto frontmost = platform::workspace::backend()->frontmostApplication();
        if (!frontmost) throw TovikError::appNotFound("frontmost");
        const std::int32_t pid = frontmost->processIdentifier();
        const auto metadata = DetachedApplicationMetadataCoordinator::answered(pid);
        if (!metadata)
            throw unanswered(pid);
        // The active state is read from the workspace again in here, so it reflects the moment
        // after the metadata was answered.
        return applicationInfo(pid, *metadata);
    });
}

} // namespace tovik::automation
