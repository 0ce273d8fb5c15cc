#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using AgentOutcome = DesktopActionOutcome;
using AgentRefusalReason = DesktopActionOutcome::RefusalReason;
using AgentPreRelease = TovikBridgeAgentExecutionPreReleaseError;

constexpr std::string_view kAgentExecutionCoordinationHint =
    "Correct the coordination failure before starting another Agent execution.";

AgentOutcome::Delivery agentExecutionDelivery() {
    return AgentOutcome::Delivery{AgentOutcome::Delivery::Mechanism::nativeFramework,
                                  AgentOutcome::Delivery::Mode::background};
}

DesktopActionFailure agentExecutionRefusal(AgentRefusalReason reason, std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(AgentOutcome::Route::bridge, reason, std::move(message),
                                                    std::move(hint), std::nullopt, std::nullopt);
}

// Only a session whose answers are signed, negotiated at the operation's version or later.
bool isSignedAgentExecutionSession() {
    if (!TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get())
        return false;
    const auto& capabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
    return capabilities && capabilities->protocolVersion >= TovikBridgeConstants::agentExecutionTraceVersion;
}

// Whether a finished run speaks for the very peer generation and socket that asked for it.
bool agentExecutionAuthorityHolds(const TovikBridgeAgentExecutionTraceResponse& response,
                                  const TovikBridgePeer& peer, const std::string& servingSocketPath) {
    return peer.processStartIdentity && peer.codeSignatureHash &&
           response.requestingPeer.processIdentifier == peer.processIdentifier &&
           response.requestingPeer.processStartIdentity == *peer.processStartIdentity &&
           response.requestingPeer.codeSignatureHash == *peer.codeSignatureHash &&
           response.bridgeSocketPath == servingSocketPath;
}

struct AgentPreReleaseMapping {
    AgentRefusalReason reason;
    TovikBridgeErrorCode code;
};

// Every case is named, so a new failure cannot slip through without a mapping of its own.
AgentPreReleaseMapping agentPreReleaseMapping(const AgentPreRelease& error) {
    using Code = TovikBridgeErrorCode;
    constexpr AgentPreReleaseMapping correctRequest{AgentRefusalReason::invalidRequest, Code::invalidRequest};
    constexpr AgentPreReleaseMapping hostRuntime{AgentRefusalReason::runtimeIncompatible,
                                                 Code::internalError};
    return error.visit(platform::Overloaded{
        [&](const AgentPreRelease::InvalidRequest&) { return correctRequest; },
        [&](const AgentPreRelease::UnsafeRunRoot&) { return correctRequest; },
        [&](const AgentPreRelease::SpawnFailed&) { return hostRuntime; },
        [&](const AgentPreRelease::ReceiptPublicationFailed&) { return hostRuntime; },
        [&](const AgentPreRelease::InvalidAcknowledgement&) { return correctRequest; },
        [&](const AgentPreRelease::ReleaseFailed&) { return hostRuntime; },
        [](const AgentPreRelease::UnauthenticatedPeer&) {
            return AgentPreReleaseMapping{AgentRefusalReason::transportSessionUnavailable,
                                          Code::unauthorizedClient};
        },
        [](const AgentPreRelease::ExecutableIdentityChanged&) {
            return AgentPreReleaseMapping{AgentRefusalReason::transportSessionUnavailable,
                                          Code::internalError};
        },
        [](const AgentPreRelease::AcknowledgementTimedOut&) {
            return AgentPreReleaseMapping{AgentRefusalReason::transportSessionUnavailable, Code::timeout};
        },
        [](const AgentPreRelease::CancelledBeforeRelease&) {
            return AgentPreReleaseMapping{AgentRefusalReason::requestCancelled, Code::timeout};
        },
    });
}

} // namespace

TovikBridgeHandledResponse
TovikBridgeServer::agentExecutionPreReleaseResponse(const TovikBridgeAgentExecutionPreReleaseError& error) {
    const AgentPreReleaseMapping mapping = agentPreReleaseMapping(error);
    const DesktopActionFailure failure = agentExecutionRefusal(mapping.reason, error.localizedDescription(),
                                                               std::string(kAgentExecutionCoordinationHint));
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::error(TovikBridgeErrorEnvelope(mapping.code, failure)),
        TovikBridgeHandledResponse::Mutation{
            failure.outcome(), TovikBridgeHandledResponse::Mutation::TargetDisposition::global()},
        std::nullopt, std::nullopt};
}

TovikBridgeHandledResponse
TovikBridgeServer::handleAgentExecutionTraceRequest(const TovikBridgeRequest& request,
                                                    const std::optional<TovikBridgePeer>& peer) {
    return platform::MainActor::run([&] {
        if (!isSignedAgentExecutionSession())
            throw agentExecutionRefusal(
                AgentRefusalReason::runtimeIncompatible,
                "Bridge Agent execution requires protocol 1.31 signed operation receipts.",
                "Update and relaunch the Tovik Bridge host before retrying.");
        const auto* traceRequest = request.payload<TovikBridgeRequest::AgentExecutionTrace>();
        if (traceRequest == nullptr)
            throw invalidRequest(request);
        if (!peer || !peer->liveIdentity ||
            peer->bundleIdentifier != TovikBridgeConstants::cliBundleIdentifier)
            throw agentExecutionRefusal(
                AgentRefusalReason::transportSessionUnavailable,
                "Bridge Agent execution requires the exact authenticated Tovik CLI peer.",
                "Use the signed installed Tovik CLI that authenticated this Bridge session.");
        if (!servingSocketPath_ || !agentExecutionRunner_)
            throw agentExecutionRefusal(
                AgentRefusalReason::runtimeIncompatible,
                "This Bridge host cannot launch authenticated Agent executions.",
                "Use the signed Tovik app or daemon Bridge host advertised for Agent execution.");

        // Held by value: the run suspends this domain, and the server may be reconfigured meanwhile.
        const std::string servingSocketPath = *servingSocketPath_;
        const std::shared_ptr<TovikBridgeAgentExecutionRunning> runner = agentExecutionRunner_;
        std::optional<TovikBridgeAgentExecutionTraceResponse> response;
        try {
            response = runner->run(*traceRequest, *peer, servingSocketPath);
        } catch (const TovikBridgeAgentExecutionPreReleaseError& error) {
            return agentExecutionPreReleaseResponse(error);
        }

        if (!agentExecutionAuthorityHolds(*response, *peer, servingSocketPath))
            throw DesktopActionFailure::indeterminate(
                AgentOutcome::Route::bridge, agentExecutionDelivery(),
                AgentOutcome::IndeterminateEvidence::completionUnknown,
                AgentOutcome::DispatchUnitCount::one(),
                "Bridge Agent execution returned contradictory peer or host authority.",
                "Do not retry; retain the coordination files and inspect the signed host.", std::nullopt);

        return TovikBridgeHandledResponse{
            TovikBridgeResponse::agentExecutionTrace(*std::move(response)),
            TovikBridgeHandledResponse::Mutation{
                AgentOutcome::dispatchedUnverified(
                    AgentOutcome::Route::bridge, agentExecutionDelivery(),
                    AgentOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    AgentOutcome::DispatchUnitCount::one()),
                TovikBridgeHandledResponse::Mutation::TargetDisposition::responseResolved()},
            std::nullopt, std::nullopt};
    });
}

} // namespace tovik::bridge
