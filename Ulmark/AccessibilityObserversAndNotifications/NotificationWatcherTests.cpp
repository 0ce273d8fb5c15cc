/*
 * Runs NotificationWatcher against a FakeObservationRegistry instead of real accessibility
 * observers. The fake keeps each subscription request in `calls`, each token it hands out in
 * `issued` and each token returned to it in `givenBack`, and the tests compare these lists and the
 * captured log with what start(), stop() or the release of a watcher should cause. Watchers are
 * started and stopped inside MainActor::run, because the registry belongs to the main domain.
 * Tests that need a real element also launch an app on a simulated desktop, whose backends are
 * installed before the main job begins. The last test runs in a child process, where allocations
 * are made to fail.
 */
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FakeObservationRegistry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::MainActor;
using testing::FakeObservationRegistry;
using testing::ScopedAXLogCapture;

// What the refusal of a process watcher's subscription looks like to the log: its own words.
const std::string kRefusalText =
    "AXObserver setup failed: macOS AXObserver requires an application PID greater than zero.";

// The watcher's own log lines as "<level>: <message>".
std::vector<std::string> watcherLines(const ScopedAXLogCapture& capture) {
    // Keeps the lines in logged order and drops those of other components, so an exact comparison
    // of the whole list also proves that the watcher logged nothing more. The second prefix is
    // needed because the message for an element without a process id does not begin with the
    // watcher's name.
    std::vector<std::string> lines;
    for (const auto& logged : capture.lines()) {
        if (logged.message.starts_with("NotificationWatcher") || logged.message.starts_with("Cannot start watcher"))
            lines.push_back(std::string(platform::rawValue(logged.level)) + ": " + logged.message);
    }
    return lines;
}

std::string line(AXLogLevel level, const std::string& message) {
    return std::string(platform::rawValue(level)) + ": " + message;
}

// Each test gets a fresh registry and a zero delivery count. The registry is shared with the
// watchers, so a test can still read its records after the watcher is gone.
class NotificationWatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<NotificationWatcher> processWatcher(std::int32_t pid) {
        // The handler captures the fixture by pointer, so it may only be called while the test is
        // alive. It ignores its arguments and just counts, which is enough to recognise it as the
        // watcher's own handler.
        return std::make_shared<NotificationWatcher>(pid, AXNotification::titleChanged, registry,
                                                     [this](std::int32_t, AXNotification, const platform::ax::ElementRef&,
                                                            const AXObservationRegistry::UserInfo&) { ++deliveries; });
    }

    std::shared_ptr<FakeObservationRegistry> registry = std::make_shared<FakeObservationRegistry>();
    std::int64_t deliveries = 0;
};

TEST_F(NotificationWatcherTest, ConstructorsLogWhatTheyWatchAndStartNothing) {
    // The desktop is declared before the backends made from it, so it is destroyed after they have
    // been taken out of use again.
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    MainActor::run([&] {
        const std::int32_t pid = desktop.launch(platform::testing::editorApp());
        const Element field(*desktop.element(pid, "field"));
        ScopedAXLogCapture capture;
        const NotificationWatcher::NotificationHandler ignore = [](std::int32_t, AXNotification,
                                                                   const platform::ax::ElementRef&,
                                                                   const AXObservationRegistry::UserInfo&) {};
        // One at a time: the logger folds repeated messages together.
        EXPECT_FALSE(std::make_shared<NotificationWatcher>(field, AXNotification::valueChanged, registry, ignore)->isActive());
        // The temporary watcher dies at the end of its statement, so its "deinit" line is logged
        // before the next watcher is made. That is why the expected lines come in strict pairs.
        EXPECT_FALSE(std::make_shared<NotificationWatcher>(42, AXNotification::windowMinimized, registry, ignore)->isActive());
        // Given neither an element nor a process id, the watcher is a global one, as its log line
        // shows.
        EXPECT_FALSE(std::make_shared<NotificationWatcher>(AXNotification::windowCreated, registry, nullptr,
                                                           &AXGlobalObserverRetryPolicy::sleep, ignore)
                         ->isActive());
        // The log carries the platform's notification name, not the enumerator's:
        // `windowMinimized` appears as AXWindowMiniaturized.
        EXPECT_EQ(watcherLines(capture),
                  (std::vector<std::string>{
                      line(AXLogLevel::debug, "NotificationWatcher initialized for element, notification: AXValueChanged"),
                      line(AXLogLevel::debug, "NotificationWatcher deinit"),
                      line(AXLogLevel::debug,
                           "NotificationWatcher initialized for PID 42, notification: AXWindowMiniaturized"),
                      line(AXLogLevel::debug, "NotificationWatcher deinit"),
                      line(AXLogLevel::debug, "NotificationWatcher initialized for global notification: AXWindowCreated"),
                      line(AXLogLevel::debug, "NotificationWatcher deinit"),
                  }));
        // Construction alone must not reach the registry; subscribing is left to start().
        EXPECT_TRUE(registry->calls.empty());
    });
}

TEST_F(NotificationWatcherTest, ProcessWatcherSubscribesOnceAndPassesItsHandlerOn) {
    MainActor::run([&] {
        auto watcher = processWatcher(42);
        // The capture begins after construction, so the "initialized" line is not among the lines
        // compared below.
        ScopedAXLogCapture capture;
        watcher->start();
        // The second start finds the watcher active: it must neither subscribe again nor throw,
        // and leaves only the "already observing" debug line.
        watcher->start();

        // An ASSERT, because the lines below index into the list. It leaves only this lambda when
        // it fails, which is enough here since nothing follows the main job.
        ASSERT_EQ(registry->calls.size(), 1u);
        EXPECT_EQ(registry->calls[0].pid, 42);
        // No element in the request means that the process as a whole is the target.
        EXPECT_EQ(registry->calls[0].element, std::nullopt);
        EXPECT_EQ(registry->calls[0].notification, AXNotification::titleChanged);
        EXPECT_TRUE(watcher->isActive());
        ASSERT_EQ(registry->issued.size(), 1u);
        EXPECT_EQ(watcher->subscriptionToken(), registry->issued[0]);

        // The registry calls the handler it was given: it must be the watcher's own.
        registry->calls[0].handler(42, AXNotification::titleChanged, platform::ax::ElementRef::application(42),
                                   std::nullopt);
        EXPECT_EQ(deliveries, 1);

        // The success line repeats the whole start line as its prefix, so the text is built once
        // and used for both.
        const std::string startLine = "NotificationWatcher starting for target: PID: 42 (PID: 42), notification: "
                                      "AXTitleChanged";
        EXPECT_EQ(watcherLines(capture),
                  (std::vector<std::string>{
                      line(AXLogLevel::info, startLine),
                      line(AXLogLevel::info,
                           startLine + " - SUBSCRIBED successfully. Token: " + registry->issued[0].id.uuidString()),
                      line(AXLogLevel::debug,
                           "NotificationWatcher for AXTitleChanged on pid(42) is already observing."),
                  }));
    });
}

// An element watcher is given no process id; it has to find the id from the element and pass both
// to the registry.
TEST_F(NotificationWatcherTest, ElementWatcherSubscribesWithTheElementAndItsProcess) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    MainActor::run([&] {
        const std::int32_t pid = desktop.launch(platform::testing::editorApp());
        const Element field(*desktop.element(pid, "field"));
        auto watcher = std::make_shared<NotificationWatcher>(
            field, AXNotification::valueChanged, registry,
            [](std::int32_t, AXNotification, const platform::ax::ElementRef&, const AXObservationRegistry::UserInfo&) {});
        ScopedAXLogCapture capture;
        watcher->start();

        ASSERT_EQ(registry->calls.size(), 1u);
        EXPECT_EQ(registry->calls[0].pid, pid);
        // The element must go along with the process id, or the subscription would be one for the
        // whole process.
        EXPECT_EQ(registry->calls[0].element, field);
        const std::string startLine = "NotificationWatcher starting for target: " +
                                      testing::offTheCallersDomain(
                                          [&] { return field.briefDescription(ValueFormatOption::smart); }) +
                                      " (PID: " +
                                      std::to_string(pid) + "), notification: AXValueChanged";
        const auto lines = watcherLines(capture);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], line(AXLogLevel::info, startLine));
        // The level is spelled out here instead of going through line(), which also pins the text
        // that the info level has in the log.
        EXPECT_EQ(lines[1],
                  "info: " + 
                  startLine + " - SUBSCRIBED successfully. Token: " + registry->issued.at(0).id.uuidString());
    });
}

TEST_F(NotificationWatcherTest, ElementWithoutProcessIdFailsBeforeTheRegistry) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    MainActor::run([&] {
        // The system-wide element belongs to no single application, so there is no process id to
        // subscribe with.
        const Element systemWide(platform::ax::ElementRef::systemWide());
        auto watcher = std::make_shared<NotificationWatcher>(
            systemWide, AXNotification::focusedUIElementChanged, registry,
            [](std::int32_t, AXNotification, const platform::ax::ElementRef&, const AXObservationRegistry::UserInfo&) {});
        ScopedAXLogCapture capture;
        try {
            watcher->start();
            // FAIL() returns from the lambda and does not throw by default, so the catch below
            // sees only what start() threw.
            FAIL() << "started without a process id";
        } catch (const AccessibilityError& error) {
            EXPECT_EQ(error, AccessibilityError::invalidElement());
        }
        // The missing process id is found before any request is made, so the registry has no
        // record of the attempt.
        EXPECT_TRUE(registry->calls.empty());
        EXPECT_FALSE(watcher->isActive());
        // The error is the only line: the "starting for target" line is not logged when there is
        // no process id to name in it.
        EXPECT_EQ(watcherLines(capture),
                  (std::vector<std::string>{line(AXLogLevel::error, "Cannot start watcher: Element has no PID. Element: " +
                                                                       systemWide.briefDescription(ValueFormatOption::smart))}));
    });
}

TEST_F(NotificationWatcherTest, RefusedSubscriptionIsPassedOnAndAFurtherStartTriesAgain) {
    MainActor::run([&] {
        auto watcher = processWatcher(0);
        const AccessibilityError refusal =
            AccessibilityError::observerSetupFailed("macOS AXObserver requires an application PID greater than zero");
        // The refusal comes from this one scripted answer. It is used up by the first start, so
        // the second start is granted although the process id is still 0.
        registry->scriptedAnswers.push_back(refusal);
        ScopedAXLogCapture capture;
        try {
            watcher->start();
            FAIL() << "a refused subscription started the watcher";
        } catch (const AccessibilityError& error) {
            // The caller gets the registry's own error, not one wrapped or replaced by the
            // watcher.
            EXPECT_EQ(error, refusal);
        }
        EXPECT_FALSE(watcher->isActive());
        // After a refusal the watcher must hold no token, otherwise it would count as active and
        // the next start would be skipped.
        EXPECT_EQ(watcher->subscriptionToken(), std::nullopt);
        const std::string startLine =
            "NotificationWatcher starting for target: PID: 0 (PID: 0), notification: AXTitleChanged";
        EXPECT_EQ(watcherLines(capture), (std::vector<std::string>{
                                             line(AXLogLevel::info, startLine),
                                             line(AXLogLevel::error, startLine + " - FAILED to subscribe: " + kRefusalText),
                                         }));

        // The same watcher can be started again after a refusal. The fake records refused requests
        // too, so the count is one refused plus one granted, 2 in all.
        watcher->start();
        EXPECT_EQ(registry->calls.size(), 2u);
        EXPECT_TRUE(watcher->isActive());
    });
}

TEST_F(NotificationWatcherTest, StopGivesTheTokenBackOnce) {
    MainActor::run([&] {
        auto watcher = processWatcher(7);
        ScopedAXLogCapture capture;
        watcher->stop(); // never started: nothing happens, nothing is logged
        EXPECT_TRUE(watcherLines(capture).empty());

        watcher->start();
        // Copied now, because stop() clears the watcher's own token and the checks below still
        // need it.
        const SubscriptionToken token = registry->issued.at(0);
        // Drops the lines of the start, so that only those of the two stops are compared.
        capture.clear();
        watcher->stop();
        watcher->stop();
        // Two stops, one entry: the second finds no token left and neither calls the registry nor
        // logs.
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{token});
        EXPECT_FALSE(watcher->isActive());
        EXPECT_EQ(watcher->subscriptionToken(), std::nullopt);
        const std::string stopLine = "NotificationWatcher stopping for notification: AXTitleChanged";
        EXPECT_EQ(watcherLines(capture),
                  (std::vector<std::string>{
                      line(AXLogLevel::info, stopLine),
                      line(AXLogLevel::info, stopLine + " - UNSUBSCRIBED successfully. Token: " + token.id.uuidString()),
                  }));

        // Each start makes a new subscription with a new token.
        watcher->start();
        ASSERT_EQ(registry->issued.size(), 2u);
        EXPECT_EQ(watcher->subscriptionToken(), registry->issued[1]);
        // Were a token reused, a late give-back of the first subscription could end the second
        // one.
        EXPECT_NE(registry->issued[0], registry->issued[1]);
    });
}

TEST_F(NotificationWatcherTest, FailedGiveBackStillStopsTheWatcher) {
    MainActor::run([&] {
        auto watcher = processWatcher(7);
        watcher->start();
        const SubscriptionToken token = registry->issued.at(0);
        // Makes the fake fail the next give-back as if it had never known the token.
        registry->unsubscribeFailure = AccessibilityError::tokenNotFound(token.id);
        ScopedAXLogCapture capture;
        // stop() must not throw here: the failure goes to the log only, and the watcher drops its
        // token all the same.
        watcher->stop();
        EXPECT_FALSE(watcher->isActive());
        const std::string stopLine = "NotificationWatcher stopping for notification: AXTitleChanged";
        EXPECT_EQ(watcherLines(capture),
                  (std::vector<std::string>{
                      line(AXLogLevel::info, stopLine),
                      line(AXLogLevel::error, stopLine + " - FAILED to unsubscribe token " + token.id.uuidString() +
                                                  ": Subscription token ID " + token.id.uuidString() + " not found."),
                  }));

        registry->unsubscribeFailure.reset();
        watcher->start();
        // A watcher that had kept the token would have skipped this start and left the count at 1.
        EXPECT_EQ(registry->calls.size(), 2u);
        EXPECT_TRUE(watcher->isActive());
    });
}

TEST_F(NotificationWatcherTest, ReleaseGivesTheTokenBackInALaterMainJobAndOnlyLogsDeinit) {
    MainActor::run([&] {
        auto watcher = processWatcher(9);
        watcher->start();
        const SubscriptionToken token = registry->issued.at(0);
        ScopedAXLogCapture capture;
        // Drops the last reference while the watcher is still subscribed, so the destructor has to
        // see to the token.
        watcher.reset();
        // Not from within the release: the registry may not be re-entered from a destructor.
        EXPECT_TRUE(registry->givenBack.empty());
        // The give-back is a main job of its own, so it can only run once this wait lets the main
        // domain go on.
        ASSERT_TRUE(registry->waitForGivenBack(1));
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{token});
        // Unlike stop(), a release writes no "stopping" or "UNSUBSCRIBED" line, even though the
        // token does go back.
        EXPECT_EQ(watcherLines(capture), (std::vector<std::string>{line(AXLogLevel::debug, "NotificationWatcher deinit")}));
    });
}

TEST_F(NotificationWatcherTest, ReleaseOnAnotherThreadDefersTheGiveBackToTheMainDomain) {
    // Declared outside the main job so that the last reference is dropped on the test's own thread
    // further down.
    std::shared_ptr<NotificationWatcher> watcher;
    MainActor::run([&] {
        watcher = processWatcher(9);
        watcher->start();
    });
    // The registry checks that it is only used in the main domain.
    watcher.reset();
    // Enters the main domain again to wait there for the deferred give-back and to read the
    // registry's records.
    MainActor::run([&] {
        ASSERT_TRUE(registry->waitForGivenBack(1));
        EXPECT_EQ(registry->givenBack, std::vector<SubscriptionToken>{registry->issued.at(0)});
    });
}

// A watcher released without memory at any step of its release leaves the process alive: each
// allocation of the release is refused once in turn, in a child process of the test's own; a
// release with memory to spare then still gives its token back.
TEST_F(NotificationWatcherTest, AReleaseWithoutMemoryEndsNothingElse) {
    using platform::testing::AllocationRefusal;
    // In this style the child starts the test binary afresh and runs only this test, instead of
    // going on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        std::string complaints;
        std::int64_t refused = 0;
        MainActor::run([&] {
            // Each round uses a new watcher and refuses one later allocation than the round
            // before. The bound keeps the sweep finite.
            for (std::int64_t ordinal = 1; ordinal <= 1000; ++ordinal) {
                auto watcher = processWatcher(9);
                watcher->start();
                // Armed only after start(), so just the allocations of the release on this thread
                // are counted.
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                watcher.reset();
                // False means that the refusal was used up during the release; true means that it
                // was still waiting, so every allocation has had its turn. With three allocations
                // in a release, rounds 1 to 3 count as refused and round 4 ends the sweep with
                // `refused` at 3.
                if (!AllocationRefusal::lift()) {
                    ++refused;
                    continue;
                }
                auto last = processWatcher(9);
                last->start();
                // The newest token, since the earlier rounds have put their own into the same
                // list.
                const SubscriptionToken token = registry->issued.back();
                last.reset();
                // Searches for the token instead of comparing the whole list, because releases of
                // earlier rounds may have given theirs back as well.
                const auto givenBack = [&] {
                    return std::find(registry->givenBack.begin(), registry->givenBack.end(), token) !=
                           registry->givenBack.end();
                };
                if (!registry->waker.waitUntil(givenBack))
                    complaints += "the release with memory to spare gave its token back late or not at all\n";
                break;
            }
        });
        platform::testing::endSweepWithVerdict(complaints, refused, "every release ended nothing else");
    };
    // The child must exit with code 0 and print the verdict. A crash during any release ends it in
    // another way and fails the test.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every release ended nothing else");
}

} // namespace
} // namespace ulmark
