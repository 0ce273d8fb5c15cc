// Agent execution through the server's attested road with a real receipt authority and a
// scripted runner: what the client receives and what the signed receipt names as the target for
// a delivered trace, a trace that speaks for another peer generation or socket, a run refused
// before release, and a request refused before any run.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionRefusalHintsTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAgentExecutionTesting.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptBundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace server_agent_execution_road_tests {

using Outcome = DesktopActionOutcome;
using PreRelease = TovikBridgeAgentExecutionPreReleaseError;
using Code = TovikBridgeErrorCode;
using AttributionFailure = TovikBridgeTargetAttributionFailure;

const std::string kAgentRoadSocket = "/private/tmp/tovik/agent-road.sock";
const std::string kAgentRoadCodeHash = "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff";

Outcome::Delivery agentRoadDelivery() {
    return Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                             Outcome::Delivery::Mode::background};
}

struct AgentRoadAnswer : fakes::SignedRoadAnswer {
    const TovikBridgeOperationReceiptPayload& receipt() const { return bundle.receipt.payload; }
    // A mutating request travels with its outcome, so every answer comes back projected.
    const TovikBridgeProjectedActionResponse& projection() const {
        const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>();
        if (!projected)
            throw std::logic_error("not a projected answer: " +
                                   platform::json::encode(response, platform::json::CoderOptions::bridge()));
        return *projected->value;
    }
    const TovikBridgeErrorEnvelope& error() const {
        const auto* error = projection().response.as<TovikBridgeResponse::Error>();
        if (!error)
            throw std::logic_error("not an error answer: " +
                                   platform::json::encode(response, platform::json::CoderOptions::bridge()));
        return error->value;
    }
};

class TovikBridgeAgentExecutionRoad : public bridge::testing::AuthorityTest {
protected:
    void SetUp() override {
        authority = make();
        server = agentRoadServer(kAgentRoadSocket);
        peer = agentRoadPeer("app.tovik.tovik");
        trace.peer = TovikBridgeOperationProcessIdentity{peer.processIdentifier, *peer.processStartIdentity,
                                                         kAgentRoadCodeHash};
        trace.socketPath = kAgentRoadSocket;
        runner->answer = [this] { return trace.build(); };
    }

    std::shared_ptr<TovikBridgeServer> agentRoadServer(std::optional<std::string> socketPath) {
        return fakes::agentExecutionServer(temp, runner, std::move(socketPath));
    }

    // This process as the command-line program, with its real start identity so the authority's
    // live probe sees the session's client alive.
    static TovikBridgePeer agentRoadPeer(const std::string& bundleIdentifier) {
        TovikBridgePeer cli = bridge::testing::peerOf(bridge::testing::ownProcess(), 4, kAgentRoadCodeHash);
        cli.bundleIdentifier = bundleIdentifier;
        return cli;
    }

    // Sends the trace request in a fresh session of `asker` negotiated at `version`, as request
    // intake hands an attested operation to the server, and checks the answer as the client does.
    AgentRoadAnswer send(TovikBridgeServer& host, const TovikBridgePeer& asker,
                         TovikBridgeProtocolVersion version = {1, 31}) {
        TovikBridgeNegotiatedSessionCapabilities capabilities;
        capabilities.protocolVersion = version;
        const auto session =
            authority->createSession(platform::UUID::random(), asker, capabilities, std::nullopt);
        const TovikBridgeRequest request =
            TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{
                TovikBridgeRequest::agentExecutionTrace(testing::agentTraceRequest())});
        const AgentRoadAnswer answer{fakes::serveSigned(
            host, authority, session, TovikBridgeOperationSessionSequence(0), request, asker)};
        EXPECT_NO_THROW(answer.bundle.validate(
            TovikBridgeOperationReceiptTrustAnchor::listenerAttestation(authority->attestation())))
            << "the client would reject this receipt";
        return answer;
    }

    // Signed for no particular target, with nothing dispatched and nothing to retry against.
    static void expectTargetlessRefusal(const AgentRoadAnswer& answer, Outcome::RefusalReason reason) {
        const auto refused = Outcome::refused(Outcome::Route::bridge, reason).projection();
        EXPECT_EQ(answer.error().actionOutcome(), refused);
        EXPECT_EQ(answer.projection().outcome, refused);
        EXPECT_FALSE(answer.error().operationMayHaveCompleted());
        EXPECT_EQ(answer.receipt().outcome(), refused);
        EXPECT_EQ(answer.receipt().target(), std::nullopt);
        EXPECT_EQ(answer.receipt().targetAttributionFailure(), std::nullopt);
        EXPECT_EQ(answer.receipt().targetAttributionEvidence(), std::nullopt);
    }

    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority;
    std::shared_ptr<fakes::ScriptedAgentExecutionRunner> runner =
        std::make_shared<fakes::ScriptedAgentExecutionRunner>();
    std::shared_ptr<TovikBridgeServer> server;
    TovikBridgePeer peer;
    testing::AgentTraceBuilder trace;
};

TEST_F(TovikBridgeAgentExecutionRoad, ADeliveredTraceIsSignedForTheLaunchedAgentProcess) {
    const AgentRoadAnswer answer = send(*server, peer);

    ASSERT_EQ(runner->calls.size(), 1U);
    EXPECT_EQ(runner->calls[0].servingSocketPath, kAgentRoadSocket);
    const auto* delivered = answer.projection().response.as<TovikBridgeResponse::AgentExecutionTrace>();
    ASSERT_NE(delivered, nullptr) << platform::json::encode(answer.response,
                                                            platform::json::CoderOptions::bridge());
    EXPECT_EQ(delivered->value, trace.build());
    const auto& launched = delivered->value.process.processIdentity;
    EXPECT_EQ(answer.receipt().target(),
              TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{
                  launched.processIdentifier, launched.processStartIdentity}));
    EXPECT_EQ(answer.receipt().targetAttributionFailure(), std::nullopt);
    EXPECT_EQ(answer.receipt().client(), trace.peer);
    const auto dispatched =
        Outcome::dispatchedUnverified(Outcome::Route::bridge, agentRoadDelivery(),
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Outcome::DispatchUnitCount::one())
            .projection();
    EXPECT_EQ(answer.projection().outcome, dispatched);
    EXPECT_EQ(answer.receipt().outcome(), dispatched);
}

// The check follows a completed run, and the run's target cannot be vouched for: the road signs
// an attribution failure after execution that keeps the handler's own failure as its cause.
TEST_F(TovikBridgeAgentExecutionRoad,
       ATraceForAnotherGenerationOrSocketIsSignedAsAnUnattributedRunWithTheHandlersCause) {
    struct Case {
        std::string name;
        std::function<void(testing::AgentTraceBuilder&)> alter;
    };
    const std::vector<Case> cases = {
        {"another start identity", [](auto& t) { t.peer.processStartIdentity += 1; }},
        {"another code hash", [](auto& t) { t.peer.codeSignatureHash = std::string(40, 'b'); }},
        {"another socket", [](auto& t) { t.socketPath = "/private/tmp/tovik/other.sock"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::AgentTraceBuilder altered = trace;
        c.alter(altered);
        runner->answer = [altered] { return altered.build(); };
        runner->calls.clear();

        const AgentRoadAnswer answer = send(*server, peer);
        EXPECT_EQ(runner->calls.size(), 1U);
        const TovikBridgeErrorEnvelope& envelope = answer.error();
        EXPECT_EQ(envelope.errorCode(), Code::internalError);
        EXPECT_EQ(envelope.message(),
                  "Bridge operation completed without a trustworthy exact target receipt.");
        EXPECT_EQ(envelope.actionFailureHint(), "Observe the intended target before any retry.");
        EXPECT_EQ(envelope.context(), "bridge_target_attribution:incomplete_exact_window");
        EXPECT_TRUE(envelope.operationMayHaveCompleted());
        // The run may have acted: indeterminate, with the handler's delivery and its one unit.
        const auto unattributed = Outcome::indeterminate(Outcome::Route::bridge, agentRoadDelivery(),
                                                         Outcome::IndeterminateEvidence::completionUnknown,
                                                         Outcome::DispatchUnitCount::one())
                                      .projection();
        EXPECT_EQ(envelope.actionOutcome(), unattributed);
        EXPECT_EQ(answer.projection().outcome, unattributed);
        EXPECT_EQ(answer.receipt().outcome(), unattributed);

        EXPECT_EQ(answer.receipt().target(), std::nullopt);
        const auto& failure = answer.receipt().targetAttributionFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, AttributionFailure::Code::incompleteExactWindow);
        EXPECT_EQ(failure->stage, AttributionFailure::Stage::postExecution);
        // Neither the request nor the failure names a target.
        EXPECT_EQ(answer.receipt().targetAttributionEvidence(),
                  std::vector<TovikBridgeOperationTargetEvidence>{});
        // The handler's own failure reaches the client as the cause.
        EXPECT_EQ(
            envelope.actionFailureCauseDescription(),
            failure->message +
                "\nOriginal operation failure: Bridge Agent execution returned contradictory peer or host "
                "authority.");
    }
}

TEST_F(TovikBridgeAgentExecutionRoad, ARunRefusedBeforeReleaseIsASignedTargetlessRefusalWithTheRunnersText) {
    struct Case {
        PreRelease error;
        Code code;
        Outcome::RefusalReason reason;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {PreRelease::acknowledgementTimedOut(), Code::timeout, Outcome::RefusalReason::transportSessionUnavailable,
         testing::kAgentTimedOutHint},
        {PreRelease::cancelledBeforeRelease(), Code::timeout, Outcome::RefusalReason::requestCancelled,
         testing::kAgentCancelledHint},
        {PreRelease::unsafeRunRoot("/private/tmp/run-1"), Code::invalidRequest,
         Outcome::RefusalReason::invalidRequest, testing::kAgentUnsafeRunRootHint},
        {PreRelease::spawnFailed("launch authenticated CLI: No such file or directory"), Code::internalError,
         Outcome::RefusalReason::runtimeIncompatible, testing::kAgentSpawnFailedHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        runner->answer = [error = c.error]() -> TovikBridgeAgentExecutionTraceResponse { throw error; };

        const AgentRoadAnswer answer = send(*server, peer);
        EXPECT_EQ(answer.error().errorCode(), c.code);
        EXPECT_EQ(answer.error().message(), c.error.localizedDescription());
        EXPECT_EQ(answer.error().actionFailureHint(), c.hint);
        expectTargetlessRefusal(answer, c.reason);
    }

    // The handler's `global` stays inside the host: a receipt naming the global desktop for a
    // refusal that dispatched nothing is one the client refuses.
    const AgentRoadAnswer timedOut = [&] {
        runner->answer = []() -> TovikBridgeAgentExecutionTraceResponse {
            throw PreRelease::acknowledgementTimedOut();
        };
        return send(*server, peer);
    }();
    const auto& signedPayload = timedOut.receipt();
    const auto globalPayload = TovikBridgeOperationReceiptPayload::make(
        signedPayload.requestID(), signedPayload.sessionID(), signedPayload.sessionSequence(),
        signedPayload.sessionAttestationSHA256(), signedPayload.listenerInstanceID(),
        signedPayload.listenerPublicKeySHA256(), signedPayload.clientInstanceID(), signedPayload.host(),
        signedPayload.client(), signedPayload.operation(), signedPayload.requestSHA256(),
        signedPayload.responseSHA256(), TovikBridgeOperationTargetReceipt::global(), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, signedPayload.outcome(),
        signedPayload.remainingClaimCount(), signedPayload.startedAtUnixMilliseconds(),
        signedPayload.completedAtUnixMilliseconds());
    ASSERT_TRUE(globalPayload.has_value());
    const TovikBridgeRequest request = TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{
        TovikBridgeRequest::agentExecutionTrace(testing::agentTraceRequest())});
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
        request, TovikBridgeOperationResultSemantics::contextVocabulary());
    try {
        TovikBridgeOperationReceiptSemantics::validateTargetAttribution(*globalPayload, plan,
                                                                        timedOut.response);
        ADD_FAILURE() << "a global target on a refused run verified";
    } catch (const TovikBridgeOperationReceiptError& error) {
        EXPECT_NE(error.localizedDescription().find("no-dispatch failure target"), std::string::npos)
            << error.localizedDescription();
    }
}

TEST_F(TovikBridgeAgentExecutionRoad, ARequestRefusedBeforeAnyRunIsASignedTargetlessRefusal) {
    struct Case {
        std::string name;
        std::shared_ptr<TovikBridgeServer> host;
        TovikBridgePeer asker;
        TovikBridgeProtocolVersion version;
        Code code;
        std::string message;
        Outcome::RefusalReason reason;
    };
    const std::vector<Case> cases = {
        {"a session negotiated at 1.30",
         server,
         peer,
         {1, 30},
         Code::operationNotSupported,
         "Operation agentExecutionTrace requires its negotiated Bridge protocol 1.31 capability",
         Outcome::RefusalReason::operationUnsupported},
        {"a bundle identifier in another letter case",
         server,
         agentRoadPeer("app.tovik.Tovik"),
         {1, 31},
         Code::internalError,
         "Bridge Agent execution requires the exact authenticated Tovik CLI peer.",
         Outcome::RefusalReason::transportSessionUnavailable},
        // A host that cannot launch does not offer the operation, so the access check refuses first.
        {"a host without a serving socket",
         agentRoadServer(std::nullopt),
         peer,
         {1, 31},
         Code::operationNotSupported,
         "Operation agentExecutionTrace is not supported by this host",
         Outcome::RefusalReason::operationUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AgentRoadAnswer answer = send(*c.host, c.asker, c.version);
        EXPECT_EQ(answer.error().errorCode(), c.code);
        EXPECT_EQ(answer.error().message(), c.message);
        expectTargetlessRefusal(answer, c.reason);
    }
    EXPECT_TRUE(runner->calls.empty());
}

} // namespace server_agent_execution_road_tests
} // namespace tovik::bridge
