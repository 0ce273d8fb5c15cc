#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationWatermarkTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A clock whose timer never fires: the test moves the time, and only a reading of the clock sees
// the overall deadline pass.
class PublicationLockClock final : public ElementDetectionClock {
public:
    Instant now() const override {
        std::lock_guard guard(lock_);
        return now_;
    }
    void sleepUntil(Instant) const override {
        platform::OneShot<bool> never;
        never.waitForDelivery(platform::Deadline::never()); // ends only by cancellation
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard guard(lock_);
        now_ += by;
    }

private:
    mutable std::mutex lock_;
    Instant now_{std::chrono::hours(1)};
};

std::optional<double> publicationTimedOutSeconds(const std::function<void()>& body) {
    try {
        body();
    } catch (const CaptureError& error) {
        if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
            return timedOut->seconds;
    }
    return std::nullopt;
}

using WatermarkedObservationRig = ObservationRigOverWatermarks;

// Another process of the user took the shared watermark lock and stopped. An observation under an
// overall time-out has claimed its answer, and its deadline runs out as the snapshot is published:
// the wait for the lock ends there, the reservation is removed, the earlier snapshot stays the
// latest, and the caller is told the overall time-out. Once the lock is given back, the same
// observation publishes.
TEST(DesktopObservationPublicationLock, ADeadlineThatRunsOutWhileTheWatermarkLockIsHeldFailsThePublication) {
    WatermarkedObservationRig setup;
    ObservationRig& rig = setup.rig;
    const auto earlier = rig.observe(windowRequest(true));
    ASSERT_TRUE(earlier.payload.files.publishedSnapshotID);
    const std::string previous = *earlier.payload.files.publishedSnapshotID;
    ASSERT_EQ(rig.store->getMostRecentSnapshot(), previous);

    const auto clock = std::make_shared<PublicationLockClock>();
    DesktopObservationRequest request = windowRequest(true);
    request.timeout.overall = 10;
    WatermarkLockHoldingChild holder(setup.watermarks->lockURL());
    ASSERT_TRUE(holder.held());
    rig.store->onPublish = [&clock] { clock->advance(10s); };
    EXPECT_EQ(publicationTimedOutSeconds([&] { rig.observe(request, rig.service(clock)); }), 10.0);
    ASSERT_TRUE(rig.store->cleaned->isDelivered());
    EXPECT_FALSE(rig.store->ownsSnapshot(rig.store->cleaned->wait()));
    EXPECT_EQ(setup.snapshotIDs(), std::vector<std::string>({previous}));
    EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous);

    holder.release();
    const auto answered = rig.observe(request, rig.service(clock));
    const auto published = answered.payload.files.publishedSnapshotID;
    ASSERT_TRUE(published);
    EXPECT_NE(*published, previous);
    EXPECT_EQ(rig.store->getMostRecentSnapshot(), published);
}

} // namespace
} // namespace tovik::automation
