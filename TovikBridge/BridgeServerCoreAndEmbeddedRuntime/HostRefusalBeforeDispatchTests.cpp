// A mutation the host refuses before it asks anything of the desktop reaches the client as
// refused, nothing sent, safe to retry, through the host's terminal response, plain or projected,
// in either vocabulary; an error nothing proves came before dispatch stays one that may have
// landed.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerHeldPointerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {

using HostRefusalOutcome = DesktopActionOutcome;

// The error envelope a response carries, inside a projection when it is one; a failure when it
// carries none.
const TovikBridgeErrorEnvelope& hostRefusalEnvelope(const TovikBridgeResponse& response) {
    // The returned reference points into `response`, so the response has to outlive each use of
    // it. One layer of projection is opened: the pointer moves to the response nested in it, and a
    // plain response is read as it stands, so the tests check both shapes with the same lines.
    const TovikBridgeResponse* inner = &response;
    if (const auto* projection = response.as<TovikBridgeResponse::ProjectedAction>())
        inner = &projection->value->response;
    const auto* error = inner->as<TovikBridgeResponse::Error>();
    // Thrown rather than asserted, because a fatal gtest assertion can't be used in a function
    // that returns a value. gtest reports the exception as the test's failure, and the text shows
    // the response that came instead.
    if (!error)
        throw std::logic_error("not refused: " + platform::json::encode(response, platform::json::CoderOptions::bridge()));
    return error->value;
}

class HostRefusalBeforeDispatch : public ::testing::Test, protected fakes::ActionServerHarness {
protected:
    // A facade of the plain automation group only: every background, element, exact-window and
    // leased input is a capability this host lacks.
    std::shared_ptr<fakes::AutomationGroupFacade> facade = std::make_shared<fakes::AutomationGroupFacade>();
    // Given to terminalResponse in both tests; the handlers in `served` get no peer at all.
    TovikBridgePeer peer = fakes::peerGeneration(4100, 88);

    // gtest runs this before each test body, so the facade is in place before any request is
    // handled.
    void SetUp() override { services->facade = facade; }

    // `request` through the terminal response, routed to the host's handlers.
    TovikBridgeHandledResponse served(const TovikBridgeRequest& request, bool attested) {
        // The one flag sets both the context value and the plan's vocabulary, so the two agree:
        // true gives `current`, false gives `legacy`. The context value is set around planning and
        // handling alike.
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
                request, attested ? TovikBridgeRequestPlan::Vocabulary::current : TovikBridgeRequestPlan::Vocabulary::legacy);
            // The refusals under test concern mutations, so a sample planned as anything else
            // would prove nothing here. It is an EXPECT because the lambda returns a value, which
            // rules out an ASSERT.
            EXPECT_TRUE(plan.isMutating());
            return TovikBridgeServer::terminalResponse(
                plan, peer, [&](const TovikBridgeRequestPlan& routed, const TovikBridgePeer&) {
                    // No live peer: none of these requests gets as far as asking who sent it.
                    return server->handleAuthorized(routed.request(), std::nullopt, automation::PermissionsStatus{});
                });
        });
    }
};

// Ten samples, each served in three forms (legacy, attested, attested and projected), make thirty
// passes over the same fixture.
TEST_F(HostRefusalBeforeDispatch, EachMutationTheHostCannotServeIsRefusedNothingSentSafeToRetry) {
    struct Case {
        const char* sample;
        TovikBridgeErrorCode code;
        const char* message;
        HostRefusalOutcome::RefusalReason reason;
    };
    using Code = TovikBridgeErrorCode;
    using Reason = HostRefusalOutcome::RefusalReason;
    // Messages are compared in full, so rewording one in the host means changing it here too. The
    // code is the same in each row but the reason is not: the last row expects
    // `runtimeIncompatible`, so a reason derived from the error code alone would fail.
    const std::vector<Case> cases{
        {"setValue", Code::operationNotSupported, "Element actions are not supported by this bridge host",
         Reason::operationUnsupported},
        {"selectText", Code::operationNotSupported, "Element actions are not supported by this bridge host",
         Reason::operationUnsupported},
        {"performAction", Code::operationNotSupported, "Element actions are not supported by this bridge host",
         Reason::operationUnsupported},
        {"targetedTypeActions", Code::operationNotSupported, "Background typing is not supported by this bridge host",
         Reason::operationUnsupported},
        {"targetedClick", Code::operationNotSupported, "Background clicks are not supported by this bridge host",
         Reason::operationUnsupported},
        {"exactWindowTargetedTypeActions", Code::operationNotSupported,
         "Atomic exact-window background typing is not supported by this bridge host", Reason::operationUnsupported},
        {"exactWindowPixelFocusType", Code::operationNotSupported,
         "Atomic exact-window pixel-focus typing is not supported by this bridge host", Reason::operationUnsupported},
        {"foregroundModifierClick", Code::operationNotSupported,
         "Host-leased foreground modifier-click is not supported by this bridge host", Reason::operationUnsupported},
        {"targetedHotkey", Code::operationNotSupported, "Background hotkeys are not supported by this bridge host",
         Reason::operationUnsupported},
        {"exactWindowTargetedHotkey", Code::operationNotSupported,
         "Clipboard-guarded exact-window paste is not supported by this bridge host", Reason::runtimeIncompatible},
    };
    for (const Case& c : cases) {
        for (const bool attested : {false, true}) {
            for (const bool projected : {false, true}) {
                // Projection is tried with the attested vocabulary only, which leaves three of the
                // four combinations.
                if (projected && !attested)
                    continue;
                // Names the failing pass, for example "setValue attested projected", since the
                // checks below are shared by all of them.
                SCOPED_TRACE(std::string(c.sample) + (attested ? " attested" : " legacy") +
                             (projected ? " projected" : ""));
                // The facade lives as long as the test, so calls from an earlier pass would
                // otherwise count against this one.
                facade->calls.clear();
                TovikBridgeRequest request = fakes::sampleRequest(c.sample);
                // The wrapper is built from the plain sample before the assignment replaces it, so
                // the sample ends up inside the projected action.
                if (projected)
                    request = TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{request});
                // Kept in a named local because `envelope` below refers into its response.
                const TovikBridgeHandledResponse handled = served(request, attested);
                const TovikBridgeErrorEnvelope& envelope = hostRefusalEnvelope(handled.response);
                EXPECT_EQ(envelope.errorCode(), c.code);
                EXPECT_EQ(envelope.message(), c.message);
                EXPECT_FALSE(envelope.operationMayHaveCompleted());
                // The checks after this dereference the outcome, so a missing one must end the
                // test here, along with the passes still to come.
                ASSERT_TRUE(envelope.actionOutcome());
                EXPECT_EQ(envelope.actionOutcome()->state(), HostRefusalOutcome::State::refused);
                EXPECT_EQ(envelope.actionOutcome()->refusalReason(), c.reason);
                EXPECT_FALSE(envelope.actionOutcome()->mutationDispatched());
                EXPECT_TRUE(envelope.actionOutcome()->retrySafe());
                EXPECT_FALSE(handled.mutation);
                // Shows that the refusal came before the desktop was asked: the facade recorded no
                // call during this pass.
                EXPECT_TRUE(facade->calls.empty());
            }
        }
    }
}

// Uses a sample that the test above sees refused, so the differing outcome comes from how the
// handler ends and not from the request.
TEST_F(HostRefusalBeforeDispatch, AnErrorNothingProvesCameBeforeDispatchStaysOneThatMayHaveLanded) {
    const TovikBridgeRequest click = fakes::sampleRequest("targetedClick");
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(click, TovikBridgeRequestPlan::Vocabulary::current);
    // The handler is replaced by one that only throws, and neither `served` nor the harness's
    // server takes part. Its return type is spelled out because a body that only throws would be
    // deduced as void.
    const auto handled = TovikBridgeServer::terminalResponse(
        plan, peer, [](const TovikBridgeRequestPlan&, const TovikBridgePeer&) -> TovikBridgeHandledResponse {
            // The envelope is thrown with a code and a message alone. Nothing in it says whether
            // input was sent, so the outcome checked below is supplied on the way through
            // terminalResponse.
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "the service stopped");
        });
    const TovikBridgeErrorEnvelope& envelope = hostRefusalEnvelope(handled.response);
    EXPECT_EQ(envelope.message(), "the service stopped");
    // The opposite of the first test in each respect: it may have completed, the state is
    // indeterminate and a retry is not safe, since repeating a click that did land would click
    // twice.
    EXPECT_TRUE(envelope.operationMayHaveCompleted());
    ASSERT_TRUE(envelope.actionOutcome());
    EXPECT_EQ(envelope.actionOutcome()->state(), HostRefusalOutcome::State::indeterminate);
    EXPECT_FALSE(envelope.actionOutcome()->retrySafe());
}

} // namespace
} // namespace tovik::bridge
