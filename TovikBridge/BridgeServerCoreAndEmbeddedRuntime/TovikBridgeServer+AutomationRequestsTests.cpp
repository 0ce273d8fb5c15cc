/*
 * Tests the automation request handling of the bridge server against fake facades that record each
 * call and the request rebuilt from it. Some tests enter through the full dispatch to see where an
 * operation is routed, while others call the handlers directly with the attested flag set or
 * cleared. A plain facade and an outcome-reporting one give the same answers, so swapping them
 * isolates how outcomes and fallback targets are treated. The focus tests add a server whose view
 * of the desktop is held in local variables, which lets a window move, vanish or change owner
 * generation between capture and request.
 */
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using AutomationRequestsDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using AutomationRequestsOutcome = DesktopActionOutcome;

// The canonical bytes of a request, so the request a facade call was rebuilt from can be
// compared with the one that was sent.
std::string automationRequestsCanonical(const TovikBridgeRequest& request) {
    return platform::json::encode(request, platform::json::CoderOptions::canonical());
}

// Everything but the snapshot ID is fixed, so two calls with the same ID compare equal and a test
// can check a whole answer at once.
automation::ElementDetectionResult automationRequestsDetection(std::string snapshotID) {
    return automation::ElementDetectionResult{std::move(snapshotID), "/tmp/shot.png", automation::DetectedElements{},
                                              automation::DetectionMetadata(0.25, 0, "AX", {"w"}, std::nullopt, false)};
}

// A window context of process 42's window 9; `focus` is its web-content focus request.
automation::WindowContext automationRequestsContext(std::optional<bool> focus) {
    // Context and receipt agree on process, window and bounds, so with focus set to true it passes
    // the consistency check. Tests that need a refusal spoil one field of it.
    automation::WindowContext context;
    context.applicationProcessId = 42;
    context.applicationProcessStartIdentity = 7;
    context.windowID = 9;
    context.windowBounds = platform::Rect{0, 0, 100, 80};
    // The receipt lists the window first and its owner second: window 9, process 42, generation 7.
    // The bounds repeat those of the context because the two are compared exactly.
    context.windowMutationIdentity =
        automation::WindowMutationIdentity{9, 42, 7, platform::Rect{0, 0, 100, 80}, std::nullopt};
    context.shouldFocusWebContent = focus;
    return context;
}

// An accepted but unverified delivery, as an outcome facade reports it for untargeted input.
AutomationRequestsOutcome automationRequestsDispatched() {
    // The count of two differs from the single unit the handler records for its own gestures. A
    // matching outcome therefore shows that the facade's report was passed through and not
    // rebuilt.
    return AutomationRequestsOutcome::dispatchedUnverified(
        AutomationRequestsOutcome::Route::local,
        AutomationRequestsOutcome::Delivery{AutomationRequestsOutcome::Delivery::Mechanism::globalEvents,
                                            AutomationRequestsOutcome::Delivery::Mode::foreground},
        AutomationRequestsOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        AutomationRequestsOutcome::DispatchUnitCount::make(2));
}

// The message of the refusal `body` throws, and whether it was the action failure of a handler
// this host does not carry (rather than an envelope); nothing when it returns or throws anything
// else.
struct AutomationRequestsRefusal {
    std::string message;
    // True for a DesktopActionFailure, false for a TovikBridgeErrorEnvelope.
    bool interim = false;
};
template <typename F> std::optional<AutomationRequestsRefusal> automationRequestsRefusal(F&& body) {
    try {
        body();
    } catch (const DesktopActionFailure& failure) {
        return AutomationRequestsRefusal{failure.message(), true};
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return AutomationRequestsRefusal{envelope.message(), false};
    }
    // Reached only when the body returned normally, so an empty result tells a test that the
    // expected refusal did not happen.
    return std::nullopt;
}

// Shared setup for the tests below. The harness base supplies the server and its services, and the
// fixture adds the two facades and the helpers that choose between full dispatch, a family's
// handler and the bare focus check.
class TovikBridgeAutomationRequests : public ::testing::Test, protected fakes::ActionServerHarness {
protected:
    // Offers the plain calls without reporting outcomes, so attested runner actions are refused
    // while it is installed.
    std::shared_ptr<fakes::AutomationGroupFacade> facade = std::make_shared<fakes::AutomationGroupFacade>();
    std::shared_ptr<fakes::AutomationGroupOutcomeFacade> outcomeFacade =
        std::make_shared<fakes::AutomationGroupOutcomeFacade>();

    void SetUp() override {
        // The plain facade is the default. Tests about outcomes replace it in the services before
        // they send anything.
        services->facade = facade;
        // Both facades get the same canned answers, so a swap changes outcome reporting and not
        // the results. The cast gives both list elements one pointer type, without which the
        // braced list would not deduce.
        for (fakes::AutomationGroupFacade* each : {facade.get(), static_cast<fakes::AutomationGroupFacade*>(outcomeFacade.get())}) {
            each->detection = [] { return automationRequestsDetection("S9"); };
            each->wait = [] { return automation::WaitForElementResult(false, std::nullopt, 2.5, {"late"}); };
        }
    }

    // To the handler of the request's own family among the automation ones, as the dispatch sends it.
    TovikBridgeHandledResponse handle(const TovikBridgeRequest& request, bool attested = false) {
        using Family = TovikBridgeOperationResultSemantics::DispatchFamily;
        // The handler reads the flag from the request scope, so the call has to happen inside this
        // callable. Running it after withValue returned would lose the value.
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            switch (TovikBridgeOperationResultSemantics::operationDescriptor(request.operation()).dispatchFamily) {
            case Family::targetedInput: return server->handleTargetedAutomationRequest(request);
            case Family::elementAction: return server->handleElementActionRequest(request);
            // Operations of every other family land here too, including those the automation
            // handler does not know. The test of cases outside the group relies on this.
            default: return server->handleAutomationRequest(request);
            }
        });
    }
    // Goes through the server's entry point and leaves the choice of handler to it, so this helper
    // tests the routing that handle replaces with its own switch. It does not set the attested
    // flag.
    TovikBridgeHandledResponse dispatch(const TovikBridgeRequest& request) {
        return server->handleAuthorized(request, std::nullopt, automation::PermissionsStatus{});
    }
    // Runs the focus check alone, without a detection behind it, so a test can look at the
    // returned identity directly.
    std::optional<automation::DesktopTargetIdentity> focusTarget(const std::optional<automation::WindowContext>& context,
                                                                 bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            return server->requireFocusMutationTarget(context, TovikBridgeOperation::inspectAccessibilityTree);
        });
    }
};

// Sends a sample of each listed operation through the full dispatch. A row either reaches exactly
// one plain facade call or is refused with a known message before the facade is touched.
TEST_F(TovikBridgeAutomationRequests, DispatchSendsTheWholeAutomationGroupToTheAutomationHandler) {
    // The facade here is neither an element, a targeted-typing nor a click service, so each row
    // shows where it went by what answered it.
    struct Case {
        std::string name;
        std::string facadeCall;  // the plain call the row reached; empty when it was refused
        std::string refusal;
        // Tells which of the two exception types carried the refusal, since the message alone
        // would not show it.
        bool interim = false;
    };
    // Rows with a facade call leave the refusal columns unused. Targeted scroll expects the plain
    // scroll call because both scroll payloads end in the same handler.
    const std::vector<Case> cases{
        {"detectElements", "detectElements", "", false},
        {"inspectAccessibilityTree", "inspectAccessibilityTree", "", false},
        {"click", "click", "", false},
        {"type", "type", "", false},
        {"typeActions", "typeActions", "", false},
        {"hotkey", "hotkey", "", false},
        {"swipe", "swipe", "", false},
        {"drag", "drag", "", false},
        {"moveMouse", "moveMouse", "", false},
        {"waitForElement", "waitForElement", "", false},
        {"setValue", "", "Element actions are not supported by this bridge host", false},
        {"selectText", "", "Element actions are not supported by this bridge host", false},
        {"performAction", "", "Element actions are not supported by this bridge host", false},
        {"targetedTypeActions", "", "Background typing is not supported by this bridge host", false},
        {"targetedClick", "", "Background clicks are not supported by this bridge host", false},
        {"exactWindowTargetedTypeActions", "",
         "Atomic exact-window background typing is not supported by this bridge host", false},
        {"exactWindowPixelFocusType", "",
         "Atomic exact-window pixel-focus typing is not supported by this bridge host", false},
        {"foregroundModifierClick", "", "Host-leased foreground modifier-click is not supported by this bridge host",
         false},
        {"targetedHotkey", "", "Background hotkeys are not supported by this bridge host", false},
        // The sample is a prepared paste under a clipboard claim.
        {"exactWindowTargetedHotkey", "", "Clipboard-guarded exact-window paste is not supported by this bridge host",
         false},
        {"getFocusedElement", "", "PID-scoped focused-element queries are not supported by this bridge host", false},
        {"scroll", "scroll", "", false},
        {"targetedScroll", "scroll", "", false},
        // The observation handler of its own answers it: the sample asks for inline pixels.
        {"desktopObservation", "", "Bridge host does not support desktopObservationInlinePixels", false},
        // The held pointer's own handler answers for a facade that holds no pointers.
        {"beginExactWindowHeldPointer", "", "Exact-window held pointer lifecycle is unavailable on this Bridge host.",
         true},
        // The drag's own handler answers for a facade that cannot drag.
        {"exactWindowDrag", "", "Exact-window drag is unavailable on this Bridge host.", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The facade is shared by all rows, so calls left from the previous row would spoil the
        // comparison.
        facade->calls.clear();
        const auto request = fakes::sampleRequest(testCase.name);
        if (!testCase.facadeCall.empty()) {
            dispatch(request);
            // Comparing the whole list checks the name and also rules out a second call.
            EXPECT_EQ(facade->calls, std::vector<std::string>{testCase.facadeCall});
            continue;
        }
        const auto refusal = automationRequestsRefusal([&] { dispatch(request); });
        // The assertion has to stop the test here, because the next lines dereference the
        // optional.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->message, testCase.refusal);
        EXPECT_EQ(refusal->interim, testCase.interim);
        // Shows that the refusal came before any service call, so nothing was acted on.
        EXPECT_TRUE(facade->calls.empty());
    }
}

// Checks the round trip for calls without an outcome provider: the request rebuilt from the
// facade's arguments must match the one sent, and the facade's answer must come back in the right
// response type.
TEST_F(TovikBridgeAutomationRequests, PlainRowsPassTheRequestToTheFacadeUnchangedAndMapItsAnswer) {
    struct Case {
        std::string name;
        std::string facadeCall;
        std::function<void(const TovikBridgeHandledResponse&)> expectResponse;
    };
    // A fatal assertion inside a lambda returns from the lambda alone, so the remaining checks of
    // the row still run. It guards the dereference that follows it.
    const auto expectDetection = [](const TovikBridgeHandledResponse& handled) {
        const auto* detection = fakes::responsePayload<TovikBridgeResponse::ElementDetection>(handled.response);
        ASSERT_NE(detection, nullptr);
        EXPECT_EQ(*detection, automationRequestsDetection("S9"));
    };
    const auto expectOk = [](const TovikBridgeHandledResponse& handled) {
        EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
    };
    // Drag is not listed here, as its button is converted on the way and has a test of its own.
    const std::vector<Case> cases{
        {"detectElements", "detectElements", expectDetection},
        {"inspectAccessibilityTree", "inspectAccessibilityTree", expectDetection},
        {"click", "click", expectOk},
        {"type", "type", expectOk},
        {"typeActions", "typeActions",
         [&](const TovikBridgeHandledResponse& handled) {
             // Compared with the facade's own stored result, so the test does not depend on what
             // that result contains.
             const auto* typed = fakes::responsePayload<TovikBridgeResponse::TypeResult>(handled.response);
             ASSERT_NE(typed, nullptr);
             EXPECT_EQ(*typed, facade->typed);
         }},
        {"hotkey", "hotkey", expectOk},
        {"waitForElement", "waitForElement",
         [](const TovikBridgeHandledResponse& handled) {
             const auto* waited = fakes::responsePayload<TovikBridgeResponse::WaitResult>(handled.response);
             ASSERT_NE(waited, nullptr);
             EXPECT_EQ(*waited, automation::WaitForElementResult(false, std::nullopt, 2.5, {"late"}));
         }},
        {"swipe", "swipe", expectOk},
        {"moveMouse", "moveMouse", expectOk},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        facade->calls.clear();
        facade->received.clear();
        const auto request = fakes::sampleRequest(testCase.name);
        const auto handled = handle(request);
        // Fatal on purpose: with no recorded call, taking the front of the received list below
        // would be undefined behaviour.
        ASSERT_EQ(facade->calls, std::vector<std::string>{testCase.facadeCall});
        EXPECT_EQ(automationRequestsCanonical(facade->received.front()), automationRequestsCanonical(request));
        testCase.expectResponse(handled);
        EXPECT_FALSE(handled.selectedLeafEvidence);
        EXPECT_FALSE(handled.readTargetIdentity);
        // Only the gestures record a mutation without an outcome provider.
        const bool gesture = testCase.name == "swipe" || testCase.name == "moveMouse";
        EXPECT_EQ(handled.mutation.has_value(), gesture);
    }
}

// Checks the conversion of the button text into a button. The match is exact, so "Right", "RIGHT"
// and a padded " right" all mean the left button, and so do unknown, empty and absent values,
// without an error.
TEST_F(TovikBridgeAutomationRequests, DragHoldsTheRightButtonOnlyForTheExactWordRight) {
    struct Case {
        std::optional<std::string> button;
        automation::DragButton expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, automation::DragButton::left}, {"left", automation::DragButton::left},
        {"right", automation::DragButton::right},     {"Right", automation::DragButton::left},
        {"RIGHT", automation::DragButton::left},      {" right", automation::DragButton::left},
        {"middle", automation::DragButton::left},     {"", automation::DragButton::left},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.button.value_or("(absent)"));
        // Each button is tried with and without modifiers, to show that the modifier text passes
        // through unchanged and does not affect the button.
        for (const std::optional<std::string>& modifiers : {std::optional<std::string>("cmd,shift"),
                                                            std::optional<std::string>()}) {
            const auto profile = automation::MouseMovementProfile::linear();
            handle(TovikBridgeRequest::drag(TovikBridgeDragRequest({1, 2}, {30.5, -4}, 120, 6, modifiers,
                                                                   testCase.button, profile)));
            ASSERT_TRUE(facade->dragged);
            // The whole request is compared, so swapped points, a lost fraction such as 30.5 or a
            // dropped negative coordinate would fail here as well.
            EXPECT_EQ(*facade->dragged, (automation::DragOperationRequest{{1, 2}, {30.5, -4}, 120, 6, modifiers,
                                                                          testCase.expected, profile}));
        }
    }
}

TEST_F(TovikBridgeAutomationRequests, GesturesReportOneUnverifiedGlobalDeliveryAndPassFailuresOn) {
    // The handler writes the gesture record itself, without asking for an outcome provider, so the
    // attested flag must make no difference to it.
    for (const bool attested : {false, true}) {
        for (const char* name : {"swipe", "drag", "moveMouse"}) {
            SCOPED_TRACE(std::string(name) + (attested ? " attested" : " plain"));
            const auto handled = handle(fakes::sampleRequest(name), attested);
            EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
            ASSERT_TRUE(handled.mutation);
            const AutomationRequestsOutcome& outcome = handled.mutation->outcome;
            EXPECT_EQ(outcome.state(), AutomationRequestsOutcome::State::dispatchedUnverified);
            EXPECT_EQ(outcome.route(), AutomationRequestsOutcome::Route::local);
            EXPECT_EQ(outcome.delivery(),
                      (AutomationRequestsOutcome::Delivery{AutomationRequestsOutcome::Delivery::Mechanism::globalEvents,
                                                           AutomationRequestsOutcome::Delivery::Mode::foreground}));
            EXPECT_EQ(outcome.evidence(), AutomationRequestsOutcome::Evidence::deliveryAccepted);
            // One unit is recorded whatever the number of steps in the gesture, because the
            // handler passes a fixed count.
            EXPECT_EQ(outcome.dispatchState(),
                      AutomationRequestsOutcome::DispatchState::dispatched(AutomationRequestsOutcome::DispatchUnitCount::one()));
            // An accepted but unconfirmed gesture may already have moved something. Repeating it
            // blindly could act twice, which is why the outcome asks for an observation first.
            EXPECT_EQ(outcome.retrySafety(), AutomationRequestsOutcome::RetrySafety::unsafe);
            EXPECT_EQ(outcome.escalation(), AutomationRequestsOutcome::Escalation::observeBeforeRetry);
            EXPECT_FALSE(outcome.refusalReason());
            EXPECT_EQ(handled.mutation->target, AutomationRequestsDisposition::global());
            EXPECT_FALSE(handled.selectedLeafEvidence);
            EXPECT_FALSE(handled.readTargetIdentity);
        }
    }

    // A gesture the facade fails is passed on as it was thrown.
    facade->failure = [] { throw TovikError::invalidInput("the pointer is held elsewhere"); };
    for (const char* name : {"swipe", "drag", "moveMouse"}) {
        SCOPED_TRACE(name);
        // Asking for the original error type shows that the handler did not wrap it in an action
        // failure.
        const auto error = fakes::thrown<TovikError>([&] { handle(fakes::sampleRequest(name)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), TovikError::invalidInput("the pointer is held elsewhere").localizedDescription());
    }
}

// Covers the choice of target for typed text. A missing or blank target falls back to the global
// one, and a named element keeps its own, which the facade here leaves unresolved.
TEST_F(TovikBridgeAutomationRequests, TypeFallsBackToTheGlobalTargetOnlyWithoutANamedElement) {
    services->facade = outcomeFacade;
    outcomeFacade->outcome = automationRequestsDispatched();
    struct Case {
        std::optional<std::string> target;
        bool global;
    };
    // The blank rows include the no-break space, the line separator and the ideographic space, so
    // trimming has to know Unicode whitespace and not just ASCII. The last row trims to "x" and
    // therefore counts as named.
    const std::vector<Case> cases{
        {std::nullopt, true},     {"", true},       {"   ", true},      {" \n\t\r ", true},
        {"\u00A0\u2028\u3000", true}, {"e1", false}, {"  e1\n", false}, {"\u00A0x", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.target.value_or("(absent)"));
        // The attested run at the end of each row sends the request again, so the list has to be
        // emptied before the size check of the next one.
        outcomeFacade->received.clear();
        const auto request =
            TovikBridgeRequest::type(TovikBridgeTypeRequest{"héllo", testCase.target, false, 15, "s1"});
        const auto handled = handle(request);
        // The target reaches the facade untrimmed.
        ASSERT_EQ(outcomeFacade->received.size(), 1U);
        EXPECT_EQ(automationRequestsCanonical(outcomeFacade->received.front()), automationRequestsCanonical(request));
        ASSERT_TRUE(handled.mutation);
        EXPECT_EQ(handled.mutation->outcome, automationRequestsDispatched());
        // Outside attested semantics an unresolved element is still reported, with the external
        // target marking that nobody named it.
        EXPECT_EQ(handled.mutation->target,
                  testCase.global ? AutomationRequestsDisposition::global() : AutomationRequestsDisposition::external());

        // Under attested semantics a named element without a target receipt proves nothing.
        const auto attested = fakes::thrownFailure([&] { handle(request, true); });
        if (testCase.global) {
            EXPECT_FALSE(attested);
        } else {
            ASSERT_TRUE(attested);
            EXPECT_EQ(attested->message(), "The desktop action completed without its required exact target receipt.");
        }
    }
    EXPECT_EQ(outcomeFacade->calls.front(), "typeWithOutcome");
}

// Runs the other runner actions against the outcome facade with the flag on and off. It checks the
// order of choice for the target: the facade's identity first, then the row's fallback, then
// external or, when attested, a failure.
TEST_F(TovikBridgeAutomationRequests, RunnerRowsUseTheOutcomeFormsWithTheirFallbackTargets) {
    services->facade = outcomeFacade;
    outcomeFacade->outcome = automationRequestsDispatched();
    struct Case {
        std::string label;
        TovikBridgeRequest request;
        std::string facadeCall;
        std::optional<AutomationRequestsDisposition> fallback;  // absent: none
    };
    using Target = automation::ClickTarget;
    // A click at a point has a global fallback, while clicks on an element or a query have none.
    // The two actions without a target, type actions and hotkey, use the global one.
    const std::vector<Case> cases{
        {"click at a point", TovikBridgeRequest::click(TovikBridgeClickRequest{Target::coordinates({3, 4}), ClickType::right, "s"}),
         "clickWithOutcome", AutomationRequestsDisposition::global()},
        {"click on an element", TovikBridgeRequest::click(TovikBridgeClickRequest{Target::elementId("B1"), ClickType::double_, std::nullopt}),
         "clickWithOutcome", std::nullopt},
        {"click on a query", TovikBridgeRequest::click(TovikBridgeClickRequest{Target::query("Save"), ClickType::single, "s"}),
         "clickWithOutcome", std::nullopt},
        {"type actions", fakes::sampleRequest("typeActions"), "typeActionsWithOutcome",
         AutomationRequestsDisposition::global()},
        {"hotkey", fakes::sampleRequest("hotkey"), "hotkeyWithOutcome", AutomationRequestsDisposition::global()},
    };
    const automation::DesktopTargetIdentity resolved(automation::ApplicationProcessIdentity{42, 7});
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        for (const bool attested : {false, true}) {
            SCOPED_TRACE(attested ? "attested" : "plain");
            outcomeFacade->calls.clear();
            outcomeFacade->received.clear();
            // Each pass ends with a resolved identity set on the facade. Without this reset the
            // next pass would start with a target and skip the fallback it is meant to test.
            outcomeFacade->targetIdentity.reset();
            if (attested && !testCase.fallback) {
                const auto failure = fakes::thrownFailure([&] { handle(testCase.request, true); });
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->message(), "The desktop action completed without its required exact target receipt.");
                // The state is indeterminate and not refused because the action has already been
                // sent when the missing receipt is noticed. The call list checked below confirms
                // that the facade ran.
                EXPECT_EQ(failure->outcome().state(), AutomationRequestsOutcome::State::indeterminate);
            } else {
                const auto handled = handle(testCase.request, attested);
                ASSERT_TRUE(handled.mutation);
                EXPECT_EQ(handled.mutation->outcome, automationRequestsDispatched());
                // For a click on an element the fallback is absent, so the expected target is
                // external. For a click at a point it is global.
                EXPECT_EQ(handled.mutation->target, testCase.fallback.value_or(AutomationRequestsDisposition::external()));
                if (testCase.facadeCall == "typeActionsWithOutcome") {
                    const auto* typed = fakes::responsePayload<TovikBridgeResponse::TypeResult>(handled.response);
                    ASSERT_NE(typed, nullptr);
                    EXPECT_EQ(*typed, outcomeFacade->typed);
                } else {
                    EXPECT_TRUE(handled.response.is<TovikBridgeResponse::Ok>());
                }
            }
            // Checked before the next request, which would add a second entry to the same list.
            ASSERT_EQ(outcomeFacade->calls, std::vector<std::string>{testCase.facadeCall});
            EXPECT_EQ(automationRequestsCanonical(outcomeFacade->received.front()),
                      automationRequestsCanonical(testCase.request));

            // A target the facade names wins over any fallback.
            outcomeFacade->targetIdentity = resolved;
            // Also run for an attested click on an element, which failed a moment ago. Having an
            // identity is all that separates the two results.
            const auto named = handle(testCase.request, attested);
            ASSERT_TRUE(named.mutation);
            EXPECT_EQ(named.mutation->target, AutomationRequestsDisposition::handlerResolved(resolved));
        }
    }
}

// A facade that cannot report outcomes is refused before it runs when the operation is attested.
// Otherwise the plain call runs and the response carries no mutation, since nothing is known to
// report.
TEST_F(TovikBridgeAutomationRequests, RunnerRowsWithoutAnOutcomeProviderRunPlainOnlyOutsideAttestedOperations) {
    for (const char* name : {"click", "type", "typeActions", "hotkey"}) {
        SCOPED_TRACE(name);
        facade->calls.clear();
        const auto failure = fakes::thrownFailure([&] { handle(fakes::sampleRequest(name), true); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "The Bridge automation provider cannot attest mutation outcomes.");
        EXPECT_EQ(failure->hint(), std::optional<std::string>("Update the runtime host before retrying this operation."));
        EXPECT_EQ(failure->outcome().refusalReason(), AutomationRequestsOutcome::RefusalReason::runtimeIncompatible);
        // The empty list separates this refusal from a missing target receipt, which is found
        // after the facade has acted.
        EXPECT_TRUE(facade->calls.empty());

        // The same request without the flag. The list was just seen to be empty, so the one call
        // expected next comes from this run.
        const auto handled = handle(fakes::sampleRequest(name));
        EXPECT_EQ(facade->calls, std::vector<std::string>{name});
        EXPECT_FALSE(handled.mutation);
    }
}

// Covers the early exit of the focus check. Each row lacks one of its conditions: attested
// semantics, a context, or a focus wish that is explicitly true.
TEST_F(TovikBridgeAutomationRequests, FocusTargetIsNothingWithoutAWebContentFocusUnderAttestedSemantics) {
    struct Case {
        std::string label;
        std::optional<automation::WindowContext> context;
        bool attested;
    };
    const std::vector<Case> cases{
        {"no context, attested", std::nullopt, true},
        {"focus unstated, attested", automationRequestsContext(std::nullopt), true},
        {"focus false, attested", automationRequestsContext(false), true},
        {"focus true, plain", automationRequestsContext(true), false},
        {"no context, plain", std::nullopt, false},
    };
    // The row with focus true and plain semantics carries a complete context, so the flag alone
    // accounts for its empty answer.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(focusTarget(testCase.context, testCase.attested), std::nullopt);
    }
}

// Covers the focus check from end to end: a match with the live window, each way the context can
// disagree with itself, each way the desktop can change, and finally the mutation recorded by a
// real detection request.
TEST_F(TovikBridgeAutomationRequests, AWebContentFocusIsPinnedToTheLiveExactWindowOrRefused) {
    // The live desktop: process 42's window 9, generation 7, where the context captured it.
    std::map<std::uint32_t, platform::Rect> liveBounds{{9, platform::Rect{0, 0, 100, 80}}};
    // The generation separates two processes that reuse one identifier. Process 42 with generation
    // 8 is not the process that was captured.
    std::uint64_t liveStart = 7;
    auto parameters = fakes::serverParameters(services, temp);
    // Keeps naming process 42 as owner of window 9 throughout, so the row for a vanished window is
    // caught through its missing bounds.
    parameters.windowOwnerProcessIdentifierProvider = [](std::uint32_t id) -> std::optional<std::int32_t> {
        if (id == 9) return 42;
        return std::nullopt;
    };
    // Captures the local map by reference, so a row can change the desktop after the server was
    // built. The variables are declared before the server and therefore outlive it.
    parameters.windowBoundsProvider = [&](std::uint32_t id) -> std::optional<platform::Rect> {
        if (const auto found = liveBounds.find(id); found != liveBounds.end()) return found->second;
        return std::nullopt;
    };
    parameters.processStartIdentityProvider = [&](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid == 42) return liveStart;
        return std::nullopt;
    };
    // A second server is needed for its desktop providers. It shares the fixture's services, so
    // calls still show up on the same facade.
    const auto live = fakes::makeServer(std::move(parameters));
    // Sets the flag on each call, since the check would otherwise return nothing and every refusal
    // row would fail.
    const auto pinned = [&](const automation::WindowContext& context) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
            return live->requireFocusMutationTarget(context, TovikBridgeOperation::detectElements);
        });
    };

    const auto target = pinned(automationRequestsContext(true));
    ASSERT_TRUE(target.has_value());
    const auto exact = target->exactWindow();
    ASSERT_TRUE(exact.has_value());
    // The pinned identity must be the caller's receipt itself, with its generation, and not just
    // the same window number.
    EXPECT_EQ(exact->identity(), *automationRequestsContext(true).windowMutationIdentity);
    EXPECT_EQ(exact->bounds(), (platform::Rect{0, 0, 100, 80}));
    // The check pins a window and not an element within it, so no focused element may appear in
    // the target.
    EXPECT_FALSE(exact->focusedElement().has_value());

    // The operation name in the text comes from the argument that the pinned helper passes.
    const std::string incomplete =
        "Operation detectElements requires an exact process-generation window receipt before web-content focus is allowed.";
    const std::string changed = "The exact web-content focus target changed before dispatch.";
    struct Case {
        std::string label;
        // One hook spoils the caller's context and the other the live desktop. Each row uses one
        // and leaves the other idle, so a refusal has a single cause.
        std::function<void(automation::WindowContext&)> edit;
        std::function<void()> live;
        std::string message;
        DesktopActionOutcome::RefusalReason reason;
    };
    const auto none = [] {};
    const auto untouched = [](automation::WindowContext&) {};
    using Reason = DesktopActionOutcome::RefusalReason;
    // The first eight rows break the context and expect an invalid request. The last three keep it
    // intact and change the desktop, by shifting the window from x 0 to 1, raising the generation
    // from 7 to 8 or removing the window, and expect an unavailable target.
    const std::vector<Case> cases{
        {"no process id", [](automation::WindowContext& c) { c.applicationProcessId.reset(); }, none, incomplete,
         Reason::invalidRequest},
        {"no window id", [](automation::WindowContext& c) { c.windowID.reset(); }, none, incomplete, Reason::invalidRequest},
        {"no bounds", [](automation::WindowContext& c) { c.windowBounds.reset(); }, none, incomplete, Reason::invalidRequest},
        {"no receipt", [](automation::WindowContext& c) { c.windowMutationIdentity.reset(); }, none, incomplete,
         Reason::invalidRequest},
        {"receipt of another owner", [](automation::WindowContext& c) { c.windowMutationIdentity->ownerProcessIdentifier = 43; },
         none, incomplete, Reason::invalidRequest},
        {"receipt of another window", [](automation::WindowContext& c) { c.windowMutationIdentity->windowID = 10; }, none,
         incomplete, Reason::invalidRequest},
        {"receipt without bounds", [](automation::WindowContext& c) { c.windowMutationIdentity->capturedBounds.reset(); },
         none, incomplete, Reason::invalidRequest},
        {"bounds other than the receipt's", [](automation::WindowContext& c) { c.windowBounds = platform::Rect{0, 0, 100, 81}; },
         none, incomplete, Reason::invalidRequest},
        {"window moved since capture", untouched, [&] { liveBounds[9] = platform::Rect{1, 0, 100, 80}; }, changed,
         Reason::targetUnavailable},
        {"owner restarted", untouched, [&] { liveStart = 8; }, changed, Reason::targetUnavailable},
        {"window gone", untouched, [&] { liveBounds.clear(); }, changed, Reason::targetUnavailable},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // Rows that change the desktop leave it changed, so it is restored before each one.
        liveBounds = {{9, platform::Rect{0, 0, 100, 80}}};
        liveStart = 7;
        testCase.live();
        automation::WindowContext context = automationRequestsContext(true);
        testCase.edit(context);
        const auto failure = fakes::thrownFailure([&] { pinned(context); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), testCase.message);
        // The hints differ by one word: a faulty context asks for the exact one, a stale window
        // for a fresh one.
        EXPECT_EQ(failure->hint(), std::optional<std::string>(testCase.reason == Reason::invalidRequest
                                                                  ? "Capture the target window again and retry with its exact window context."
                                                                  : "Capture the target window again and retry with its fresh window context."));
        EXPECT_EQ(failure->outcome().refusalReason(), testCase.reason);
        EXPECT_EQ(failure->outcome().route(), DesktopActionOutcome::Route::local);
        // No dispatch at all is reported, so the caller knows that web content was not focused.
        EXPECT_TRUE(failure->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        EXPECT_FALSE(failure->standardErrorCode().has_value());
    }

    // The context's bounds must be the receipt's in every number, not merely the same area.
    liveBounds = {{9, platform::Rect{0, 0, 100, 80}}};
    liveStart = 7;
    // The recorded bounds go into the receipt and the presented ones into the context. A pair
    // marked as equal must also pass the live check, which still holds the original rectangle.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::finiteBoundsPairs(platform::Rect{0, 0, 100, 80})) {
        SCOPED_TRACE(pair.name);
        automation::WindowContext context = automationRequestsContext(true);
        context.windowMutationIdentity->capturedBounds = pair.recorded;
        context.windowBounds = pair.presented;
        const auto failure = fakes::thrownFailure([&] { pinned(context); });
        // A pair that differs must fail with the message about the incomplete receipt, which shows
        // that the consistency check caught it before the live one.
        if (pair.exactlyEqual) {
            EXPECT_FALSE(failure) << failure->message();
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), incomplete);
            EXPECT_EQ(failure->outcome().refusalReason(), Reason::invalidRequest);
        }
    }

    // An attested detection that may focus web content records that focus against the exact
    // window, over a facade that performs it.
    liveBounds = {{9, platform::Rect{0, 0, 100, 80}}};
    liveStart = 7;
    facade->calls.clear();
    // Runs a whole request and not just the check, to show that the pinned window reaches the
    // mutation in the response.
    const auto handled = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
        return live->handleAutomationRequest(TovikBridgeRequest::detectElements(
            TovikBridgeDetectElementsRequest{platform::Bytes{0x89, 0x50}, "s", automationRequestsContext(true)}));
    });
    EXPECT_EQ(facade->calls, std::vector<std::string>{"detectElements"});
    ASSERT_TRUE(handled.mutation.has_value());
    // Compared with the identity pinned at the start of the test, since both come from the same
    // context and an unchanged desktop.
    EXPECT_EQ(handled.mutation->target, AutomationRequestsDisposition::handlerResolved(*target));
    EXPECT_EQ(handled.mutation->outcome.state(), AutomationRequestsOutcome::State::dispatchedUnverified);
    // The focus is recorded as an accessibility action, unlike the mouse gestures, which are
    // recorded as global events.
    EXPECT_EQ(handled.mutation->outcome.delivery()->mechanism,
              AutomationRequestsOutcome::Delivery::Mechanism::accessibilityAction);
}

// Covers how both detection requests use the focus check: which contexts let them through without
// a mutation, and that a refusal keeps the facade from running.
TEST_F(TovikBridgeAutomationRequests, DetectionRowsCheckTheFocusTargetBeforeTheFacade) {
    const auto detect = [](std::optional<automation::WindowContext> context) {
        return TovikBridgeRequest::detectElements(
            TovikBridgeDetectElementsRequest{platform::Bytes{0x89, 0x50}, "s", std::move(context)});
    };
    const auto inspect = [](std::optional<automation::WindowContext> context) {
        return TovikBridgeRequest::inspectAccessibilityTree(TovikBridgeInspectAccessibilityTreeRequest{std::move(context)});
    };
    // Both builders take the same optional context, so one loop can hold the two operations to the
    // same rules.
    for (const auto& [name, build] :
         std::vector<std::pair<std::string, std::function<TovikBridgeRequest(std::optional<automation::WindowContext>)>>>{
             {"detectElements", detect}, {"inspectAccessibilityTree", inspect}}) {
        SCOPED_TRACE(name);
        // With no context, or with focus set to false, there is nothing to pin, so an attested
        // detection runs as a plain read.
        for (const auto& context : {std::optional<automation::WindowContext>(),
                                    std::optional<automation::WindowContext>(automationRequestsContext(false))}) {
            facade->calls.clear();
            facade->received.clear();
            const auto request = build(context);
            const auto handled = handle(request, true);
            ASSERT_EQ(facade->calls, std::vector<std::string>{name});
            EXPECT_EQ(automationRequestsCanonical(facade->received.front()), automationRequestsCanonical(request));
            const auto* detection = fakes::responsePayload<TovikBridgeResponse::ElementDetection>(handled.response);
            ASSERT_NE(detection, nullptr);
            EXPECT_EQ(*detection, automationRequestsDetection("S9"));
            EXPECT_FALSE(handled.mutation);
            EXPECT_FALSE(handled.readTargetIdentity);
        }

        // A web-content focus outside attested semantics is the service's to perform.
        facade->calls.clear();
        EXPECT_FALSE(handle(build(automationRequestsContext(true))).mutation);
        EXPECT_EQ(facade->calls, std::vector<std::string>{name});

        // Under attested semantics a focus target this host cannot see live is refused and the
        // facade never runs.
        facade->calls.clear();
        const auto refused = fakes::thrownFailure([&] { handle(build(automationRequestsContext(true)), true); });
        ASSERT_TRUE(refused);
        // The context is complete, so it passes the consistency check and fails at the live one.
        // That is why the message speaks of a changed target and not of a missing receipt.
        EXPECT_EQ(refused->message(), "The exact web-content focus target changed before dispatch.");
        EXPECT_TRUE(facade->calls.empty());

        // A failed detection is passed on as it was thrown.
        facade->detection = [] () -> automation::ElementDetectionResult {
            throw TovikError::invalidInput("no window to read");
        };
        // Focus is false here so that the request gets past the check and reaches the facade,
        // whose error is the one under test.
        const auto error = fakes::thrown<TovikError>([&] { handle(build(automationRequestsContext(false)), true); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), TovikError::invalidInput("no window to read").localizedDescription());
        // The facade is shared with the next operation in the loop, which expects the ordinary
        // answer again.
        facade->detection = [] { return automationRequestsDetection("S9"); };
    }
}

// A wait that finds its element and one that runs out of time are both ordinary answers. Neither
// carries a mutation or a target, with or without attested semantics.
TEST_F(TovikBridgeAutomationRequests, WaitingAnswersEveryResultWithoutAMutation) {
    automation::DetectedElement element;
    element.id = "B1";
    const std::vector<automation::WaitForElementResult> results{
        automation::WaitForElementResult(true, element, 0.5),
        automation::WaitForElementResult(false, std::nullopt, 2.5, {"timed out"}),
    };
    for (const auto& result : results) {
        SCOPED_TRACE(result.found ? "found" : "not found");
        // Copied into the callable because the facade is a fixture member and keeps it after the
        // local list of results is gone.
        facade->wait = [result] { return result; };
        for (const bool attested : {false, true}) {
            const auto handled = handle(fakes::sampleRequest("waitForElement"), attested);
            const auto* waited = fakes::responsePayload<TovikBridgeResponse::WaitResult>(handled.response);
            ASSERT_NE(waited, nullptr);
            EXPECT_EQ(*waited, result);
            EXPECT_FALSE(handled.mutation);
            EXPECT_FALSE(handled.readTargetIdentity);
        }
    }
}

// Uses setting a value as the sample for requests that belong to a sibling handler. The result,
// outcome and target given by the facade must all arrive unaltered.
TEST_F(TovikBridgeAutomationRequests, ElementActionsAndTargetedRequestsComeBackFromTheirHandlersUnchanged) {
    // The harness facade is installed because the fixture's plain one does not support element
    // actions and would be refused.
    services->facade = outcomes;
    const automation::DesktopTargetIdentity resolved(automation::ApplicationProcessIdentity{42, 7});
    outcomes->setValueCall = [&] {
        return automation::UIAutomationActionResult<automation::ElementActionResult>(
            automation::ElementActionResult{"set"}, automationRequestsDispatched(), resolved);
    };
    // Attested semantics hold here because the facade returns a resolved identity together with
    // its outcome, so the receipt rule is met without a fallback.
    const auto handled = handle(fakes::sampleRequest("setValue"), true);
    const auto* result = fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->target, "set");
    ASSERT_TRUE(handled.mutation);
    EXPECT_EQ(handled.mutation->outcome, automationRequestsDispatched());
    EXPECT_EQ(handled.mutation->target, AutomationRequestsDisposition::handlerResolved(resolved));
    EXPECT_EQ(outcomes->lastTarget, "e1");
}

// Sends operations of other groups straight to the automation handler, past the dispatch that
// would route them elsewhere. Each must fall through all its branches to the final throw.
TEST_F(TovikBridgeAutomationRequests, CasesOutsideTheGroupAreInvalidRequests) {
    for (const char* name : {"desktopObservation", "createExactWindowHeldPointerOwner", "beginExactWindowHeldPointer",
                             "exactWindowDrag", "releaseExactWindowHeldPointer", "revokeExactWindowHeldPointer",
                             "disconnectExactWindowHeldPointerOwner", "listWindows"}) {
        SCOPED_TRACE(name);
        const auto envelope =
            fakes::thrown<TovikBridgeErrorEnvelope>([&] { handle(fakes::sampleRequest(name), true); });
        ASSERT_TRUE(envelope);
        EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope->message(), "Unexpected request for operation " + std::string(name));
        // Together with the refused state below, this tells the caller that nothing ran and that
        // sending the request again is harmless.
        EXPECT_FALSE(envelope->operationMayHaveCompleted());
        // Refused before dispatch, and told so.
        ASSERT_TRUE(envelope->actionOutcome());
        EXPECT_EQ(envelope->actionOutcome()->state(), DesktopActionOutcome::State::refused);
        EXPECT_TRUE(envelope->actionOutcome()->retrySafe());
    }
    // The list is not cleared inside the loop, so this one check covers every operation above.
    EXPECT_TRUE(facade->calls.empty());
}

} // namespace
} // namespace tovik::bridge
