/*
 * Runs the capability checks against facades that lack an interface, have it switched off or have
 * it switched on, and against a UIAutomationService built over a simulated desktop. Receipts are
 * then made by hand and put through each policy, with accepted and rejected cases side by side.
 * The last part pins keyboard focus to an exact window, using the same scripted facade to report
 * where focus is. Small helpers turn thrown failures into strings or optionals, so a test can
 * compare the exact wording.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ExactWindowKeyboardRuntime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/BackgroundKeyboardFocusRemediation.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using Mechanism = Outcome::Delivery::Mechanism;
using Mode = Outcome::Delivery::Mode;
using platform::Rect;

// The base requirements only.
class KeyboardRuntimeBaseFacade : public virtual UIAutomationServiceProtocol {
public:
    // Requirements that would have to build a result throw, so a check that strayed into one would
    // show up as an error; those returning void do nothing.
    ElementDetectionResult detectElements(const platform::Bytes&, const std::optional<std::string>&,
                                          const std::optional<WindowContext>&) override {
        throw TovikError::invalidInput("unused");
    }
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&) override {}
    void type(const std::string&, const std::optional<std::string>&, bool, std::int64_t,
              const std::optional<std::string>&) override {}
    TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                           const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
    void scroll(const ScrollRequest&) override {}
    void hotkey(const std::string&, std::int64_t) override {}
    void swipe(platform::Point, platform::Point, std::int64_t, std::int64_t,
               const MouseMovementProfile&) override {}
    bool hasAccessibilityPermission() override { return true; }
    WaitForElementResult waitForElement(const ClickTarget&, double,
                                        const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
    void drag(const DragOperationRequest&) override {}
    void moveMouse(platform::Point, std::int64_t, std::int64_t, const MouseMovementProfile&) override {}
    std::optional<UIFocusInfo> getFocusedElement() override { return std::nullopt; }
    DetectedElement findElement(const UIElementSearchCriteria&, const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
};

// Exact-window keys without outcome receipts, its flags and focus scripted.
class KeyboardRuntimeKeyboardFacade final : public KeyboardRuntimeBaseFacade,
                                            public virtual ExactWindowTargetedKeyboardServiceProtocol,
                                            public virtual TargetedFocusedElementServiceProtocol {
public:
    using ExactWindowTargetedKeyboardServiceProtocol::hotkey;
    using ExactWindowTargetedKeyboardServiceProtocol::typeActions;
    using UIAutomationServiceProtocol::getFocusedElement;

    // Both flags start off, so a fresh facade implements the keyboard interfaces but fails their
    // checks until a test switches them on.
    bool keyboard = false;
    // Left empty, the check falls back to its own message, which starts with the operation.
    std::optional<std::string> keyboardReason;
    bool composite = false;
    std::optional<std::string> compositeReason;
    // What the next focus read returns; empty means that no element has focus.
    std::optional<UIFocusInfo> focus;
    // The process identifiers asked for, in order, so a test can also prove that no read took
    // place.
    std::vector<std::int32_t> focusReads;

    bool supportsExactWindowTargetedKeyboard() const override { return keyboard; }
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const override {
        return keyboardReason;
    }
    bool supportsExactWindowCompositeTypeDelivery() const override { return composite; }
    std::optional<std::string> exactWindowCompositeTypeDeliveryUnavailableReason() const override {
        return compositeReason;
    }
    // Records the call before answering, and returns the scripted focus whichever process is asked
    // for. That lets a test report an element of the wrong process.
    std::optional<UIFocusInfo> getFocusedElement(std::int32_t targetProcessIdentifier) override {
        focusReads.push_back(targetProcessIdentifier);
        return focus;
    }
};

// Turns a check's result into one comparable string. The prefix "other: " keeps a different
// TovikError from being taken for the expected one, and "passed" means that nothing was thrown.
std::string serviceUnavailableText(const std::function<void()>& check) {
    try {
        check();
    } catch (const TovikError& error) {
        if (const auto* unavailable = error.as<TovikError::ServiceUnavailable>())
            return unavailable->message;
        return "other: " + error.localizedDescription();
    }
    return "passed";
}

// Catches only this failure type. Any unrelated exception leaves the helper and fails the test,
// instead of reading as a pass.
std::optional<DesktopActionFailure> failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(ExactWindowKeyboardRuntimeTest, CapabilityChecksNameTheOperationOrTheFacadesReason) {
    // Implements neither keyboard interface, so the casts give null and the general messages
    // appear, each starting with the operation "type".
    KeyboardRuntimeBaseFacade bare;
    EXPECT_EQ(
        serviceUnavailableText([&] { ExactWindowKeyboardRuntime::requireOutcomeProvider(bare, "type"); }),
        "type requires atomic exact-window keyboard delivery");
    EXPECT_EQ(serviceUnavailableText(
                  [&] { ExactWindowKeyboardRuntime::requireCompositeTypeDelivery(bare, "type"); }),
              "type requires truthful composite type-delivery receipts");

    KeyboardRuntimeKeyboardFacade keys;
    // The flags are still off here, so the checks ask for a reason, and these texts replace the
    // general messages word for word.
    keys.keyboardReason = "Keyboard delivery is paused";
    keys.compositeReason = "Composite delivery is paused";
    EXPECT_EQ(
        serviceUnavailableText([&] { ExactWindowKeyboardRuntime::requireOutcomeProvider(keys, "type"); }),
        "Keyboard delivery is paused");
    EXPECT_EQ(serviceUnavailableText(
                  [&] { ExactWindowKeyboardRuntime::requireCompositeTypeDelivery(keys, "type"); }),
              "Composite delivery is paused");
    // With both flags on, the check gets past keyboard delivery and stops at the next cast: this
    // facade does not provide action outcomes. The composite check has no such demand and passes
    // on its own.
    keys.keyboard = true;
    keys.composite = true;
    EXPECT_EQ(
        serviceUnavailableText([&] { ExactWindowKeyboardRuntime::requireTypeOutcomeProvider(keys, "type"); }),
        "type requires exact-window typed outcome receipts");
    EXPECT_EQ(serviceUnavailableText(
                  [&] { ExactWindowKeyboardRuntime::requireCompositeTypeDelivery(keys, "type"); }),
              "passed");

    // The facade has no clipboard-guarded interface. The result is a refusal with nothing
    // dispatched, not a serviceUnavailable error, so it needs the other helper.
    const auto paste =
        failureOf([&] { ExactWindowKeyboardRuntime::requireClipboardGuardedPasteProvider(keys, "paste"); });
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->message(), "paste requires clipboard-guarded exact-window hotkey delivery.");
    EXPECT_EQ(paste->hint(), "Update the selected Tovik host before writing a temporary clipboard payload.");
    EXPECT_EQ(paste->outcome().refusalReason(), Outcome::RefusalReason::runtimeIncompatible);
    EXPECT_EQ(paste->outcome().route(), Outcome::Route::local);
    EXPECT_TRUE(paste->outcome().dispatchState().is<Outcome::DispatchState::None>());
}

TEST(ExactWindowKeyboardRuntimeTest, TheFacadeProvidesEveryExactWindowKeyboardCapability) {
    platform::sim::Desktop desktop;
    // Declared before the service so that it outlives it: locals are destroyed in reverse order.
    // The same holds for the desktop above and the storage directory below.
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir storage;
    const auto snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    UIAutomationService facade(snapshots, nullptr, SearchPolicy::balanced,
                               UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}),
                               std::make_shared<NoopAutomationFeedbackClient>());
    // Both sides are pointers to the same interface. A base inside an object with several bases
    // can have an address of its own, so the cast is needed to show that the check returned this
    // very facade.
    EXPECT_EQ(&ExactWindowKeyboardRuntime::requireTypeOutcomeProvider(facade, "type"),
              static_cast<UIAutomationActionOutcomeProviding*>(&facade));
    // Reaching the prepared interface also proves the guarded one, since that check runs first.
    EXPECT_EQ(&ExactWindowKeyboardRuntime::requirePreparedClipboardGuardedPasteProvider(facade, "paste"),
              static_cast<PreparedClipboardGuardedExactWindowHotkeyServiceProtocol*>(&facade));
}

// The receipt checks read only the outcome, so the value can be an empty monostate.
UIAutomationActionResult<> resultWith(std::optional<Outcome> outcome) {
    return UIAutomationActionResult<>(std::monostate{}, std::move(outcome));
}

// Without units the receipt carries no count, which differs from a count of zero. Setting
// confirmed changes only the state, so a case can show that the state alone decides.
Outcome dispatched(Mechanism mechanism, Mode mode, std::optional<std::int64_t> units,
                   bool confirmed = false) {
    const std::optional<Outcome::DispatchUnitCount> count =
        units ? Outcome::DispatchUnitCount::make(*units) : std::nullopt;
    if (confirmed)
        return Outcome::confirmedChange(Outcome::Route::local, Outcome::Delivery{mechanism, mode}, count);
    return Outcome::dispatchedUnverified(Outcome::Route::local, Outcome::Delivery{mechanism, mode},
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, count);
}

TEST(ExactWindowKeyboardRuntimeTest, RouteReceiptsAreJudgedByTheirPolicy) {
    using Runtime = ExactWindowKeyboardRuntime;
    // Each of these lambdas gives true when the receipt is accepted and differs from the others
    // only in the policy it selects.
    const auto plain = [](const Outcome& o) {
        return !failureOf([&] { Runtime::validateRouteReceipt(resultWith(o), "type", false); });
    };
    const auto composite = [](const Outcome& o) {
        return !failureOf([&] { Runtime::validateRouteReceipt(resultWith(o), "type", true); });
    };
    const auto prepared = [](const Outcome& o) {
        return !failureOf([&] { Runtime::validatePreparedPasteReceipt(resultWith(o), "paste"); });
    };
    const auto chord = [](const std::string& keys, const Outcome& o) {
        return !failureOf([&] { Runtime::validateHotkeyRouteReceipt(resultWith(o), keys, "hotkey"); });
    };
    // Three units pass the plain policy, because only the prepared paste looks at the count.
    const Outcome windowEvents = dispatched(Mechanism::windowTargetedEvents, Mode::background, 3);
    // The receipt that tells the policies apart: a background value write is rejected as plain,
    // but accepted for typed text and for a select-all.
    const Outcome value = dispatched(Mechanism::accessibilityValue, Mode::background, 1);
    EXPECT_TRUE(plain(windowEvents));
    EXPECT_FALSE(plain(value));
    EXPECT_TRUE(composite(value));
    EXPECT_TRUE(composite(dispatched(Mechanism::composite, Mode::background, 4)));
    // Foreground delivery fails under every policy.
    const Outcome foreground = dispatched(Mechanism::windowTargetedEvents, Mode::foreground, 1);
    // The mechanism would be accepted by all three policies, so the mode alone causes the
    // rejection.
    EXPECT_FALSE(plain(foreground));
    EXPECT_FALSE(composite(foreground));
    EXPECT_FALSE(chord("cmd+a", foreground));

    // Command+A alone is a select-all, which a value write may carry; nothing else is.
    EXPECT_TRUE(chord("cmd+a", value));
    // The last chord cannot be parsed. It does not raise the parser's error here but falls under
    // the plain rule, which rejects a value write like the other two.
    for (const char* other : {"cmd+shift+a", "a", "cmd+nonsense"})
        EXPECT_FALSE(chord(other, value)) << other;

    // The prepared paste: composite of 2 to 8 units or native of 1, never confirmed.
    struct PasteCase {
        Outcome outcome;
        bool accepted;
    };
    // The counts sit on both sides of each limit: 2 and 8 pass for composite while 1 and 9 fail,
    // and native passes with 1 but not with 2. The confirmed case has a fitting count of 3, so
    // only its state can reject it.
    const std::vector<PasteCase> pastes = {
        {dispatched(Mechanism::composite, Mode::background, 2), true},
        {dispatched(Mechanism::composite, Mode::background, 8), true},
        {dispatched(Mechanism::composite, Mode::background, 1), false},
        {dispatched(Mechanism::composite, Mode::background, 9), false},
        {dispatched(Mechanism::composite, Mode::background, std::nullopt), true},
        {dispatched(Mechanism::nativeFramework, Mode::background, 1), true},
        {dispatched(Mechanism::nativeFramework, Mode::background, 2), false},
        {dispatched(Mechanism::composite, Mode::background, 3, true), false},
        {Outcome::indeterminate(
             Outcome::Route::local, Outcome::Delivery{Mechanism::composite, Mode::background},
             Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::make(5)),
         true},
        {windowEvents, false},
    };
    // The index is printed because the outcomes alone would not tell which row failed.
    for (std::size_t i = 0; i < pastes.size(); ++i)
        EXPECT_EQ(prepared(pastes[i].outcome), pastes[i].accepted) << "paste case " << i;

    // Nothing dispatched passes everywhere, even without a delivery.
    const Outcome refused = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest);
    // The check returns on an undispatched outcome before it looks at the delivery, so the missing
    // delivery does not count against it.
    EXPECT_TRUE(plain(refused));
    EXPECT_TRUE(prepared(refused));

    const auto contradictory =
        failureOf([&] { Runtime::validateRouteReceipt(resultWith(value), "type", false); });
    ASSERT_TRUE(contradictory);
    EXPECT_EQ(contradictory->message(), "type returned a contradictory exact-window route receipt.");
    EXPECT_EQ(contradictory->hint(), "Observe the target before any retry and update the runtime host.");
    EXPECT_EQ(contradictory->outcome().state(), Outcome::State::indeterminate);
    // The count of 1 comes from the rejected receipt: what was reported as sent is kept for the
    // caller.
    EXPECT_EQ(contradictory->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::make(1));

    // A missing outcome is caught before the policy is looked at, so typing and pasting give the
    // same message.
    for (const auto& missing : {std::function<void()>([&] {
                                    Runtime::validateRouteReceipt(resultWith(std::nullopt), "type", true);
                                }),
                                std::function<void()>([&] {
                                    Runtime::validatePreparedPasteReceipt(resultWith(std::nullopt), "type");
                                })}) {
        const auto absent = failureOf(missing);
        ASSERT_TRUE(absent);
        EXPECT_EQ(absent->message(), "type returned without its required exact-window route receipt.");
        // No receipt exists to copy from, so this is the delivery the check itself fills in as the
        // required one.
        EXPECT_EQ(absent->outcome().delivery(),
                  (Outcome::Delivery{Mechanism::windowTargetedEvents, Mode::background}));
    }
}

// The scene is window 31 of process 4242. Each case changes one part of the reported focus, so
// that the reason given can be tied to that part.
class PinnedFocusTest : public ::testing::Test {
protected:
    // With no argument the target has no pinned element yet; passing one makes the next pinning
    // compare the current focus with it.
    UIAutomationTarget target(std::optional<FocusedElementIdentity> pinned = std::nullopt) const {
        return UIAutomationTarget::exactWindow(UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{31, 4242, 7, bounds, false}, bounds, std::move(pinned)));
    }
    // The default frame covers x 120 to 220 and y 130 to 154, well inside the window. A test that
    // changes only the window or the process therefore cannot fail on the frame.
    UIFocusInfo focusIn(std::int64_t windowID, Rect frame = Rect(120, 130, 100, 24)) const {
        UIFocusInfo info;
        info.role = "AXTextField";
        info.frame = frame;
        info.processId = 4242;
        info.windowID = windowID;
        return info;
    }
    // Gives the error text, or "pinned" when nothing was thrown, so an unexpected success shows up
    // as a plain mismatch of strings.
    std::string reasonOf(const UIAutomationTarget& pinned) {
        try {
            pinned.pinningCurrentFocusedElement(facade);
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return "pinned";
    }

    // Covers x 100 to 500 and y 100 to 400, the area in which a focused frame has to lie.
    const Rect bounds{100, 100, 400, 300};
    const std::string guidance{BackgroundKeyboardFocusRemediation::message};
    KeyboardRuntimeKeyboardFacade facade;
};

TEST_F(PinnedFocusTest, TheFocusedElementOfTheExactWindowIsPinnedOrTheReasonSaysWhereFocusIs) {
    // A target that names only a process has no window to pin in: it comes back equal, and the
    // empty list shows that focus was not read.
    const UIAutomationTarget process =
        UIAutomationTarget::process(UIAutomationTarget::Process(4242, std::nullopt));
    EXPECT_EQ(process.pinningCurrentFocusedElement(facade), process);
    EXPECT_TRUE(facade.focusReads.empty());

    facade.focus = focusIn(31);
    const UIAutomationTarget pinned = target().pinningCurrentFocusedElement(facade);
    // One pinning reads focus once, for the process that owns the window.
    EXPECT_EQ(facade.focusReads, std::vector<std::int32_t>{4242});
    ASSERT_TRUE(pinned.exactWindow()->focusedElement());
    EXPECT_EQ(pinned.exactWindow()->focusedElement()->frame, Rect(120, 130, 100, 24));

    const std::string prefix = "Invalid input: Invalid target: ";
    facade.focus = focusIn(32);
    EXPECT_EQ(reasonOf(target()), prefix + "The focused element belongs to a different window. " + guidance);
    facade.focus = std::nullopt;
    EXPECT_EQ(reasonOf(target()), prefix + "The exact target window reports no focused element. " + guidance);
    facade.focus = focusIn(31);
    // The window identifier still agrees, so the process is the only difference left to report.
    facade.focus->processId = 4243;
    EXPECT_EQ(reasonOf(target()), prefix + "The focused element belongs to a different process. " + guidance);
    facade.focus = focusIn(31);
    // An unknown window is not treated as a match. Here and in the two frame cases below, the
    // message ends without the guidance on moving focus.
    facade.focus->windowID = std::nullopt;
    EXPECT_EQ(reasonOf(target()), prefix + "The focused element has no exact owning window identifier.");
    // The origin is still inside the window, so only the empty size can be the cause.
    facade.focus = focusIn(31, Rect(120, 130, 0, 0));
    EXPECT_EQ(reasonOf(target()), prefix + "The focused element has no non-empty accessibility frame.");
    // The frame starts at x 600, beyond the window's right edge at 500.
    facade.focus = focusIn(31, Rect(600, 130, 100, 24));
    EXPECT_EQ(reasonOf(target()),
              prefix + "The focused element frame is outside the exact target window bounds.");

    // Focus pinned earlier must still be that element.
    facade.focus = focusIn(31, Rect(120, 160, 100, 24));
    // The earlier pin had its frame at y 130 and the element is now at 160. That is still inside
    // the window and would pass as a first pin, so only the comparison with the earlier one can
    // fail.
    EXPECT_EQ(reasonOf(target(pinned.exactWindow()->focusedElement())),
              prefix + "Exact focused-element receipt is stale: The focused element frame changed. " +
                  guidance);

    // This facade lacks the interface for reading the focus of a given process, and pinning then
    // fails instead of going on without a pinned element.
    KeyboardRuntimeBaseFacade blind;
    try {
        target().pinningCurrentFocusedElement(blind);
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "pinned";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  prefix + "The automation host cannot read exact focused-element receipts");
    }
}

} // namespace
} // namespace tovik::automation
