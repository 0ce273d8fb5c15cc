/*
 * Checks the ready-made timed-out record and the completion it relies on: the first stored outcome
 * wins, a wait can expire without one, and a waiter on another thread receives it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/PendingObserverCreation.hpp"

namespace ulmark {
namespace {

using namespace std::chrono_literals;

// Stands in for a native observer where only its identity matters; no run loop is touched.
class NoObserver final : public platform::ax::Observer {
public:
    std::int32_t pid() const override { return 1; }
    void attachRunLoopSource() override {}
    void detachRunLoopSource() override {}
    void invalidateRunLoopSource() override {}
    bool isRunLoopSourceAttached() const override { return false; }
};

TEST(PendingObserverCreation, ATimedOutRecordHasItsOutcomeAtOnce) {
    const platform::UUID id = platform::UUID::random();
    const PendingObserverCreation creation = PendingObserverCreation::timedOut(id, 77);
    EXPECT_EQ(creation.id, id);
    EXPECT_EQ(creation.expectedGeneration, 77U);
    EXPECT_EQ(creation.completion->result(), NativeObserverCreation::timedOut());
    // The outcome is already stored, so the one-hour limit isn't used up; it only bounds the wait
    // if the outcome were missing.
    EXPECT_EQ(creation.completion->wait(platform::Deadline::after(1h)), NativeObserverCreation::timedOut());
    EXPECT_EQ(creation.task.value(), NativeObserverCreation::timedOut());
}

TEST(NativeObserverCreationCompletion, KeepsTheFirstOutcomeOnly) {
    NativeObserverCreationCompletion completion;
    // An expired wait yields nothing and doesn't settle the completion: the first store below
    // still succeeds.
    EXPECT_EQ(completion.wait(platform::Deadline::after(1ms)), std::nullopt);
    const SendableObserver observer{std::make_shared<NoObserver>()};
    EXPECT_TRUE(completion.store(NativeObserverCreation::created(observer)));
    EXPECT_FALSE(completion.store(NativeObserverCreation::failed(AXError::failure)));
    // Observers compare by shared pointer, so this demands the very object stored first, not
    // merely a created outcome.
    EXPECT_EQ(completion.result(), NativeObserverCreation::created(observer));
}

TEST(NativeObserverCreationCompletion, AWaiterOnAnotherThreadLearnsTheOutcome) {
    auto completion = std::make_shared<NativeObserverCreationCompletion>();
    auto waiter = platform::Task<std::optional<NativeObserverCreation>>::detached(
        [completion] { return completion->wait(platform::Deadline::after(1h)); });
    // The store may come before or after the task starts waiting; the test accepts either order,
    // and the waiter must get the outcome in both.
    completion->store(NativeObserverCreation::failed(AXError::cannotComplete));
    EXPECT_EQ(waiter.value(), NativeObserverCreation::failed(AXError::cannotComplete));
}

} // namespace
} // namespace ulmark
