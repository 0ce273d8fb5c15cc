#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationWatermarkTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;

// Another process of the user took the shared watermark lock and stopped. An observation that
// saves a snapshot, for a request whose deadline passes while it waits to publish, stops waiting
// and answers the lock's time-out: with no overall time-out of its own, and with one that has not
// run out (the request's deadline came first, so the answer is not the observation's time-out).
// The reservation is removed and the earlier snapshot stays the latest.
TEST(DesktopObservationRequestDeadline, APublicationWaitingForAStoppedHoldersLockEndsByTheRequestsDeadline) {
    struct Case {
        const char* name;
        std::optional<double> overall;
    };
    for (const Case& c :
         {Case{"no overall time-out", std::nullopt}, Case{"an overall time-out not yet run out", 60.0}}) {
        SCOPED_TRACE(c.name);
        ObservationRigOverWatermarks setup;
        ObservationRig& rig = setup.rig;
        const auto earlier = rig.observe(windowRequest(true));
        ASSERT_TRUE(earlier.payload.files.publishedSnapshotID);
        const std::string previous = *earlier.payload.files.publishedSnapshotID;

        // Nothing but the publication waits: the passed deadline would end a detection at once.
        DesktopObservationRequest request = windowRequest(true);
        request.detection.mode = DetectionMode::none;
        request.timeout.overall = c.overall;
        StoppedLockHoldingChild holder(setup.watermarks->lockURL());
        ASSERT_TRUE(holder.holds());
        const std::exception_ptr failure = holder.failureOf([&] {
            desktopOperationDeadline().withValue(
                platform::Deadline::at(platform::ContinuousClock::time_point{}),
                [&] { (void)rig.observe(request); });
        });
        const auto* timedOut = platform::errorAs<TovikError>(failure);
        ASSERT_NE(timedOut, nullptr) << platform::localizedDescriptionOf(failure);
        EXPECT_EQ(timedOut->localizedDescription(),
                  "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
        ASSERT_TRUE(rig.store->cleaned->isDelivered());
        EXPECT_FALSE(rig.store->ownsSnapshot(rig.store->cleaned->wait()));
        EXPECT_EQ(setup.snapshotIDs(), std::vector<std::string>({previous}));
        EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous);
    }
}

} // namespace
} // namespace tovik::automation
