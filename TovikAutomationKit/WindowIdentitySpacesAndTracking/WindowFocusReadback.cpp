#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFocusReadback.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/FocusError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The focused-window read is bounded well under the read-back's own one-second deadline.
constexpr double kFocusedWindowReadTimeout = 0.1;
constexpr std::chrono::seconds kReadbackDeadline{1};

} // namespace

void WindowFocusReadback::validateIdentity(const WindowMutationIdentity& identity) const {
    const auto windowID = platform::narrow<std::uint32_t>(identity.windowID);
    const bool holds = [&] {
        if (!identity.capturedBounds || !windowID || *windowID == 0 || identity.ownerProcessIdentifier < 1)
            return false;
        if (processStartIdentity(identity.ownerProcessIdentifier) != identity.ownerProcessStartIdentity)
            return false;
        const auto live = windowIdentity(*windowID);
        return live && live->windowID == *windowID &&
               live->ownerProcessIdentifier == identity.ownerProcessIdentifier &&
               platform::exactlyEqualBounds(live->bounds, *identity.capturedBounds);
    }();
    if (!holds) {
        throw TovikError::commandFailed("Window " + std::to_string(identity.windowID) +
                                        " changed identity during focus");
    }
}

ServiceWindowInfo WindowFocusReadback::capture(const WindowMutationIdentity& expectedIdentity) const {
    platform::checkCancellation();
    const auto deadline = now() + kReadbackDeadline;
    validateIdentity(expectedIdentity);
    // In range: the identity check refuses anything else.
    const std::uint32_t windowID = *platform::narrow<std::uint32_t>(expectedIdentity.windowID);
    const std::int32_t owner = expectedIdentity.ownerProcessIdentifier;

    const auto observation =
        SystemIdentityResolver::exactWindowCatalogObservation(windowID, catalog.windowListProvider);
    const auto* present = observation.as<SystemIdentityResolver::ExactWindowCatalogObservation::Present>();
    if (present == nullptr)
        throw FocusError::focusVerificationFailed(windowID);
    auto record = WindowCGInfoLookup::serviceWindowInfo(
        windowID, std::vector{present->entry}, catalog.isMainWindowProvider,
        catalog.processStartIdentityProvider, catalog.currentWindowIdentityProvider);
    if (!record)
        throw FocusError::focusVerificationFailed(windowID);
    const auto& pinned = record->mutationIdentity;
    const bool sameWindow = pinned && pinned->windowID == expectedIdentity.windowID &&
                            pinned->ownerProcessIdentifier == owner &&
                            pinned->ownerProcessStartIdentity == expectedIdentity.ownerProcessStartIdentity &&
                            pinned->capturedBounds && expectedIdentity.capturedBounds &&
                            platform::exactlyEqualBounds(*pinned->capturedBounds, record->bounds) &&
                            platform::exactlyEqualBounds(record->bounds, *expectedIdentity.capturedBounds) &&
                            !record->isMinimized;
    if (!sameWindow)
        throw FocusError::focusVerificationFailed(windowID);

    const auto focused = focusedWindowID(owner, kFocusedWindowReadTimeout);
    const auto frontmost = frontmostPID();
    validateIdentity(expectedIdentity);
    platform::checkCancellation();
    if (!(now() < deadline))
        throw FocusError::focusVerificationTimeout(windowID);
    if (focused != windowID || frontmost != owner)
        throw FocusError::focusVerificationFailed(windowID);

    record->isKeyWindow = true;
    record->isFrontmost = true;
    record->spaceID.reset();
    record->spaceName.reset();
    record->screenIndex.reset();
    record->screenName.reset();
    record->subrole.reset();
    record->isExcludedFromWindowsMenu = false;
    record->observationCapability.reset();
    record->mutationPostconditionEvidence.reset();
    return *record;
}

std::optional<std::uint32_t> WindowFocusReadback::defaultFocusedWindowID(std::int32_t pid, double timeout) {
    const auto application = platform::workspace::backend()->runningApplication(pid);
    if (!application)
        return std::nullopt;
    return WindowIdentityService().focusedWindowID(application, timeout);
}

std::optional<std::int32_t> WindowFocusReadback::defaultFrontmostPID() {
    const auto application = platform::workspace::backend()->frontmostApplication();
    if (!application)
        return std::nullopt;
    return application->processIdentifier();
}

} // namespace tovik::automation
