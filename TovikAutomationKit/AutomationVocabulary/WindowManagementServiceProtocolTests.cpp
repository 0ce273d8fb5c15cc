/*
 * Checks how WindowManagementServiceProtocol picks among the ways a service can report a window
 * mutation, using fakes that differ in the optional capability interfaces they add. The fakes
 * append names to a `calls` vector as their methods run, so a test can compare both the outcome
 * that came back and the route that produced it. A table of calls drives the seven mutations
 * through three of the fakes. The remaining tests cover focus, inventory, the protocol's default
 * bodies, and the validation that ties a result to the expected window.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionOutcomeProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowManagementFocusProofProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationInventoryProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Outcome = DesktopActionOutcome;
using platform::Point;
using platform::Rect;
using platform::Size;

// Shared by confirmed() and unverified(), so the validation test can check that this same delivery
// reappears in the indeterminate outcome built from an unverified result.
const Outcome::Delivery kBackgroundValue{Outcome::Delivery::Mechanism::accessibilityValue,
                                         Outcome::Delivery::Mode::background};

// Stands for an answer from a result provider. It differs from fromOutcomeForm(), so the outcome
// alone already shows which capability replied.
Outcome confirmed() {
    return Outcome::confirmedChange(Outcome::Route::local, kBackgroundValue, Outcome::DispatchUnitCount::one());
}
Outcome fromOutcomeForm() { return Outcome::confirmedNoChange(Outcome::Route::local); }
// Counts two dispatch units where confirmed() counts one, so a test that expects the count to be
// carried over cannot pass on a fixed value of one.
Outcome unverified() {
    return Outcome::dispatchedUnverified(Outcome::Route::local, kBackgroundValue,
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::make(2));
}

// The identity that the tests expect, with the same 42 that they pass to WindowTarget::windowId.
// Passing std::nullopt gives an identity without bounds, which validation rejects as incomplete.
WindowMutationIdentity pinned(std::optional<Rect> bounds = Rect(10, 20, 800, 600)) {
    return WindowMutationIdentity{42, 501, 777, bounds, false};
}

// Implements every requirement and records which one ran; no capability.
class RecordingWindowService : public virtual WindowManagementServiceProtocol {
public:
    using WindowManagementServiceProtocol::closeWindow;
    using WindowManagementServiceProtocol::restoreWindow;
    // Entries stay in the order the methods ran. The derived fakes append to this same vector, so
    // an unwanted second call shows up as an extra entry.
    std::vector<std::string> calls;
    // What listWindows hands back. The tests leave it empty, so an inventory taken from this fake
    // has no items.
    std::vector<ServiceWindowInfo> listed;

    void closeWindow(const WindowTarget&) override { calls.emplace_back("closeWindow"); }
    // The flag is written into the entry, which lets a test see that the caller's fallback choice
    // arrived here unchanged.
    void closeWindow(const WindowTarget&, const WindowMutationIdentity&, bool fallback) override {
        calls.emplace_back(fallback ? "closeWindow(pinned, fallback)" : "closeWindow(pinned)");
    }
    void minimizeWindow(const WindowTarget&) override { calls.emplace_back("minimizeWindow"); }
    void minimizeWindow(const WindowTarget&, const WindowMutationIdentity&) override {
        calls.emplace_back("minimizeWindow(pinned)");
    }
    // Only the pinned restore is overridden. The form without an identity comes from the protocol
    // through the using declaration above.
    void restoreWindow(const WindowTarget&, const WindowMutationIdentity&) override {
        calls.emplace_back("restoreWindow(pinned)");
    }
    void maximizeWindow(const WindowTarget&) override { calls.emplace_back("maximizeWindow"); }
    void maximizeWindow(const WindowTarget&, const WindowMutationIdentity&) override {
        calls.emplace_back("maximizeWindow(pinned)");
    }
    void moveWindow(const WindowTarget&, Point) override { calls.emplace_back("moveWindow"); }
    void moveWindow(const WindowTarget&, const WindowMutationIdentity&, Point) override {
        calls.emplace_back("moveWindow(pinned)");
    }
    void resizeWindow(const WindowTarget&, Size) override { calls.emplace_back("resizeWindow"); }
    void resizeWindow(const WindowTarget&, const WindowMutationIdentity&, Size) override {
        calls.emplace_back("resizeWindow(pinned)");
    }
    void setWindowBounds(const WindowTarget&, Rect) override { calls.emplace_back("setWindowBounds"); }
    void setWindowBounds(const WindowTarget&, const WindowMutationIdentity&, Rect) override {
        calls.emplace_back("setWindowBounds(pinned)");
    }
    void focusWindow(const WindowTarget&) override { calls.emplace_back("focusWindow"); }
    std::vector<ServiceWindowInfo> listWindows(const WindowTarget&) override {
        calls.emplace_back("listWindows");
        return listed;
    }
    // Leaves no entry in `calls`, unlike the mutations and listWindows.
    std::optional<ServiceWindowInfo> getFocusedWindow() override { return std::nullopt; }
};

// Adds only the capability that returns an optional outcome. The using declarations put the void
// forms' names in this class, so name lookup for them stops here instead of searching both bases.
class OutcomeOnlyService : public RecordingWindowService, public WindowManagementActionOutcomeProviding {
public:
    using RecordingWindowService::closeWindow;
    using RecordingWindowService::maximizeWindow;
    using RecordingWindowService::minimizeWindow;
    using RecordingWindowService::moveWindow;
    using RecordingWindowService::resizeWindow;
    using RecordingWindowService::restoreWindow;
    using RecordingWindowService::setWindowBounds;

    // Logs the form and returns an engaged optional. The no-change outcome is the mark by which
    // the tests recognise this capability.
    std::optional<Outcome> record(const char* name) {
        calls.emplace_back(name);
        return fromOutcomeForm();
    }
    // This form takes no fallback flag, unlike the void and action-result closes, so it cannot
    // express a close that permits fallback.
    std::optional<Outcome> closeWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&) override {
        return record("closeWindowWithOutcome");
    }
    std::optional<Outcome> minimizeWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&) override {
        return record("minimizeWindowWithOutcome");
    }
    std::optional<Outcome> restoreWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&) override {
        return record("restoreWindowWithOutcome");
    }
    std::optional<Outcome> maximizeWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&) override {
        return record("maximizeWindowWithOutcome");
    }
    std::optional<Outcome> moveWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&, Point) override {
        return record("moveWindowWithOutcome");
    }
    std::optional<Outcome> resizeWindowWithOutcome(const WindowTarget&, const WindowMutationIdentity&, Size) override {
        return record("resizeWindowWithOutcome");
    }
    std::optional<Outcome> setWindowBoundsWithOutcome(const WindowTarget&, const WindowMutationIdentity&,
                                                      Rect) override {
        return record("setWindowBoundsWithOutcome");
    }
};

// Offers both capabilities at once, so the tests can prove precedence: if the protocol tried the
// outcome form first, or as well, a name ending in WithOutcome would appear in `calls`.
class ResultAndOutcomeService : public OutcomeOnlyService, public WindowManagementActionResultProviding {
public:
    // Logs the form and answers with confirmed(), which sets these replies apart from the ones
    // made by record().
    DesktopActionResult<> result(const char* name) {
        calls.emplace_back(name);
        return DesktopActionResult<>(confirmed());
    }
    // The fallback flag is neither used nor logged, so closes with and without fallback leave the
    // same entry.
    DesktopActionResult<> closeWindowActionResult(const WindowTarget&, const WindowMutationIdentity&,
                                                  bool) override {
        return result("closeWindowActionResult");
    }
    DesktopActionResult<> minimizeWindowActionResult(const WindowTarget&, const WindowMutationIdentity&) override {
        return result("minimizeWindowActionResult");
    }
    DesktopActionResult<> restoreWindowActionResult(const WindowTarget&, const WindowMutationIdentity&) override {
        return result("restoreWindowActionResult");
    }
    DesktopActionResult<> maximizeWindowActionResult(const WindowTarget&, const WindowMutationIdentity&) override {
        return result("maximizeWindowActionResult");
    }
    DesktopActionResult<> moveWindowActionResult(const WindowTarget&, const WindowMutationIdentity&, Point) override {
        return result("moveWindowActionResult");
    }
    DesktopActionResult<> resizeWindowActionResult(const WindowTarget&, const WindowMutationIdentity&, Size) override {
        return result("resizeWindowActionResult");
    }
    DesktopActionResult<> setWindowBoundsActionResult(const WindowTarget&, const WindowMutationIdentity&,
                                                      Rect) override {
        return result("setWindowBoundsActionResult");
    }
};

// Adds the focus capability alone; the mutations still run as the plain recording fake defines
// them.
class FocusingService : public RecordingWindowService, public WindowManagementFocusProofProviding {
public:
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget&) override {
        calls.emplace_back("focusWindowActionResult");
        return UIAutomationActionResult<>(std::monostate{}, confirmed());
    }
    // The suffix in the entry separates this overload from the one without an identity, since both
    // return the same outcome.
    UIAutomationActionResult<> focusWindowActionResult(const WindowTarget&, const WindowMutationIdentity&) override {
        calls.emplace_back("focusWindowActionResult(pinned)");
        return UIAutomationActionResult<>(std::monostate{}, confirmed());
    }
    // Answers with a value-initialised window and logs nothing, so a call routed here would leave
    // `calls` unchanged.
    UIAutomationActionResult<ServiceWindowInfo> focusWindowProofActionResult(const WindowTarget&,
                                                                             const WindowMutationIdentity&) override {
        return UIAutomationActionResult<ServiceWindowInfo>(ServiceWindowInfo{}, confirmed());
    }
};

class InventoryService : public RecordingWindowService, public WindowMutationInventoryProviding {
public:
    // Reports an empty list as complete. With the same empty contents, the plain fake must be
    // reported as partial, so only the capability can account for the difference.
    DesktopTargetPlanning::Inventory<ServiceWindowInfo> windowMutationInventory(const WindowTarget&) override {
        calls.emplace_back("windowMutationInventory");
        return DesktopTargetPlanning::Inventory<ServiceWindowInfo>::complete({});
    }
};

// One row of the table: a label for failure messages and the call to make.
struct ResultCall {
    const char* name;
    // Takes the protocol by reference, so `s` in the generic lambdas below is the base type
    // whichever fake is passed. The protocol therefore has to discover the extra capabilities at
    // run time.
    std::function<DesktopActionResult<>(WindowManagementServiceProtocol&)> run;
};

// The order of the rows is a contract: the routing test pairs row i with entry i of three name
// lists, so a row added or moved here must be added or moved there too.
std::vector<ResultCall> resultCalls() {
    const WindowTarget target = WindowTarget::windowId(42);
    const WindowMutationIdentity identity = pinned();
    // The lambdas capture by copy because they outlive this function; references to `target` and
    // `identity` would dangle once the vector is returned.
    return {
        {"close", [=](auto& s) { return s.closeWindowResult(target, identity, false); }},
        {"minimize", [=](auto& s) { return s.minimizeWindowResult(target, identity); }},
        {"restore", [=](auto& s) { return s.restoreWindowResult(target, identity); }},
        {"maximize", [=](auto& s) { return s.maximizeWindowResult(target, identity); }},
        {"move", [=](auto& s) { return s.moveWindowResult(target, identity, Point{1, 2}); }},
        {"resize", [=](auto& s) { return s.resizeWindowResult(target, identity, Size{3, 4}); }},
        {"setBounds", [=](auto& s) { return s.setWindowBoundsResult(target, identity, Rect(1, 2, 3, 4)); }},
    };
}

// Runs each mutation against three levels of capability and expects exactly one recorded call: the
// action result if offered, else the outcome form, else the pinned void form.
TEST(WindowManagementServiceProtocolTest, ResultFormsCallExactlyTheRichestFormTheConformerOffers) {
    const std::vector<std::string> actionResults = {
        "closeWindowActionResult", "minimizeWindowActionResult", "restoreWindowActionResult",
        "maximizeWindowActionResult", "moveWindowActionResult", "resizeWindowActionResult",
        "setWindowBoundsActionResult"};
    const std::vector<std::string> withOutcomes = {
        "closeWindowWithOutcome", "minimizeWindowWithOutcome", "restoreWindowWithOutcome",
        "maximizeWindowWithOutcome", "moveWindowWithOutcome", "resizeWindowWithOutcome", "setWindowBoundsWithOutcome"};
    const std::vector<std::string> pinnedForms = {
        "closeWindow(pinned)", "minimizeWindow(pinned)", "restoreWindow(pinned)", "maximizeWindow(pinned)",
        "moveWindow(pinned)", "resizeWindow(pinned)", "setWindowBounds(pinned)"};
    const auto calls = resultCalls();
    // Each round builds new fakes, so `calls` starts empty and the one-element comparison also
    // rules out a second dispatch. Row 0, for instance, must yield just closeWindowActionResult,
    // closeWindowWithOutcome and closeWindow(pinned) in turn.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ResultAndOutcomeService both;
        EXPECT_EQ(calls[i].run(both).outcome, confirmed()) << calls[i].name;
        EXPECT_EQ(both.calls, std::vector<std::string>{actionResults[i]}) << calls[i].name;

        OutcomeOnlyService outcomeOnly;
        EXPECT_EQ(calls[i].run(outcomeOnly).outcome, fromOutcomeForm()) << calls[i].name;
        EXPECT_EQ(outcomeOnly.calls, std::vector<std::string>{withOutcomes[i]}) << calls[i].name;

        // A void form reports nothing, so the result must carry no outcome rather than an assumed
        // success.
        RecordingWindowService neither;
        EXPECT_EQ(calls[i].run(neither).outcome, std::nullopt) << calls[i].name;
        EXPECT_EQ(neither.calls, std::vector<std::string>{pinnedForms[i]}) << calls[i].name;
    }
}

// The outcome form has no parameter for fallback, so choosing it here would silently drop the
// caller's permission. The void form is used instead, at the price of having no outcome.
TEST(WindowManagementServiceProtocolTest, ACloseWithFallbackSkipsTheOutcomeFormThatHasNone) {
    OutcomeOnlyService outcomeOnly;
    EXPECT_EQ(outcomeOnly.closeWindowResult(WindowTarget::windowId(42), pinned(), true).outcome, std::nullopt);
    EXPECT_EQ(outcomeOnly.calls, std::vector<std::string>{"closeWindow(pinned, fallback)"});

    // The action-result close does accept the flag, so with that capability present a fallback
    // close keeps both its route and its outcome.
    ResultAndOutcomeService both;
    EXPECT_EQ(both.closeWindowResult(WindowTarget::windowId(42), pinned(), true).outcome, confirmed());
    EXPECT_EQ(both.calls, std::vector<std::string>{"closeWindowActionResult"});
}

TEST(WindowManagementServiceProtocolTest, InventoryWithoutTheCapabilityIsPartialEvenWhenEmpty) {
    // An empty list from a service that cannot vouch for completeness does not prove that no
    // windows exist, so the protocol marks it partial and adds one warning.
    RecordingWindowService plain;
    const auto inventory = plain.mutationInventory(WindowTarget::frontmost());
    EXPECT_TRUE(inventory.items.empty());
    EXPECT_EQ(inventory.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(inventory.warnings,
              std::vector<std::string>{"Window mutation inventory completeness was not reported by this service."});

    // The single entry shows that the capability's own inventory was used and listWindows was not
    // called as well.
    InventoryService capable;
    EXPECT_TRUE(capable.mutationInventory(WindowTarget::frontmost()).isComplete());
    EXPECT_EQ(capable.calls, std::vector<std::string>{"windowMutationInventory"});
}

// Runs a call that must be refused and checks the whole failure. Only DesktopActionFailure is
// caught; another exception type leaves the helper and fails the test by itself.
void expectRuntimeIncompatible(const std::function<void()>& call, const std::string& message,
                               const std::string& hint) {
    try {
        call();
        ADD_FAILURE() << "no refusal for " << message;
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), message);
        EXPECT_EQ(failure.hint(), hint);
        // A refusal of this kind starts in the protocol itself, so it wraps no underlying cause
        // and carries no standard code.
        EXPECT_EQ(failure.causeDescription(), std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        EXPECT_EQ(failure.outcome(), Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::runtimeIncompatible));
        // The expected outcome above is built from route and reason only, so this separately pins
        // the escalation that goes with that reason.
        EXPECT_EQ(failure.outcome().escalation(), Outcome::Escalation::updateRuntime);
    }
}

// Unlike the mutations, focus has no weaker form to fall back on: without the capability, both
// overloads throw, each with its own message and hint.
TEST(WindowManagementServiceProtocolTest, FocusFormsUseTheFocusCapabilitiesOrRefuse) {
    FocusingService focusing;
    EXPECT_EQ(focusing.focusWindowResult(WindowTarget::windowId(42)).outcome, confirmed());
    EXPECT_EQ(focusing.focusWindowResult(WindowTarget::windowId(42), pinned()).outcome, confirmed());
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its comma into separate macro arguments.
    EXPECT_EQ(focusing.calls, (std::vector<std::string>{"focusWindowActionResult", "focusWindowActionResult(pinned)"}));

    RecordingWindowService plain;
    expectRuntimeIncompatible([&] { plain.focusWindowResult(WindowTarget::windowId(42)); },
                              "This window service cannot return a canonical focus outcome and exact target.",
                              "Update the runtime host or use the legacy void focus API explicitly.");
    expectRuntimeIncompatible([&] { plain.focusWindowResult(WindowTarget::windowId(42), pinned()); },
                              "This window service cannot bind focus to an exact process-generation receipt.",
                              "Update the runtime host before retrying exact focus.");
    // The void focusWindow would have logged an entry, so an empty vector proves that the refusal
    // came before anything was tried.
    EXPECT_TRUE(plain.calls.empty());
}

// Only the requirements without a default; everything pinned comes from the protocol.
class MinimalService : public WindowManagementServiceProtocol {
public:
    // Only the plain closeWindow writes here; the other overrides have empty bodies and leave no
    // trace.
    std::vector<std::string> calls;
    // Declaring this override hides the protocol's other closeWindow overloads, so the using
    // declaration that follows brings them back. Without it, the calls with a flag or an identity
    // would not compile on this type.
    void closeWindow(const WindowTarget&) override { calls.emplace_back("closeWindow"); }
    using WindowManagementServiceProtocol::closeWindow;
    void minimizeWindow(const WindowTarget&) override {}
    using WindowManagementServiceProtocol::minimizeWindow;
    void maximizeWindow(const WindowTarget&) override {}
    using WindowManagementServiceProtocol::maximizeWindow;
    void moveWindow(const WindowTarget&, Point) override {}
    using WindowManagementServiceProtocol::moveWindow;
    void resizeWindow(const WindowTarget&, Size) override {}
    using WindowManagementServiceProtocol::resizeWindow;
    void setWindowBounds(const WindowTarget&, Rect) override {}
    using WindowManagementServiceProtocol::setWindowBounds;
    void focusWindow(const WindowTarget&) override {}
    std::vector<ServiceWindowInfo> listWindows(const WindowTarget&) override { return {}; }
    std::optional<ServiceWindowInfo> getFocusedWindow() override { return std::nullopt; }
};

// Turns the thrown error into text that can be compared. A call that throws nothing gives the
// sentinel below, which then shows up as a plain mismatch; exceptions other than TovikError pass
// through.
std::string thrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    return "no error";
}

TEST(WindowManagementServiceProtocolTest, DefaultFormsRefuseBeforeDispatchingAnything) {
    MinimalService service;
    const WindowTarget target = WindowTarget::windowId(42);
    // With fallback allowed, the default body may use the plain close, which logs one entry. With
    // it denied, the same overload throws instead of running a close that was not permitted.
    service.closeWindow(target, true);
    EXPECT_EQ(service.calls, std::vector<std::string>{"closeWindow"});
    try {
        service.closeWindow(target, false);
        ADD_FAILURE() << "background close accepted";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::operationError("This window service does not implement AX-only background close"));
    }
    const TovikError unsupported = TovikError::serviceUnavailable(
        "This window service does not support process-generation-pinned mutations; update the runtime host");
    // Seven of these pass an identity and one is the restore without one. All share a single
    // error, so a default that reported something else, or fell back on a plain form, would fail
    // the comparison.
    const std::vector<std::function<void()>> pinnedCalls = {
        [&] { service.closeWindow(target, pinned(), true); },
        [&] { service.minimizeWindow(target, pinned()); },
        [&] { service.restoreWindow(target); },
        [&] { service.restoreWindow(target, pinned()); },
        [&] { service.maximizeWindow(target, pinned()); },
        [&] { service.moveWindow(target, pinned(), Point{1, 1}); },
        [&] { service.resizeWindow(target, pinned(), Size{1, 1}); },
        [&] { service.setWindowBounds(target, pinned(), Rect(1, 1, 1, 1)); },
    };
    for (const auto& call : pinnedCalls)
        EXPECT_EQ(thrownText(call), unsupported.localizedDescription());
    // The count still stands at the one close made at the start. Even the pinned close that allows
    // fallback did not reach the plain closeWindow, which would have dropped the identity.
    EXPECT_EQ(service.calls.size(), 1u);
}

// Bounds are given separately from the identity, which may hold its own, so a caller that wants a
// consistent target has to pass the same rectangle in both places.
DesktopTargetIdentity exactTarget(WindowMutationIdentity identity, Rect bounds) {
    return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(std::move(identity), bounds, std::nullopt));
}

// Returns the failure by value so that a test can inspect several of its parts after the throw.
DesktopActionFailure validationFailure(WindowManagementServiceProtocol& service, const UIAutomationActionResult<>& result,
                                       const WindowMutationIdentity& expected) {
    try {
        service.validatedWindowMutationResult(result, expected, "Move window");
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    // Reached only if validation accepted the result. The test is marked as failed, and a
    // placeholder refusal is returned so that the caller's checks still have an object to read.
    ADD_FAILURE() << "validated";
    return DesktopActionFailure::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest, "", {}, {});
}

TEST(WindowManagementServiceProtocolTest, ValidationAttachesTheExpectedWindowOnlyForAResultProvider) {
    ResultAndOutcomeService provider;
    // The result arrives without a target, so validation fills it in from the expected identity
    // and its bounds: window 42 at 10, 20 with size 800 by 600.
    const auto validated = provider.validatedWindowMutationResult(DesktopActionResult<>(unverified()), pinned(), "Move window");
    // Validation adds a target but no certainty: an unverified outcome stays unverified.
    EXPECT_EQ(validated.outcome, unverified());
    // Fatal on purpose, since the next line dereferences the optional.
    ASSERT_TRUE(validated.targetIdentity);
    EXPECT_EQ(*validated.targetIdentity, exactTarget(pinned(), Rect(10, 20, 800, 600)));

    // The same input is refused when the service is no result provider, so the check concerns the
    // service as well as the result.
    RecordingWindowService neither;
    expectRuntimeIncompatible(
        [&] { neither.validatedWindowMutationResult(DesktopActionResult<>(unverified()), pinned(), "Move window"); },
        "Move window requires a canonical exact-window result provider.",
        "Update the runtime host or use the legacy non-result API explicitly.");
}

TEST(WindowManagementServiceProtocolTest, ValidationRefusesResultsItCannotTieToTheExpectedWindow) {
    ResultAndOutcomeService service;
    // Holds the same numbers as pinned(), in the receipt's own order. The failures below carry it
    // so that a caller still knows which window was meant.
    const DesktopActionTargetReceipt receipt{501, 777, 42};

    // Without an outcome nobody can tell whether the window changed, so the failure is
    // indeterminate, with no delivery or unit count to report, rather than refused.
    const auto noOutcome = validationFailure(service, UIAutomationActionResult<>(std::monostate{}, std::nullopt), pinned());
    EXPECT_EQ(noOutcome.message(), "Move window returned without a canonical outcome.");
    EXPECT_EQ(noOutcome.hint(), "Observe the exact window before retrying and update the runtime host.");
    EXPECT_EQ(noOutcome.outcome(), Outcome::indeterminate(Outcome::Route::local, std::nullopt,
                                                          Outcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(noOutcome.targetReceipt(), receipt);

    // An unsuccessful outcome is passed on unchanged, so its own reason and escalation survive.
    const Outcome refused = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
    const auto rejected = validationFailure(service, UIAutomationActionResult<>(std::monostate{}, refused), pinned());
    EXPECT_EQ(rejected.message(), "Move window did not return a successful outcome.");
    EXPECT_EQ(rejected.hint(), "Follow the canonical escalation metadata before deciding whether to retry.");
    EXPECT_EQ(rejected.outcome(), refused);
    EXPECT_EQ(rejected.targetReceipt(), receipt);

    // The expected identity lacks bounds, so no exact target can be formed although the action was
    // dispatched. The outcome becomes indeterminate but keeps the delivery and the two units, and
    // the receipt is still produced because it needs no bounds.
    const auto incomplete =
        validationFailure(service, UIAutomationActionResult<>(std::monostate{}, unverified()), pinned(std::nullopt));
    EXPECT_EQ(incomplete.message(), "Move window caller held an incomplete exact-window target.");
    EXPECT_EQ(incomplete.hint(), "Observe the selected window before retrying.");
    EXPECT_TRUE(incomplete.causeDescription());
    EXPECT_EQ(incomplete.outcome(),
              Outcome::indeterminate(Outcome::Route::local, kBackgroundValue,
                                     Outcome::IndeterminateEvidence::completionUnknown, Outcome::DispatchUnitCount::make(2)));
    EXPECT_EQ(incomplete.targetReceipt(), receipt);

    // Bounds that are present but not a number count as incomplete too, even with a confirmed
    // outcome.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto notANumber =
        validationFailure(service, UIAutomationActionResult<>(std::monostate{}, confirmed()), pinned(Rect(nan, 0, 10, 10)));
    EXPECT_EQ(notANumber.message(), "Move window caller held an incomplete exact-window target.");

    // Only the window number differs, 43 against 42, with equal bounds, so the identity alone must
    // cause the mismatch.
    WindowMutationIdentity other = pinned();
    other.windowID = 43;
    const auto mismatched = validationFailure(
        service, UIAutomationActionResult<>(std::monostate{}, confirmed(), exactTarget(other, Rect(10, 20, 800, 600))),
        pinned());
    EXPECT_EQ(mismatched.message(), "Move window returned a mismatched exact-window target.");
    EXPECT_EQ(mismatched.hint(), "Observe the selected window before retrying and update the runtime host.");
    EXPECT_EQ(mismatched.targetReceipt(), receipt);
    // The confirmed outcome had one unit, and that count survives as possibly dispatched:
    // something may have happened, just not provably to the expected window.
    EXPECT_EQ(mismatched.outcome().dispatchState(), Outcome::DispatchState::mayHaveDispatched(Outcome::DispatchUnitCount::one()));

    // The minimized flag is not part of the comparison; the bounds are, exactly.
    WindowMutationIdentity minimized = pinned();
    minimized.isMinimized = true;
    const UIAutomationActionResult<> same(std::monostate{}, confirmed(), exactTarget(minimized, Rect(10, 20, 800, 600)));
    // When the result brings its own matching target, that target is returned.
    EXPECT_EQ(service.validatedWindowMutationResult(same, pinned(), "Move window").targetIdentity, same.targetIdentity);
    // A shift of one point, x 11 against 10, is enough to fail here, whereas boundsMatch with
    // canonicalTolerance would accept it.
    const auto moved = validationFailure(
        service,
        UIAutomationActionResult<>(std::monostate{}, confirmed(),
                                   exactTarget(pinned(Rect(11, 20, 800, 600)), Rect(11, 20, 800, 600))),
        pinned());
    EXPECT_EQ(moved.message(), "Move window returned a mismatched exact-window target.");
}

} // namespace
} // namespace tovik::automation
