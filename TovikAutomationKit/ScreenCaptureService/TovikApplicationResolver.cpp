/*
 * Turns the workspace backend's running applications into ServiceApplicationInfo records, either
 * by matching a selector string or by asking for the frontmost application. A selector lookup
 * filters the list, builds one matcher candidate per remaining application in the same order, and
 * uses the winning index to get back to the application itself. Both lookups end in the same
 * record builder, but only the selector lookup adds a resolution proof.
 */
#include "TovikAutomationKit/ScreenCaptureService/TovikApplicationResolver.hpp"

#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

namespace workspace = platform::workspace;

// Used for the matcher candidate and for the returned record alike, so the name that was matched
// is the name reported. An application with neither name nor bundle identifier can therefore be
// found with the selector "Unknown".
std::string resolvedApplicationName(const workspace::RunningApplication& application) {
    if (auto name = application.localizedName()) return *name;
    if (auto bundle = application.bundleIdentifier()) return *bundle;
    return "Unknown";
}

ServiceApplicationActivationPolicy resolvedActivationPolicy(workspace::ActivationPolicy policy) {
    switch (policy) {
    case workspace::ActivationPolicy::regular:
        return ServiceApplicationActivationPolicy::regular;
    case workspace::ActivationPolicy::accessory:
        return ServiceApplicationActivationPolicy::accessory;
    case workspace::ActivationPolicy::prohibited:
        return ServiceApplicationActivationPolicy::prohibited;
    }
    // Reached only for a value outside the enumerators above. With no default label, a compiler
    // that checks enum switches can point out an enumerator added later.
    return ServiceApplicationActivationPolicy::unknown;
}

} // namespace

ServiceApplicationInfo TovikApplicationResolver::applicationInfo(const workspace::RunningApplication& application) {
    ServiceApplicationInfo info;
    info.processIdentifier = application.processIdentifier();
    // The system can reuse a process id once its process ends, so the start identity is kept
    // beside it to tell the generations apart. It can be empty.
    info.processStartIdentity = SystemIdentityResolver::processStartIdentity(info.processIdentifier);
    info.bundleIdentifier = application.bundleIdentifier();
    info.name = resolvedApplicationName(application);
    info.bundlePath = application.bundlePath();
    info.executablePath = application.executablePath();
    info.isActive = application.isActive();
    info.isHidden = application.isHidden();
    // Zero means not counted here, not an application without windows.
    info.windowCount = 0;
    info.activationPolicy = resolvedActivationPolicy(application.activationPolicy());
    return info;
}

ApplicationIdentifierMatcher::Candidate
TovikApplicationResolver::identifierCandidate(const workspace::RunningApplication& application) {
    ApplicationIdentifierMatcher::Candidate candidate;
    candidate.processIdentifier = application.processIdentifier();
    candidate.bundleIdentifier = application.bundleIdentifier();
    candidate.name = resolvedApplicationName(application);
    candidate.bundlePath = application.bundlePath();
    candidate.executablePath = application.executablePath();
    // A prohibited application stays a candidate but can be reached only by exact selectors. An
    // accessory one allows fuzzy matching without counting as regular.
    candidate.allowsFuzzyMatching = application.activationPolicy() != workspace::ActivationPolicy::prohibited;
    candidate.isRegularApplication = application.activationPolicy() == workspace::ActivationPolicy::regular;
    return candidate;
}

ServiceApplicationInfo TovikApplicationResolver::findApplication(const std::string& identifier) {
    std::vector<std::shared_ptr<workspace::RunningApplication>> live;
    // Null and terminated entries are dropped before candidates are built, so they can neither win
    // nor cause a tie.
    for (auto& application : workspace::backend()->runningApplications())
        if (application && !application->isTerminated()) live.push_back(std::move(application));
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    candidates.reserve(live.size());
    // No entry is skipped here, so candidate i always describes live[i]; the index lookup below
    // depends on that.
    for (const auto& application : live) candidates.push_back(identifierCandidate(*application));
    const auto resolution = ApplicationIdentifierMatcher::resolution(identifier, candidates);
    if (!resolution) throw TovikError::appNotFound(identifier);
    // A tie is refused rather than settled by list order: two applications named "Foreign" give a
    // count of 2 and end here.
    if (resolution->winningCandidateCount > 1)
        throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
    const ServiceApplicationInfo info = applicationInfo(*live.at(static_cast<std::size_t>(resolution->index)));
    std::optional<std::vector<SelectorResolutionProof>> proofs;
    // A proof is tied to one process generation. Without a readable identity the record is still
    // returned, with its proofs left empty.
    if (const auto identity = info.processIdentity())
        proofs = std::vector<SelectorResolutionProof>{resolution->proof(*identity, std::nullopt)};
    return info.withSelectorResolutionProofs(proofs, info.bundlePath);
}

ServiceApplicationInfo TovikApplicationResolver::frontmostApplication() {
    return platform::MainActor::run([] {
        // The record is built inside the same closure, so its properties are read in the main
        // domain along with the frontmost query.
        const auto frontmost = workspace::backend()->frontmostApplication();
        if (!frontmost) throw TovikError::appNotFound("frontmost");
        return applicationInfo(*frontmost);
    });
}

} // namespace tovik::automation
