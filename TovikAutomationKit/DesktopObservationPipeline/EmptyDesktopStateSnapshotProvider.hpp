#pragma once

#include <memory>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotProviding.hpp"

namespace tovik::automation {

// Reads nothing: every request gets the empty snapshot.
class EmptyDesktopStateSnapshotProvider final : public DesktopStateSnapshotProviding {
public:
    explicit EmptyDesktopStateSnapshotProvider(
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system())
        : wallClock_(std::move(wallClock)) {}

    DesktopStateSnapshot snapshot(const DesktopObservationTargetRequest& /*for_*/) override {
        return DesktopStateSnapshot::empty(wallClock_->now());
    }

private:
    const std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::automation
