/*
 * Drives a native add's resolution through its states and checks which side may resolve it. A
 * claim made before the outcome is recorded gives the add to the synchronous waiter; otherwise the
 * outcome is queued, and whichever of beginSynchronousWait and beginAsynchronousResolution asks
 * first takes it. Tests that need a second thread start detached tasks and keep the completion in
 * a shared_ptr. Deadlines of an hour stand where a result must end the wait, and ones of a few
 * milliseconds where giving up is the point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ManualObserverWaitClock.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NativeAddCompletion.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;
using State = NativeAddCompletion::ResolutionState;
using Result = NativeAddCompletion::PendingNativeFirstResult;

// The second member is the timed-out flag, so these two results carry the same code and still
// compare unequal.
const Result kSuccess{AXError::success, false};
const Result kLateSuccess{AXError::success, true};

// Polls a state that another thread brings about; bounded so a broken test fails, not hangs.
template <typename Predicate> bool eventually(Predicate predicate) {
    const platform::Deadline deadline = platform::Deadline::after(10s);
    // The predicate is tried before the deadline is looked at, so a state that already holds
    // answers true without a sleep.
    while (!predicate()) {
        if (deadline.hasPassed()) return false;
        platform::taskSleep(1ms);
    }
    return true;
}

TEST(NativeAddCompletion, WithoutASynchronousWaiterTheLaunchedTaskResolvesUnlessAWaiterTakesOver) {
    NativeAddCompletion completion;
    EXPECT_EQ(completion.finishNative(kSuccess), NativeAddResolutionOwner::launchedTask);
    EXPECT_EQ(completion.resolutionState(), State::queuedAsynchronous);
    EXPECT_EQ(completion.nativeResult(), kSuccess);

    // The outcome is recorded but nobody has begun to resolve it, so a late claim still succeeds
    // and moves the state from queuedAsynchronous to synchronous.
    EXPECT_TRUE(completion.beginSynchronousWait());
    EXPECT_EQ(completion.resolutionState(), State::synchronous);
    EXPECT_TRUE(completion.synchronousWaiterActive());
    // The launched task comes too late to resolve.
    EXPECT_FALSE(completion.beginAsynchronousResolution());
    EXPECT_EQ(completion.resolutionState(), State::synchronous);
    // The waiter finds the outcome at once.
    EXPECT_EQ(completion.waitForNativeResult(platform::Deadline::after(1h)), kSuccess);
}

TEST(NativeAddCompletion, OnlyTheFirstNativeOutcomeIsRecorded) {
    NativeAddCompletion completion;
    ASSERT_EQ(completion.finishNative({AXError::apiDisabled, false}), NativeAddResolutionOwner::launchedTask);
    // The second outcome differs from the first in both members, so any overwriting would show in
    // nativeResult() below.
    EXPECT_EQ(completion.finishNative(kLateSuccess), NativeAddResolutionOwner::alreadyFinished);
    EXPECT_EQ(completion.nativeResult(), (Result{AXError::apiDisabled, false}));
    EXPECT_EQ(completion.resolutionState(), State::queuedAsynchronous);
}

TEST(NativeAddCompletion, AParkedWaiterOwnsTheOutcome) {
    NativeAddCompletion completion;
    ASSERT_TRUE(completion.beginSynchronousWait());
    EXPECT_FALSE(completion.beginSynchronousWait()) << "a second waiter is refused while one is parked";
    // The claim alone decides the owner: nobody is inside waitForNativeResult yet, and the outcome
    // still goes to the synchronous waiter.
    EXPECT_EQ(completion.finishNative(kSuccess), NativeAddResolutionOwner::synchronousWaiter);
    EXPECT_EQ(completion.resolutionState(), State::synchronous);
    EXPECT_FALSE(completion.beginAsynchronousResolution());
}

TEST(NativeAddCompletion, AWaiterWhoseDeadlinePassesLeavesTheOutcomeToTheLaunchedTask) {
    NativeAddCompletion completion;
    ASSERT_TRUE(completion.beginSynchronousWait());
    EXPECT_EQ(completion.waitForNativeResult(platform::Deadline::after(10ms)), std::nullopt);
    EXPECT_FALSE(completion.synchronousWaiterActive());
    // Giving up undoes the claim completely: the state is back where it began, so the outcome
    // recorded next is queued for the launched task.
    EXPECT_EQ(completion.resolutionState(), State::waitingForNative);

    EXPECT_EQ(completion.finishNative(kLateSuccess), NativeAddResolutionOwner::launchedTask);
    EXPECT_TRUE(completion.beginAsynchronousResolution());
    EXPECT_EQ(completion.resolutionState(), State::resolvingAsynchronously);
    EXPECT_FALSE(completion.beginAsynchronousResolution()) << "only one resolver";
}

TEST(NativeAddCompletion, OnATestClockTheParkedWaiterGivesUpExactlyAtItsBound) {
    testing::ManualObserverWaitClock clock;
    auto completion = std::make_shared<NativeAddCompletion>();
    ASSERT_TRUE(completion->beginSynchronousWait());
    auto waiter = platform::Task<std::optional<Result>>::detached(
        [&] { return completion->waitForNativeResult(clock.deadlineAfter(2s), clock); });
    // The task works out its deadline from the clock's present time, so its alarm must be armed
    // before the clock moves; otherwise the 2 s would count from a later start.
    ASSERT_TRUE(clock.waitForAlarmAt(clock.now() + 2s));
    clock.advance(1999ms);
    EXPECT_FALSE(waiter.isFinished());
    // 1999 ms and 1 ms add up to the 2 s bound, so this last step is the one that ends the wait.
    clock.advance(1ms);
    EXPECT_EQ(waiter.value(), std::nullopt);
    EXPECT_FALSE(completion->synchronousWaiterActive());
    EXPECT_EQ(completion->finishNative(kLateSuccess), NativeAddResolutionOwner::launchedTask);
}

TEST(NativeAddCompletion, AnOutcomeFromAnotherThreadWakesTheParkedWaiter) {
    auto completion = std::make_shared<NativeAddCompletion>();
    ASSERT_TRUE(completion->beginSynchronousWait());
    // The role is claimed before the worker starts, so the owner is the synchronous waiter whether
    // the outcome or the wait comes first.
    auto worker = platform::Task<NativeAddResolutionOwner>::detached(
        [completion] { return completion->finishNative({AXError::failure, false}); });
    // An hour-long deadline would hold the test if the outcome did not wake the waiter.
    EXPECT_EQ(completion->waitForNativeResult(platform::Deadline::after(1h)), (Result{AXError::failure, false}));
    EXPECT_EQ(worker.value(), NativeAddResolutionOwner::synchronousWaiter);
}

TEST(NativeAddCompletion, NoSynchronousClaimOnceTheAddIsBeingOrHasBeenResolved) {
    NativeAddCompletion resolving;
    resolving.finishNative(kSuccess);
    ASSERT_TRUE(resolving.beginAsynchronousResolution());
    EXPECT_FALSE(resolving.beginSynchronousWait());

    NativeAddCompletion resolved;
    resolved.finishNative(kSuccess);
    // No side has taken the queued outcome over here; resolve() makes the state final from
    // queuedAsynchronous as well.
    resolved.resolve(kSuccess);
    EXPECT_EQ(resolved.resolutionState(), State::resolved);
    EXPECT_FALSE(resolved.beginSynchronousWait());
}

TEST(NativeAddCompletion, ResolvingClearsTheWaiterAndGivesEveryAsynchronousWaiterTheVerdict) {
    auto completion = std::make_shared<NativeAddCompletion>();
    std::vector<platform::Task<Result>> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(platform::Task<Result>::detached([completion] { return completion->resolved()->value(1h); }));
    }
    // Both tasks must be queued before the native outcome is recorded, because the count is taken
    // at that moment and would leave out a later arrival.
    ASSERT_TRUE(eventually([&] { return completion->resolved()->waiterCount() == 2; }));
    ASSERT_TRUE(completion->beginSynchronousWait());

    EXPECT_EQ(completion->finishNative(kSuccess), NativeAddResolutionOwner::synchronousWaiter);
    // Two waiters queued on resolved() plus one for the claimed synchronous role make 3. Recording
    // the outcome does not release the two; they wait on for the verdict.
    EXPECT_EQ(completion->waiterCountWhenNativeFinished(), 3);

    // The verdict differs from the recorded success on purpose: the waiters must get what
    // resolve() was given and not the native outcome.
    completion->resolve({AXError::cannotComplete, false});
    EXPECT_FALSE(completion->synchronousWaiterActive());
    for (const auto& waiter : waiters) EXPECT_EQ(waiter.value(), (Result{AXError::cannotComplete, false}));
}

TEST(NativeAddCompletion, TheWaiterCountLeavesOutAWaiterThatGaveUp) {
    NativeAddCompletion completion;
    ASSERT_TRUE(completion.beginSynchronousWait());
    ASSERT_EQ(completion.waitForNativeResult(platform::Deadline::after(1ms)), std::nullopt);
    completion.finishNative(kLateSuccess);
    // The expired wait gave the role back before the outcome came, and nobody queued on
    // resolved(), so 0 and 0 are added.
    EXPECT_EQ(completion.waiterCountWhenNativeFinished(), 0);
}

TEST(NativeAddCompletion, AnAsynchronousWaiterThatTimesOutGetsTheTimeOutVerdict) {
    NativeAddCompletion completion;
    EXPECT_EQ(completion.resolved()->value(10ms), (Result{AXError::cannotComplete, true}));
}

} // namespace
} // namespace ulmark
