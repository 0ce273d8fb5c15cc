#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

class WindowIdentityService;

// Builds the library's record of one window from window-list entries, pinned to the owner's
// process generation. Every reader is replaceable so that callers can substitute their own.
struct WindowCGInfoLookup {
    using WindowListProvider = SystemIdentityResolver::WindowListProvider;
    using ProcessStartIdentityProvider = SystemIdentityResolver::ProcessStartIdentityProvider;
    using CurrentWindowIdentityProvider = SystemIdentityResolver::WindowIdentityProvider;
    using IsMainWindowProvider = std::function<bool(std::uint32_t windowID)>;

    WindowListProvider windowListProvider;
    ProcessStartIdentityProvider processStartIdentityProvider;
    CurrentWindowIdentityProvider currentWindowIdentityProvider;
    IsMainWindowProvider isMainWindowProvider;

    // Without a main-window reader, a window is the main one when the identity service, asked in
    // the main domain, finds it topmost among its owner's renderable windows.
    explicit WindowCGInfoLookup(
        std::shared_ptr<const WindowIdentityService> windowIdentityService,
        WindowListProvider windowListProvider = SystemIdentityResolver::copyWindowList,
        ProcessStartIdentityProvider processStartIdentityProvider =
            SystemIdentityResolver::processStartIdentity,
        CurrentWindowIdentityProvider currentWindowIdentityProvider = liveWindowIdentity,
        IsMainWindowProvider isMainWindowProvider = nullptr);

    // The record of the first entry numbered `windowID`, pinned with the given readers; absent
    // when the id is out of range or anything needed is missing or unreadable.
    static std::optional<ServiceWindowInfo>
    serviceWindowInfo(std::int64_t windowID, const std::vector<platform::Value>& windowList,
                      const IsMainWindowProvider& isMainWindowProvider,
                      const ProcessStartIdentityProvider& processStartIdentityProvider,
                      const CurrentWindowIdentityProvider& currentWindowIdentityProvider);

    static std::optional<SystemWindowIdentity> liveWindowIdentity(std::uint32_t windowID) {
        return SystemIdentityResolver::windowIdentity(windowID);
    }
};

} // namespace tovik::automation
