#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriverTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {
namespace {

using Reason = ActionInputUnsupportedReason;
using testing::ActionInputSceneTest;

std::exception_ptr axError(std::int32_t code) {
    return std::make_exception_ptr(ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(code)));
}

TEST(ActionInputDriverClassify, EveryErrorEndsInTheRoutesVocabulary) {
    struct Case {
        std::exception_ptr error;
        ActionInputError expected;
    };
    const Case cases[] = {
        {axError(-25213), ActionInputError::unsupported(Reason::attributeUnsupported())},
        {axError(-25211), ActionInputError::permissionDenied()},
        {axError(-25206), ActionInputError::unsupported(Reason::actionUnsupported())},
        {axError(-25205), ActionInputError::unsupported(Reason::attributeUnsupported())},
        {axError(-25204), ActionInputError::targetUnavailable()},
        {axError(-25203), ActionInputError::staleElement()},
        {axError(-25202), ActionInputError::staleElement()},
        {axError(-25200), ActionInputError::targetUnavailable()},
        {axError(-25212), ActionInputError::failed(ulmark::localizedDescription(ulmark::AXError::noValue))},
        {axError(-1), ActionInputError::failed("Unknown AXError: -1")},
        {std::make_exception_ptr(ActionInputError::failed("kept")), ActionInputError::failed("kept")},
        {std::make_exception_ptr(platform::CancellationError()),
         ActionInputError::failed(platform::CancellationError().localizedDescription())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionInputDriver::classify(c.error), c.expected) << *c.expected.errorDescription();
}

TEST(ActionInputDriverReasons, DecodeOnlyTheirOwnRawValues) {
    EXPECT_EQ(ActionInputUnsupportedReason::make("secureValueNotAllowed"), Reason::secureValueNotAllowed());
    EXPECT_EQ(ActionInputUnsupportedReason::make("secure"), std::nullopt);
}

class ActionInputDriverTest : public ActionInputSceneTest {
protected:
    // A driver whose reads are scripted: `reads` answers each read-back in turn.
    ActionInputDriver scripted(std::function<std::optional<AXMutationObservationSnapshot>(AXMutationObservationAttribute)> reads,
                               ActionInputDriver::ProcessStartIdentity identity = ActionInputDriver::defaultProcessStartIdentity(),
                               ActionInputDriver::Now now = ActionInputDriver::defaultNow()) {
        return ActionInputDriver([this] { ++delays; }, std::move(identity),
                                 [this, reads = std::move(reads)](const RetainedFocusElement&,
                                                                  const AXMutationObservationTarget& target,
                                                                  AXMutationObservationAttribute attribute,
                                                                  std::chrono::nanoseconds) {
                                     targets.push_back(target);
                                     return reads(attribute);
                                 },
                                 MenuShortcutReader(), std::move(now));
    }

    void SetUp() override {
        ActionInputSceneTest::SetUp();
        searchIdentity = *tovik::automation::testing::outsideTheMainActor([&] { return node(editor, "search").focusedElementIdentity(); });
    }

    AXMutationObservationSnapshot snapshot(bool focused) const {
        AXMutationObservationSnapshot seen;
        seen.identity = searchIdentity;
        seen.focused = focused;
        return seen;
    }

    FocusedElementIdentity searchIdentity;

    std::int64_t delays = 0;
    std::vector<AXMutationObservationTarget> targets;
};

TEST_F(ActionInputDriverTest, TheObservationTargetIsRefusedWithoutAReceiptAndKeptWithOne) {
    const auto search = node(editor, "search");
    const auto refused = [](const std::exception_ptr& error) {
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        return failure != nullptr &&
               failure->message() == "The native Accessibility target could not be revalidated before mutation." &&
               failure->outcome().refusalReason() == DesktopActionOutcome::RefusalReason::targetUnavailable;
    };
    const auto reader = [this](AXMutationObservationAttribute) { return std::optional(snapshot(false)); };
    EXPECT_TRUE(refused(failureOf([&] { scripted([](auto) { return std::nullopt; }).observationTarget(search); })));
    // The process exits (another generation) between the two reads.
    std::int64_t asked = 0;
    const auto restarting = [&](std::int32_t) -> std::optional<std::uint64_t> { return ++asked == 1 ? 7 : 8; };
    EXPECT_TRUE(refused(failureOf([&] { scripted(reader, restarting).observationTarget(search); })));
    EXPECT_TRUE(refused(failureOf([&] { scripted(reader, [](std::int32_t) { return std::nullopt; }).observationTarget(search); })));

    const auto target = tovik::automation::testing::outsideTheMainActor([&] { return scripted(reader).observationTarget(search); });
    EXPECT_EQ(target.element, snapshot(false).identity);
    EXPECT_EQ(target.processGeneration, *ActionInputDriver::defaultProcessStartIdentity()(editor));
    EXPECT_EQ(ActionInputDriver::defaultProcessStartIdentity()(0), std::nullopt);
    EXPECT_EQ(ActionInputDriver::defaultProcessStartIdentity()(-3), std::nullopt);
}

TEST_F(ActionInputDriverTest, FocusIsProvenByReadBackWithinItsBounds) {
    const auto search = node(editor, "search");
    // Lands on the first read: one read, no pause.
    auto reads = 0;
    const auto action = tovik::automation::testing::outsideTheMainActor([&] {
        return scripted([&](AXMutationObservationAttribute attribute) {
                   ++reads;
                   return std::optional(snapshot(attribute == AXMutationObservationAttribute::focused));
               }).focusForClick(search, {});
    });
    EXPECT_EQ(action.outcome(), DesktopActionOutcome::confirmedChange(
                                    DesktopActionOutcome::Route::local,
                                    {DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                                     DesktopActionOutcome::Delivery::Mode::background},
                                    DesktopActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(action.actionName(), "AXFocused");
    EXPECT_EQ(action.focusedElement(), snapshot(true).identity);
    EXPECT_EQ(reads, 2); // the receipt, then the one confirming read
    EXPECT_EQ(delays, 0);
    EXPECT_EQ(calls("setAttributeValue", "AXFocused"), 1);

    // Never focused: at most 14 reads, 13 pauses, then the indeterminate failure.
    desktop.clearCallLog();
    reads = 0;
    const auto never = failureOf([&] {
        scripted([&](AXMutationObservationAttribute) {
            ++reads;
            return std::optional(snapshot(false));
        }).focusForClick(node(editor, "body"), {});
    });
    const auto* failure = platform::errorAs<DesktopActionFailure>(never);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "The selected element did not report AXFocused=true.");
    EXPECT_EQ(failure->hint(), "Observe the exact field before deciding whether to retry focus.");
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(reads, 1 + 14);
    EXPECT_EQ(delays, 13);
}

TEST_F(ActionInputDriverTest, AFocusReadBackStopsWhenTheDeadlineHasNoRoomOrTheProcessRestarts) {
    // Each focus write lands: the body keeps reading unfocused so that every case writes again.
    desktop.setAttribute(*desktop.element(editor, "body"), "AXFocused", platform::Value::boolean(false));
    // Each pause moves the clock on. With 100 ms pauses the third pause passes the 250 ms
    // deadline; with 115 ms the third read ends at 230 ms, when 20 ms more is not before it.
    struct Case {
        std::chrono::milliseconds pause;
        std::int64_t reads;
        std::int64_t pauses;
    };
    for (const auto& c : {Case{std::chrono::milliseconds(100), 3, 3}, Case{std::chrono::milliseconds(115), 3, 2}}) {
        auto now = platform::ContinuousClock::now();
        std::int64_t reads = 0;
        std::int64_t pauses = 0;
        auto timed = ActionInputDriver([&] {
                                           ++pauses;
                                           now += c.pause;
                                       },
                                       ActionInputDriver::defaultProcessStartIdentity(),
                                       [&](const RetainedFocusElement&, const AXMutationObservationTarget&,
                                           AXMutationObservationAttribute, std::chrono::nanoseconds) {
                                           ++reads;
                                           return std::optional(snapshot(false));
                                       },
                                       MenuShortcutReader(), [&] { return now; });
        EXPECT_NE(failureOf([&] { timed.focusForClick(node(editor, "body"), {}); }), nullptr);
        EXPECT_EQ(reads, 1 + c.reads);
        EXPECT_EQ(pauses, c.pauses);
    }

    // A new generation after the focus is never believed, even when it reports focus.
    std::int64_t reads = 0;
    std::int64_t asked = 0;
    const auto restarting = [&](std::int32_t) -> std::optional<std::uint64_t> { return ++asked <= 2 ? 7 : 8; };
    EXPECT_NE(failureOf([&] {
                  scripted([&](auto) {
                      ++reads;
                      return std::optional(snapshot(true));
                  },
                           restarting)
                      .focusForClick(node(editor, "body"), {});
              }),
              nullptr);
    EXPECT_EQ(reads, 2);
}

TEST_F(ActionInputDriverTest, AnAlreadyFocusedElementIsNotWritten) {
    desktop.setAttribute(*desktop.element(editor, "body"), "AXFocused", platform::Value::boolean(true));
    const auto body = node(editor, "body");
    const auto action = tovik::automation::testing::outsideTheMainActor([&] { return scripted([](auto) { return std::nullopt; }).focusForClick(body, {}); });
    EXPECT_EQ(action.outcome(), DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    EXPECT_EQ(action.focusedElement(), tovik::automation::testing::outsideTheMainActor([&] { return body.focusedElementIdentity(); }));
    EXPECT_EQ(calls("setAttributeValue", "AXFocused"), 0);
}

TEST_F(ActionInputDriverTest, PressesAndMenusTellADispatchThatMayHaveLandedFromARefusal) {
    const auto d = driver();
    // Bold's press answers -25204 and lands later: indeterminate, never a plain refusal.
    const auto pressed = failureAs<DesktopActionFailure>([&] { d.performPressAction(node(editor, "bold"), {}); });
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->message(), "Accessibility press returned without reliable completion evidence.");
    EXPECT_EQ(pressed->hint(), "Observe the exact target before retrying this click.");
    EXPECT_EQ(pressed->causeDescription(), ulmark::localizedDescription(ulmark::AXError::cannotComplete));
    EXPECT_EQ(pressed->outcome().dispatchState(),
              DesktopActionOutcome::DispatchState::mayHaveDispatched(DesktopActionOutcome::DispatchUnitCount::one()));

    // Without "AXPress" nothing is dispatched; a failing check stops the press before it.
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { d.performPressAction(node(editor, "search"), {}); })),
              ActionInputError::unsupported(Reason::actionUnsupported()));
    EXPECT_NE(failureOf([&] { d.performPressAction(node(editor, "clear"), [] { throw ActionInputError::staleElement(); }); }),
              nullptr);
    EXPECT_EQ(calls("performAction", "AXPress"), 1);

    const auto save = tovik::automation::testing::outsideTheMainActor([&] { return d.performPressAction(node(editor, "clear"), {}); });
    EXPECT_EQ(save.actionName(), "AXPress");
    EXPECT_EQ(save.elementRole(), "AXButton");
    EXPECT_EQ(save.anchorPoint(), (platform::Point{210, 126}));

    // Show menu: every answer of the application is a menu that may be open, so a right click
    // is indeterminate (which keeps the caller from synthesizing a second click) and the menu
    // itself a failure after which it may have landed, whatever the code.
    for (const std::int32_t answer : {-25204, -25202, -25205, -25206}) {
        SCOPED_TRACE(answer);
        desktop.setActionFault(*desktop.element(editor, "clear"), "AXShowMenu",
                               platform::sim::ChangeFault{answer, std::chrono::nanoseconds::zero()});
        EXPECT_TRUE(ActionInputDriver::mayHaveLanded(
            ActionInputDriver::classify(failureOf([&] { d.performShowMenuAction(node(editor, "clear")); }))));
        const auto right = failureAs<DesktopActionFailure>([&] { d.tryRightClick(node(editor, "clear")); });
        ASSERT_TRUE(right);
        EXPECT_EQ(right->message(), "Accessibility show menu returned without reliable completion evidence.");
        EXPECT_EQ(right->hint(), "Observe the exact target before retrying this click.");
        EXPECT_TRUE(right->outcome().dispatchState().mutationDispatched());
    }
}

// The application answers a press, a named action or a focus write it was sent with an error,
// and may have carried it out all the same: each is a dispatch that may have landed, never the
// plain error its code names (which a caller would take for nothing sent, and try another road
// or send it again). Only the system's own refusal, a denied permission, left nothing.
TEST_F(ActionInputDriverTest, AnActionAnsweredWithAnErrorMayHaveLandedWhateverItsCode) {
    const auto d = driver();
    const auto reader = [this](AXMutationObservationAttribute) { return std::optional(snapshot(false)); };
    const std::int32_t answers[] = {-25200, -25201, -25202, -25205, -25206, -25212, -25213};
    for (const std::int32_t answer : answers) {
        SCOPED_TRACE(answer);
        const std::string cause = ulmark::localizedDescription(static_cast<ulmark::AXError>(answer));
        desktop.setActionFault(*desktop.element(editor, "clear"), "AXPress",
                               platform::sim::ChangeFault{answer, std::chrono::nanoseconds::zero()});
        desktop.setWriteFault(*desktop.element(editor, "search"), "AXFocused",
                              platform::sim::ChangeFault{answer, std::nullopt});
        for (const auto& [road, failure] :
             {std::pair{"press", failureAs<DesktopActionFailure>([&] { d.performPressAction(node(editor, "clear"), {}); })},
              std::pair{"focus", failureAs<DesktopActionFailure>(
                                     [&] { (void)scripted(reader).focusForClick(node(editor, "search"), {}); })}}) {
            SCOPED_TRACE(road);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
            EXPECT_EQ(failure->outcome().dispatchState(), DesktopActionOutcome::DispatchState::mayHaveDispatched(
                                                              DesktopActionOutcome::DispatchUnitCount::one()));
            EXPECT_EQ(failure->causeDescription(), cause);
        }
        EXPECT_EQ(ActionInputDriver::classify(failureOf([&] {
                      tovik::automation::testing::outsideTheMainActor(
                          [&] { (void)d.performAction("AXPress", node(editor, "clear")); });
                  })),
                  ActionInputError::failed(ulmark::answerDescription(static_cast<ulmark::AXError>(answer))));
    }
    desktop.setActionFault(*desktop.element(editor, "clear"), "AXPress",
                           platform::sim::ChangeFault{-25211, std::nullopt});
    EXPECT_EQ(ActionInputDriver::classify(failureOf([&] { d.performPressAction(node(editor, "clear"), {}); })),
              ActionInputError::permissionDenied());
}

// The action runner's own refusals (here: the operation's deadline has passed) sent nothing, so
// the driver passes them on as they are instead of as a dispatch that may have landed.
TEST_F(ActionInputDriverTest, TheRunnersRefusalsReachTheCallerAsRefusals) {
    const auto d = driver();
    const auto reader = [this](AXMutationObservationAttribute) { return std::optional(snapshot(false)); };
    const auto passed = platform::Deadline::at(platform::ContinuousClock::now());
    desktop.clearCallLog();
    const std::function<void()> refusedCalls[] = {
        [&] { (void)d.performPressAction(node(editor, "clear"), {}); },
        [&] { (void)d.performShowMenuAction(node(editor, "clear")); },
        [&] { (void)d.tryRightClick(node(editor, "clear")); },
        [&] { (void)scripted(reader).focusForClick(node(editor, "search"), {}); },
    };
    for (const auto& call : refusedCalls) {
        const auto refused =
            failureAs<DesktopActionFailure>([&] { desktopOperationDeadline().withValue(passed, call); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), DetachedAXActionRunner::deadlinePassedMessage());
        EXPECT_EQ(refused->outcome().state(), DesktopActionOutcome::State::refused);
    }
    EXPECT_EQ(calls("performAction", "AXPress"), 0);
    EXPECT_EQ(calls("performAction", "AXShowMenu"), 0);
    EXPECT_EQ(calls("setAttributeValue", "AXFocused"), 0);
}

TEST_F(ActionInputDriverTest, ANamedPressInACancelledTaskDispatchesNothing) {
    const auto d = driver();
    const auto clear = node(editor, "clear");
    desktop.clearCallLog();
    platform::Latch cancelled(1);
    auto pressing = platform::Task<void>::start([&] {
        cancelled.wait();
        tovik::automation::testing::outsideTheMainActor([&] { (void)d.performAction("AXPress", clear); });
    });
    pressing.cancel();
    cancelled.countDown();
    EXPECT_THROW(pressing.value(), platform::CancellationError);
    // Not even the support check reached the application.
    EXPECT_TRUE(desktop.callLog().empty());
}

} // namespace
} // namespace tovik::automation
