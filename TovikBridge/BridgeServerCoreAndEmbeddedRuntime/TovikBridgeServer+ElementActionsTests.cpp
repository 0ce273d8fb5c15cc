/*
 * Checks how the server dispatches element actions and targeted requests, using two scripted
 * facades: outcomes, which reports an outcome with its results, and plain, which does not. A test
 * chooses one by assigning it to services->facade, which the server reads again for each request,
 * and then scripts the calls it expects. Call counters on the facades show whether a refused
 * request ran anything. Element requests are sent with attested result semantics on or off,
 * because that setting decides whether a missing outcome or target is tolerated.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using ElementResult = automation::UIAutomationActionResult<automation::ElementActionResult>;

using fakes::kValueDelivery;

// One fixed process identity, so a test can compare the target recorded in the mutation with the
// one its scripted call returned.
automation::DesktopTargetIdentity processTarget() {
    return automation::DesktopTargetIdentity(automation::ApplicationProcessIdentity{42, 7});
}

// A confirmed change of one unit. The target text marks which scripted call produced the result,
// and an empty identity gives an action that cannot say which process it changed.
ElementResult changed(std::string target, std::optional<automation::DesktopTargetIdentity> identity) {
    return ElementResult(automation::ElementActionResult{std::move(target)},
                         DesktopActionOutcome::confirmedChange(Route::local, kValueDelivery,
                                                               DesktopActionOutcome::DispatchUnitCount::one()),
                         std::move(identity));
}

// Until a test assigns services->facade, the facade in place offers no element service, and the
// first test relies on that.
class TovikBridgeElementActions : public ::testing::Test, protected fakes::ActionServerHarness {
protected:

    // The attested setting is bound only around the handler call, so one test can send requests
    // under both settings without resetting anything.
    TovikBridgeHandledResponse element(const TovikBridgeRequest& request, bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server->handleElementActionRequest(request); });
    }
    TovikBridgeHandledResponse targeted(const TovikBridgeRequest& request) {
        return server->handleTargetedAutomationRequest(request);
    }
};

// Host refusals are thrown as error envelopes, while failures that carry an outcome are a
// different type, caught by thrownFailure. The helper a test picks therefore states which kind it
// expects.
template <typename F> std::optional<TovikBridgeErrorEnvelope> thrownEnvelope(F&& body) {
    return fakes::thrown<TovikBridgeErrorEnvelope>(std::forward<F>(body));
}

using fakes::expectPlainRefusal;
using fakes::thrownFailure;

TEST_F(TovikBridgeElementActions, FacadeWithoutElementServiceIsRefusedWhateverTheCase) {
    // A scroll is no element action, yet it gets the same refusal as the other three, because the
    // service is checked before the payload.
    for (const char* name : {"setValue", "selectText", "performAction", "scroll"}) {
        SCOPED_TRACE(name);
        expectPlainRefusal(thrownEnvelope([&] { element(fakes::sampleRequest(name), true); }),
                           TovikBridgeErrorCode::operationNotSupported,
                           "Element actions are not supported by this bridge host");
    }
    // With an element service, a case that is no element action is an invalid request.
    services->facade = outcomes;
    const auto invalid = thrownEnvelope([&] { element(fakes::sampleRequest("scroll"), true); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(outcomes->calls, 0);
}

TEST_F(TovikBridgeElementActions, OutcomeFacadeActionsReachTheirOutcomeCallsWithThePayload) {
    services->facade = outcomes;
    // The three calls return different target texts, so a request routed to the wrong one would
    // show in its response.
    outcomes->setValueCall = [] { return changed("set", processTarget()); };
    outcomes->selectTextCall = [] { return changed("selected", processTarget()); };
    outcomes->performActionCall = [] { return changed("pressed", processTarget()); };
    // The expected argument is the payload's middle value: the new value for setValue, the action
    // name for performAction.
    struct Case {
        std::string name;
        std::string expectedTarget;
        std::string expectedArgument;
    };
    for (const Case& testCase : std::vector<Case>{{"setValue", "set", "42"}, {"performAction", "pressed", "AXPress"}}) {
        SCOPED_TRACE(testCase.name);
        const auto handled = element(fakes::sampleRequest(testCase.name), true);
        const auto* result = fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->target, testCase.expectedTarget);
        EXPECT_EQ(outcomes->lastTarget, "e1");
        EXPECT_EQ(outcomes->lastArgument, testCase.expectedArgument);
        EXPECT_EQ(outcomes->lastSnapshot, std::optional<std::string>("s"));
        ASSERT_TRUE(handled.mutation);
        // The target comes from the identity that the facade returned with its result.
        EXPECT_EQ(handled.mutation->target, Disposition::handlerResolved(processTarget()));
    }
    // Text selection goes to the element service's own outcome-bearing call.
    const auto selected = element(fakes::sampleRequest("selectText"), true);
    ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(selected.response), nullptr);
    EXPECT_EQ(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(selected.response)->target, "selected");
    // Two calls from the loop and one selection make three. The zero shows that the plain versions
    // were left alone although this facade counts those too.
    EXPECT_EQ(outcomes->calls, 3);
    EXPECT_EQ(outcomes->plainCalls, 0);
}

TEST_F(TovikBridgeElementActions, PerformActionWithoutSnapshotRunsWithoutAnyStoreRead) {
    services->facade = outcomes;
    outcomes->performActionCall = [] { return changed("pressed", processTarget()); };
    // Built by hand because the sample request carries the snapshot id "s", and this case needs
    // none.
    const auto request = TovikBridgeRequest::performAction(TovikBridgePerformActionRequest{"e2", "AXShowMenu", std::nullopt});
    const auto handled = element(request, true);
    EXPECT_EQ(outcomes->lastTarget, "e2");
    EXPECT_EQ(outcomes->lastArgument, "AXShowMenu");
    EXPECT_FALSE(outcomes->lastSnapshot);
    // Without a snapshot id there is nothing to look up, so the store must not be touched.
    EXPECT_EQ(services->store->reads, 0);
    EXPECT_TRUE(handled.mutation);
}

TEST_F(TovikBridgeElementActions, AttestedSetValueWithoutTargetIdentityIsIndeterminateNeverExternal) {
    services->facade = outcomes;
    // The change is confirmed but names no process. Under attested semantics the action has
    // already run by the time this is noticed, so it is reported as indeterminate and not as a
    // refusal.
    outcomes->setValueCall = [] { return changed("set", std::nullopt); };
    const auto failure = thrownFailure([&] { element(fakes::sampleRequest("setValue"), true); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    EXPECT_EQ(failure->message(), "The desktop action completed without its required exact target receipt.");

    // Outside an attested operation the same result is a mutation of an unnamed target.
    const auto handled = element(fakes::sampleRequest("setValue"), false);
    ASSERT_TRUE(handled.mutation);
    EXPECT_EQ(handled.mutation->target, Disposition::external());
}

TEST_F(TovikBridgeElementActions, FacadeWithoutOutcomesRunsPlainCallsOnlyOutsideAttestedOperations) {
    services->facade = plain;
    plain->setValueCall = [] { return automation::ElementActionResult{"plain-set"}; };
    const auto handled = element(fakes::sampleRequest("setValue"), false);
    ASSERT_NE(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response), nullptr);
    EXPECT_EQ(fakes::responsePayload<TovikBridgeResponse::ElementActionResult>(handled.response)->target, "plain-set");
    // The plain call gives no outcome, so the response carries the result but no mutation record.
    EXPECT_FALSE(handled.mutation);
    EXPECT_EQ(plain->calls, 1);

    // Text selection never runs without a receipted outcome: refused here, and under attested
    // semantics the outcome provider refuses first.
    plain->selectTextCall = [] { return changed("selected", processTarget()); };
    // The selection is scripted to succeed, so this refusal must come from the server and not from
    // a call that was left unset.
    expectPlainRefusal(thrownEnvelope([&] { element(fakes::sampleRequest("selectText"), false); }),
                       TovikBridgeErrorCode::operationNotSupported,
                       "Text selection requires receipted outcomes");
    for (const char* name : {"selectText", "setValue", "performAction"}) {
        SCOPED_TRACE(name);
        const auto failure = thrownFailure([&] { element(fakes::sampleRequest(name), true); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
        EXPECT_EQ(failure->message(), "The Bridge automation provider cannot attest mutation outcomes.");
    }
    // Still the single call from the first setValue; the four requests refused since then did not
    // reach the facade.
    EXPECT_EQ(plain->calls, 1);
}

TEST_F(TovikBridgeElementActions, TargetedDispatchGatesBackgroundTypingAndRefusesForeignCases) {
    services->facade = plain;
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported ? "targeted typing supported" : "targeted typing unsupported");
        // The facade implements the typing protocol in both rounds, so this flag alone decides
        // whether the gate opens.
        plain->targetedTyping = supported;
        if (supported) {
            // Past the gate the typing handler runs: the sample's receipt names another process,
            // which it refuses before any key.
            expectPlainRefusal(thrownEnvelope([&] { targeted(fakes::sampleRequest("targetedTypeActions")); }),
                               TovikBridgeErrorCode::invalidRequest,
                               "Targeted typing PID does not match its process-generation receipt");
        } else {
            expectPlainRefusal(thrownEnvelope([&] { targeted(fakes::sampleRequest("targetedTypeActions")); }),
                               TovikBridgeErrorCode::operationNotSupported,
                               "Background typing is not supported by this bridge host");
        }
    }
    // A facade that is no targeted typing service at all gets the same refusal.
    services->facade = outcomes;
    expectPlainRefusal(thrownEnvelope([&] { targeted(fakes::sampleRequest("targetedTypeActions")); }),
                       TovikBridgeErrorCode::operationNotSupported,
                       "Background typing is not supported by this bridge host");

    // Exact-window typing is forwarded without that gate.
    services->facade = plain;
    // The loop left the flag on, so it is turned off again. The refusal below has its own wording,
    // which shows that the exact-window handler answered and not the gate.
    plain->targetedTyping = false;
    expectPlainRefusal(
        thrownEnvelope([&] { targeted(fakes::sampleRequest("exactWindowTargetedTypeActions")); }),
        TovikBridgeErrorCode::operationNotSupported,
        "Atomic exact-window background typing is not supported by this bridge host");

    // Although setValue is a valid request, it belongs to the element-action entry point and is
    // foreign to this one.
    for (const char* name : {"scroll", "targetedScroll", "setValue"}) {
        SCOPED_TRACE(name);
        const auto invalid = thrownEnvelope([&] { targeted(fakes::sampleRequest(name)); });
        ASSERT_TRUE(invalid);
        EXPECT_EQ(invalid->errorCode(), TovikBridgeErrorCode::invalidRequest);
    }
    EXPECT_EQ(plain->calls, 0);
}

TEST_F(TovikBridgeElementActions, OutcomeServiceIsCastAfreshOnEveryCall) {
    services->facade = outcomes;
    EXPECT_NE(server->automationOutcomeService(), nullptr);
    services->facade = plain;
    EXPECT_EQ(server->automationOutcomeService(), nullptr);
    // Taken after the earlier lookups, so the last check counts only the next one: a single lookup
    // reads the facade exactly once.
    const int reads = services->automationReads;
    services->facade = outcomes;
    // The cast brings the facade to the base type of the returned pointer, so that the two
    // addresses can be compared.
    EXPECT_EQ(server->automationOutcomeService().get(),
              static_cast<automation::UIAutomationActionOutcomeProviding*>(outcomes.get()));
    EXPECT_EQ(services->automationReads, reads + 1);
}

} // namespace
} // namespace tovik::bridge
