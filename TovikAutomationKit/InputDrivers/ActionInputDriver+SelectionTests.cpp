#include <gtest/gtest.h>

#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"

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
    // Named as what it is, with what it lacks and where a selection can be made.
    EXPECT_EQ(unsettable->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::operationUnsupported);
    EXPECT_EQ(unsettable->message(), "The AXButton 'Clear' takes no text selection (it has no AXSelectedTextRange "
                                     "that can be set); nothing was selected.");
    EXPECT_EQ(unsettable->hint(), "Select text in a text field or a text area of the inspection.");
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

// The selection write was sent whatever the field answered: its reply follows what the field
// shows afterwards, never the answer alone. A field still showing its old selection may take the
// new one later, as the one whose write lands after the read-back does, so it is unknown and
// unsafe to repeat, never a no-op.
TEST_F(ActionInputSelectionTest, ASelectionWriteAnsweredWithAnErrorIsJudgedByItsReadBack) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::optional<std::chrono::nanoseconds> lands;
        std::optional<DesktopActionOutcome::State> state; // none: the change, confirmed
    };
    const Case cases[] = {
        {"stale, landed", -25202, std::chrono::nanoseconds::zero(), std::nullopt},
        {"stale, never landed", -25202, std::nullopt, DesktopActionOutcome::State::indeterminate},
        {"unsupported, landed", -25205, std::chrono::nanoseconds::zero(), std::nullopt},
        {"unsupported, never landed", -25205, std::nullopt, DesktopActionOutcome::State::indeterminate},
        {"unsupported, landing after the read-back", -25205, std::chrono::hours(1),
         DesktopActionOutcome::State::indeterminate},
        {"failed, never landed", -25200, std::nullopt, DesktopActionOutcome::State::indeterminate},
    };
    const auto body = *desktop.element(editor, "body");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setWriteFault(body, "AXSelectedTextRange", std::nullopt);
        setText("body", "Hello world");
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      body, "AXSelectedTextRange", Value::box(platform::ValueBox::range(platform::Range{0, 0}))),
                  0);
        desktop.setWriteFault(body, "AXSelectedTextRange", platform::sim::ChangeFault{c.code, c.lands});
        std::optional<ActionInputDriving::TextSelectionOutcome> selected;
        const auto failure = failureAs<DesktopActionFailure>(
            [&] { selected.emplace(driver().selectText(node(editor, "body"), request("world"), {})); });
        if (!c.state) {
            ASSERT_TRUE(selected);
            EXPECT_EQ(selected->action.outcome().state(), DesktopActionOutcome::State::confirmedChange);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), *c.state);
        EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    }

    // A denied permission is the system's refusal before anything leaves.
    desktop.setWriteFault(body, "AXSelectedTextRange", platform::sim::ChangeFault{-25211, std::nullopt});
    const auto denied = failureAs<DesktopActionFailure>([&] { driver().selectText(node(editor, "body"), request("world"), {}); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::permissionDenied);
}

TEST(BackgroundInputDriverTextMutation, TheAnswerOfATextWriteIsJudgedByItsCode) {
    using ulmark::AXError;
    using Answer = BackgroundInputDriver::TextMutationAnswer;
    using Operation = InputDeliveryIndeterminateError::Operation;
    struct Case {
        AXError code;
        Answer answer;
    };
    for (const Case& c : {Case{AXError::success, Answer::accepted}, Case{AXError::actionUnsupported, Answer::unsupported},
                          Case{AXError::attributeUnsupported, Answer::unsupported},
                          Case{AXError::parameterizedAttributeUnsupported, Answer::unsupported},
                          Case{AXError::invalidUIElement, Answer::staleReceiver},
                          Case{AXError::invalidUIElementObserver, Answer::staleReceiver},
                          Case{AXError::cannotComplete, Answer::failed}, Case{AXError::failure, Answer::failed}})
        EXPECT_EQ(BackgroundInputDriver::textMutationAccepted(c.code), c.answer) << static_cast<int>(c.code);
    try {
        (void)BackgroundInputDriver::textMutationAccepted(AXError::apiDisabled);
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Accessibility permission is denied for the text edit.");
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::permissionDenied);
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::accessibilityPermissionDenied);
    }

    // Not seen to land: whatever the receiver's word, and even over reads showing the text as it
    // was, the write may still land.
    const auto unconfirmed = [](AXError code, bool unchanged) -> std::exception_ptr {
        try {
            BackgroundInputDriver::throwUnconfirmedTextMutation(code, "selectedTextRange", unchanged, Operation::hotkey);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    const std::exception_ptr stale = unconfirmed(AXError::invalidUIElement, true);
    const auto* unchanged = platform::errorAs<DesktopActionFailure>(stale);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(unchanged->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
    EXPECT_EQ(unchanged->message(), "The accessibility write was answered with an error, and the target still reads "
                                    "as it did before it; the write may still land.");
    const std::exception_ptr unsupported = unconfirmed(AXError::attributeUnsupported, false);
    const auto* moved = platform::errorAs<DesktopActionFailure>(unsupported);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->outcome().state(), DesktopActionOutcome::State::indeterminate);
    const std::exception_ptr success = unconfirmed(AXError::success, true);
    const auto* accepted = platform::errorAs<DesktopActionFailure>(success);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(*accepted, ActionInputDriver::unverifiedValueMutationFailure("selectedTextRange"));
    const std::exception_ptr timedOut = unconfirmed(AXError::cannotComplete, true);
    const auto* failed = platform::errorAs<InputDeliveryIndeterminateError>(timedOut);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation(), Operation::hotkey);
    EXPECT_EQ(failed->emittedUnitCount(), std::nullopt);
    EXPECT_EQ(failed->causeDescription(), "Accessibility text mutation returned AX error -25204.");
}

} // namespace
} // namespace tovik::automation
