#pragma once

// An observation rig whose snapshot store orders itself by a desktop watermark store of the
// test's own, whose lock another process can hold. Test support only.

#include <memory>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

namespace tovik::automation::testing {

struct ObservationRigOverWatermarks {
    ObservationRigOverWatermarks() {
        rig.store = std::make_shared<ObservedSnapshotStore>(std::make_shared<InMemorySnapshotManager>(
            InMemorySnapshotManager::Options(600, 25, false, false), watermarks, &SnapshotReference::generate,
            platform::WallClock::system(), rig.directory.path()));
        rig.writer = std::make_shared<ObservationOutputWriter>(
            rig.store, std::make_shared<ObservationAnnotationRenderer>(false), platform::WallClock::system(),
            rig.directory.path(), rig.directory.path());
    }

    std::vector<std::string> snapshotIDs() {
        std::vector<std::string> ids;
        for (const SnapshotInfo& info : rig.store->listSnapshots())
            ids.push_back(info.id);
        return ids;
    }

    ObservationRig rig;
    std::shared_ptr<DesktopMutationWatermarkStore> watermarks =
        std::make_shared<DesktopMutationWatermarkStore>(rig.directory.path("watermarks"));
};

} // namespace tovik::automation::testing
