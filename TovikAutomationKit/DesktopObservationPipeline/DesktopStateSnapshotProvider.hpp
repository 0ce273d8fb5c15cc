#pragma once

#include <memory>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotProviding.hpp"

namespace tovik::automation {

// Reads the running applications for application and process requests, the frontmost
// application for a frontmost request, and nothing otherwise. No time limit, retry or fallback
// of its own: the application service's errors pass through.
class DesktopStateSnapshotProvider final : public DesktopStateSnapshotProviding {
public:
    explicit DesktopStateSnapshotProvider(
        std::shared_ptr<ApplicationServiceProtocol> applications,
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system());

    DesktopStateSnapshot snapshot(const DesktopObservationTargetRequest& for_) override;

private:
    const std::shared_ptr<ApplicationServiceProtocol> applications_;
    const std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::automation
