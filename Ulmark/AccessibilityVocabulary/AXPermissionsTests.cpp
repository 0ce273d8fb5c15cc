#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <tuple>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissions.hpp"
#include "Ulmark/AccessibilityVocabulary/AXTrustUtil.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

namespace ulmark {
namespace {

using platform::Deadline;
using platform::MainActor;
using platform::testing::Desktop;

const auto kPatience = std::chrono::seconds(20);

// Counts the trust questions and tells a waiter once `target` of them have been asked.
class CountingTrust final : public platform::testing::ForwardingAXBackend {
public:
    using ForwardingAXBackend::ForwardingAXBackend;
    bool isProcessTrusted() override {
        const bool answer = inner_->isProcessTrusted();
        if (++asked_ >= target_)
            reached_.set();
        return answer;
    }
    void notifyAt(std::int64_t target) { target_ = target; }
    bool waitUntilReached() { return reached_.wait(Deadline::after(kPatience)); }
    std::int64_t asked() const { return asked_; }

private:
    std::atomic<std::int64_t> asked_{0};
    std::atomic<std::int64_t> target_{1 << 30};
    platform::Event reached_;
};

// Collects what a watch sends and tells a waiter when `count` values have come.
class Collected {
public:
    std::function<void(bool)> consumer() {
        return [this](bool value) {
            const std::lock_guard lock(mutex_);
            values_.push_back(value);
            if (values_.size() >= 2)
                second_.set();
        };
    }
    std::vector<bool> values() const {
        const std::lock_guard lock(mutex_);
        return values_;
    }
    bool waitForSecond() { return second_.wait(Deadline::after(kPatience)); }

private:
    mutable std::mutex mutex_;
    std::vector<bool> values_;
    platform::Event second_;
};

// The record's fields, for comparing whole records.
auto fields(const AXPermissionsStatus& status) {
    return std::make_tuple(status.isAccessibilityApiEnabled, status.isProcessTrustedForAccessibility,
                           status.automationStatus, status.overallErrorMessages);
}

// Waits until everything queued for the main domain so far has run.
void drainMainQueue() {
    platform::Event drained;
    platform::MainQueue::shared().async([&] { drained.set(); });
    ASSERT_TRUE(drained.wait(Deadline::after(kPatience)));
}

class AXPermissionsTest : public ::testing::Test {
protected:
    AXPermissionsTest() : backends_(withCountingTrust()), terminal(desktop.launch(terminalApp())) {}

    platform::Backends withCountingTrust() {
        auto backends = desktop.backends();
        trust = std::make_shared<CountingTrust>(backends.ax);
        backends.ax = trust;
        return backends;
    }
    static Desktop::AppSpec terminalApp() {
        Desktop::AppSpec app;
        app.bundleIdentifier = "com.example.Terminal";
        app.name = "Terminal";
        return app;
    }

    std::vector<std::string> warningsAndErrors() const {
        std::vector<std::string> result;
        for (const auto& line : capture.lines()) {
            if (line.level == AXLogLevel::warning || line.level == AXLogLevel::error)
                result.push_back(line.message);
        }
        return result;
    }

    Desktop desktop;
    std::shared_ptr<CountingTrust> trust;
    platform::ScopedBackends backends_;
    std::int32_t terminal;
    platform::testing::ScopedEnv env;
    testing::ScopedAXLogCapture capture;
};

TEST_F(AXPermissionsTest, StatusOfATrustedProcess) {
    env.unset("APP_SANDBOX_CONTAINER_ID");
    const auto status = getPermissionsStatus();
    EXPECT_EQ(fields(status), fields(AXPermissionsStatus{true, true, {}, {}}));
    EXPECT_TRUE(status.canUseAccessibility());
    EXPECT_EQ(status.canAutomate("com.example.Terminal"), std::nullopt);
    EXPECT_EQ(fields(getPermissionsStatus({"com.example.Terminal", "com.example.Other"})), fields(status));
    EXPECT_EQ(trust->asked(), 2);
    const std::vector<std::string> expected = {
        "Starting Accessibility permission status check.",
        "AXIsProcessTrusted() returned: true",
        "Finished permission status check. isAccessibilityApiEnabled: true, isProcessTrusted: true",
    };
    auto twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(capture.messages(), twice);
}

TEST_F(AXPermissionsTest, StatusOfAnUntrustedSandboxedProcessNamesTheParent) {
    desktop.setAccessibilityTrusted(false);
    desktop.setParentOfCurrentProcess(terminal);
    env.set("APP_SANDBOX_CONTAINER_ID", "");
    EXPECT_TRUE(AXPermissionHelpers::isSandboxed());
    const auto status = getPermissionsStatus();
    EXPECT_EQ(fields(status), fields(AXPermissionsStatus{false, false, {}, {}}));
    EXPECT_FALSE(status.canUseAccessibility());
    const std::vector<std::string> expected = {
        "Process is running in sandbox, some features may be limited.",
        "Process is not trusted for Accessibility. Hint: Grant accessibility permissions to Terminal.",
    };
    EXPECT_EQ(warningsAndErrors(), expected);
    env.unset("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(AXPermissionHelpers::isSandboxed());
}

TEST_F(AXPermissionsTest, TheThrowingCheckExplainsWhomToGrant) {
    desktop.setAccessibilityTrusted(false);
    struct Case {
        std::int32_t parent;
        bool prompt;
        std::string hint;
        std::int64_t prompts;
    };
    const std::vector<Case> cases = {
        {terminal, false, "Hint: Grant accessibility permissions to Terminal.", 0},
        {0, false, "Hint: Ensure the application running this tool has Accessibility permissions.", 0},
        {terminal, true, "Hint: Grant accessibility permissions to Terminal.", 1},
    };
    for (const auto& c : cases) {
        desktop.setParentOfCurrentProcess(c.parent);
        const auto promptsBefore = desktop.trustPromptCount();
        capture.clear();
        try {
            checkAccessibilityPermissions(c.prompt);
            ADD_FAILURE() << "an untrusted process passed the check";
        } catch (const AccessibilityError& error) {
            EXPECT_EQ(error, AccessibilityError::notAuthorized(c.hint));
        }
        EXPECT_EQ(desktop.trustPromptCount() - promptsBefore, c.prompts) << c.hint;
        EXPECT_EQ(warningsAndErrors().back(), "Accessibility check failed. Details: " + c.hint);
    }

    desktop.setAccessibilityTrusted(true);
    capture.clear();
    EXPECT_NO_THROW(checkAccessibilityPermissions(true));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Accessibility permissions are granted."});
}

TEST_F(AXPermissionsTest, PromptsOnlyWhenAskedAndUntrusted) {
    EXPECT_TRUE(AXPermissionHelpers::askForAccessibilityIfNeeded());
    EXPECT_EQ(desktop.trustPromptCount(), 0);
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(AXPermissionHelpers::hasAccessibilityPermissions());
    EXPECT_FALSE(AXTrustUtil::checkAccessibilityPermissions(false));
    EXPECT_EQ(desktop.trustPromptCount(), 0);
    EXPECT_FALSE(AXTrustUtil::checkAccessibilityPermissions(true));
    EXPECT_FALSE(AXPermissionHelpers::requestPermissions());
    EXPECT_EQ(desktop.trustPromptCount(), 2);
}

TEST_F(AXPermissionsTest, OpensTheAccessibilitySettingsPage) {
    AXTrustUtil::openAccessibilitySettings();
    EXPECT_EQ(desktop.openedURLs(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

TEST_F(AXPermissionsTest, WatchSendsTheStartStateThenOnlyChanges) {
    Collected collected;
    std::atomic<bool> scheduled{false};
    auto watch = MainActor::run([&] {
        auto stream = AXPermissionHelpers::permissionChanges(0.001, collected.consumer(), nullptr,
                                                             [&] { scheduled = true; });
        // Started in place: the first value is there before the watch is handed back.
        EXPECT_EQ(collected.values(), std::vector<bool>{true});
        return stream;
    });
    EXPECT_TRUE(scheduled);
    // Several ticks with the trust unchanged send nothing.
    trust->notifyAt(trust->asked() + 3);
    ASSERT_TRUE(trust->waitUntilReached());
    EXPECT_EQ(collected.values(), std::vector<bool>{true});

    desktop.setAccessibilityTrusted(false);
    ASSERT_TRUE(collected.waitForSecond());
    watch.cancel();
    drainMainQueue();
    EXPECT_EQ(collected.values(), (std::vector<bool>{true, false}));
}

TEST_F(AXPermissionsTest, WatchDroppedBeforeStartUpSendsNothing) {
    // Hold the main queue so the start-up waits behind this job.
    platform::Event entered;
    platform::Event release;
    platform::MainQueue::shared().async([&] {
        entered.set();
        release.wait(Deadline::after(kPatience));
    });
    ASSERT_TRUE(entered.wait(Deadline::after(kPatience)));
    Collected collected;
    std::atomic<int> callbacks{0};
    {
        auto watch = AXPermissionHelpers::permissionChanges(0.001, collected.consumer(), [&] { ++callbacks; },
                                                            [&] { ++callbacks; });
    }
    release.set();
    drainMainQueue();
    EXPECT_TRUE(collected.values().empty());
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(trust->asked(), 0);
}

TEST_F(AXPermissionsTest, WatchEndedBeforeItsTimerIsInstalledInstallsNone) {
    // The start-up is queued behind a held job, so that the watch exists when it runs.
    platform::Event entered;
    platform::Event release;
    platform::MainQueue::shared().async([&] {
        entered.set();
        release.wait(Deadline::after(kPatience));
    });
    ASSERT_TRUE(entered.wait(Deadline::after(kPatience)));
    Collected collected;
    std::atomic<bool> scheduled{false};
    std::optional<PermissionChangeStream> watch;
    watch.emplace(AXPermissionHelpers::permissionChanges(
        0.001, collected.consumer(), [&] { watch->cancel(); }, [&] { scheduled = true; }));
    release.set();
    drainMainQueue();
    const auto asked = trust->asked();
    drainMainQueue();
    EXPECT_FALSE(scheduled);
    EXPECT_EQ(collected.values(), std::vector<bool>{true});
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace ulmark
