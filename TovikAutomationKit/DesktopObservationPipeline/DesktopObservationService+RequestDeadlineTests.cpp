#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationWatermarkTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;

// Another process of the user took the shared watermark lock and stopped. An observation that
// saves a snapshot, for a request whose deadline passes while it waits to publish, stops waiting
// and answers the lock's time-out; the reservation is removed and the earlier snapshot stays the
// latest. With an overall time-out the observation runs in a race that the request's deadline
// ends as well: a request whose deadline has passed is answered with the observation's time-out
// before it reserves or publishes anything, however much of that time-out is left.
TEST(DesktopObservationRequestDeadline, APublicationWaitingForAStoppedHoldersLockEndsByTheRequestsDeadline) {
    struct Case {
        const char* name;
        std::optional<double> overall;
        std::string answer;
        bool reserved;
    };
    const Case cases[] = {
        {"no overall time-out", std::nullopt,
         "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock", true},
        {"an overall time-out not yet run out", 60.0,
         "Element detection timed out after 60s. The application may be busy: ask again once it answers, or "
         "inspect the window with the mode pixels for its screenshot alone.",
         false},
    };
    for (const Case& c : cases) {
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
        ASSERT_TRUE(failure);
        EXPECT_EQ(platform::localizedDescriptionOf(failure), c.answer);
        EXPECT_EQ(rig.store->cleaned->isDelivered(), c.reserved);
        if (c.reserved) {
            EXPECT_NE(platform::errorAs<TovikError>(failure), nullptr);
            EXPECT_FALSE(rig.store->ownsSnapshot(rig.store->cleaned->wait()));
        }
        EXPECT_EQ(setup.snapshotIDs(), std::vector<std::string>({previous}));
        EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous);
    }
}

} // namespace
} // namespace tovik::automation
