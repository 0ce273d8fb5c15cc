#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FakeApplicationMonitor.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FakeObservationRegistry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using testing::FakeApplicationMonitor;
using testing::FakeObservationRegistry;
using testing::ScopedAXLogCapture;

// Two refusals whose log texts differ (the logger folds a message repeated right after itself).
const AccessibilityError kSetupFailure = AccessibilityError::observerSetupFailed("Timed out registering");
const std::string kSetupFailureText = "AXObserver setup failed: Timed out registering.";
const AccessibilityError kOtherFailure = AccessibilityError::genericError("busy");
const std::string kOtherFailureText = "busy";

// Everything runs in the main domain; the watcher's tasks get it whenever the test waits.
class GlobalWatcherTest : public ::testing::Test {
protected:
    struct SleepCall {
        std::int64_t attempt;
        std::shared_ptr<platform::OneShot<bool>> release;
    };

    void TearDown() override {
        MainActor::run([&] {
            if (watcher) watcher->stop();
            registry->answerAllWithError(kSetupFailure);
            for (const auto& sleep : sleeps) sleep.release->deliverIfFirst(true);
            for (const auto& task : tasks) join(task);
        });
    }

    std::shared_ptr<NotificationWatcher> makeWatcher() {
        auto sleep = [this](std::int64_t attempt) {
            auto release = platform::OneShot<bool>::make();
            sleeps.push_back({attempt, release});
            registry->waker.notify();
            // Cancellable, as the real wait is.
            release->waitForDelivery(platform::Deadline::never());
        };
        watcher = std::make_shared<NotificationWatcher>(
            AXNotification::windowCreated, registry, monitor, sleep,
            [this](std::int32_t, AXNotification, const platform::ax::ElementRef&, const AXObservationRegistry::UserInfo&) {
                ++deliveries;
            });
        return watcher;
    }

    // The registration task in flight for `pid`, kept so the test can wait for its end.
    platform::Task<void> registering(std::int32_t pid) {
        const auto task = watcher->globalRegistrationTasks().at(pid).task;
        tasks.push_back(task);
        return task;
    }
    platform::Task<void> waitingToRetry(std::int32_t pid) {
        const auto task = watcher->globalRetryTasks().at(pid).task;
        tasks.push_back(task);
        return task;
    }
    // The index of the waiting subscription of `pid` that came last.
    std::size_t callOf(std::int32_t pid) {
        for (std::size_t i = registry->asyncCalls.size(); i-- > 0;) {
            if (registry->asyncCalls[i]->call.pid == pid) return i;
        }
        ADD_FAILURE() << "no subscription for PID " << pid;
        return 0;
    }
    // Lets the registration of `pid` end with a token, which it returns.
    SubscriptionToken succeed(std::int32_t pid) {
        const auto task = registering(pid);
        const SubscriptionToken token = registry->answerWithToken(callOf(pid));
        join(task);
        return token;
    }
    void fail(std::int32_t pid, const AccessibilityError& error) {
        const auto task = registering(pid);
        registry->answerWithError(callOf(pid), error);
        join(task);
    }
    // Ends the retry wait of `pid` and waits until the retry has started its registration.
    void releaseRetry(std::int32_t pid) {
        const auto task = waitingToRetry(pid);
        const std::size_t next = released++;
        ASSERT_TRUE(registry->waker.waitUntil([&] { return sleeps.size() > next; }));
        sleeps[next].release->deliver(true);
        join(task);
    }
    // Waits for a task of the watcher to end, bounded so that a broken test fails instead of
    // hanging.
    static void join(const platform::Task<void>& task) {
        ASSERT_TRUE(task.waitUntil(platform::Deadline::after(std::chrono::seconds(10))));
    }
    std::vector<std::string> globalLines(const ScopedAXLogCapture& capture) const {
        std::vector<std::string> lines;
        for (const auto& logged : capture.lines()) {
            if (logged.message.starts_with("Global observer"))
                lines.push_back(std::string(platform::rawValue(logged.level)) + ": " + logged.message);
        }
        return lines;
    }
    std::vector<std::int64_t> sleptAttempts() const {
        std::vector<std::int64_t> attempts;
        for (const auto& sleep : sleeps) attempts.push_back(sleep.attempt);
        return attempts;
    }

    std::shared_ptr<FakeObservationRegistry> registry = std::make_shared<FakeObservationRegistry>();
    std::shared_ptr<FakeApplicationMonitor> monitor = std::make_shared<FakeApplicationMonitor>();
    std::shared_ptr<NotificationWatcher> watcher;
    std::vector<SleepCall> sleeps;
    std::vector<platform::Task<void>> tasks;
    std::size_t released = 0;
    std::int64_t deliveries = 0;
};

TEST_F(GlobalWatcherTest, StartRegistersEveryKnownProcessWithTheApplicationElement) {
    MainActor::run([&] {
        monitor->known = {30, 10, 20};
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->start();
        EXPECT_TRUE(watcher->isActive());
        EXPECT_TRUE(monitor->running);
        ASSERT_TRUE(registry->waitForAsyncCalls(3));
        std::vector<std::int32_t> pids;
        for (const auto& call : registry->asyncCalls) {
            pids.push_back(*call->call.pid);
            EXPECT_EQ(call->call.element, std::nullopt);
            EXPECT_EQ(call->call.notification, AXNotification::windowCreated);
        }
        std::sort(pids.begin(), pids.end());
        EXPECT_EQ(pids, (std::vector<std::int32_t>{10, 20, 30}));

        const SubscriptionToken t10 = succeed(10);
        const SubscriptionToken t20 = succeed(20);
        const SubscriptionToken t30 = succeed(30);
        EXPECT_EQ(watcher->globalSubscriptionTokens(),
                  (std::map<std::int32_t, SubscriptionToken>{{10, t10}, {20, t20}, {30, t30}}));
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());

        // Every process shares the watcher's one handler.
        registry->asyncCalls[0]->call.handler(10, AXNotification::windowCreated,
                                              platform::ax::ElementRef::application(10), std::nullopt);
        EXPECT_EQ(deliveries, 1);
        EXPECT_EQ(globalLines(capture),
                  std::vector<std::string>{"info: Global observer started; scheduling 3 process registrations for "
                                           "AXWindowCreated"});
        EXPECT_TRUE(registry->calls.empty()) << "the global form never subscribes synchronously";
    });
}

TEST_F(GlobalWatcherTest, WithoutAnApplicationMonitorStartFails) {
    MainActor::run([&] {
        watcher = std::make_shared<NotificationWatcher>(
            AXNotification::windowCreated, registry, nullptr, &AXGlobalObserverRetryPolicy::sleep,
            [](std::int32_t, AXNotification, const platform::ax::ElementRef&, const AXObservationRegistry::UserInfo&) {});
        try {
            watcher->start();
            FAIL() << "started without a monitor";
        } catch (const AccessibilityError& error) {
            EXPECT_EQ(error, AccessibilityError::observerSetupFailed("Global application lifecycle monitor unavailable"));
        }
        EXPECT_FALSE(watcher->isActive());
        EXPECT_TRUE(registry->asyncCalls.empty());
    });
}

TEST_F(GlobalWatcherTest, LaunchSignalDuringAFailingRegistrationRepeatsItAtOnce) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        monitor->launch(7);
        EXPECT_EQ(watcher->globalRegistrationRefreshRequests(), std::set<std::int32_t>{7});
        EXPECT_EQ(registry->asyncCalls.size(), 1u) << "the launch must not start a second registration";

        fail(7, kSetupFailure);
        EXPECT_TRUE(watcher->globalRegistrationRefreshRequests().empty());
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        EXPECT_TRUE(sleeps.empty()) << "a repeated registration does not wait";
        EXPECT_TRUE(watcher->globalRetryTasks().empty());

        succeed(7);
        EXPECT_TRUE(watcher->globalSubscriptionTokens().contains(7));
        EXPECT_EQ(globalLines(capture),
                  (std::vector<std::string>{
                      "info: Global observer started; scheduling 1 process registrations for AXWindowCreated",
                      "warning: Global observer skipped PID 7: " + kSetupFailureText,
                  }));
    });
}

TEST_F(GlobalWatcherTest, LaunchSignalDuringASuccessfulRegistrationChangesNothing) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        monitor->launch(7);
        succeed(7);
        EXPECT_TRUE(watcher->globalRegistrationRefreshRequests().empty());
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());
        EXPECT_EQ(registry->asyncCalls.size(), 1u);
        EXPECT_TRUE(watcher->globalSubscriptionTokens().contains(7));
    });
}

TEST_F(GlobalWatcherTest, AFailingProcessIsRetriedThreeTimesThenGivenUpUntilItsNextLaunch) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->start();
        const std::vector<AccessibilityError> failures = {kSetupFailure, kOtherFailure, kSetupFailure, kOtherFailure};
        for (std::size_t attempt = 0; attempt < failures.size(); ++attempt) {
            ASSERT_TRUE(registry->waitForAsyncCalls(attempt + 1));
            fail(7, failures[attempt]);
            if (attempt + 1 < failures.size()) releaseRetry(7);
        }
        EXPECT_EQ(sleptAttempts(), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_TRUE(watcher->globalRetryTasks().empty());
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        EXPECT_EQ(globalLines(capture),
                  (std::vector<std::string>{
                      "info: Global observer started; scheduling 1 process registrations for AXWindowCreated",
                      "warning: Global observer skipped PID 7: " + kSetupFailureText,
                      "warning: Global observer skipped PID 7: " + kOtherFailureText,
                      "warning: Global observer skipped PID 7: " + kSetupFailureText,
                      "warning: Global observer skipped PID 7: " + kOtherFailureText,
                      "warning: Global observer exhausted retries for PID 7: " + kOtherFailureText,
                  }));

        // The next launch signal starts over at attempt 0: its failure waits before attempt 1.
        monitor->launch(7);
        ASSERT_TRUE(registry->waitForAsyncCalls(5));
        fail(7, kSetupFailure);
        ASSERT_TRUE(registry->waker.waitUntil([&] { return sleeps.size() == 4; }));
        EXPECT_EQ(sleeps.back().attempt, 1);
    });
}

TEST_F(GlobalWatcherTest, ARetryThatSucceedsSaysSo) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        fail(7, kSetupFailure);
        releaseRetry(7);
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        const SubscriptionToken token = succeed(7);
        EXPECT_EQ(watcher->globalSubscriptionTokens().at(7), token);
        EXPECT_EQ(globalLines(capture).back(), "info: Global observer recovered registration for PID 7 on retry 1");
    });
}

TEST_F(GlobalWatcherTest, LaunchSignalDuringARetryWaitRegistersAtOnceAsAFirstAttempt) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        fail(7, kSetupFailure);
        const auto retry = waitingToRetry(7);
        ASSERT_TRUE(registry->waker.waitUntil([&] { return sleeps.size() == 1; }));

        monitor->launch(7);
        EXPECT_TRUE(watcher->globalRetryTasks().empty());
        EXPECT_TRUE(retry.isCancelled());
        join(retry); // the cancelled wait ends the retry without effect
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        succeed(7);
        EXPECT_TRUE(watcher->globalSubscriptionTokens().contains(7));
        EXPECT_EQ(registry->asyncCalls.size(), 2u);
        for (const auto& logged : globalLines(capture)) {
            EXPECT_EQ(logged.find("recovered"), std::string::npos) << logged;
        }
    });
}

TEST_F(GlobalWatcherTest, LaunchSignalsThatChangeNothing) {
    MainActor::run([&] {
        makeWatcher();
        // So that the watcher itself has to ignore what comes after its stop.
        monitor->reportsAfterStop = true;
        ScopedAXLogCapture capture;
        watcher->start();
        EXPECT_EQ(globalLines(capture),
                  std::vector<std::string>{
                      "info: Global observer started; scheduling 0 process registrations for AXWindowCreated"});
        monitor->launch(0);
        monitor->launch(-3);
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());

        monitor->launch(5);
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        succeed(5);
        monitor->launch(5); // already registered
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());
        EXPECT_TRUE(watcher->globalRegistrationRefreshRequests().empty());

        watcher->stop();
        monitor->launch(6); // stopped
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());
        EXPECT_EQ(registry->asyncCalls.size(), 1u);
    });
}

TEST_F(GlobalWatcherTest, TerminationDuringARegistrationGivesItsLateTokenBack) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        const auto task = registering(7);
        monitor->terminate(7);
        EXPECT_TRUE(task.isCancelled());
        EXPECT_TRUE(watcher->globalRegistrationTasks().empty());

        const SubscriptionToken late = registry->answerWithToken(0);
        join(task);
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{late});
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        EXPECT_TRUE(watcher->isActive());
    });
}

TEST_F(GlobalWatcherTest, ALateResultOfAnOlderRegistrationNeverStandsForTheNewerOne) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        const auto older = registering(7);
        monitor->terminate(7);
        monitor->launch(7);
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        const platform::UUID newer = watcher->globalRegistrationTasks().at(7).id;

        const SubscriptionToken stale = registry->answerWithToken(0);
        join(older);
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{stale});
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        ASSERT_TRUE(watcher->globalRegistrationTasks().contains(7));
        EXPECT_EQ(watcher->globalRegistrationTasks().at(7).id, newer);

        const SubscriptionToken current = succeed(7);
        EXPECT_EQ(watcher->globalSubscriptionTokens().at(7), current);
        EXPECT_EQ(registry->givenBack.size(), 1u);
    });
}

TEST_F(GlobalWatcherTest, TerminationGivesTheTokenBackAndLogsAFailedGiveBack) {
    MainActor::run([&] {
        monitor->known = {7, 8};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        const SubscriptionToken t7 = succeed(7);
        const SubscriptionToken t8 = succeed(8);
        ScopedAXLogCapture capture;
        monitor->terminate(7);
        registry->unsubscribeFailure = AccessibilityError::tokenNotFound(t8.id);
        monitor->terminate(8);
        EXPECT_EQ(registry->givenBack, (std::vector<SubscriptionToken>{t7, t8}));
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        EXPECT_EQ(globalLines(capture),
                  std::vector<std::string>{"warning: Global observer cleanup failed for PID 8: Subscription token ID " +
                                           t8.id.uuidString() + " not found."});
    });
}

TEST_F(GlobalWatcherTest, StopGivesEveryTokenBackInProcessOrderAndEndsRetries) {
    MainActor::run([&] {
        makeWatcher();
        ScopedAXLogCapture capture;
        watcher->stop(); // never started
        EXPECT_TRUE(globalLines(capture).empty());
        EXPECT_EQ(monitor->stops, 0);

        monitor->known = {3, 1, 2};
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(3));
        const SubscriptionToken t3 = succeed(3);
        const SubscriptionToken t1 = succeed(1);
        fail(2, kSetupFailure);
        const auto retry = waitingToRetry(2);
        capture.clear();

        watcher->stop();
        EXPECT_FALSE(watcher->isActive());
        EXPECT_FALSE(monitor->running);
        EXPECT_EQ(registry->givenBack, (std::vector<SubscriptionToken>{t1, t3}));
        EXPECT_TRUE(watcher->globalSubscriptionTokens().empty());
        EXPECT_TRUE(watcher->globalRetryTasks().empty());
        EXPECT_TRUE(retry.isCancelled());
        join(retry);
        EXPECT_EQ(globalLines(capture), std::vector<std::string>{"info: Global observer stopped for AXWindowCreated"});

        watcher->stop();
        EXPECT_EQ(globalLines(capture).size(), 1u) << "a second stop logs nothing";

        // Started again, the monitor reports the running applications anew.
        watcher->start();
        EXPECT_EQ(monitor->starts, 2);
        ASSERT_TRUE(registry->waitForAsyncCalls(6));
        EXPECT_EQ(watcher->globalRegistrationTasks().size(), 3u);
    });
}

TEST_F(GlobalWatcherTest, ARegistrationThatOutlivesItsWatcherGivesItsTokenBack) {
    MainActor::run([&] {
        monitor->known = {7};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(1));
        const auto task = registering(7);
        watcher.reset();
        EXPECT_TRUE(task.isCancelled());
        const SubscriptionToken late = registry->answerWithToken(0);
        join(task);
        ASSERT_TRUE(registry->waitForGivenBack(1));
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{late});
        // The release stopped the monitor in a later main-queue job.
        EXPECT_TRUE(registry->waker.waitUntil([&] { return !monitor->running; }));
    });
}

TEST_F(GlobalWatcherTest, ReleaseGivesBackEveryGlobalToken) {
    MainActor::run([&] {
        monitor->known = {4, 5};
        makeWatcher();
        watcher->start();
        ASSERT_TRUE(registry->waitForAsyncCalls(2));
        const SubscriptionToken t4 = succeed(4);
        const SubscriptionToken t5 = succeed(5);
        watcher.reset();
        ASSERT_TRUE(registry->waitForGivenBack(2));
        EXPECT_EQ(registry->givenBack, (std::vector<SubscriptionToken>{t4, t5}));
        EXPECT_FALSE(monitor->running);
    });
}

} // namespace
} // namespace ulmark
