#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {

namespace {

using AgentOutcome = DesktopActionOutcome;
using AgentRefusalReason = DesktopActionOutcome::RefusalReason;
using AgentPreRelease = TovikBridgeAgentExecutionPreReleaseError;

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
    // What is true of this failure and what the user can do about it: nothing of the agent's work
    // ran in any of them.
    std::string hint;
};

// Every case is named, so a new failure cannot slip through without a mapping of its own. A
// failure of this host that no refusal reason names (a process that could not start, a receipt
// that could not be written) keeps the reason peers know it by; its hint says what failed.
AgentPreReleaseMapping agentPreReleaseMapping(const AgentPreRelease& error) {
    using Code = TovikBridgeErrorCode;
    const auto correctRequest = [](std::string hint) {
        return AgentPreReleaseMapping{AgentRefusalReason::invalidRequest, Code::invalidRequest, std::move(hint)};
    };
    const auto hostRuntime = [](std::string hint) {
        return AgentPreReleaseMapping{AgentRefusalReason::runtimeIncompatible, Code::internalError, std::move(hint)};
    };
    return error.visit(platform::Overloaded{
        [&](const AgentPreRelease::InvalidRequest&) {
            return correctRequest("Nothing was started. Correct the request (a task that does not begin with '-', "
                                  "1 to 100 steps, a start time-out of 1 to 120000 ms and a run time-out of 1 to "
                                  "7200000 ms) and start the Agent execution again.");
        },
        // A run root another run holds is refused as unsafe too: its lock is what keeps two runs apart.
        [&](const AgentPreRelease::UnsafeRunRoot&) {
            return correctRequest("Nothing was started. Give the run a private, empty run root of its own that no "
                                  "other Agent execution holds, named by its canonical absolute path, with the "
                                  "coordination receipt and acknowledgement paths directly inside it; a run root "
                                  "another run holds is free once that run ends.");
        },
        [&](const AgentPreRelease::SpawnFailed&) {
            return hostRuntime("The Agent process could not be started and nothing was released. Check that the "
                               "CLI can be run and that the system can start another process, then start the Agent "
                               "execution again.");
        },
        [&](const AgentPreRelease::ReceiptPublicationFailed&) {
            return hostRuntime("The run's coordination receipt could not be made or written and nothing was "
                               "released. Check that the run root's disk has room and can be written, then start "
                               "the Agent execution again.");
        },
        [&](const AgentPreRelease::InvalidAcknowledgement&) {
            return correctRequest("Nothing was released. The Agent process did not acknowledge this run as it was "
                                  "started; start the Agent execution again with a fresh run root, from the CLI "
                                  "that authenticated this session.");
        },
        [&](const AgentPreRelease::ReleaseFailed&) {
            return hostRuntime("The Agent process could not be resumed and nothing of its work ran. Start the Agent "
                               "execution again.");
        },
        [](const AgentPreRelease::UnauthenticatedPeer&) {
            return AgentPreReleaseMapping{
                AgentRefusalReason::transportSessionUnavailable, Code::unauthorizedClient,
                "Nothing was started. Start the Agent execution from the CLI that authenticated this session."};
        },
        [](const AgentPreRelease::ExecutableIdentityChanged&) {
            return AgentPreReleaseMapping{
                AgentRefusalReason::transportSessionUnavailable, Code::internalError,
                "Nothing was released. The CLI's program changed while the run started (an update, perhaps): "
                "reconnect with the current CLI and start the Agent execution again."};
        },
        [](const AgentPreRelease::AcknowledgementTimedOut&) {
            return AgentPreReleaseMapping{
                AgentRefusalReason::transportSessionUnavailable, Code::timeout,
                "Nothing was released, so it is safe to start the Agent execution again, with a longer start "
                "time-out (startTimeoutMilliseconds) if its process needs more time to start."};
        },
        [](const AgentPreRelease::CancelledBeforeRelease&) {
            return AgentPreReleaseMapping{
                AgentRefusalReason::requestCancelled, Code::timeout,
                "The request was cancelled before the Agent process was released, and nothing of its work ran. "
                "Start it again only if the run is still wanted."};
        },
    });
}

} // namespace

TovikBridgeHandledResponse
TovikBridgeServer::agentExecutionPreReleaseResponse(const TovikBridgeAgentExecutionPreReleaseError& error) {
    const AgentPreReleaseMapping mapping = agentPreReleaseMapping(error);
    const DesktopActionFailure failure =
        agentExecutionRefusal(mapping.reason, error.localizedDescription(), mapping.hint);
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
