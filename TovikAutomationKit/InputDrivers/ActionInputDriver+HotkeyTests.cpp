#include <gtest/gtest.h>

#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/MenuHotkeyChord.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"

namespace tovik::automation {
namespace {

using testing::ActionInputSceneTest;

TEST(MenuHotkeyChordParse, KeyNamesBecomeOneCommandCharacterAndModifiers) {
    struct Case {
        std::vector<std::string> keys;
        std::string key;
        std::set<std::string> modifiers;
    };
    const Case cases[] = {
        {{"Command", " Shift ", "T"}, "t", {"cmd", "shift"}},
        {{"cmd", "["}, "[", {"cmd"}},
        {{"cmd", "space"}, " ", {"cmd"}},
        {{"cmd", "spacebar"}, " ", {"cmd"}},
        {{"option", "", "ctrl", "/"}, "/", {"alt", "ctrl"}},
        {{"é"}, "é", {}},
    };
    for (const auto& c : cases) {
        const MenuHotkeyChord chord(c.keys);
        EXPECT_EQ(chord.key, c.key);
        EXPECT_EQ(chord.modifierSet, c.modifiers);
    }
    for (const auto& keys : std::vector<std::vector<std::string>>{{"cmd", "return"}, {"cmd", "a", "b"}, {"cmd", "shift"}}) {
        try {
            const MenuHotkeyChord chord(keys);
            ADD_FAILURE() << chord.key;
        } catch (const ActionInputError& error) {
            EXPECT_EQ(error, ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable()));
        }
    }
    EXPECT_EQ(MenuHotkeyChord::normalizedCommandCharacter(" "), " ");
    EXPECT_EQ(MenuHotkeyChord::normalizedCommandCharacter("S"), "s");
    EXPECT_EQ(MenuHotkeyChord::modifiers(0), (std::set<std::string>{"cmd"}));
    EXPECT_EQ(MenuHotkeyChord::modifiers(8), (std::set<std::string>{}));
    EXPECT_EQ(MenuHotkeyChord::modifiers(9), (std::set<std::string>{"shift"}));
    EXPECT_EQ(MenuHotkeyChord::modifiers(15), (std::set<std::string>{"shift", "alt", "ctrl"}));
}

class ActionInputHotkeyTest : public ActionInputSceneTest {
protected:
    std::shared_ptr<platform::workspace::RunningApplication> application() const {
        return platform::workspace::backend()->runningApplication(editor);
    }
    std::optional<std::string> mark(const std::string& item) const {
        const auto read = desktop.backends().ax->copyAttributeValue(*desktop.element(editor, item), "AXMenuItemMarkChar");
        if (!read.value || read.value->stringValue() == nullptr)
            return std::nullopt;
        return *read.value->stringValue();
    }
};

TEST_F(ActionInputHotkeyTest, TheEnabledItemOfTheChordIsPressedAndTheDisabledOneSkipped) {
    const auto action = tovik::automation::testing::outsideTheMainActor([&] { return driver().tryHotkey(*application(), {"cmd", "s"}); });
    EXPECT_EQ(action.actionName(), "AXPress");
    EXPECT_EQ(action.elementRole(), "AXMenuItem");
    EXPECT_EQ(action.outcome().delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    EXPECT_EQ(mark("saveItem"), "*");
    EXPECT_EQ(mark("saveAllItem"), std::nullopt);
    EXPECT_EQ(calls("performAction", "AXPress"), 1);
}

TEST_F(ActionInputHotkeyTest, AChordWithoutAnItemOrKeyPressesNothing) {
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { driver().tryHotkey(*application(), {"cmd", "shift", "s"}); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable()));
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { driver().tryHotkey(*application(), {"cmd", "return"}); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::menuShortcutUnavailable()));
    EXPECT_EQ(calls("performAction", "AXPress"), 0);
}

// Save (or Close, or Quit) may have run when its press times out, or is answered with an error.
TEST_F(ActionInputHotkeyTest, APressThatTimesOutIsIndeterminate) {
    desktop.setActionFault(*desktop.element(editor, "saveItem"), "AXPress",
                           platform::sim::ChangeFault{-25204, std::chrono::nanoseconds::zero()});
    const auto error = failureOf([&] { driver().tryHotkey(*application(), {"cmd", "s"}); });
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
    ASSERT_TRUE(indeterminate);
    EXPECT_EQ(indeterminate->operation(), InputDeliveryIndeterminateError::Operation::hotkey);
    EXPECT_EQ(indeterminate->emittedUnitCount(), 1);
    EXPECT_EQ(indeterminate->causeDescription(), "AX error -25204 (Cannot complete operation)");
    EXPECT_EQ(indeterminate->delivery(),
              (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                              DesktopActionOutcome::Delivery::Mode::background}));
    // A press the application answers with a stale element was sent all the same; only the
    // system's own refusal left nothing.
    desktop.setActionFault(*desktop.element(editor, "saveItem"), "AXPress", platform::sim::ChangeFault{-25202, std::nullopt});
    EXPECT_TRUE(platform::errorAs<InputDeliveryIndeterminateError>(
        failureOf([&] { driver().tryHotkey(*application(), {"cmd", "s"}); })));
    desktop.setActionFault(*desktop.element(editor, "saveItem"), "AXPress", platform::sim::ChangeFault{-25211, std::nullopt});
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { driver().tryHotkey(*application(), {"cmd", "s"}); })),
              ActionInputError::permissionDenied());
}

} // namespace
} // namespace tovik::automation
