#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using testing::ActionInputSceneTest;

const DesktopActionOutcome::Delivery kValueDelivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                                    DesktopActionOutcome::Delivery::Mode::background};

TEST(ActionInputDriverCoercion, TheRequestTakesTheKindTheElementHolds) {
    struct Case {
        UIElementValue requested;
        std::optional<Value> current;
        std::optional<std::string> role;
        UIElementValue expected;
    };
    const Case cases[] = {
        {UIElementValue::int_(5), Value::string("abc"), "AXTextField", UIElementValue::string("5")},
        {UIElementValue::double_(1), Value::string("abc"), "AXTextField", UIElementValue::string("1.0")},
        {UIElementValue::double_(0.00001), std::nullopt, "AXTextArea", UIElementValue::string("1e-05")},
        {UIElementValue::double_(1e16), Value::string("x"), "AXStaticText", UIElementValue::string("1e+16")},
        {UIElementValue::string(" Yes "), Value::integer(1), "AXCheckBox", UIElementValue::bool_(true)},
        {UIElementValue::string("0.5"), Value::integer(3), "AXSlider", UIElementValue::double_(0.5)},
        {UIElementValue::string("2"), Value::real(1.5), "AXIncrementor", UIElementValue::double_(2.0)},
        {UIElementValue::string("on"), Value::boolean(false), "AXRow", UIElementValue::bool_(true)},
        {UIElementValue::string("as is"), std::nullopt, "AXGroup", UIElementValue::string("as is")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionInputDriver::coerceValue(c.requested, c.current, c.role), c.expected)
            << c.expected.displayString();
    EXPECT_THROW(ActionInputDriver::coerceValue(UIElementValue::double_(2.5), Value::integer(3), "AXIncrementor"),
                 ActionInputError);
    try {
        ActionInputDriver::coerceValue(UIElementValue::int_(2), std::nullopt, "AXCheckBox");
        ADD_FAILURE();
    } catch (const ActionInputError& error) {
        EXPECT_EQ(error, ActionInputError::failed("Expected a boolean value for AXCheckBox"));
    }
}

class ActionInputValueTest : public ActionInputSceneTest {};

TEST_F(ActionInputValueTest, ATextFieldWriteConfirmsWithOneWriteAndItsReadBack) {
    preset(editor, "search", "AXValue", Value::string("Hello world"));
    const auto action = tovik::automation::testing::outsideTheMainActor([&] {
        return driver().setValue(UIElementValue::string("Bye"), node(editor, "search"), {});
    });
    EXPECT_EQ(action.outcome(), DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, kValueDelivery,
                                                                      std::nullopt));
    EXPECT_EQ(action.actionName(), "AXSetValue");
    EXPECT_EQ(action.elementRole(), "AXTextField");
    ASSERT_TRUE(action.valueVerification());
    EXPECT_EQ(action.valueVerification()->readback, ElementValueReadback::string("Bye"));
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 1);
    EXPECT_EQ(desktop.text(editor, "search"), "Bye");
}

TEST_F(ActionInputValueTest, ARequestTheElementAlreadySatisfiesIsNotWritten) {
    preset(editor, "bold", "AXValue", Value::integer(1));
    bool checked = false;
    const auto action = tovik::automation::testing::outsideTheMainActor([&] {
        return driver().setValue(UIElementValue::string(" Yes "), node(editor, "bold"), [&] { checked = true; });
    });
    EXPECT_EQ(action.outcome(), DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    EXPECT_EQ(action.actionName(), "AXSetValue");
    EXPECT_EQ(action.valueVerification()->resolvedKind, ElementValueKind::bool_);
    EXPECT_FALSE(checked);
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 0);
}

// A write that times out may still land: it is the unverified failure, never a refusal, and the
// value shows once the application gets to it.
TEST_F(ActionInputValueTest, AWriteThatTimesOutAndLandsLaterIsIndeterminate) {
    const auto volume = *desktop.element(mixer, "volume");
    desktop.setWriteFault(volume, "AXValue", platform::sim::ChangeFault{-25204, std::chrono::milliseconds(300)});
    // The queue lives as long as the desktop may post to it.
    const auto queue = std::make_shared<platform::testing::ManualMainQueue>();
    desktop.setPostToMain([queue](std::function<void()> task) { queue->poster()(std::move(task)); });
    platform::testing::HeardNotifications heard(desktop.backends().ax, *queue);
    heard.listen(mixer, {"AXValueChanged"});
    desktop.pauseLaterWork();
    const auto error = failureOf([&] { driver().setValue(UIElementValue::int_(80), node(mixer, "volume"), {}); });
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(failure->message(), "The accessibility write was answered with an error, and the target still reads as "
                                  "it did before it; the write may still land.");
    EXPECT_EQ(failure->causeDescription(),
              "The application answered the write of AXSetValue with AX error -25204 (Cannot complete operation); "
              "post-dispatch readback did not confirm AXSetValue.");
    EXPECT_EQ(failure->outcome().dispatchState(),
              DesktopActionOutcome::DispatchState::mayHaveDispatched(DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(desktop.value(mixer, "volume")->doubleValue(), 50.0);
    desktop.resumeLaterWork();
    ASSERT_TRUE(queue->waitForTask());
    queue->drain();
    EXPECT_EQ(desktop.value(mixer, "volume")->doubleValue(), 80.0);
}

// A write that went out was sent whatever the application answered: an error answer is read back
// like any other write. The value asked for is the change; the value as it was is unknown and
// unsafe to repeat (the write may land after the read-back, as the late one here does), and so is
// a value that moved elsewhere. Only the permission the system denies before anything leaves is a
// refusal.
TEST_F(ActionInputValueTest, AWriteAnsweredWithAnErrorIsJudgedByItsReadBack) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::optional<std::chrono::nanoseconds> lands;
        std::optional<platform::sim::StoreRule> stores; // what a landing write stores
        std::optional<DesktopActionOutcome::State> state; // none: the change, confirmed
        double after;
    };
    const Case cases[] = {
        {"stale, landed", -25202, std::chrono::nanoseconds::zero(), std::nullopt, std::nullopt, 80},
        {"stale, never landed", -25202, std::nullopt, std::nullopt, DesktopActionOutcome::State::indeterminate, 50},
        {"unsupported, landed", -25205, std::chrono::nanoseconds::zero(), std::nullopt, std::nullopt, 80},
        {"unsupported, never landed", -25205, std::nullopt, std::nullopt, DesktopActionOutcome::State::indeterminate,
         50},
        {"unsupported, landing after the read-back", -25205, std::chrono::hours(1), std::nullopt,
         DesktopActionOutcome::State::indeterminate, 50},
        {"unsupported, landed elsewhere", -25205, std::chrono::nanoseconds::zero(), platform::sim::StoreRule::clamp(0, 60),
         DesktopActionOutcome::State::indeterminate, 60},
    };
    const auto volume = *desktop.element(mixer, "volume");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setWriteFault(volume, "AXValue", std::nullopt);
        desktop.setStoreRule(volume, "AXValue", std::nullopt);
        preset(mixer, "volume", "AXValue", Value::real(50));
        desktop.setStoreRule(volume, "AXValue", c.stores);
        desktop.setWriteFault(volume, "AXValue", platform::sim::ChangeFault{c.code, c.lands});
        std::optional<ActionInputDriving::Action> action;
        const auto failure = failureAs<DesktopActionFailure>(
            [&] { action.emplace(driver().setValue(UIElementValue::int_(80), node(mixer, "volume"), {})); });
        if (!c.state) {
            ASSERT_TRUE(action);
            EXPECT_EQ(action->outcome().state(), DesktopActionOutcome::State::confirmedChange);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->outcome().state(), *c.state);
            EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
            const std::string answer = c.code == -25202 ? "AX error -25202 (Invalid UI element)"
                                                        : "AX error -25205 (Attribute is not supported)";
            EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::unsafe);
            EXPECT_EQ(failure->causeDescription(), "The application answered the write of AXSetValue with " + answer +
                                                       "; post-dispatch readback did not confirm AXSetValue.");
        }
        EXPECT_EQ(desktop.value(mixer, "volume")->doubleValue(), c.after);
    }
    desktop.setStoreRule(volume, "AXValue", std::nullopt);

    // The selected path the same way, and -25200 that never lands is unverified, not a no-op: the
    // application did not say it changed nothing.
    desktop.setWriteFault(*desktop.element(mixer, "right"), "AXSelected",
                          platform::sim::ChangeFault{-25202, std::chrono::nanoseconds::zero()});
    EXPECT_EQ(tovik::automation::testing::outsideTheMainActor([&] {
                  return driver().setValue(UIElementValue::string("on"), node(mixer, "right"), {});
              }).outcome().state(),
              DesktopActionOutcome::State::confirmedChange);
    const auto selected = failureAs<DesktopActionFailure>([&] { driver().setValue(UIElementValue::string("off"), node(mixer, "left"), {}); });
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(selected->causeDescription(), "The application answered the write of AXSelected with AX error -25200 "
                                            "(Operation failed); post-dispatch readback did not confirm AXSelected.");

    // A denied permission is the system's answer before anything leaves.
    desktop.setWriteFault(volume, "AXValue", platform::sim::ChangeFault{-25211, std::nullopt});
    EXPECT_EQ(ActionInputDriver::classify(
                  failureOf([&] { driver().setValue(UIElementValue::int_(70), node(mixer, "volume"), {}); })),
              ActionInputError::permissionDenied());
}

TEST_F(ActionInputValueTest, TheSelectedPathWritesTheBooleanAndReadsItBack) {
    const auto action =
        tovik::automation::testing::outsideTheMainActor([&] { return driver().setValue(UIElementValue::string(" ON "), node(mixer, "right"), {}); });
    EXPECT_EQ(action.actionName(), "AXSelected");
    EXPECT_EQ(action.outcome().state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(action.valueVerification()->legacyPresentation, "true");
    EXPECT_EQ(ActionInputDriver::classify(
                  failureOf([&] { driver().setValue(UIElementValue::int_(2), node(mixer, "right"), {}); })),
              ActionInputError::failed("Expected a boolean value for AXRow"));
}

TEST_F(ActionInputValueTest, RefusalsComeBeforeAnythingIsRead) {
    desktop.setAttribute(*desktop.element(editor, "body"), "AXSubrole", Value::string("AXSecureTextField"));
    EXPECT_EQ(ActionInputDriver::classify(
                  failureOf([&] { driver().setValue(UIElementValue::string("x"), node(editor, "body"), {}); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::secureValueNotAllowed()));
    EXPECT_EQ(ActionInputDriver::classify(
                  failureOf([&] { driver().setValue(UIElementValue::string("x"), node(editor, "clear"), {}); })),
              ActionInputError::unsupported(ActionInputUnsupportedReason::valueNotSettable()));
    // An unsigned number beyond the signed range is never written over.
    desktop.setAttribute(*desktop.element(mixer, "volume"), "AXValue",
                         Value::unsignedInteger(std::uint64_t{1} << 63U));
    EXPECT_EQ(ActionInputDriver::classify(
                  failureOf([&] { driver().setValue(UIElementValue::int_(1), node(mixer, "volume"), {}); })),
              ActionInputError::failed("Native accessibility integer is outside the supported Int range"));
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 0);
}

TEST_F(ActionInputValueTest, AFailingCheckAbortsTheWriteAndAForeignErrorIsClassified) {
    struct Foreign : platform::Error {
        std::optional<std::string> errorDescription() const override { return "foreign"; }
    };
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] {
                  driver().setValue(UIElementValue::string("x"), node(editor, "search"), [] { throw Foreign(); });
              })),
              ActionInputError::failed("foreign"));
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 0);
}

// Cancelled while the write is read back: the write may have landed, so it is unconfirmed.
TEST_F(ActionInputValueTest, ACancellationDuringTheReadBackLeavesTheWriteUnverified) {
    std::optional<platform::Task<void>> writing;
    platform::Latch started(1);
    const ActionInputDriver d([] {}, ActionInputDriver::defaultProcessStartIdentity(),
                              [&](const RetainedFocusElement& element, const AXMutationObservationTarget& target,
                                  AXMutationObservationAttribute attribute, std::chrono::nanoseconds timeout) {
                                  if (attribute == AXMutationObservationAttribute::value)
                                      writing->cancel();
                                  return DetachedAXMutationReader::read(element, target, attribute, timeout, false, pool);
                              });
    const auto search = node(editor, "search");
    writing.emplace(platform::Task<void>::start([&] {
        started.wait();
        tovik::automation::testing::outsideTheMainActor([&] { (void)d.setValue(UIElementValue::string("typed"), search, {}); });
    }));
    started.countDown();
    try {
        writing->value();
        ADD_FAILURE();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure, ActionInputDriver::unverifiedValueMutationFailure("AXSetValue"));
    }
    EXPECT_EQ(calls("setAttributeValue", "AXValue"), 1);
}

TEST_F(ActionInputValueTest, ObserveMutationWithoutATargetReadsNothing) {
    std::int64_t asked = 0;
    const bool observed = tovik::automation::testing::outsideTheMainActor([&] {
        return driver().observeMutation(node(editor, "search"), std::nullopt, AXMutationObservationAttribute::value,
                                        [&](const auto&) { return ++asked > 0; });
    });
    EXPECT_FALSE(observed);
    EXPECT_EQ(asked, 0);
}

} // namespace
} // namespace tovik::automation
