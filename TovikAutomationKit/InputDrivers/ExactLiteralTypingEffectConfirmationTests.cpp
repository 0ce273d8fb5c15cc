#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/InputDrivers/ExactLiteralTypingEffectConfirmation.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;

const platform::Rect kLiteralWindowBounds{{100, 100}, {400, 300}};

FocusedElementIdentity literalField(const std::string& role = "AXTextField") {
    return FocusedElementIdentity{4242,
                                  7,
                                  role,
                                  std::string("Greeting"),
                                  std::string("greeting"),
                                  platform::Rect{{120, 140}, {200, 24}}};
}

UIAutomationTarget::ExactWindow
literalTarget(std::optional<FocusedElementIdentity> focused = literalField()) {
    return UIAutomationTarget::ExactWindow(WindowMutationIdentity{7, 4242, 99, kLiteralWindowBounds, false},
                                           kLiteralWindowBounds, std::move(focused));
}

ExactWindowFocusSnapshot literalSnapshot(std::optional<std::string> value) {
    ExactWindowFocusSnapshot snapshot;
    snapshot.processIdentifier = 4242;
    snapshot.windowID = 7;
    snapshot.frame = platform::Rect{{120, 140}, {200, 24}};
    snapshot.role = "AXTextField";
    snapshot.title = "Greeting";
    snapshot.identifier = "greeting";
    snapshot.value = std::move(value);
    return snapshot;
}

TEST(ExactLiteralTypingEffectConfirmation, PlanNeedsOneLeadingClearThenPlainTexts) {
    const auto joined = ExactLiteralTypingEffectConfirmation::plan(
        {TypeAction::clear(), TypeAction::text("By"), TypeAction::text("e")}, literalTarget());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->expectedValue, "Bye");
    EXPECT_EQ(joined->processStartIdentity, 99U);
    EXPECT_EQ(joined->focusedElement, literalField());
    EXPECT_EQ(joined->windowBounds, kLiteralWindowBounds);

    const auto clearOnly = ExactLiteralTypingEffectConfirmation::plan({TypeAction::clear()}, literalTarget());
    ASSERT_TRUE(clearOnly);
    EXPECT_EQ(clearOnly->expectedValue, "");

    const std::vector<std::vector<TypeAction>> disqualified{
        {},
        {TypeAction::text("a"), TypeAction::clear()},
        {TypeAction::clear(), TypeAction::key(SpecialKey::return_)},
        {TypeAction::clear(), TypeAction::text("a"), TypeAction::clear()},
        {TypeAction::clear(), TypeAction::text("line\nbreak")},
        {TypeAction::clear(), TypeAction::text("tab\there")},
        {TypeAction::clear(), TypeAction::text("zero\xE2\x80\x8Bwidth")}, // U+200B is Cf
    };
    for (const auto& actions : disqualified)
        EXPECT_FALSE(ExactLiteralTypingEffectConfirmation::plan(actions, literalTarget())) << actions.size();
    EXPECT_FALSE(ExactLiteralTypingEffectConfirmation::plan({TypeAction::clear(), TypeAction::text("a")},
                                                            literalTarget(std::nullopt)));
    EXPECT_FALSE(ExactLiteralTypingEffectConfirmation::plan(
        {TypeAction::clear(), TypeAction::text("a")}, literalTarget(literalField("AXSecureTextField"))));
}

TEST(ExactLiteralTypingEffectConfirmation, ReadableValueOnlyForAProvenNonSecureElement) {
    const auto confirmation = *ExactLiteralTypingEffectConfirmation::plan(
        {TypeAction::clear(), TypeAction::text("x")}, literalTarget());
    EXPECT_EQ(confirmation.readableValue(literalSnapshot("Hello"), std::nullopt),
              std::optional<std::string>("Hello"));
    EXPECT_EQ(confirmation.readableValue(literalSnapshot(std::nullopt), std::nullopt), std::nullopt);

    const auto failing = [&](auto mutate) {
        ExactWindowFocusSnapshot snapshot = literalSnapshot("Hello");
        mutate(snapshot);
        return confirmation.readableValue(snapshot, std::nullopt);
    };
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.role.reset(); }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.role = "AXSecureTextField"; }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.subrole = "AXSecureTextField"; }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.windowID.reset(); }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.frame = platform::Rect{{120, 140}, {0, 24}}; }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) {
        s.frame = platform::Rect{{600, 140}, {200, 24}};
    }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.processIdentifier = 1; }));
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) { s.identifier = "other"; }));
    // The frame is compared in the initial phase only.
    EXPECT_FALSE(failing([](ExactWindowFocusSnapshot& s) {
        s.frame = platform::Rect{{121, 140}, {200, 24}};
    }));
    EXPECT_FALSE(confirmation.readableValue(FocusedElementReceiptError::processMismatch(), std::nullopt));

    // A retained element must be the snapshot's own element; then a moved frame is accepted.
    const RetainedFocusElement retained{platform::ax::ElementRef::node(4242, 11, 1)};
    ExactWindowFocusSnapshot moved = literalSnapshot("Hello");
    moved.frame = platform::Rect{{121, 140}, {200, 24}};
    EXPECT_FALSE(confirmation.readableValue(moved, retained));
    moved.nativeElement = RetainedFocusElement{platform::ax::ElementRef::node(4242, 12, 1)};
    EXPECT_FALSE(confirmation.readableValue(moved, retained));
    moved.nativeElement = retained;
    EXPECT_EQ(confirmation.readableValue(moved, retained), std::optional<std::string>("Hello"));
}

TEST(ExactLiteralTypingEffectConfirmation, OnlyBackgroundValueCarryingDeliveriesAreConfirmed) {
    const auto confirmation = *ExactLiteralTypingEffectConfirmation::plan(
        {TypeAction::clear(), TypeAction::text("Bye")}, literalTarget());
    const auto unverified = [](Delivery::Mechanism mechanism, Delivery::Mode mode) {
        return DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local, Delivery{mechanism, mode},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::make(3));
    };
    for (const auto mechanism : {Delivery::Mechanism::composite, Delivery::Mechanism::accessibilityValue,
                                 Delivery::Mechanism::windowTargetedEvents}) {
        const auto confirmed =
            confirmation.confirmedOutcome(unverified(mechanism, Delivery::Mode::background), "Hello", "Bye");
        EXPECT_EQ(confirmed,
                  DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local,
                                                        Delivery{mechanism, Delivery::Mode::background},
                                                        DesktopActionOutcome::DispatchUnitCount::make(3)));
    }
    const std::vector<DesktopActionOutcome> unchanged{
        unverified(Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background),
        unverified(Delivery::Mechanism::globalEvents, Delivery::Mode::background),
        unverified(Delivery::Mechanism::accessibilityValue, Delivery::Mode::foreground),
        DesktopActionOutcome::indeterminate(
            DesktopActionOutcome::Route::local, Delivery{Delivery::Mechanism::accessibilityValue},
            DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt),
    };
    for (const auto& outcome : unchanged)
        EXPECT_EQ(confirmation.confirmedOutcome(outcome, "Hello", "Bye"), outcome);
    const auto value = unverified(Delivery::Mechanism::accessibilityValue, Delivery::Mode::background);
    // Already the expected text before the run, or not yet after it.
    EXPECT_EQ(confirmation.confirmedOutcome(value, "Bye", "Bye"), value);
    EXPECT_EQ(confirmation.confirmedOutcome(value, "Hello", "By"), value);
}

TEST(ExactLiteralTypingEffectConfirmation, TextsCompareAsBytesWithoutNormalisation) {
    const std::string precomposed = "caf\xC3\xA9"; // U+00E9
    const std::string decomposed = "cafe\xCC\x81"; // e + U+0301
    const auto confirmation = *ExactLiteralTypingEffectConfirmation::plan(
        {TypeAction::clear(), TypeAction::text(decomposed)}, literalTarget());
    const auto outcome = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, Delivery{Delivery::Mechanism::accessibilityValue},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    EXPECT_EQ(confirmation.confirmedOutcome(outcome, "", precomposed), outcome);
    EXPECT_EQ(confirmation.confirmedOutcome(outcome, "", decomposed).state(),
              DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(confirmation.confirmedOutcome(outcome, "", decomposed).dispatchState().unitCount(),
              std::nullopt);
}

TEST(ExactLiteralTypingEffectConfirmationTiming, LiveTimingIsAQuarterSecondInTwentyMillisecondSteps) {
    const auto live = ExactLiteralTypingEffectConfirmationTiming::live();
    EXPECT_EQ(live.timeout, std::chrono::milliseconds(250));
    EXPECT_EQ(live.interval, std::chrono::milliseconds(20));
    EXPECT_EQ(live.maximumSampleCount, 32);
}

} // namespace
} // namespace tovik::automation
