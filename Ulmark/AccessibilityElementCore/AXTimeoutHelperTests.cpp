#include "Ulmark/AccessibilityElementCore/AXTimeoutHelper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace ulmark {
namespace {

using platform::testing::Desktop;

TEST(AXTimeoutErrorTest, DescriptionUsesTheShortestDecimal) {
    EXPECT_EQ(AXTimeoutError::operationTimedOut(2).description(), "Operation timed out after 2.0s");
    EXPECT_EQ(AXTimeoutError::operationTimedOut(0.25).description(), "Operation timed out after 0.25s");
    EXPECT_EQ(AXTimeoutError::operationTimedOut(1e-05).description(), "Operation timed out after 1e-05s");
}

class AXTimeoutHelperTest : public ::testing::Test {
protected:
    AXTimeoutHelperTest() : backends_(desktop.backends()), pid(desktop.launch(platform::testing::editorApp())) {}
    // The hang is released before the desktop goes, so the abandoned worker ends.
    ~AXTimeoutHelperTest() override { desktop.setHung(pid, false); }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid;
};

TEST_F(AXTimeoutHelperTest, ResultBeforeTheDeadlineIsReturned) {
    const auto backend = platform::ax::backend();
    const auto application = backend->createApplication(pid);
    const auto role = AXTimeoutHelper::withTimeout(30.0, [backend, application] {
        return *backend->copyAttributeValue(application, "AXRole").value->stringValue();
    });
    EXPECT_EQ(role, "AXApplication");
}

// The deadline is a budget on the application's answer: it fires when the desktop's
// read-budget clock reaches it, while the work still hangs.
TEST_F(AXTimeoutHelperTest, DeadlineFiresWhileTheWorkHangs) {
    const auto backend = platform::ax::backend();
    const auto application = backend->createApplication(pid);
    desktop.setHung(pid, true);
    const auto& reads = desktop.readBudgetClock();
    const auto due = reads->now() + std::chrono::milliseconds(50);
    auto reading = platform::Task<std::optional<AXTimeoutError>>::detached(
        [backend, application]() -> std::optional<AXTimeoutError> {
            try {
                AXTimeoutHelper::withTimeout(0.05, [backend, application] {
                    return backend->copyAttributeValue(application, "AXRole").error;
                });
            } catch (const AXTimeoutError& error) {
                return error;
            }
            return std::nullopt;
        });
    // The read is really held by the hang, and nothing answers until the clock moves.
    desktop.waitUntilBlocked(pid, 1);
    reads->waitForSleeperAt(due);
    EXPECT_FALSE(reading.isFinished());
    reads->advance(std::chrono::milliseconds(50));
    const std::optional<AXTimeoutError> error = reading.value();
    ASSERT_TRUE(error) << "the hung read answered";
    EXPECT_EQ(*error, AXTimeoutError::operationTimedOut(0.05));
    EXPECT_EQ(error->description(), "Operation timed out after 0.05s");
}

// On a clock of its own: a time-out not above zero has passed at once, one that is not a number
// never passes.
TEST_F(AXTimeoutHelperTest, TimeOutsOutsideTheClocksRangeAreSettled) {
    const auto backend = platform::ax::backend();
    const auto application = backend->createApplication(pid);
    desktop.setHung(pid, true);
    for (const double seconds : {0.0, -1.0}) {
        EXPECT_THROW(
            AXTimeoutHelper::withTimeout(
                seconds,
                [backend, application] { return backend->copyAttributeValue(application, "AXRole").error; }),
            AXTimeoutError)
            << seconds;
    }
    desktop.setHung(pid, false);
    const auto never = std::make_shared<platform::ManualDeadlineClock>();
    EXPECT_EQ(AXTimeoutHelper::withTimeout(
                  std::nan(""), [] { return 7; }, never),
              7);
}

TEST_F(AXTimeoutHelperTest, OperationErrorsPassThrough) {
    EXPECT_THROW(AXTimeoutHelper::withTimeout(30.0, []() -> int { throw platform::CancellationError(); }),
                 platform::CancellationError);
}

// The caller is cancelled before the call, while the operation would answer at once: the
// cancellation wins over the ready value.
TEST(AXTimeoutHelperCancellationTest, ACallerCancelledBeforeTheCallGetsTheCancellation) {
    auto gate = platform::OneShot<bool>::make();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto caller = platform::Task<bool>::detached([gate, ran] {
        gate->wait();
        try {
            AXTimeoutHelper::withTimeout(30.0, [ran] {
                ran->store(true);
                return 7;
            });
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    caller.cancel();
    gate->deliver(true);
    EXPECT_TRUE(caller.value());
    EXPECT_FALSE(ran->load());
}

// The caller is cancelled while the operation runs, and the operation's value is ready by the
// time the caller looks: still the cancellation.
TEST(AXTimeoutHelperCancellationTest, ACallerCancelledDuringTheWaitGetsTheCancellation) {
    auto started = std::make_shared<platform::Latch>(1);
    auto release = platform::OneShot<bool>::make();
    auto caller = platform::Task<bool>::detached([started, release] {
        try {
            AXTimeoutHelper::withTimeout(30.0, [started, release] {
                started->countDown();
                release->wait();
                return 7;
            });
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    started->wait();
    caller.cancel();
    release->deliver(true);
    EXPECT_TRUE(caller.value());
}

} // namespace
} // namespace ulmark
