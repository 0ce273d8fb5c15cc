#include "TovikAutomationKit/AutomationVocabulary/PinnedWindowStaleness.hpp"

#include <limits>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {

namespace {

using StalenessRoute = DesktopActionOutcome::Route;

DesktopActionFailure staleWindowFailure(StalenessRoute route, std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(route, DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

std::string staleWindowName(const WindowMutationIdentity& identity) {
    return "Window " + platform::text::describe(identity.windowID);
}

} // namespace

std::optional<DesktopActionFailure> PinnedWindowStaleness::refusal(const WindowMutationIdentity& identity,
                                                                   const LiveWindow& live, StalenessRoute route) {
    const std::string window = staleWindowName(identity);
    const auto closed = [&] {
        return staleWindowFailure(route, window + " closed since it was listed; nothing was sent.",
                                  FreshObservationHint::windowsChanged());
    };
    if (identity.windowID < 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        return closed();
    if (live.ownerStartIdentity != identity.ownerProcessStartIdentity)
        return applicationChanged(identity, route);
    if (!live.owner) {
        // A minimized window may have left the window list.
        if (!live.bounds && identity.isMinimized == true)
            return std::nullopt;
        return closed();
    }
    if (*live.owner != identity.ownerProcessIdentifier)
        return staleWindowFailure(route,
                                  window + " closed since it was listed (its number now names a window of another "
                                           "application); nothing was sent.",
                                  FreshObservationHint::windowsChanged());
    if (!live.bounds)
        return closed();
    if (!identity.capturedBounds || !platform::exactlyEqualBounds(*live.bounds, *identity.capturedBounds))
        return staleWindowFailure(route, window + " moved or was resized since it was listed; nothing was sent.",
                                  FreshObservationHint::windowsChanged());
    return std::nullopt;
}

DesktopActionFailure PinnedWindowStaleness::changed(const WindowMutationIdentity& identity, StalenessRoute route) {
    return staleWindowFailure(route,
                              staleWindowName(identity) +
                                  " changed since it was listed and could not be proven to be the same window; "
                                  "nothing was sent.",
                              FreshObservationHint::windowsChanged());
}

DesktopActionFailure PinnedWindowStaleness::applicationChanged(const WindowMutationIdentity& identity,
                                                               StalenessRoute route) {
    return staleWindowFailure(route,
                              "The application of window " + platform::text::describe(identity.windowID) +
                                  " quit or was restarted since the window was listed; nothing was sent.",
                              FreshObservationHint::applicationsChanged());
}

DesktopActionFailure PinnedWindowStaleness::minimized(const WindowMutationIdentity& identity, StalenessRoute route) {
    return staleWindowFailure(route, staleWindowName(identity) + " was minimized since it was listed; nothing was sent.",
                              FreshObservationHint::windowsChanged());
}

} // namespace tovik::automation
