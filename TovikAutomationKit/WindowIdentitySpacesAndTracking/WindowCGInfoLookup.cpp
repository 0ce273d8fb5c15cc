/*
 * Turns one window-list entry into a record whose mutation identity is tied to the owner's process
 * generation. The constructor stores the readers and supplies a main-window reader when none is
 * given; the static lookup uses none of those fields and works from the list and readers it is
 * passed. It narrows the id, finds and parses the entry, reads the owner's generation and then
 * builds the identity, and a step that yields nothing ends it without a record.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowCGInfoLookup.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"

namespace tovik::automation {

namespace {

// Windows parked this far off the desktop are how the window server shows minimized ones.
constexpr double kMinimizedOriginLimit = -10000;

} // namespace

WindowCGInfoLookup::WindowCGInfoLookup(std::shared_ptr<const WindowIdentityService> windowIdentityService,
                                       WindowListProvider windowListProvider_,
                                       ProcessStartIdentityProvider processStartIdentityProvider_,
                                       CurrentWindowIdentityProvider currentWindowIdentityProvider_,
                                       IsMainWindowProvider isMainWindowProvider_)
    : windowListProvider(std::move(windowListProvider_)),
      processStartIdentityProvider(std::move(processStartIdentityProvider_)),
      currentWindowIdentityProvider(std::move(currentWindowIdentityProvider_)),
      isMainWindowProvider(std::move(isMainWindowProvider_)) {
    // Without the trailing underscore this is the member; the parameter has already been moved
    // from.
    if (!isMainWindowProvider) {
        // The service is needed in this branch alone, so a caller that brings its own reader may
        // pass null.
        PLATFORM_PRECONDITION(windowIdentityService != nullptr,
                              "a window lookup without a main-window reader needs a window identity service");
        // The closure shares ownership of the service, so copies of the reader keep it alive.
        isMainWindowProvider = [service = std::move(windowIdentityService)](std::uint32_t windowID) {
            return platform::MainActor::run([&] { return service->isTopmostRenderableWindow(windowID); });
        };
    }
}

std::optional<ServiceWindowInfo>
WindowCGInfoLookup::serviceWindowInfo(std::int64_t windowID, const std::vector<platform::Value>& windowList,
                                      const IsMainWindowProvider& isMainWindowProvider,
                                      const ProcessStartIdentityProvider& processStartIdentityProvider,
                                      const CurrentWindowIdentityProvider& currentWindowIdentityProvider) {
    // Refuses rather than wraps: 4294967338 cut to 32 bits would be 42 and would describe some
    // other window.
    const auto id = platform::narrow<std::uint32_t>(windowID);
    if (!id)
        return std::nullopt;
    const auto entry = SystemIdentityResolver::entryNumbered(*id, windowList);
    if (!entry)
        return std::nullopt;
    // Number, owner (1…2147483647), bounds, title, layer, alpha, on-screen flag and sharing
    // state, each read as the catalog reads them.
    const auto window = SystemIdentityResolver::windowIdentity(*entry);
    if (!window)
        return std::nullopt;
    const auto startIdentity = processStartIdentityProvider(window->ownerProcessIdentifier);
    if (!startIdentity)
        return std::nullopt;
    const bool isMainWindow = isMainWindowProvider(*id);
    // One axis is enough and the limit itself does not count: (0, -10001) is minimized, (-10000,
    // 0) is not.
    const bool isMinimized =
        std::min(window->bounds.origin.x, window->bounds.origin.y) < kMinimizedOriginLimit;
    const auto identity = SystemIdentityResolver::windowMutationIdentity(
        SystemIdentityResolver::WindowMutationSnapshot{*id, window->ownerProcessIdentifier, *startIdentity,
                                                       window->bounds, isMinimized},
        processStartIdentityProvider, currentWindowIdentityProvider);
    // An entry that could not be pinned is dropped whole, so a returned record has an identity.
    if (!identity)
        return std::nullopt;

    ServiceWindowInfo info;
    info.windowID = windowID;
    info.title = window->title;
    info.bounds = window->bounds;
    info.isMinimized = isMinimized;
    info.isMainWindow = isMainWindow;
    info.windowLevel = window->layer;
    info.alpha = window->alpha;
    // Fixed, like `isExcludedFromWindowsMenu` below; neither is read from the entry.
    info.index = 0;
    info.isOffScreen = !window->isOnScreen;
    info.layer = window->layer;
    info.isOnScreen = window->isOnScreen;
    info.sharingState = window->sharingState;
    info.isExcludedFromWindowsMenu = false;
    info.mutationIdentity = identity;
    return info;
}

} // namespace tovik::automation
