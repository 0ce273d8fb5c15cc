/*
 * Exercises the default clock and lanes of detached reads, first unbound and then under
 * `HeldDetachedReads`. The tests pit real sleeps against a clock that stands still, or block a
 * read on a latch and a one-shot while the test thread moves that clock past the deadline. Clock
 * and lanes are process-wide, so each binding has to end before the next test looks at them. The
 * last fixture runs a read-back against a simulated editor with the defaults held.
 */
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using testing::HeldDetachedReads;

constexpr std::int32_t kHeldReadPid = 7;
constexpr std::uint64_t kHeldReadStart = 11;

// A read that answers only once `budget` has passed on the continuous clock since it began, and
// so after the deadline of any race on that clock that began before it.
std::optional<CaptureError> heldReadTimeOut(double budget,
                                            const std::shared_ptr<const ElementDetectionClock>& clock) {
    try {
        ElementDetectionTimeoutRunner::runDetached(
            kHeldReadPid, kHeldReadStart, budget, std::nullopt,
            [budget] {
                // The sleep spans the whole budget, converted from fractional seconds: 0.05
                // becomes 50,000,000 ns. A shorter sleep could answer before the deadline and make
                // the time-out case depend on scheduling.
                platform::taskSleep(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::duration<double>(budget)));
                return true;
            },
            DetachedReadDefaults::pool(), clock);
    } catch (const CaptureError& error) {
        // Other exception types pass through and fail the calling test.
        return error;
    }
    // Reached when the read answered in time; its value is dropped because the callers ask only
    // whether it timed out.
    return std::nullopt;
}

TEST(DetachedReadDefaults, WithoutABindingReadsTimeOutOnTheContinuousClockOnTheSharedLanes) {
    // Shared pointers compare by address, so this asks for the same clock object and not for an
    // equal time.
    EXPECT_EQ(DetachedReadDefaults::clock(), platform::ReadBudgetClock::shared());
    EXPECT_EQ(platform::ReadBudgetClock::bound(), ElementDetectionClock::continuous());
    EXPECT_EQ(&DetachedReadDefaults::pool(), &AXObservationWorkerPool::shared());
}

// The same slow read times out on the continuous clock and answers on the held one.
TEST(HeldDetachedReads, AReadSlowerThanItsBudgetInRealTimeAnswersOnTheHeldClock) {
    const HeldDetachedReads held;
    // Names the continuous clock but still runs on the held lanes, because the helper asks for the
    // default pool. The read that outlasts its deadline here is therefore covered by the drain
    // when `held` ends.
    EXPECT_EQ(heldReadTimeOut(0.05, ElementDetectionClock::continuous()),
              CaptureError::detectionTimedOut(0.05));
    // Same 50 ms of sleep, but nobody advances the held clock, so no part of the 0.05 s budget is
    // used up.
    EXPECT_EQ(heldReadTimeOut(0.05, DetachedReadDefaults::clock()), std::nullopt);
    // And a read that names neither lanes nor clock takes the held ones.
    EXPECT_TRUE(
        ElementDetectionTimeoutRunner::runDetached(kHeldReadPid, kHeldReadStart, 0.05, std::nullopt, [] {
            platform::taskSleep(50ms);
            return true;
        }));
}

// A test of a time-out moves the held clock itself.
TEST(HeldDetachedReads, MovingTheHeldClockPastTheDeadlineTimesTheReadOut) {
    const HeldDetachedReads held;
    // The read copies these shared handles, since it can go on running after `runDetached` has
    // thrown and the frame that started it has unwound.
    auto entered = std::make_shared<platform::Latch>(1);
    auto release = platform::OneShot<bool>::make();
    // `runDetached` blocks its caller until an answer or a time-out, so it gets a task of its own
    // and leaves the test thread free to move the clock. Capturing by reference holds because
    // `read.value()` is awaited before the locals go.
    auto read = platform::Task<std::optional<CaptureError>>::detached([&]() -> std::optional<CaptureError> {
        try {
            ElementDetectionTimeoutRunner::runDetached(kHeldReadPid, kHeldReadStart, 0.2, std::nullopt,
                                                       [entered, release] {
                                                           entered->countDown();
                                                           return release->wait();
                                                       });
        } catch (const CaptureError& error) {
            return error;
        }
        return std::nullopt;
    });
    // Waits until the read is blocked inside its work, so that the advance falls in the middle of
    // it. Moving the clock by 200 ms uses up the 0.2 s budget exactly.
    entered->wait();
    held.clock()->advance(200ms);
    EXPECT_EQ(read.value(), CaptureError::detectionTimedOut(0.2));
    // Has to come before `held` ends: its destructor waits for the lanes to go idle, and a read
    // still blocked on `release` would keep it waiting for good.
    release->deliver(true);
}

// Its end waits for the read a deadline left behind and brings back the binding it replaced.
TEST(HeldDetachedReads, ItsEndDrainsItsLanesAndBringsBackTheBindingItReplaced) {
    {
        // An outer binding shows that the inner one restores what it replaced and does not simply
        // fall back to the continuous clock.
        const HeldDetachedReads outer;
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto release = platform::OneShot<bool>::make();
        {
            const HeldDetachedReads inner;
            EXPECT_EQ(platform::ReadBudgetClock::bound(), inner.clock());
            auto entered = std::make_shared<platform::Latch>(1);
            auto read = platform::Task<bool>::detached([&] {
                try {
                    ElementDetectionTimeoutRunner::runDetached(kHeldReadPid, kHeldReadStart, 0.2,
                                                               std::nullopt, [entered, release, finished] {
                                                                   entered->countDown();
                                                                   release->wait();
                                                                   // Keeps the read busy for a moment after its
                                                                   // release, so that an inner scope that ended without
                                                                   // draining would most likely leave `finished` false.
                                                                   platform::taskSleep(10ms);
                                                                   finished->store(true);
                                                                   return true;
                                                               });
                } catch (const CaptureError&) {
                    return false;
                }
                return true;
            });
            entered->wait();
            inner.clock()->advance(200ms);
            // False means the call threw its time-out. It is checked before the release, which
            // proves that the read is still unfinished on the lanes at this point.
            EXPECT_FALSE(read.value());
            release->deliver(true);
        }
        // The inner destructor has run by now, and its drain returns once the read has stored
        // true.
        EXPECT_TRUE(finished->load());
        EXPECT_EQ(platform::ReadBudgetClock::bound(), outer.clock());
    }
    EXPECT_EQ(platform::ReadBudgetClock::bound(), ElementDetectionClock::continuous());
    EXPECT_EQ(&DetachedReadDefaults::pool(), &AXObservationWorkerPool::shared());
}

// A read-back checks the deadline it was given on the continuous clock as well; the held clock
// stands ahead of it, so the read is never cut there.
class HeldReadBackTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
    }
    // Ends the binding while `scoped` is still alive, as that member goes only with the fixture
    // object. A read left on the lanes thus finishes with the backends in place.
    void TearDown() override { held.reset(); }

    std::optional<platform::ScopedBackends> scoped;
    std::optional<HeldDetachedReads> held{std::in_place};
};

TEST_F(HeldReadBackTest, AReadBackOnTheDefaultsSeesTheField) {
    // The held clock starts a day ahead and stands still while the continuous one runs on, so the
    // lead shrinks. Asking for 23 hours leaves an hour of slack.
    EXPECT_GT(held->clock()->now(), platform::ContinuousClock::now() + 23h);
    const AXMutationObservationTarget target{editor, *SystemIdentityResolver::processStartIdentity(editor),
                                             std::nullopt};
    // Names neither lanes nor clock, so the read takes both from the held defaults.
    const auto read = DetachedAXMutationReader::read(RetainedFocusElement{el("field")}, target,
                                                     AXMutationObservationAttribute::value, 50ms, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, ElementValueReadback::string("Hello"));
}

} // namespace
} // namespace tovik::automation
