/*
 * Checks that feedback hooks decline by default from inside and outside the main domain, that the
 * mock records capture rectangles, and that scripted actions and their results compare by content.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/BackgroundInput/AutomationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MockVisualizationClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"

namespace tovik::automation {
namespace {

// Implements nothing, so every hook is the default.
class BareClient final : public AutomationFeedbackClient {};

// Whether every one of the eight hooks answered false.
bool everyHookDeclines(AutomationFeedbackClient& client, std::optional<VisualizerTargetWindow> target) {
    // Connecting first shows that a connected client still declines when its hooks are the
    // defaults.
    client.connect();
    const platform::Point point{10, 20};
    // The chain stops at the first hook that answers true, so a false result means that one of
    // them claimed to show something, and the later ones were not asked.
    return !client.showClickFeedback(point, ClickType::double_, target) &&
           !client.showTypingFeedback({"a", "b"}, 0.5, TypingCadence::fixed(20), true, target) &&
           !client.showScrollFeedback(point, ScrollDirection::down, 3, target) &&
           !client.showHotkeyDisplay({"cmd", "s"}, 1.0, target) &&
           !client.showSwipeGesture(point, platform::Point{30, 40}, 0.25, target) &&
           !client.showMouseMovement(point, platform::Point{30, 40}, 0.25, target) &&
           !client.showScreenshotFlash(platform::Rect(0, 0, 100, 50)) &&
           !client.showWatchCapture(platform::Rect(0, 0, 100, 50));
}

TEST(AutomationFeedbackClientTest, DefaultsAndTheNoopClientShowNothing) {
    const VisualizerTargetWindow window{42, 7, platform::Rect(0, 0, 800, 600)};
    BareClient bare;
    NoopAutomationFeedbackClient noop;
    // One client gets a target window and the other none, so both forms of the optional argument
    // are covered.
    EXPECT_TRUE(everyHookDeclines(bare, window));
    EXPECT_TRUE(everyHookDeclines(noop, std::nullopt));
    // Called from outside the main domain, the hooks still answer.
    auto task = platform::Task<bool>::detached([&] { return everyHookDeclines(noop, window); });
    // The detached task holds `noop` and `window` by reference; waiting for its value here keeps
    // both alive until it has finished.
    EXPECT_TRUE(task.value());
}

TEST(AutomationFeedbackClientTest, MockRecordsCaptureFlashesInCallOrder) {
    MockVisualizationClient client;
    const platform::Rect flash(1, 2, 3, 4);
    const platform::Rect watch(5, 6, 7, 8);
    EXPECT_TRUE(client.showScreenshotFlash(flash));
    // Placed between the two captures to show that a click is declined and adds nothing to the
    // recorded rectangles.
    EXPECT_FALSE(client.showClickFeedback(platform::Point{1, 1}, ClickType::single, std::nullopt));
    EXPECT_TRUE(client.showWatchCapture(watch));
    EXPECT_EQ(client.flashes(), (std::vector{flash, watch}));
}

TEST(AutomationFeedbackClientTest, ScriptedStepsCompareByCaseAndPayload) {
    const auto click = AutomationAction::click(ClickTarget::elementId("B1"), ClickType::double_);
    EXPECT_EQ(click, AutomationAction::click(ClickTarget::elementId("B1"), ClickType::double_));
    // The text "B1" is the same on both sides, so the kind of target must take part in the
    // comparison.
    EXPECT_FALSE(click == AutomationAction::click(ClickTarget::query("B1"), ClickType::double_));
    // Both actions carry the number 3, which must not make a wait equal to a scroll.
    EXPECT_FALSE(AutomationAction::wait(3) ==
                 AutomationAction::scroll(ScrollDirection::down, 3, std::nullopt));
    // Has to be an ASSERT, since the next line dereferences the same lookup.
    ASSERT_NE(AutomationAction::type("hi", "T1", true).as<AutomationAction::Type>(), nullptr);
    EXPECT_TRUE(AutomationAction::type("hi", "T1", true).as<AutomationAction::Type>()->clear);

    const AutomationResult run{"S1", {ExecutedAction{click, true, 0.2, std::nullopt}}, std::nullopt};
    AutomationResult failed = run;
    // The copy still says that the action succeeded and differs in its error text alone, so
    // equality has to reach into the nested optional.
    failed.actions[0].error = "Element not found";
    EXPECT_FALSE(run == failed);
}

} // namespace
} // namespace tovik::automation
