#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationCoordinator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Coordinator = DetachedAXWindowEnumerationCoordinator;

class DetachedAXWindowEnumerationCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        pid = desktop.launch(platform::testing::editorApp());
        generation = *SystemIdentityResolver::processStartIdentity(pid);
    }

    platform::testing::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AXObservationWorkerPool pool;
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
};

// The worker gets the time-out less the margin; the caller's limit is the whole time-out.
TEST_F(DetachedAXWindowEnumerationCoordinatorTest, SplitsTheTimeoutAndPassesTheRequestThrough) {
    // A clock that stands still, so even the smallest limit never passes.
    const auto clock = std::make_shared<ManualDetectionClock>();
    const std::pair<double, double> budgets[] = {{2.0, 1.8}, {10.0, 9.75}, {0.0, 0.001}, {std::nan(""), 0.001}};
    for (const auto& [timeout, inner] : budgets) {
        DetachedAXWindowEnumerationRequest seen;
        const DetachedAXWindowEnumerationResult answer{{}, 7, false, true, 150};
        const auto result = Coordinator::run(
            pid, generation, timeout, -3,
            [&seen, answer](const DetachedAXWindowEnumerationRequest& request) {
                seen = request;
                return answer;
            },
            pool, clock);
        EXPECT_EQ(result, answer) << timeout;
        EXPECT_EQ(seen.processIdentifier, pid);
        EXPECT_EQ(seen.expectedProcessStartIdentity, generation);
        EXPECT_NEAR(seen.timeoutSeconds, inner, 1e-12) << timeout;
        EXPECT_EQ(seen.maximumWindowCount, -3);
    }

    // The worker's errors pass through unchanged. The default operation keeps the continuous
    // clock, so its budget is one no loaded machine uses up.
    try {
        Coordinator::run(pid, generation + 1, 30.0, 100, Coordinator::defaultOperation(), pool, clock);
        FAIL() << "a stale generation was enumerated";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale("Target PID " + std::to_string(pid) +
                                                   " changed process generation during window enumeration"));
    }

    // The default operation reads the editor's window.
    const auto result =
        Coordinator::run(pid, generation, 30.0, 100, Coordinator::defaultOperation(), pool, clock);
    ASSERT_EQ(result.descriptors.size(), 1u);
    EXPECT_EQ(result.descriptors[0].title, "Untitled");
    EXPECT_EQ(result.descriptors[0].windowID, *desktop.windowID(pid, "document"));
}

TEST_F(DetachedAXWindowEnumerationCoordinatorTest, InfiniteTimeoutIsRefusedBeforeAnythingRuns) {
    bool ran = false;
    try {
        Coordinator::run(
            pid, generation, std::numeric_limits<double>::infinity(), 100,
            [&ran](const DetachedAXWindowEnumerationRequest&) { return ran = true, DetachedAXWindowEnumerationResult{}; },
            pool);
        FAIL() << "an infinite time-out ran";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::detectionTimedOut(std::numeric_limits<double>::infinity()));
    }
    EXPECT_FALSE(ran);
}

// An application whose accessibility hangs costs the caller the outer deadline, or the deadline
// of the request the enumeration serves when that comes first, each on its own clock (the budget
// clock stands still while the request's passes); the caller hears the outer seconds either way,
// and the abandoned worker finishes on its lane once the hang is released.
TEST_F(DetachedAXWindowEnumerationCoordinatorTest,
       HungAccessibilityTimesOutAtTheOuterDeadlineOrTheRequestsFirst) {
    struct Case {
        const char* name;
        bool requestEndsIt;
    };
    for (const Case c : {Case{"the outer deadline", false}, Case{"the request's deadline", true}}) {
        SCOPED_TRACE(c.name);
        const auto clock = std::make_shared<ManualDetectionClock>();
        // Ahead of real time: the lane's own race judges the request's deadline on the
        // continuous clock as well.
        const auto requestClock = ManualDetectionClock::aheadOfTheContinuousClock();
        desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
        desktop.setHung(pid, true);
        platform::ScopeExit release([&] { desktop.setHung(pid, false); });
        const auto outer = clock->now() + 2s;
        const auto request = requestClock->now() + (c.requestEndsIt ? 1s : 20s);
        auto caller = platform::Task<std::optional<double>>::detached([&] {
            try {
                desktopOperationDeadline().withValue(platform::Deadline::at(request), [&] {
                    return Coordinator::run(pid, generation, 2.0, 100,
                                            Coordinator::defaultOperation(requestClock), pool, clock,
                                            requestClock);
                });
            } catch (const CaptureError& error) {
                if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
                    return std::optional<double>(timedOut->seconds);
            }
            return std::optional<double>();
        });
        desktop.waitUntilBlocked(pid, 1);
        clock->waitForSleeperAt(outer);
        requestClock->waitForSleeperAt(request);
        EXPECT_FALSE(caller.isFinished());
        if (c.requestEndsIt)
            requestClock->advance(1s);
        else
            clock->advance(2s);
        EXPECT_EQ(caller.value(), 2.0);

        desktop.setHung(pid, false);
        // Queued behind the abandoned worker, so the lane has drained once this answers.
        EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(
                      pid, generation, 30.0, std::nullopt, [] { return 1; }, pool),
                  1);
    }
}

} // namespace
} // namespace tovik::automation
