/*
 * Tests the race between native calls and their time-outs, and the worker places that bound how
 * many calls run at once. Calls that should hang wait on a shared event, so a test decides when
 * the late result arrives. Most tests then check three things together: the answer, which
 * callbacks ran, and how many places are still taken. The identity tests replace the process
 * backend and one of them moves a manual clock, so the 100 ms bound does not depend on real time.
 * The last two tests use the admission by itself: seven ordinary places and an eighth for
 * clean-ups.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverNativeWork.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

// Passed as the `timeoutValue`. The same number also comes back when no place is free or the call
// throws, so the tests tell these cases apart by callbacks and counts.
constexpr int kTimedOut = -25204;

// Native calls here hang on `hang` until the test lets them go; teardown always lets them go,
// so no test leaves a thread blocked behind it.
class ObserverNativeWorkTest : public ::testing::Test {
protected:
    void TearDown() override { hang->set(); }

    // The call holds its own reference to the event, because its worker thread may still be
    // returning from the wait after the fixture is gone.
    std::function<int()> hangingCall(int answer) {
        return [hang = hang, answer] {
            hang->wait();
            return answer;
        };
    }

    std::shared_ptr<platform::Event> hang = std::make_shared<platform::Event>();
    // Shared with every worker's release, so a call that ends late can still give its place back.
    std::shared_ptr<ObserverNativeWorkerAdmission> admission = std::make_shared<ObserverNativeWorkerAdmission>();
};

TEST_F(ObserverNativeWorkTest, AQuickCallAnswersAndGivesItsPlaceBack) {
    std::vector<bool> firsts;
    std::atomic<bool> late{false};
    const int answer = ObserverNativeWork::firstResult<int>(
        10s, kTimedOut, admission, {}, [&](bool fromTimeout) { firsts.push_back(fromTimeout); },
        [&](int) { late = true; }, [] { return 0; });
    EXPECT_EQ(answer, 0);
    // `false` means that the native call, not the time-out, came first.
    EXPECT_EQ(firsts, std::vector<bool>{false});
    // The worker released its place before it resumed the caller.
    EXPECT_EQ(admission->activeWorkerCount(), 0);
    // The late callback is only for a result that lost the race; this one was returned to the
    // caller instead.
    EXPECT_FALSE(late.load());
}

TEST_F(ObserverNativeWorkTest, TheTimeOutAnswersWhileTheCallHangsAndTheLateResultArrivesWhenItReturns) {
    // Held by shared pointers because the worker outlasts the call to firstResult() and uses its
    // callbacks later.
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
    // One hung call, six ordinary places and this clean-up make eight, so no place is left.
    ASSERT_TRUE(admission->acquireCleanup(0s));
    ASSERT_EQ(admission->activeWorkerCount(), 8);
    // With every place taken, this can only succeed once the hung call gives its place up. The
    // hour is there so that the wait does not end by itself.
    auto waiting = platform::Task<bool>::detached([admission = admission] { return admission->acquireCleanup(1h); });

    hang->set();
    EXPECT_EQ(lateResult->wait(), -25209);
    EXPECT_TRUE(waiting.value());
    // Still eight: the place left by the hung call went to the waiting clean-up.
    EXPECT_EQ(admission->activeWorkerCount(), 8);
    // The late result must not count as a second first result.
    EXPECT_EQ(*firsts, std::vector<bool>{true});
}

TEST_F(ObserverNativeWorkTest, WithoutAnOrdinaryPlaceNothingRuns) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    std::atomic<bool> ran{false};
    std::atomic<bool> called{false};
    bool admitted = false;
    // With a time-out of an hour, a prompt -25204 can only come from the refused place.
    const int answer = ObserverNativeWork::firstResult<int>(
        1h, kTimedOut, admission, [&] { admitted = true; }, [&](bool) { called = true; }, [&](int) { called = true; },
        [&] {
            ran = true;
            return 0;
        });
    EXPECT_EQ(answer, kTimedOut);
    EXPECT_FALSE(admitted);
    EXPECT_FALSE(ran.load());
    // Neither callback hears of a refused call: there was no race, so nobody won or came late.
    EXPECT_FALSE(called.load());
    EXPECT_EQ(admission->activeWorkerCount(), 7);
}

TEST_F(ObserverNativeWorkTest, OnAdmittedRunsOnceAPlaceIsGranted) {
    int admitted = 0;
    EXPECT_EQ(ObserverNativeWork::firstResult<int>(10s, kTimedOut, admission, [&] { ++admitted; }, {}, {}, [] { return 3; }),
              3);
    // Once per call, and after the place was granted; the refused case above shows that it does
    // not run otherwise.
    EXPECT_EQ(admitted, 1);
}

TEST_F(ObserverNativeWorkTest, ACleanUpRunsInThePlaceItHoldsAndGivesItBack) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    // performCleanup() takes no place itself, so the test has to acquire one first. The worker
    // releases it at the end, which brings the count from 8 back to 7.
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
    // The time-out value is 1 here, so an empty answer can only be the call's own. The race must
    // take a result that is an empty optional as a result, not as "nothing arrived yet".
    EXPECT_EQ(ObserverNativeWork::firstResult<Identity>(10s, Identity(1), admission, {}, {}, {},
                                                        [] { return Identity(); }),
              Identity());
}

TEST_F(ObserverNativeWorkTest, AThrowingCallStillGivesItsPlaceBack) {
    // The exception stays on the worker thread: the result keeps the time-out value it began with,
    // and the gate is finished as for any call that returned.
    const int answer = ObserverNativeWork::firstResult<int>(10s, kTimedOut, admission, {}, {}, {},
                                                            []() -> int { throw platform::CancellationError(); });
    EXPECT_EQ(answer, kTimedOut);
    EXPECT_EQ(admission->activeWorkerCount(), 0);
}

// ---- Pending adds and clean-ups ----------------------------------------------------------

using PendingNativeFirstResult = ObserverNativeWork::PendingNativeFirstResult;

std::function<AXError()> answering(AXError code) {
    return [code] { return code; };
}

// Counts the calls of an `onFinished` and keeps the codes; a one-shot tells a late call.
struct FinishedRecorder {
    // Shared so that a handler kept by a worker can still record after the recorder itself is
    // gone.
    std::shared_ptr<std::vector<AXError>> codes = std::make_shared<std::vector<AXError>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<platform::OneShot<AXError>> first = platform::OneShot<AXError>::make();

    std::function<void(AXError)> handler() const {
        return [codes = codes, lock = lock, first = first](AXError code) {
            {
                std::lock_guard guard(*lock);
                codes->push_back(code);
            }
            // Delivered after the code is stored and the lock is free, so a test woken by `first`
            // finds the code in calls().
            first->deliver(code);
        };
    }
    std::vector<AXError> calls() const {
        std::lock_guard guard(*lock);
        return *codes;
    }
};

TEST_F(ObserverNativeWorkTest, APendingAddInTimeAnswersTheNativeCodeAndReportsNothingLate) {
    FinishedRecorder finished;
    EXPECT_EQ(ObserverNativeWork::runPendingAdd(admission, 10s, answering(AXError::apiDisabled), finished.handler()),
              (PendingNativeFirstResult{AXError::apiDisabled, false}));
    EXPECT_EQ(admission->activeWorkerCount(), 0);
    // An add that answers in time hands its code to the caller alone; `onFinished` is for late
    // ones.
    EXPECT_TRUE(finished.calls().empty());
}

TEST_F(ObserverNativeWorkTest, APendingAddThatTimesOutReportsTheNativeCodeWhenTheCallReturns) {
    FinishedRecorder finished;
    // Captures the event, not the fixture, for the same reason as hangingCall().
    const auto hangingAdd = [hang = hang] {
        hang->wait();
        return AXError::success;
    };
    EXPECT_EQ(ObserverNativeWork::runPendingAdd(admission, 20ms, hangingAdd, finished.handler()),
              (PendingNativeFirstResult{AXError::cannotComplete, true}));
    // The time-out itself is not reported through `onFinished`, as the caller already has it in
    // the return value.
    EXPECT_TRUE(finished.calls().empty());
    EXPECT_EQ(admission->activeWorkerCount(), 1);
    hang->set();
    EXPECT_EQ(finished.first->wait(), AXError::success);
    EXPECT_EQ(finished.calls(), std::vector<AXError>{AXError::success});
}

TEST_F(ObserverNativeWorkTest, APendingAddWithoutAPlaceRunsNothing) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    FinishedRecorder finished;
    std::atomic<bool> ran{false};
    // The code is the same as after a time-out; `false` in the result is what tells the caller
    // that no native add was started and no late code will follow.
    EXPECT_EQ(ObserverNativeWork::runPendingAdd(admission, 1h,
                                                [&ran] {
                                                    ran = true;
                                                    return AXError::success;
                                                },
                                                finished.handler()),
              (PendingNativeFirstResult{AXError::cannotComplete, false}));
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(finished.calls().empty());
    EXPECT_EQ(admission->activeWorkerCount(), 7);
}

TEST_F(ObserverNativeWorkTest, ACleanUpInTimeReportsItsCodeOnceBeforeItReturns) {
    // Ordinary work fills its seven places; the clean-up still gets the eighth.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    FinishedRecorder finished;
    ObserverNativeWork::runPendingCleanup(admission, 10s, answering(AXError::notificationNotRegistered),
                                          finished.handler());
    // No wait is needed: a code that comes in time is passed to `onFinished` before
    // runPendingCleanup() returns.
    EXPECT_EQ(finished.calls(), std::vector<AXError>{AXError::notificationNotRegistered});
    EXPECT_EQ(admission->activeWorkerCount(), 7);
}

TEST_F(ObserverNativeWorkTest, ACleanUpWithoutAPlaceReportsTheTimeOutCode) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    // Takes the clean-up place as well, so the call below waits its full 10 ms for a place and
    // gets none.
    ASSERT_TRUE(admission->acquireCleanup(0s));
    FinishedRecorder finished;
    std::atomic<bool> ran{false};
    ObserverNativeWork::runPendingCleanup(admission, 10ms,
                                          [&ran] {
                                              ran = true;
                                              return AXError::success;
                                          },
                                          finished.handler());
    EXPECT_EQ(finished.calls(), std::vector<AXError>{AXError::cannotComplete});
    EXPECT_FALSE(ran.load());
    // The attempt that gave up leaves the count as it was; it has no place to release.
    EXPECT_EQ(admission->activeWorkerCount(), 8);
}

TEST_F(ObserverNativeWorkTest, ACleanUpThatTimesOutReportsOnlyTheLateNativeCode) {
    FinishedRecorder finished;
    ObserverNativeWork::runPendingCleanup(admission, 20ms,
                                          [hang = hang] {
                                              hang->wait();
                                              return AXError::success;
                                          },
                                          finished.handler());
    // runPendingCleanup() has returned after its 20 ms without a report. Reporting the time-out
    // here would make a second call once the native code arrives.
    EXPECT_TRUE(finished.calls().empty());
    EXPECT_EQ(admission->activeWorkerCount(), 1);
    hang->set();
    EXPECT_EQ(finished.first->wait(), AXError::success);
    // Exactly one call in all, with the native code.
    EXPECT_EQ(finished.calls(), std::vector<AXError>{AXError::success});
}

// A process seam whose unique identities the test sets; `hung` holds every read until released.
class FakeProcesses final : public platform::process::Backend {
public:
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override {
        // Counted before the hang, so a read that is stuck still shows. Atomic because the reads
        // happen on worker threads.
        ++reads;
        if (hung) hang->wait();
        const auto found = identities.find(pid);
        if (found == identities.end()) return std::nullopt;
        return found->second;
    }
    bool isAlive(std::int32_t pid) override { return identities.count(pid) > 0; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }

    std::map<std::int32_t, std::uint64_t> identities;
    bool hung = false;
    std::shared_ptr<platform::Event> hang = std::make_shared<platform::Event>();
    std::atomic<std::int64_t> reads{0};
};

class BoundedProcessUniqueIdentityTest : public ObserverNativeWorkTest {
protected:
    BoundedProcessUniqueIdentityTest() {
        processes->identities = {{101, 0xABCDEF0123ULL}, {102, 0}};
        // Uses the fixture's own event, so that TearDown also frees a read that hangs.
        processes->hang = hang;
    }
    std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
    // Declared after `processes`, which it installs as the backend; members are initialised in the
    // order of their declaration.
    platform::ScopedBackends scoped{platform::Backends{.process = processes}};
    // The 100 ms bound passes only when the test moves this clock.
    testing::ManualObserverWaitClock clock;
};

TEST_F(BoundedProcessUniqueIdentityTest, AnswersTheIdentityOnlyForALiveProcessWithOne) {
    struct Case {
        std::int32_t pid;
        std::optional<std::uint64_t> identity;
    };
    // 102 has an identity of 0 and 103 is unknown to the backend, so both answer nothing, while 0
    // and -5 are turned away before the backend is asked.
    const std::vector<Case> cases = {
        {101, 0xABCDEF0123ULL}, {102, std::nullopt}, {103, std::nullopt}, {0, std::nullopt}, {-5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObserverNativeWork::boundedProcessUniqueIdentity(c.pid, admission, clock), c.identity) << c.pid;
    }
    // All five reads gave their place back, including those without an identity.
    EXPECT_EQ(admission->activeWorkerCount(), 0);
}

TEST_F(BoundedProcessUniqueIdentityTest, AReadThatHangsAnswersNothingAndKeepsItsPlace) {
    // Set before the task starts, since the plain flag is read on a worker thread.
    processes->hung = true;
    auto read = platform::Task<std::optional<std::uint64_t>>::detached(
        [this] { return ObserverNativeWork::boundedProcessUniqueIdentity(101, admission, clock); });
    // Waits for the alarm of the read to be set and moves the clock up to it, so the time-out
    // comes without real waiting.
    ASSERT_TRUE(clock.advanceToAlarmAfter(std::chrono::milliseconds(100)));
    EXPECT_EQ(read.value(), std::nullopt);
    // The worker is still stuck in the read and keeps its place until TearDown sets the event.
    EXPECT_EQ(admission->activeWorkerCount(), 1);
}

TEST_F(BoundedProcessUniqueIdentityTest, WithoutAnOrdinaryPlaceNothingIsRead) {
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(admission->tryAcquire());
    // Uses the default clock, since a refused read never gets as far as waiting.
    EXPECT_EQ(ObserverNativeWork::boundedProcessUniqueIdentity(101, admission), std::nullopt);
    EXPECT_EQ(processes->reads.load(), 0);
}

TEST(ObserverNativeWorkerAdmission, OrdinaryWorkTakesSevenPlacesAndCleanUpTheEighth) {
    ObserverNativeWorkerAdmission admission;
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(admission.tryAcquire());
    // The eighth place is closed to ordinary work even while it is free.
    EXPECT_FALSE(admission.tryAcquire());
    EXPECT_TRUE(admission.acquireCleanup(0s));
    EXPECT_EQ(admission.activeWorkerCount(), 8);
    EXPECT_FALSE(admission.acquireCleanup(10ms));
    // The withdrawn waiter takes nothing: the release lowers the count.
    admission.release();
    EXPECT_EQ(admission.activeWorkerCount(), 7);
    // Seven are still in use, and ordinary work is admitted only below that. After one more
    // release the count is 6, so the last attempt succeeds.
    EXPECT_FALSE(admission.tryAcquire());
    admission.release();
    EXPECT_TRUE(admission.tryAcquire());
}

TEST(ObserverNativeWorkerAdmissionDeathTest, ReleasingAPlaceNeverGrantedIsABrokenInvariant) {
    // A new admission has no place granted, so the first release already breaks the count and must
    // end the process, here a child of the test.
    EXPECT_DEATH(ObserverNativeWorkerAdmission().release(), "never granted");
}

} // namespace
} // namespace ulmark
