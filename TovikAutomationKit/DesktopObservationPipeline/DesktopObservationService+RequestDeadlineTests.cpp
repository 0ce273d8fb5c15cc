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

namespace tovik::automation {
namespace {

using namespace testing;

// Another process of the user took the shared watermark lock and stopped. An observation for a
// request whose deadline has passed waits for nothing: without an overall time-out it is refused at
// its lanes, with an overall time-out the race that the request's deadline ends answers with the
// observation's time-out, however much of that time-out is left; either way before it reserves or
// publishes anything, and the earlier snapshot stays the latest. (The watermark store's own wait
// ending by the request's deadline is the store's to show.)
TEST(DesktopObservationRequestDeadline, AnObservationPastTheRequestsDeadlineEndsBeforeItReservesOrPublishes) {
    struct Case {
        const char* name;
        std::optional<double> overall;
        // The answer's beginning (the lane's path that ends it is the test's own).
        std::string answer;
    };
    const Case cases[] = {
        {"no overall time-out", std::nullopt, "Timed out waiting for the desktop operation lane lock at "},
        {"an overall time-out not yet run out", 60.0,
         "Element detection timed out after 60s. The application may be busy: ask again once it answers, or "
         "inspect the window with the mode pixels for its screenshot alone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObservationRigOverWatermarks setup;
        ObservationRig& rig = setup.rig;
        const auto earlier = rig.observe(windowRequest(true));
        ASSERT_TRUE(earlier.payload.files.publishedSnapshotID);
        const std::string previous = *earlier.payload.files.publishedSnapshotID;

        // No detection, which the passed deadline would end at once: only the lanes and the
        // publication could wait.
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
        const std::string answered = platform::localizedDescriptionOf(failure);
        EXPECT_EQ(answered.substr(0, c.answer.size()), c.answer) << answered;
        EXPECT_FALSE(rig.store->cleaned->isDelivered());
        EXPECT_EQ(setup.snapshotIDs(), std::vector<std::string>({previous}));
        EXPECT_EQ(rig.store->getMostRecentSnapshot(), previous);
    }
}

} // namespace
} // namespace tovik::automation
