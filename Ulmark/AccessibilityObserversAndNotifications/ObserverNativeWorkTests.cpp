#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

constexpr int kTimedOut = -25204;

// Native calls here hang on `hang` until the test lets them go; teardown always lets them go,
// so no test leaves a thread blocked behind it.
class ObserverNativeWorkTest : public ::testing::Test {
protected:
    void TearDown() override { hang->set(); }

    std::function<int()> hangingCall(int answer) {
        return [hang = hang, answer] {
            hang->wait();
            return answer;
        };
    }

    std::shared_ptr<platform::Event> hang = std::make_shared<platform::Event>();
    std::shared_ptr<ObserverNativeWorkerAdmission> admission = std::make_shared<ObserverNativeWorkerAdmission>();
};

TEST_F(ObserverNativeWorkTest, AQuickCallAnswersAndGivesItsPlaceBack) {
    std::vector<bool> firsts;
    std::atomic<bool> late{false};
    const int answer = ObserverNativeWork::firstResult<int>(
        10s, kTimedOut, admission, {}, [&](bool fromTimeout) { firsts.push_back(fromTimeout); },
        [&](int) { late = true; }, [] { return 0; });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(firsts, std::vector<bool>{false});
    // The worker released its place before it resumed the caller.
    EXPECT_EQ(admission->activeWorkerCount(), 0);
    EXPECT_FALSE(late.load());
}

TEST_F(ObserverNativeWorkTest, TheTimeOutAnswersWhileTheCallHangsAndTheLateResultArrivesWhenItReturns) {
    auto firsts = std::make_shared<std::vector<bool>>();
    auto lateResult = platform::OneShot<int>::make();
    const int answer = ObserverNativeWork::firstResult<int>(
        20ms, kTimedOut, admission, {}, [firsts](bool fromTimeout) { firsts->push_back(fromTimeout); },
        [lateResult](int value) { lateResult->deliver(value); }, hangingCall(-25209));
    EXPECT_EQ(answer, kTimedOut);
    EXPECT_EQ(*firsts, std::vector<bool>{true});
    EXPECT_EQ(admission->activeWorkerCount(), 1);  // the hung call keeps its place

    // Fill every other place and queue a clean-up, so the hung call's release is seen as the
    // hand-over of its place.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(admission->tryAcquire());
    ASSERT_TRUE(admission->acquireCleanup(0s));
    ASSERT_EQ(admission->activeWorkerCount(), 8);
    auto waiting = platform::Task<bool>::detached([admission = admission] { return admission->acquireCleanup(1h); });

    hang->set();
    EXPECT_EQ(lateResult->wait(), -25209);
    EXPECT_TRUE(waiting.value());
    EXPECT_EQ(admission->activeWorkerCount(), 8);
    EXPECT_EQ(*firsts, std::vector<bool>{true});
}

TEST_F(ObserverNativeWorkTest, WithoutAnOrdinaryPlaceNothingRuns) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    std::atomic<bool> ran{false};
    std::atomic<bool> called{false};
    bool admitted = false;
    const int answer = ObserverNativeWork::firstResult<int>(
        1h, kTimedOut, admission, [&] { admitted = true; }, [&](bool) { called = true; }, [&](int) { called = true; },
        [&] {
            ran = true;
            return 0;
        });
    EXPECT_EQ(answer, kTimedOut);
    EXPECT_FALSE(admitted);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(called.load());
    EXPECT_EQ(admission->activeWorkerCount(), 7);
}

TEST_F(ObserverNativeWorkTest, OnAdmittedRunsOnceAPlaceIsGranted) {
    int admitted = 0;
    EXPECT_EQ(ObserverNativeWork::firstResult<int>(10s, kTimedOut, admission, [&] { ++admitted; }, {}, {}, [] { return 3; }),
              3);
    EXPECT_EQ(admitted, 1);
}

TEST_F(ObserverNativeWorkTest, ACleanUpRunsInThePlaceItHoldsAndGivesItBack) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    ASSERT_TRUE(admission->acquireCleanup(0s));
    const int answer =
        ObserverNativeWork::performCleanup<int>(admission, kTimedOut, 10s, {}, {}, [] { return -25210; });
    EXPECT_EQ(answer, -25210);
    EXPECT_EQ(admission->activeWorkerCount(), 7);
}

TEST_F(ObserverNativeWorkTest, AnOptionalResultKeepsItsAbsenceApartFromTheTimeOut) {
    using Identity = std::optional<std::uint64_t>;
    EXPECT_EQ(ObserverNativeWork::firstResult<Identity>(10s, std::nullopt, admission, {}, {}, {},
                                                        [] { return Identity(42); }),
              Identity(42));
    EXPECT_EQ(ObserverNativeWork::firstResult<Identity>(10s, Identity(1), admission, {}, {}, {},
                                                        [] { return Identity(); }),
              Identity());
}

TEST_F(ObserverNativeWorkTest, AThrowingCallStillGivesItsPlaceBack) {
    const int answer = ObserverNativeWork::firstResult<int>(10s, kTimedOut, admission, {}, {}, {},
                                                            []() -> int { throw platform::CancellationError(); });
    EXPECT_EQ(answer, kTimedOut);
    EXPECT_EQ(admission->activeWorkerCount(), 0);
}

TEST(ObserverNativeWorkerAdmission, OrdinaryWorkTakesSevenPlacesAndCleanUpTheEighth) {
    ObserverNativeWorkerAdmission admission;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(admission.tryAcquire());
    EXPECT_FALSE(admission.tryAcquire());
    EXPECT_TRUE(admission.acquireCleanup(0s));
    EXPECT_EQ(admission.activeWorkerCount(), 8);
    EXPECT_FALSE(admission.acquireCleanup(10ms));
    // The withdrawn waiter takes nothing: the release lowers the count.
    admission.release();
    EXPECT_EQ(admission.activeWorkerCount(), 7);
    EXPECT_FALSE(admission.tryAcquire());
    admission.release();
    EXPECT_TRUE(admission.tryAcquire());
}

TEST(ObserverNativeWorkerAdmissionDeathTest, ReleasingAPlaceNeverGrantedIsABrokenInvariant) {
    EXPECT_DEATH(ObserverNativeWorkerAdmission().release(), "never granted");
}

} // namespace
} // namespace ulmark
