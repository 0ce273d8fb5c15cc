#include "TovikAutomationKit/WindowManagementAndFocus/PinnedWindowLiveState.hpp"

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PinnedWindowStaleness.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedBackgroundWindowAX.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

namespace tovik::automation {

namespace {

using LiveStateRoute = DesktopActionOutcome::Route;

} // namespace

std::optional<bool> PinnedWindowLiveState::minimizedNow(const WindowMutationIdentity& identity) {
    const auto backends = platform::installedBackends();
    if (!backends->windowList || !backends->ax)
        return std::nullopt;
    const std::optional<std::uint32_t> windowID = WindowManagementService::windowServerID(identity.windowID);
    if (!windowID)
        return std::nullopt;
    const auto listed = SystemIdentityResolver::windowIdentity(*windowID);
    if (listed && listed->isOnScreen)
        return false;
    try {
        return BoundedBackgroundWindowAX::minimizedState(identity);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        // An application that does not answer leaves the state untold; the request goes on to
        // its own checks.
        return std::nullopt;
    }
}

void PinnedWindowLiveState::requireShownAsListed(const WindowMutationIdentity& identity) {
    if (identity.isMinimized == false && minimizedNow(identity) == true)
        throw PinnedWindowStaleness::minimized(identity, LiveStateRoute::local);
}

void PinnedWindowLiveState::requireUnchangedOwner(const WindowMutationIdentity& identity) {
    if (!SystemIdentityResolver::validateWindowMutationOwnerGeneration(identity))
        throw PinnedWindowStaleness::applicationChanged(identity, LiveStateRoute::local);
}

DesktopActionFailure PinnedWindowLiveState::tellingRestart(const DesktopActionFailure& failure,
                                                           const WindowMutationIdentity& identity) {
    const std::optional<DesktopActionOutcome::RefusalReason> reason = failure.outcome().refusalReason();
    if (failure.outcome().dispatchState().mutationDispatched() || !reason ||
        *reason == DesktopActionOutcome::RefusalReason::permissionDenied ||
        *reason == DesktopActionOutcome::RefusalReason::requestCancelled ||
        SystemIdentityResolver::validateWindowMutationOwnerGeneration(identity))
        return failure;
    return PinnedWindowStaleness::applicationChanged(identity, LiveStateRoute::local);
}

} // namespace tovik::automation
