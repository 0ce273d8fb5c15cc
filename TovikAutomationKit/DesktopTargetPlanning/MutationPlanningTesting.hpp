#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation {

// Readable failures: the planning error's own message.
inline void PrintTo(const DesktopTargetPlanningError& error, std::ostream* stream) {
    *stream << error.message();
}

namespace testing {

// A running application with a process generation, found by name, bundle identifier or pid.
inline ServiceApplicationInfo runningApplication(std::int32_t pid, std::uint64_t start, std::string name,
                                                 std::optional<std::string> bundleIdentifier = std::nullopt) {
    ServiceApplicationInfo application;
    application.processIdentifier = pid;
    application.processStartIdentity = start;
    application.name = std::move(name);
    application.bundleIdentifier = std::move(bundleIdentifier);
    application.activationPolicy = ServiceApplicationActivationPolicy::regular;
    application.isHiddenKnown = true;
    return application;
}

// A listed window whose receipt pins it to its owner generation and its listed bounds; on
// screen, opaque and large enough to take keys.
inline ServiceWindowInfo pinnedWindow(std::int64_t windowID, std::string title, ApplicationProcessIdentity owner,
                                      platform::Rect bounds = platform::Rect(100, 100, 640, 480)) {
    ServiceWindowInfo window = listedWindow(windowID, std::move(title), bounds);
    window.mutationIdentity = WindowMutationIdentity{windowID, owner.processIdentifier, owner.processStartIdentity,
                                                     bounds, false};
    return window;
}

// The planning error `body` throws; a test failure when it returns or throws something else.
template <typename Body> std::optional<DesktopTargetPlanningError> planningError(Body&& body) {
    return thrown<DesktopTargetPlanningError>(std::forward<Body>(body));
}

} // namespace testing
} // namespace tovik::automation
