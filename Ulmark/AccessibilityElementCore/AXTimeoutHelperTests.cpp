#include "Ulmark/AccessibilityElementCore/AXTimeoutHelper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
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

TEST_F(AXTimeoutHelperTest, DeadlineFiresWhileTheWorkHangs) {
    const auto backend = platform::ax::backend();
    const auto application = backend->createApplication(pid);
    desktop.setHung(pid, true);
    try {
        AXTimeoutHelper::withTimeout(0.05, [backend, application] {
            return backend->copyAttributeValue(application, "AXRole").error;
        });
        FAIL() << "the hung read answered";
    } catch (const AXTimeoutError& error) {
        EXPECT_EQ(error, AXTimeoutError::operationTimedOut(0.05));
        EXPECT_EQ(error.description(), "Operation timed out after 0.05s");
    }
    // The abandoned read is really held by the hang.
    desktop.waitUntilBlocked(pid, 1);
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
