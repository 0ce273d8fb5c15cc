#include <gtest/gtest.h>

#include "TovikAutomationKit/AccessibilityReadingAndActionInput/ActionInputDriverTesting.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/BackgroundInputDriver.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using testing::ActionInputSceneTest;

class ActionInputSelectionTest : public ActionInputSceneTest {
protected:
    void setText(const std::string& name, const std::string& text) { preset(editor, name, "AXValue", Value::string(text)); }
    static TextSelectionRequest request(std::string text) {
        TextSelectionRequest made;
        made.text = std::move(text);
        return made;
    }
};

TEST_F(ActionInputSelectionTest, AUniqueTextIsSelectedAndReadBack) {
    setText("body", "Hello world");
    std::int64_t checks = 0;
    const auto outcome = tovik::automation::testing::outsideTheMainActor([&] {
        return driver().selectText(node(editor, "body"), request("world"), [&] { ++checks; });
    });
    EXPECT_EQ(outcome.selection.selectedRange, *TextSelectionRange::make(6, 5));
    EXPECT_EQ(outcome.action.outcome().state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(outcome.action.actionName(), "AXSelectedTextRange");
    EXPECT_EQ(outcome.action.anchorPoint(), std::nullopt);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(calls("setAttributeValue", "AXSelectedTextRange"), 1);

    // Selected already: no write.
    const auto again = tovik::automation::testing::outsideTheMainActor([&] { return driver().selectText(node(editor, "body"), request("world"), {}); });
    EXPECT_EQ(again.action.outcome(), DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    EXPECT_EQ(calls("setAttributeValue", "AXSelectedTextRange"), 1);
}

TEST_F(ActionInputSelectionTest, AFieldThatKeepsItsOwnSelectionIsUnverified) {
    setText("search", "Hello world");
    const auto failure = failureAs<DesktopActionFailure>([&] { driver().selectText(node(editor, "search"), request("world"), {}); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, ActionInputDriver::unverifiedValueMutationFailure("textSelection"));
    EXPECT_EQ(failure->causeDescription(), "Post-dispatch readback did not confirm textSelection.");
}

TEST_F(ActionInputSelectionTest, UnresolvableAndUnsettableTargetsAreRefusedBeforeAnyWrite) {
    setText("body", "ab ab");
    const auto ambiguous = failureAs<DesktopActionFailure>([&] { driver().selectText(node(editor, "body"), request("ab"), {}); });
    ASSERT_TRUE(ambiguous);
    EXPECT_EQ(ambiguous->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::invalidRequest);
    EXPECT_TRUE(ambiguous->message().ends_with("Selection text is ambiguous; provide a unique prefix or suffix"));

    const auto unsettable = failureAs<DesktopActionFailure>([&] { driver().selectText(node(editor, "clear"), request("ab"), {}); });
    ASSERT_TRUE(unsettable);
    EXPECT_EQ(unsettable->message(), "The nonsecure target must expose a settable AXSelectedTextRange.");
    EXPECT_EQ(calls("setAttributeValue", "AXSelectedTextRange"), 0);
}

// The text changes between the two reads: the second check's typing is seen as a change.
TEST_F(ActionInputSelectionTest, TextThatChangesBetweenTheReadsIsRefused) {
    setText("body", "Hello world");
    std::int64_t checks = 0;
    const auto changed = failureAs<DesktopActionFailure>([&] {
        driver().selectText(node(editor, "body"), request("world"), [&] {
            if (++checks == 2)
                setText("body", "Hello world!");
        });
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->message(), "The target text or selection is unreadable or changed; observe it again.");
    EXPECT_EQ(calls("setAttributeValue", "AXSelectedTextRange"), 0);
}

TEST(BackgroundInputDriverTextMutation, TheAnswerOfATextWriteIsJudgedByItsCode) {
    using ulmark::AXError;
    using Operation = InputDeliveryIndeterminateError::Operation;
    EXPECT_TRUE(BackgroundInputDriver::textMutationAccepted(AXError::success, Operation::type));
    for (const auto code : {AXError::actionUnsupported, AXError::attributeUnsupported,
                            AXError::parameterizedAttributeUnsupported})
        EXPECT_FALSE(BackgroundInputDriver::textMutationAccepted(code, Operation::type));
    struct Refusal {
        AXError code;
        DesktopActionOutcome::RefusalReason reason;
        const char* message;
    };
    for (const auto& c : {Refusal{AXError::invalidUIElement, DesktopActionOutcome::RefusalReason::targetUnavailable,
                                  "The accessibility text receiver is stale; observe it again."},
                          Refusal{AXError::invalidUIElementObserver, DesktopActionOutcome::RefusalReason::targetUnavailable,
                                  "The accessibility text receiver is stale; observe it again."},
                          Refusal{AXError::apiDisabled, DesktopActionOutcome::RefusalReason::permissionDenied,
                                  "Accessibility permission is denied for the text edit."}}) {
        try {
            BackgroundInputDriver::textMutationAccepted(c.code, Operation::type);
            ADD_FAILURE();
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
            EXPECT_EQ(failure.outcome().refusalReason(), c.reason);
        }
    }
    try {
        BackgroundInputDriver::textMutationAccepted(AXError::cannotComplete, Operation::hotkey);
        ADD_FAILURE();
    } catch (const InputDeliveryIndeterminateError& error) {
        EXPECT_EQ(error.operation(), Operation::hotkey);
        EXPECT_EQ(error.emittedUnitCount(), std::nullopt);
        EXPECT_EQ(error.causeDescription(), "Accessibility text mutation returned AX error -25204.");
    }
}

} // namespace
} // namespace tovik::automation
