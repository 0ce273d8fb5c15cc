/*
 * Runs the service's default refusals and its outcome-bearing reads against small facades built up
 * by inheritance. A recording base fulfils the required calls; one branch adds the targeting
 * capabilities, first with their defaults and then with pinned clicks, and the other scripts
 * detection, with a time-out form or an outcome form on top. The facades append to a shared
 * `calls` list, from which the tests tell which overload was reached and in what order. Expected
 * messages and outcomes are spelled out in full, so a changed default has to be changed here as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowDragServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectElementsRequestTimeoutAdjusting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypingServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedKeyboardServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedFocusedElementServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedTypeServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationGlobalPointerActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationObservationActionResultProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// The base requirements, each recording its name; nothing else.
class RecordingBaseFacade : public virtual UIAutomationServiceProtocol {
public:
    // Kept in call order and compared as a whole list, so an override that starts recording
    // changes what the tests must expect.
    std::vector<std::string> calls;

    ElementDetectionResult detectElements(const platform::Bytes&, const std::optional<std::string>&,
                                          const std::optional<WindowContext>&) override {
        // A refusal test that wrongly got this far would see an invalid-input error, which its
        // helper reports as the wrong kind of refusal.
        throw TovikError::invalidInput("unused");
    }
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&) override { calls.push_back("click"); }
    void type(const std::string&, const std::optional<std::string>&, bool, std::int64_t,
              const std::optional<std::string>&) override {
        calls.push_back("type");
    }
    TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                           const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
    void scroll(const ScrollRequest&) override { calls.push_back("scroll"); }
    void hotkey(const std::string&, std::int64_t) override { calls.push_back("hotkey"); }
    // Swipes, drags and pointer moves leave no entry, so `calls` says nothing about them.
    void swipe(platform::Point, platform::Point, std::int64_t, std::int64_t, const MouseMovementProfile&) override {}
    bool hasAccessibilityPermission() override { return true; }
    WaitForElementResult waitForElement(const ClickTarget&, double, const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
    void drag(const DragOperationRequest&) override {}
    void moveMouse(platform::Point, std::int64_t, std::int64_t, const MouseMovementProfile&) override {}
    std::optional<UIFocusInfo> getFocusedElement() override { return std::nullopt; }
    DetectedElement findElement(const UIElementSearchCriteria&, const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
};

// Conforms to the capability protocols while implementing only what has no default, so every
// default is the protocol's own.
class MinimalCapabilityFacade : public RecordingBaseFacade,
                                public ExactWindowTargetedClickServiceProtocol,
                                public TargetedTypeServiceProtocol,
                                public TargetedHotkeyServiceProtocol,
                                public ExactWindowTargetedKeyboardServiceProtocol,
                                public ElementActionAutomationServiceProtocol {
public:
    using ExactWindowTargetedClickServiceProtocol::click;
    using ExactWindowTargetedKeyboardServiceProtocol::hotkey;
    using ExactWindowTargetedKeyboardServiceProtocol::typeActions;
    using TargetedHotkeyServiceProtocol::hotkey;
    using TargetedTypeServiceProtocol::typeActions;

    // Declaring a `click` here hides the inherited overloads of that name. The using-declarations
    // above bring them back, so the defaulted pinned and exact-window forms can be called on the
    // facade itself; the same holds for `hotkey` and `typeActions`.
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&, std::int32_t) override {
        calls.push_back("click(pid)");
    }
    TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&, const std::optional<std::string>&,
                           std::int32_t) override {
        throw TovikError::invalidInput("unused");
    }
    void hotkey(const std::string&, std::int64_t, std::int32_t) override { calls.push_back("hotkey(pid)"); }
    // Support is denied here, yet the refusal table calls the exact-window keyboard forms anyway:
    // the call itself has to refuse, even for a host that never asked.
    bool supportsExactWindowTargetedKeyboard() const override { return false; }
    std::optional<std::string> exactWindowTargetedKeyboardUnavailableReason() const override { return std::nullopt; }
    ElementActionResult setValue(const std::string&, const UIElementValue&,
                                 const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
    ElementActionResult performAction(const std::string&, const std::string&,
                                      const std::optional<std::string>&) override {
        throw TovikError::invalidInput("unused");
    }
};

// A facade that honours the pinned forms; the opt-out forms must reach them only when allowed.
class PinnedClickFacade : public MinimalCapabilityFacade {
public:
    using MinimalCapabilityFacade::click;

    // Replaces the pinned form whose default refuses. The forms with a trailing flag stay
    // inherited, so it is their own logic that decides whether a call gets here.
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&,
               const ApplicationProcessIdentity& identity) override {
        calls.push_back("click(process " + std::to_string(identity.processIdentifier) + ")");
    }
    void click(const ClickTarget&, ClickType, const std::optional<std::string>&, const WindowMutationIdentity& identity,
               platform::Rect bounds) override {
        // Recording the width shows that the bounds arrived along with the identity. The integer
        // cast gives `300`, where a double would print as `300.000000`.
        calls.push_back("click(window " + std::to_string(identity.windowID) + " width " +
                        std::to_string(static_cast<std::int64_t>(bounds.size.width)) + ")");
    }
};

// The pair 412 and 99 is repeated in `kWindow`, so the pinned and the exact-window cases speak of
// the same process.
const ApplicationProcessIdentity kProcess{412, 99};
// Constants in one file are initialised from top to bottom, so `kBounds` has to stand before
// `kWindow`, and both before `kEvidence`, which is built from them.
const platform::Rect kBounds{{10, 20}, {300, 200}};
const WindowMutationIdentity kWindow{7, 412, 99, kBounds, false};
const ExactWindowClickEvidence kEvidence{kWindow, kBounds};

// Runs the call and returns the refusal's bare message, after checking that the full description
// is that message behind a fixed prefix. If nothing is thrown, or a different `TovikError`, it
// records a failure and returns an empty string. Those failures are not fatal, so a loop over many
// cases goes on to the next one. An exception of any other type is not caught here.
std::string serviceUnavailableMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovikError& error) {
        const auto* refusal = error.as<TovikError::ServiceUnavailable>();
        if (!refusal) {
            ADD_FAILURE() << "not a service-unavailable refusal: " << error.localizedDescription();
            return {};
        }
        EXPECT_EQ(error.localizedDescription(), "Service unavailable: " + refusal->message);
        return refusal->message;
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

TEST(UIAutomationServiceProtocolTests, DefaultsRefuseWithTheirOwnTextsBeforeAnythingIsDispatched) {
    MinimalCapabilityFacade facade;
    const auto target = ClickTarget::elementId("B1");
    const TypingCadence cadence = TypingCadence::fixed(10);
    // This target type selects the receipted overloads, whose refusals speak of the clicked
    // destination instead of the process generation.
    const ExactWindowKeyboardTarget keyboardTarget{kWindow, kBounds, FocusedElementIdentity{}};
    struct Case {
        std::string name;
        // The lambdas capture the facade and the arguments by reference, so they may run only
        // while this test's locals are alive.
        std::function<void()> call;
        std::string message;
    };
    // The argument types pick the form under test: `kProcess` the pinned one, `kWindow` with
    // `kBounds` the exact-window one, and a trailing flag the one that can opt out of value
    // delivery. With the flag true the text is the same as without a flag, because the call gets
    // as far as the pinned default; with false the opt-out refuses with a text of its own.
    const std::vector<Case> cases = {
        {"pinned click", [&] { facade.click(target, ClickType::single, std::nullopt, kProcess); },
         "This automation service does not support process-generation-pinned clicks"},
        {"pinned click allowing value delivery", [&] { facade.click(target, ClickType::single, std::nullopt, kProcess, true); },
         "This automation service does not support process-generation-pinned clicks"},
        {"pinned click opting out", [&] { facade.click(target, ClickType::single, std::nullopt, kProcess, false); },
         "This automation service cannot enforce an accessibility-value click opt-out"},
        {"exact-window click", [&] { facade.click(target, ClickType::single, std::nullopt, kWindow, kBounds); },
         "Exact-window clicks require process-generation identity support"},
        {"exact-window click allowing value delivery",
         [&] { facade.click(target, ClickType::single, std::nullopt, kEvidence, true); },
         "Exact-window clicks require process-generation identity support"},
        {"exact-window click opting out", [&] { facade.click(target, ClickType::single, std::nullopt, kEvidence, false); },
         "This automation service cannot enforce an accessibility-value click opt-out"},
        {"pinned typing", [&] { facade.typeActions({}, cadence, std::nullopt, kProcess); },
         "This automation service does not support process-generation-pinned typing"},
        {"pinned hotkey", [&] { facade.hotkey("cmd+v", 0, kProcess); },
         "This automation service does not support process-generation-pinned hotkeys"},
        {"exact-window typing", [&] { facade.typeActions({}, cadence, std::nullopt, kWindow, kBounds); },
         "Exact-window typing requires process-generation identity support"},
        {"exact-window hotkey", [&] { facade.hotkey("cmd+v", 0, kWindow, kBounds); },
         "Exact-window hotkeys require process-generation identity support"},
        {"receipted typing", [&] { facade.typeActions({}, cadence, std::nullopt, keyboardTarget); },
         "Exact-window typing requires clicked-destination identity support"},
        {"receipted hotkey", [&] { facade.hotkey("cmd+v", 0, keyboardTarget); },
         "Exact-window hotkeys require clicked-destination identity support"},
    };
    // All rows share one assertion, so the row's name is streamed in to tell which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(serviceUnavailableMessage(c.call), c.message) << c.name;
    // A default that fell back to a plain or process-id click or hotkey before refusing would have
    // left an entry. Typing by process id records nothing but throws a different error, which the
    // message check above catches.
    EXPECT_TRUE(facade.calls.empty()) << "a refusal reached a requirement";
}

TEST(UIAutomationServiceProtocolTests, OptOutFormsForwardOnlyWhenValueDeliveryIsAllowed) {
    PinnedClickFacade facade;
    const auto target = ClickTarget::elementId("B1");
    facade.click(target, ClickType::single, std::nullopt, kProcess, true);
    // The evidence form has to split `kEvidence` into the window identity and the bounds, which
    // the entry with window 7 and width 300 confirms.
    facade.click(target, ClickType::single, std::nullopt, kEvidence, true);
    EXPECT_EQ(facade.calls, (std::vector<std::string>{"click(process 412)", "click(window 7 width 300)"}));
    // This facade does implement exact-window clicks, so the refusal can come only from the flag
    // being false and not from a missing pinned form.
    EXPECT_EQ(serviceUnavailableMessage([&] { facade.click(target, ClickType::single, std::nullopt, kEvidence, false); }),
              "This automation service cannot enforce an accessibility-value click opt-out");
    // The count is still two, so the opt-out refused before it forwarded anything.
    EXPECT_EQ(facade.calls.size(), 2u);
}

TEST(UIAutomationServiceProtocolTests, UnimplementedInspectionAndTextSelectionRefuse) {
    MinimalCapabilityFacade facade;
    try {
        facade.inspectAccessibilityTree(std::nullopt);
        // Reached only when the call returns normally; without this line a silent success would
        // pass, as the checks sit in the handler.
        ADD_FAILURE() << "inspection did not refuse";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Not implemented: inspectAccessibilityTree");
    }
    // Selection refuses with a `DesktopActionFailure` where inspection throws a `TovikError`, so
    // here the outcome can be checked too: refused on the local route as runtime incompatible,
    // with no hint, cause or standard error code.
    try {
        facade.selectText("T1", TextSelectionRequest{"word", std::nullopt, std::nullopt}, std::nullopt);
        ADD_FAILURE() << "selection did not refuse";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "This automation host does not support receipted text selection.");
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::runtimeIncompatible));
        EXPECT_EQ(failure.hint(), std::nullopt);
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
    }
    // Unlike the two refusals above, this default answers with an empty value, so a host has to
    // test for absence and not catch an error.
    EXPECT_EQ(facade.currentMouseLocation(), std::nullopt);
}

TEST(UIAutomationServiceProtocolTests, CapabilityDefaultsAreTheConservativeOnes) {
    MinimalCapabilityFacade facade;
    // Hosts hold a facade through this base alone, so the casts start from it. A cast straight
    // from `facade` to one of its own bases would be settled at compile time and would not
    // exercise the run-time lookup.
    UIAutomationServiceProtocol& held = facade;
    // The facade does not list this protocol among its direct bases; the cast finds it through one
    // of those it does list.
    auto* clicks = dynamic_cast<TargetedClickServiceProtocol*>(&held);
    // Fatal on purpose, since the lines below dereference the pointer.
    ASSERT_NE(clicks, nullptr);
    // Adopting the protocol is enough to announce targeted clicks, and the facade is then taken to
    // need the event-synthesizing permission. The three finer abilities stay off until a facade
    // overrides them.
    EXPECT_TRUE(clicks->supportsTargetedClicks());
    EXPECT_FALSE(clicks->supportsProcessGenerationPinnedClicks());
    EXPECT_FALSE(clicks->supportsStatelessClickVariants());
    EXPECT_FALSE(clicks->supportsTargetedClickAccessibilityValueDelivery());
    EXPECT_TRUE(clicks->targetedClickRequiresEventSynthesizingPermission());
    // The facade derives from this protocol directly, so the cast cannot give null and its result
    // is used at once.
    EXPECT_FALSE(dynamic_cast<TargetedHotkeyServiceProtocol*>(&held)->targetedHotkeyRequiresEventSynthesizingPermission());
    EXPECT_FALSE(dynamic_cast<CompositeTypeDeliveryServiceProtocol*>(&held)->supportsExactWindowCompositeTypeDelivery());
    const auto* elements = dynamic_cast<ElementActionAutomationServiceProtocol*>(&held);
    // One assertion covers three defaults: it fails if any of them turns true, but does not tell
    // which.
    EXPECT_FALSE(elements->supportsTextSelection() || elements->supportsSetValueResultTargetBinding() ||
                 elements->supportsProcessGenerationBoundElementMutations());
    // Capabilities the facade does not adopt are absent, not defaulted.
    EXPECT_EQ(dynamic_cast<UIAutomationActionOutcomeProviding*>(&held), nullptr);
    // A null pointer is how a host learns that a capability is missing, so these protocols must
    // not slip in through a base of the facade.
    EXPECT_EQ(dynamic_cast<ForegroundModifierClickServiceProtocol*>(&held), nullptr);
    EXPECT_EQ(dynamic_cast<ExactWindowDragServiceProtocol*>(&held), nullptr);
}

// Detection answers with a script of the test's, recording which form was asked.
class ScriptedDetectionFacade : public RecordingBaseFacade {
public:
    // A test can assign another function, for instance one that throws, and both plain reads then
    // behave that way. The default result carries snapshot id `S` whatever id the caller passed.
    std::function<ElementDetectionResult()> answer = [] {
        return ElementDetectionResult{"S", "", {}, DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    };

    ElementDetectionResult detectElements(const platform::Bytes&, const std::optional<std::string>&,
                                          const std::optional<WindowContext>&) override {
        // Recorded before the script runs, so a read that throws still leaves its entry.
        calls.push_back("detectElements");
        return answer();
    }
    ElementDetectionResult inspectAccessibilityTree(const std::optional<WindowContext>&) override {
        calls.push_back("inspectAccessibilityTree");
        return answer();
    }
};

// Gives its two detection forms different entries, so a test can see whether the time-out was
// passed on. The using-declaration keeps the three-argument form visible beside the override.
class TimeoutAdjustingDetectionFacade final : public ScriptedDetectionFacade,
                                              public DetectElementsRequestTimeoutAdjusting {
public:
    using ScriptedDetectionFacade::detectElements;
    ElementDetectionResult detectElements(const platform::Bytes&, const std::optional<std::string>&,
                                          const std::optional<WindowContext>&, double requestTimeoutSec) override {
        // The time-out is cut to whole seconds for the entry, so 12.0 is recorded as
        // `detectElements(12)`.
        calls.push_back("detectElements(" + std::to_string(static_cast<std::int64_t>(requestTimeoutSec)) + ")");
        return answer();
    }
};

// Still inherits the plain scripted reads, so a fallback past the outcome forms would show up in
// `calls` under the plain names.
class OutcomeDetectionFacade final : public ScriptedDetectionFacade, public UIAutomationObservationActionResultProviding {
public:
    UIAutomationActionResult<ElementDetectionResult> detectElementsWithOutcome(const platform::Bytes&,
                                                                               const std::optional<std::string>&,
                                                                               const std::optional<WindowContext>&,
                                                                               std::optional<double>) override {
        calls.push_back("detectElementsWithOutcome");
        // Deliberately a `TovikError`: after a focus request the shared wrapper would turn it into
        // an indeterminate `DesktopActionFailure`, so its unchanged arrival proves that the
        // wrapper was bypassed.
        throw TovikError::invalidInput("own");
    }
    UIAutomationActionResult<ElementDetectionResult> inspectAccessibilityTreeWithOutcome(
        const std::optional<WindowContext>&) override {
        calls.push_back("inspectAccessibilityTreeWithOutcome");
        // Reports no outcome even when focus is requested, where the wrapper would have reported a
        // dispatched one.
        return UIAutomationActionResult<ElementDetectionResult>(answer(), std::nullopt);
    }
};

// Takes an optional so that an unset flag can be tried separately from an explicit false.
WindowContext webFocusContext(std::optional<bool> focus) {
    WindowContext context;
    context.shouldFocusWebContent = focus;
    return context;
}

TEST(UIAutomationServiceProtocolDetectionTests, APlainReadHasNoOutcomeAndAWebFocusOneIsDispatchedUnverified) {
    ScriptedDetectionFacade facade;
    // The three ways of not asking for focus: no context, a context with the flag unset, and the
    // flag set to false. Each round detects once, which together with the focused call further
    // down makes the four entries counted at the end.
    for (const std::optional<WindowContext>& plain :
         {std::optional<WindowContext>(), std::optional(webFocusContext(std::nullopt)),
          std::optional(webFocusContext(false))}) {
        // The 5.0 is offered to a facade without a time-out form, so the plain read has to be
        // called all the same.
        EXPECT_EQ(facade.detectElementsResult({}, "S", plain, 5.0).outcome, std::nullopt);
        EXPECT_EQ(facade.inspectAccessibilityTreeResult(plain).outcome, std::nullopt);
    }
    const DesktopActionOutcome focused = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
    const auto result = facade.detectElementsResult({}, "S", webFocusContext(true), std::nullopt);
    EXPECT_EQ(result.outcome, focused);
    // The wrapper hands over only the payload and the outcome, so the remaining fields stay
    // absent.
    EXPECT_EQ(result.targetIdentity, std::nullopt);
    EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
    EXPECT_EQ(result.payload.snapshotId, "S");
    EXPECT_EQ(facade.inspectAccessibilityTreeResult(webFocusContext(true)).outcome, focused);
    // The time-out is not applied by a facade that takes none.
    EXPECT_EQ(std::count(facade.calls.begin(), facade.calls.end(), "detectElements"), 4);
}

TEST(UIAutomationServiceProtocolDetectionTests, AfterAWebFocusOnlyAnOutcomeCarryingFailurePassesUnchanged) {
    ScriptedDetectionFacade facade;
    const DesktopActionFailure own = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported, "own", "hint",
        std::nullopt, std::nullopt);
    facade.answer = [&]() -> ElementDetectionResult { throw own; };
    // Tried with and without a focus request, because a failure that carries its own outcome has
    // to pass in both cases.
    for (const std::optional<bool> focus : {std::optional<bool>(true), std::optional<bool>(false)}) {
        try {
            facade.detectElementsResult({}, std::nullopt, webFocusContext(focus), std::nullopt);
            ADD_FAILURE() << "answered";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure, own);
        }
    }

    // An error without an outcome takes the other two paths: unchanged when no focus was asked
    // for, converted when it was.
    facade.answer = []() -> ElementDetectionResult { throw TovikError::windowNotFound("window id 7"); };
    EXPECT_THROW(facade.detectElementsResult({}, std::nullopt, webFocusContext(false), std::nullopt), TovikError);
    // Returns the caught failure, or nothing if the read succeeded. A `TovikError` that was left
    // unconverted is not caught here and so fails the test as well.
    const auto failureAfterFocus = [&](const std::function<void()>& read) -> std::optional<DesktopActionFailure> {
        try {
            read();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    };
    const auto detected =
        failureAfterFocus([&] { facade.detectElementsResult({}, std::nullopt, webFocusContext(true), std::nullopt); });
    // Has to be fatal, since the following lines read through the optional.
    ASSERT_TRUE(detected.has_value());
    EXPECT_EQ(detected->outcome(),
              DesktopActionOutcome::indeterminate(
                  DesktopActionOutcome::Route::local,
                  DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                                 DesktopActionOutcome::Delivery::Mode::background},
                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(detected->message(), "Element detection failed after web-content focus may have been dispatched.");
    EXPECT_EQ(detected->hint(), "Observe the target before retrying with web focus enabled.");
    // The window error no longer exists as a type at this point, so the match on its description
    // is what ties the new failure to its cause.
    EXPECT_EQ(detected->causeDescription(), TovikError::windowNotFound("window id 7").localizedDescription());
    // The script still throws the same window error; what differs from detection is the operation
    // name at the start of the message.
    const auto inspected = failureAfterFocus([&] { facade.inspectAccessibilityTreeResult(webFocusContext(true)); });
    ASSERT_TRUE(inspected.has_value());
    EXPECT_EQ(inspected->message(), "Accessibility inspection failed after web-content focus may have been dispatched.");

    // Without a tree inspection of its own the facade's default refusal is what fails.
    RecordingBaseFacade bare;
    try {
        // With no context there is no focus request, so the wrapper rethrows and the default's
        // `TovikError` arrives under its own type.
        bare.inspectAccessibilityTreeResult(std::nullopt);
        ADD_FAILURE() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), "Not implemented: inspectAccessibilityTree");
    }
}

TEST(UIAutomationServiceProtocolDetectionTests, TheCapabilitiesThatTakeOverDetectionAreAskedFirst) {
    TimeoutAdjustingDetectionFacade adjusting;
    // The same facade is asked twice, with and without a time-out, to show that the choice depends
    // on the argument as well as on the capability.
    adjusting.detectElementsResult({}, std::nullopt, std::nullopt, 12.0);
    adjusting.detectElementsResult({}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(adjusting.calls, (std::vector<std::string>{"detectElements(12)", "detectElements"}));

    OutcomeDetectionFacade own;
    // Its own form answers completely, errors included, web focus or not.
    try {
        // Focus and a time-out are both requested, either of which would matter on the plain path;
        // the facade's own form has to win regardless.
        own.detectElementsResult({}, std::nullopt, webFocusContext(true), 1.0);
        ADD_FAILURE() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(), TovikError::invalidInput("own").localizedDescription());
    }
    EXPECT_EQ(own.inspectAccessibilityTreeResult(webFocusContext(true)).outcome, std::nullopt);
    // No plain read appears in the list, so the outcome forms were not tried in addition to the
    // plain ones but in their place.
    EXPECT_EQ(own.calls, (std::vector<std::string>{"detectElementsWithOutcome", "inspectAccessibilityTreeWithOutcome"}));
}

} // namespace
} // namespace tovik::automation
