#pragma once

// A lane coordinator of a test's own. Nothing here is used outside tests.

#include <memory>
#include <string>

#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"

namespace tovik::automation::testing {

// A coordinator whose lane files lie in a temporary directory of its own, removed with it. The
// process-wide coordinator works in the user's real home, where every test of every binary
// would wait on the same global lane and leave its files behind. Declare it before the services
// it is lent to, so that it outlives them.
class TemporaryLaneCoordinator {
public:
    TemporaryLaneCoordinator()
        : coordinator_(std::make_shared<DesktopOperationLaneCoordinator>(directory_.path(".tovik"))) {}
    TemporaryLaneCoordinator(const TemporaryLaneCoordinator&) = delete;
    TemporaryLaneCoordinator& operator=(const TemporaryLaneCoordinator&) = delete;

    DesktopOperationLaneCoordinator& coordinator() const { return *coordinator_; }
    // For holders that keep the coordinator by pointer.
    const std::shared_ptr<DesktopOperationLaneCoordinator>& pointer() const { return coordinator_; }
    // The directory the lane files lie in.
    const std::string& coordinationRootURL() const { return coordinator_->coordinationRootURL(); }

private:
    platform::testing::TempDir directory_;
    std::shared_ptr<DesktopOperationLaneCoordinator> coordinator_;
};

} // namespace tovik::automation::testing
