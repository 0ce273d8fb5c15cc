#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/UlmarkTesting.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FakeObservationRegistry.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilityError.hpp"

// Observation through the test's observer centre over the simulated TextEditor. Every delivery
// is brought about by a focus change the test makes and reaches the runner once the main queue
// has been turned; nothing waits on the wall clock.

namespace ulmark {
namespace {

class UlmarkObserveTest : public testing::UlmarkCommandTest {
protected:
    static AXCommand observeCommand(std::optional<Locator> target = std::nullopt,
                                    std::optional<std::string> app = "TextEditor") {
        return AXCommand::observe(ObserveCommand(std::move(app), std::move(target), {"ignored"}, true, true,
                                                 AXNotification::focusedUIElementChanged, std::nullopt, 5));
    }
    void focus(const std::string& name) {
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(ref(editor, name), "AXFocused",
                                                             platform::Value::boolean(true)),
                  0);
        drain();
    }
    // Subscribes a handler of the test's own to the same notification, so that a test can tell
    // that a delivery did happen when the runner heard nothing.
    std::shared_ptr<std::int64_t> probe() {
        auto heard = std::make_shared<std::int64_t>(0);
        platform::MainActor::run([&] {
            const auto token = center->subscribe(editor, std::nullopt, AXNotification::focusedUIElementChanged,
                                                 [heard](auto...) { ++*heard; });
            EXPECT_TRUE(std::holds_alternative<SubscriptionToken>(token));
        });
        return heard;
    }
    std::string applicationBrief() const { return brief(Element(platform::ax::backend()->createApplication(editor))); }
};

TEST_F(UlmarkObserveTest, AnObserveLogsEveryDeliveryUntilStopped) {
    const AXResponse first = run("o1", observeCommand());
    EXPECT_EQ(answer(first), R"({"message":"HandleObserve: Successfully started observing 'focusedUIElementChanged' on )" +
                                 applicationBrief() + "\"}");
    EXPECT_EQ(logged("HandleObserve: App TextEditor, Notifications: AXFocusedUIElementChanged, Details: none").size(), 1U);

    focus("search");
    EXPECT_EQ(logged("AXObserver CALLBACK:"),
              std::vector<std::string>{"AXObserver CALLBACK: Element: " + brief(element("search")) +
                                       " Notification: AXFocusedUIElementChanged UserInfo: nil"});

    // A second subscription of the same target, then one stop for both.
    EXPECT_TRUE(run("o2", observeCommand()).error() == std::nullopt);
    runner->stopObserving();
    const auto heard = probe();
    log.clear();
    focus("body");
    EXPECT_EQ(*heard, 1);
    EXPECT_TRUE(logged("AXObserver CALLBACK:").empty());
    EXPECT_TRUE(logged("Failed to stop observation token").empty());
    runner->stopObserving();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(UlmarkObserveTest, AFailedObserveKeepsNothing) {
    expectErrorStartingWith(run("o", observeCommand(locator({{"AXTitle", "Nope"}}))), AXErrorCode::elementNotFound,
                            "FTE: Not found");
    EXPECT_TRUE(platform::MainActor::run([&] { return center->registeredKeys().empty(); }));

    ax->hidePid(ref(editor, "search"));
    const std::string details = "Observed accessibility element has no owning application PID";
    const auto error = AccessibilityError::observerSetupFailed(details);
    expectError(run("o", observeCommand(searchFieldLocator())), AXErrorCode::observationFailed,
                "HandleObserve: Failed to add observer. Error: " + error.localizedDescription() +
                    " (Code: AXObserver setup failed: " + details + ".) Pid: N/A Notification: focusedUIElementChanged");
    EXPECT_TRUE(platform::MainActor::run([&] { return center->registeredKeys().empty(); }));
    runner->stopObserving();
    EXPECT_TRUE(logged("Failed to stop").empty());
}

TEST_F(UlmarkObserveTest, RefusedSubscriptionsAndFailedStopsAreReportedAndForgotten) {
    auto registry = std::make_shared<testing::FakeObservationRegistry>();
    const auto refusal = AccessibilityError::observerSetupFailed("no observer for you");
    registry->scriptedAnswers.push_back(refusal);
    Ulmark own(registry);
    const AXResponse refused =
        own.runCommand(AXCommandEnvelope("o", observeCommand(std::nullopt, std::nullopt)));
    expectError(refused, AXErrorCode::observationFailed,
                "HandleObserve: Failed to add observer. Error: " + refusal.localizedDescription() +
                    " (Code: AXObserver setup failed: no observer for you.) Pid: " + std::to_string(editor) +
                    " Notification: focusedUIElementChanged");
    ASSERT_EQ(registry->calls.size(), 1U);
    EXPECT_EQ(registry->calls[0].pid, editor);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(own.runCommand(AXCommandEnvelope("o", observeCommand())).error() == std::nullopt);
    registry->unsubscribeFailure = AccessibilityError::tokenNotFound(registry->issued.at(0).id);
    own.stopObserving();
    EXPECT_EQ(registry->givenBack.size(), 3U);
    EXPECT_EQ(logged("Failed to stop observation token").size(), 3U);
    const std::string expected = "Failed to stop observation token " + registry->issued.at(1).id.uuidString() + ": " +
                                 registry->unsubscribeFailure->localizedDescription();
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end());
    registry->unsubscribeFailure.reset();
    own.stopObserving();
    EXPECT_EQ(registry->givenBack.size(), 3U);
}

TEST_F(UlmarkObserveTest, ReleasingARunnerEndsItsSubscriptionsInALaterMainQueueJob) {
    auto other = std::make_unique<Ulmark>(center);
    EXPECT_TRUE(other->runCommand(AXCommandEnvelope("o", observeCommand())).error() == std::nullopt);
    platform::MainActor::run([&] {
        other.reset();
        // Not awaited: the subscription is still in place when the release returns.
        EXPECT_TRUE(center->isKeyRegistered(editor, AXNotification::focusedUIElementChanged));
    });
    const auto heard = probe();
    drain();
    log.clear();
    focus("search");
    EXPECT_EQ(*heard, 1);
    EXPECT_TRUE(logged("AXObserver CALLBACK:").empty());
}

} // namespace
} // namespace ulmark
