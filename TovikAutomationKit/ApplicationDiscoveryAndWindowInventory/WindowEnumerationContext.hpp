#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowObservationCapability.hpp"

namespace tovik::automation {

// One window listing's inventory work.
class WindowEnumerationContext {
public:
    // One accessibility window as the listing read it.
    struct AXWindowDescriptor {
        std::optional<std::int64_t> windowID;
        std::string title;
        std::optional<platform::Rect> bounds;
        // The record built from accessibility alone, for a titled window outside the window-list
        // inventory that could be pinned.
        std::optional<ServiceWindowInfo> standaloneInfo;
        bool isMainWindow = false;
        std::optional<bool> isKeyWindow;
        std::optional<bool> isFrontmost;
        std::optional<std::string> subrole;
        std::optional<bool> isMinimized;
        std::optional<WindowMutationIdentity> mutationIdentity;

        friend bool operator==(const AXWindowDescriptor&, const AXWindowDescriptor&) = default;
    };

    struct WindowMergeResult {
        // Window-list windows in their order, then standalone accessibility windows; ids unique.
        std::vector<ServiceWindowInfo> windows;
        // Accessibility windows that no step accounted for.
        std::int64_t unmatchedAccessibilityRowCount = 0;

        friend bool operator==(const WindowMergeResult&, const WindowMergeResult&) = default;
    };

    // Enriches the window-list inventory with the accessibility windows. Only a shared window id
    // makes a window `combinedEligible`; title and bounds matches fill missing titles and account
    // for accessibility windows without an id. Pure.
    static WindowMergeResult mergeWindowInventory(const std::vector<ServiceWindowInfo>& cgWindows,
                                                  const std::vector<AXWindowDescriptor>& axDescriptors,
                                                  const WindowObservationCapability& unmatchedCapability);
};

} // namespace tovik::automation
