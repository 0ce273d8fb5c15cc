#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowMovementAdjustment.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTrackingProviding.hpp"

namespace tovik::automation {

// Shifts points stored in a snapshot by the movement of the snapshot's window since it was
// observed, as long as the window is recognisably the same one: same id, same owner, same size
// within 4 points. Without an installed provider the window server's catalog answers, which may
// be read from any thread; so the snapshot forms may run anywhere, and only the store form is
// bound to the main domain (as the store is).
class WindowMovementTracking {
public:
    WindowMovementTracking() = delete;

    // The process-wide provider, held weakly: whoever installs one keeps it alive.
    static std::shared_ptr<WindowTrackingProviding> provider();
    static void setProvider(const std::weak_ptr<WindowTrackingProviding>& provider);

    static WindowMovementAdjustment adjustPoint(platform::Point point, const UIAutomationSnapshot& snapshot);
    // The adjustment of the frame's centre; the caller shifts the frame by the delta.
    static WindowMovementAdjustment adjustFrame(const platform::Rect& frame,
                                                const UIAutomationSnapshot& snapshot);
    // Main domain. The point unchanged without a snapshot id, or when the snapshot cannot be
    // read; throws TovikError::snapshotStale when its window is gone, changed owner or size.
    static platform::Point adjustPoint(platform::Point point, const std::optional<std::string>& snapshotId,
                                       SnapshotManagerProtocol& snapshots);
};

} // namespace tovik::automation
