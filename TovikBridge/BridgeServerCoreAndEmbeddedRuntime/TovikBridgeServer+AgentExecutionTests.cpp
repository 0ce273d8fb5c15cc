#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/AgentExecution/AgentExecutionRefusalHintsTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAgentExecutionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using AgentHandlerOutcome = DesktopActionOutcome;
using AgentHandlerReason = DesktopActionOutcome::RefusalReason;
using AgentHandlerPreRelease = TovikBridgeAgentExecutionPreReleaseError;
using AgentHandlerTarget = TovikBridgeHandledResponse::Mutation::TargetDisposition;

constexpr const char* kAgentHandlerSocket = "/private/tmp/tovik/bridge.sock";

using fakes::ScriptedAgentExecutionRunner;

// The authenticated command-line peer the trace fixtures' session names.
TovikBridgePeer agentHandlerPeer() {
    const TovikBridgeOperationProcessIdentity identity = testing::agentTraceSessionClient();
    TovikBridgePeer peer;
    peer.processIdentifier = identity.processIdentifier;
    peer.auditTokenProcessIdentifierVersion = 7;
    peer.processStartIdentity = identity.processStartIdentity;
    peer.codeSignatureHash = identity.codeSignatureHash;
    peer.userIdentifier = 501;
    peer.bundleIdentifier = "app.tovik.tovik";
    peer.teamIdentifier = "TEAMA12345";
    peer.liveIdentity =
        TovikBridgeLivePeerIdentity(TovikBridgePeerAuditIdentity{{}, identity.processIdentifier, 7, 501},
                                    identity.processStartIdentity, identity.codeSignatureHash);
    return peer;
}

TovikBridgeRequest agentHandlerRequest() {
    return TovikBridgeRequest::agentExecutionTrace(testing::agentTraceRequest());
}

struct AgentHandlerFixture : ::testing::Test {
    platform::testing::TempDir temp;
    std::shared_ptr<ScriptedAgentExecutionRunner> runner = std::make_shared<ScriptedAgentExecutionRunner>();
    std::shared_ptr<TovikBridgeServer> server = agentServer(kAgentHandlerSocket);
    testing::AgentTraceBuilder trace = [] {
        testing::AgentTraceBuilder builder;
        builder.socketPath = kAgentHandlerSocket;
        return builder;
    }();

    void SetUp() override {
        runner->answer = [this] { return trace.build(); };
    }

    std::shared_ptr<TovikBridgeServer> agentServer(std::optional<std::string> socketPath) {
        return fakes::agentExecutionServer(temp, runner, std::move(socketPath));
    }

    // Served as an attested operation of a session negotiated at `version`.
    static TovikBridgeHandledResponse
    handleInSession(TovikBridgeServer& host, const TovikBridgeRequest& request,
                    const std::optional<TovikBridgePeer>& peer,
                    std::optional<TovikBridgeProtocolVersion> version = TovikBridgeProtocolVersion{1, 31},
                    bool attested = true) {
        std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
        if (version)
            capabilities = TovikBridgeNegotiatedSessionCapabilities{*version};
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(capabilities, [&] {
                return host.handleAuthorized(request, peer, automation::PermissionsStatus{});
            });
        });
    }

    // The refusal a handling threw; fails the test when it threw anything else or nothing.
    static std::optional<DesktopActionFailure> thrownFailure(const std::function<void()>& handle) {
        try {
            handle();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << "unexpected error: "
                          << platform::localizedDescriptionOf(std::current_exception());
            return std::nullopt;
        }
        ADD_FAILURE() << "the request was served";
        return std::nullopt;
    }
};

void expectAgentRefusal(const std::optional<DesktopActionFailure>& failure, AgentHandlerReason reason,
                        const std::string& message, const std::string& hint) {
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outcome(), AgentHandlerOutcome::refused(AgentHandlerOutcome::Route::bridge, reason));
    EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(failure->message(), message);
    EXPECT_EQ(failure->hint(), hint);
    EXPECT_EQ(failure->causeDescription(), std::nullopt);
    EXPECT_EQ(failure->standardErrorCode(), std::nullopt);
}

TEST_F(AgentHandlerFixture, ASuccessfulRunIsDispatchedThroughTheRunnerAndAnsweredWithItsTraceUnchanged) {
    for (const TovikBridgeProtocolVersion version :
         {TovikBridgeProtocolVersion{1, 31}, TovikBridgeProtocolVersion{1, 43},
          TovikBridgeProtocolVersion{2, 0}}) {
        SCOPED_TRACE(std::to_string(version.major) + "." + std::to_string(version.minor));
        runner->calls.clear();
        const auto handled = handleInSession(*server, agentHandlerRequest(), agentHandlerPeer(), version);

        ASSERT_EQ(runner->calls.size(), 1U);
        EXPECT_EQ(runner->calls[0].request, testing::agentTraceRequest());
        EXPECT_EQ(runner->calls[0].peer, agentHandlerPeer());
        EXPECT_EQ(runner->calls[0].servingSocketPath, kAgentHandlerSocket);

        const auto* answered = handled.response.as<TovikBridgeResponse::AgentExecutionTrace>();
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(answered->value, trace.build());
        ASSERT_TRUE(handled.mutation.has_value());
        using Delivery = AgentHandlerOutcome::Delivery;
        EXPECT_EQ(handled.mutation->outcome,
                  AgentHandlerOutcome::dispatchedUnverified(
                      AgentHandlerOutcome::Route::bridge,
                      Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::background},
                      AgentHandlerOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                      AgentHandlerOutcome::DispatchUnitCount::one()));
        EXPECT_EQ(handled.mutation->target, AgentHandlerTarget::responseResolved());
        EXPECT_EQ(handled.selectedLeafEvidence, std::nullopt);
        EXPECT_EQ(handled.readTargetIdentity, std::nullopt);
    }
}

TEST_F(AgentHandlerFixture, EveryAdmissionRefusalComesBeforeTheRunnerInItsOrder) {
    const std::string sessionMessage =
        "Bridge Agent execution requires protocol 1.31 signed operation receipts.";
    const std::string sessionHint = "Update and relaunch the Tovik Bridge host before retrying.";
    const std::string peerMessage = "Bridge Agent execution requires the exact authenticated Tovik CLI peer.";
    const std::string peerHint = "Use the signed installed Tovik CLI that authenticated this Bridge session.";
    const std::string hostMessage = "This Bridge host cannot launch authenticated Agent executions.";
    const std::string hostHint =
        "Use the signed Tovik app or daemon Bridge host advertised for Agent execution.";
    const auto withPeer = [](const std::function<void(TovikBridgePeer&)>& alter) {
        std::optional<TovikBridgePeer> peer = agentHandlerPeer();
        alter(*peer);
        return peer;
    };
    const auto socketless = agentServer(std::nullopt);
    const auto runnerless = agentServer(kAgentHandlerSocket);
    platform::MainActor::run([&] { runnerless->setAgentExecutionRunner(nullptr); });

    struct Case {
        std::string name;
        std::function<TovikBridgeHandledResponse()> handle;
        AgentHandlerReason reason;
        std::string message;
        std::string hint;
    };
    const auto request = agentHandlerRequest();
    const std::vector<Case> cases = {
        {"protocol 1.30",
         [&] {
             return handleInSession(*server, request, agentHandlerPeer(), {{1, 30}});
         },
         AgentHandlerReason::runtimeIncompatible, sessionMessage, sessionHint},
        {"receiptless at 1.31",
         [&] {
             return handleInSession(*server, request, agentHandlerPeer(), {{1, 31}}, false);
         },
         AgentHandlerReason::runtimeIncompatible, sessionMessage, sessionHint},
        {"attested without a negotiated session",
         [&] { return handleInSession(*server, request, agentHandlerPeer(), std::nullopt); },
         AgentHandlerReason::runtimeIncompatible, sessionMessage, sessionHint},
        {"the session before the peer and the host",
         [&] {
             return handleInSession(*socketless, request, std::nullopt, {{1, 30}});
         },
         AgentHandlerReason::runtimeIncompatible, sessionMessage, sessionHint},
        {"no peer", [&] { return handleInSession(*server, request, std::nullopt); },
         AgentHandlerReason::transportSessionUnavailable, peerMessage, peerHint},
        {"no live identity",
         [&] { return handleInSession(*server, request, withPeer([](auto& p) { p.liveIdentity.reset(); })); },
         AgentHandlerReason::transportSessionUnavailable, peerMessage, peerHint},
        {"no bundle identifier",
         [&] {
             return handleInSession(*server, request, withPeer([](auto& p) { p.bundleIdentifier.reset(); }));
         },
         AgentHandlerReason::transportSessionUnavailable, peerMessage, peerHint},
        {"bundle identifier in another letter case",
         [&] {
             return handleInSession(*server, request,
                                    withPeer([](auto& p) { p.bundleIdentifier = "app.tovik.Tovik"; }));
         },
         AgentHandlerReason::transportSessionUnavailable, peerMessage, peerHint},
        {"the peer before the host", [&] { return handleInSession(*socketless, request, std::nullopt); },
         AgentHandlerReason::transportSessionUnavailable, peerMessage, peerHint},
        {"no serving socket path", [&] { return handleInSession(*socketless, request, agentHandlerPeer()); },
         AgentHandlerReason::runtimeIncompatible, hostMessage, hostHint},
        {"no runner", [&] { return handleInSession(*runnerless, request, agentHandlerPeer()); },
         AgentHandlerReason::runtimeIncompatible, hostMessage, hostHint},
    };
    EXPECT_EQ(socketless->agentExecutionRunner(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectAgentRefusal(thrownFailure([&] { (void)c.handle(); }), c.reason, c.message, c.hint);
    }
    EXPECT_TRUE(runner->calls.empty());
}

TEST_F(AgentHandlerFixture, AnotherRequestCaseIsTheInvalidRequestEnvelopeOnceTheSessionQualifies) {
    const auto other = TovikBridgeRequest::listApplications();
    try {
        (void)TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(true, [&] {
            return TovikBridgeRequestContext::negotiatedSessionCapabilities().withValue(
                TovikBridgeNegotiatedSessionCapabilities{{1, 31}},
                [&] { return server->handleAgentExecutionTraceRequest(other, agentHandlerPeer()); });
        });
        ADD_FAILURE() << "served";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listApplications");
    }
    // Outside a qualifying session the session refusal comes first.
    expectAgentRefusal(
        thrownFailure([&] { (void)server->handleAgentExecutionTraceRequest(other, agentHandlerPeer()); }),
        AgentHandlerReason::runtimeIncompatible,
        "Bridge Agent execution requires protocol 1.31 signed operation receipts.",
        "Update and relaunch the Tovik Bridge host before retrying.");
    EXPECT_TRUE(runner->calls.empty());
}

TEST_F(AgentHandlerFixture, ATraceSpeakingForAnotherGenerationOrSocketIsNeverDelivered) {
    struct Case {
        std::string name;
        std::function<void(testing::AgentTraceBuilder&)> alterTrace;
        std::function<void(TovikBridgePeer&)> alterPeer;
    };
    const std::vector<Case> cases = {
        {"another start identity", [](auto& t) { t.peer.processStartIdentity += 1; }, nullptr},
        {"another process id", [](auto& t) { t.peer.processIdentifier += 1; }, nullptr},
        {"a code hash in upper case",
         [](auto& t) { t.peer.codeSignatureHash = "00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF"; }, nullptr},
        {"another socket", [](auto& t) { t.socketPath = "/private/tmp/tovik/other.sock"; }, nullptr},
        {"a peer without a start identity", nullptr, [](auto& p) { p.processStartIdentity.reset(); }},
        {"a peer without a code hash", nullptr, [](auto& p) { p.codeSignatureHash.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::AgentTraceBuilder altered = trace;
        if (c.alterTrace)
            c.alterTrace(altered);
        runner->answer = [altered] { return altered.build(); };
        TovikBridgePeer peer = agentHandlerPeer();
        if (c.alterPeer)
            c.alterPeer(peer);
        runner->calls.clear();

        const auto failure =
            thrownFailure([&] { (void)handleInSession(*server, agentHandlerRequest(), peer); });
        EXPECT_EQ(runner->calls.size(), 1U) << "the check follows a completed run";
        ASSERT_TRUE(failure.has_value());
        using Delivery = AgentHandlerOutcome::Delivery;
        EXPECT_EQ(failure->outcome(),
                  AgentHandlerOutcome::indeterminate(
                      AgentHandlerOutcome::Route::bridge,
                      Delivery{Delivery::Mechanism::nativeFramework, Delivery::Mode::background},
                      AgentHandlerOutcome::IndeterminateEvidence::completionUnknown,
                      AgentHandlerOutcome::DispatchUnitCount::one()));
        EXPECT_EQ(failure->message(),
                  "Bridge Agent execution returned contradictory peer or host authority.");
        EXPECT_EQ(failure->hint(),
                  "Do not retry; retain the coordination files and inspect the signed host.");
        EXPECT_EQ(failure->causeDescription(), std::nullopt);
    }
}

TEST_F(AgentHandlerFixture, EveryFailureBeforeReleaseIsAnsweredAsASignedRefusalOfItsMappedKind) {
    using Code = TovikBridgeErrorCode;
    struct Case {
        AgentHandlerPreRelease error;
        AgentHandlerReason reason;
        Code code;
        // What is true of the failure and what to do about it: a time-out may simply be started
        // again, a held run root waits for its run, a host failure says what failed.
        std::string hint;
    };
    const std::vector<Case> cases = {
        {AgentHandlerPreRelease::invalidRequest("Bridge socket path is invalid"),
         AgentHandlerReason::invalidRequest, Code::invalidRequest, testing::kAgentInvalidRequestHint},
        {AgentHandlerPreRelease::unsafeRunRoot("/private/tmp/run-1"), AgentHandlerReason::invalidRequest,
         Code::invalidRequest, testing::kAgentUnsafeRunRootHint},
        {AgentHandlerPreRelease::spawnFailed("launch authenticated CLI: No such file or directory"),
         AgentHandlerReason::runtimeIncompatible, Code::internalError, testing::kAgentSpawnFailedHint},
        {AgentHandlerPreRelease::receiptPublicationFailed("secure random challenge generation failed"),
         AgentHandlerReason::runtimeIncompatible, Code::internalError, testing::kAgentReceiptFailedHint},
        {AgentHandlerPreRelease::invalidAcknowledgement("challenge or launch commitments differ"),
         AgentHandlerReason::invalidRequest, Code::invalidRequest, testing::kAgentInvalidAcknowledgementHint},
        {AgentHandlerPreRelease::releaseFailed(EPIPE), AgentHandlerReason::runtimeIncompatible,
         Code::internalError, testing::kAgentReleaseFailedHint},
        {AgentHandlerPreRelease::unauthenticatedPeer(), AgentHandlerReason::transportSessionUnavailable,
         Code::unauthorizedClient, testing::kAgentUnauthenticatedPeerHint},
        {AgentHandlerPreRelease::executableIdentityChanged(), AgentHandlerReason::transportSessionUnavailable,
         Code::internalError, testing::kAgentExecutableChangedHint},
        {AgentHandlerPreRelease::acknowledgementTimedOut(), AgentHandlerReason::transportSessionUnavailable,
         Code::timeout, testing::kAgentTimedOutHint},
        {AgentHandlerPreRelease::cancelledBeforeRelease(), AgentHandlerReason::requestCancelled,
         Code::timeout, testing::kAgentCancelledHint},
    };
    for (const Case& c : cases) {
        const std::string description = c.error.localizedDescription();
        SCOPED_TRACE(description);
        runner->answer = [error = c.error]() -> TovikBridgeAgentExecutionTraceResponse { throw error; };
        const auto handled = handleInSession(*server, agentHandlerRequest(), agentHandlerPeer());

        const auto* answered = handled.response.as<TovikBridgeResponse::Error>();
        ASSERT_NE(answered, nullptr);
        const TovikBridgeErrorEnvelope* envelope = &answered->value;
        const AgentHandlerOutcome refused =
            AgentHandlerOutcome::refused(AgentHandlerOutcome::Route::bridge, c.reason);
        EXPECT_EQ(envelope->errorCode(), c.code);
        EXPECT_EQ(envelope->message(), description);
        EXPECT_EQ(envelope->actionOutcome(), refused.projection());
        EXPECT_EQ(envelope->actionFailureHint(), c.hint);
        EXPECT_EQ(envelope->actionFailureCauseDescription(), std::nullopt);
        EXPECT_FALSE(envelope->operationMayHaveCompleted());
        EXPECT_EQ(envelope->details(), std::nullopt);
        EXPECT_EQ(envelope->permission(), std::nullopt);
        EXPECT_EQ(envelope->kind(), std::nullopt);
        EXPECT_EQ(envelope->context(), std::nullopt);
        ASSERT_TRUE(handled.mutation.has_value());
        EXPECT_EQ(handled.mutation->outcome, refused);
        EXPECT_EQ(handled.mutation->target, AgentHandlerTarget::global());
        EXPECT_EQ(handled.selectedLeafEvidence, std::nullopt);
        EXPECT_EQ(handled.readTargetIdentity, std::nullopt);
    }
}

TEST_F(AgentHandlerFixture, AnyOtherErrorOfTheRunPassesUnchanged) {
    runner->answer = []() -> TovikBridgeAgentExecutionTraceResponse { throw platform::CancellationError(); };
    EXPECT_THROW((void)handleInSession(*server, agentHandlerRequest(), agentHandlerPeer()),
                 platform::CancellationError);
    runner->answer = []() -> TovikBridgeAgentExecutionTraceResponse {
        throw platform::PosixError(EIO, "read");
    };
    try {
        (void)handleInSession(*server, agentHandlerRequest(), agentHandlerPeer());
        ADD_FAILURE() << "served";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.code(), EIO);
    }
    EXPECT_EQ(runner->calls.size(), 2U);
}

} // namespace
} // namespace tovik::bridge
