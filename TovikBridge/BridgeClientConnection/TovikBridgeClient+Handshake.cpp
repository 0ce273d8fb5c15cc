#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientOperationSessionError.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeConnectedHostTrust.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace {

using SessionError = TovikBridgeClientOperationSessionError;
using Version = TovikBridgeProtocolVersion;

constexpr Version attestedReceiptsVersion{1, 29};

bool hasCapability(const TovikBridgeHandshakeResponse& response, std::string_view word) {
    return response.hostCapabilities &&
           std::find(response.hostCapabilities->begin(), response.hostCapabilities->end(), word) !=
               response.hostCapabilities->end();
}

[[noreturn]] void refuseHost(std::string message, std::optional<std::string> details = std::nullopt) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::unauthorizedClient, std::move(message),
                                   std::move(details));
}

double secondsIn(std::chrono::nanoseconds span) {
    return std::chrono::duration<double>(span).count();
}

} // namespace

std::optional<platform::Deadline>
TovikBridgeClient::handshakeDeadline(std::optional<double> overallTimeoutSec) const {
    if (!overallTimeoutSec)
        return std::nullopt;
    if (!std::isfinite(*overallTimeoutSec) || *overallTimeoutSec <= 0)
        throw platform::PosixError(EINVAL, "handshake");
    return platform::Deadline::afterSeconds(*overallTimeoutSec, handshakeClock_());
}

std::optional<double>
TovikBridgeClient::remainingOverallHandshakeTimeout(const std::optional<platform::Deadline>& deadline) const {
    if (!deadline)
        return std::nullopt;
    const auto left = deadline->remaining(handshakeClock_());
    if (left <= std::chrono::nanoseconds::zero())
        throw platform::PosixError(ETIMEDOUT, "handshake");
    return secondsIn(left);
}

std::optional<double>
TovikBridgeClient::remainingHandshakeTimeout(const std::optional<platform::Deadline>& deadline) const {
    const auto left = remainingOverallHandshakeTimeout(deadline);
    if (!left)
        return std::nullopt;
    return std::min(*left, requestTimeoutSec_);
}

std::uint64_t TovikBridgeClient::beginHandshake(bool supersedingRenewal) {
    return actor_.run([&] {
        if (supersedingRenewal)
            cancelOperationSessionRenewal(std::nullopt);
        handshakeEpoch_ = advancedCounter(handshakeEpoch_);
        activeHandshakeToken_ = handshakeEpoch_;
        return handshakeEpoch_;
    });
}

void TovikBridgeClient::clearActiveHandshakeToken(std::uint64_t token) {
    actor_.run([&] {
        if (activeHandshakeToken_ == token)
            activeHandshakeToken_.reset();
    });
}

TovikBridgeHandshakeResponse TovikBridgeClient::handshake(
    const TovikBridgeClientIdentity& client, const std::optional<TovikBridgeHostKind>& requestedHost,
    const TovikBridgeProtocolVersion& protocolVersion, std::optional<double> overallTimeoutSec) {
    return actor_.run([&] {
        // Every client authenticates its host, so the version is never capped below the
        // attested protocol for want of trusted teams.
        const TovikBridgeClientHandshakeInputs inputs{
            client, requestedHost, protocolVersion, protocolVersion == TovikBridgeConstants::protocolVersion};
        std::optional<platform::UUID> replacing;
        if (operationSession_)
            replacing = operationSession_->attestation.sessionID;
        const auto deadline = handshakeDeadline(overallTimeoutSec);
        const std::uint64_t token = beginHandshake(true);
        try {
            std::optional<TovikBridgeClientHandshakeCandidate> candidate;
            try {
                candidate =
                    negotiateHandshake(inputs, replacing, remainingOverallHandshakeTimeout(deadline), token);
            } catch (const TovikBridgeErrorEnvelope& envelope) {
                if (!replacing || !refusesOperationSession(envelope.errorCode()))
                    throw;
                // The host will not renew the named session for this client: start afresh.
                if (token != handshakeEpoch_)
                    throw SessionError::superseded();
                replacing.reset();
                candidate =
                    negotiateHandshake(inputs, replacing, remainingOverallHandshakeTimeout(deadline), token);
            }
            installHandshakeCandidate(*candidate, inputs, token, replacing, true);
            return candidate->response;
        } catch (...) {
            clearActiveHandshakeToken(token);
            throw;
        }
    });
}

TovikBridgeClientHandshakeCandidate
TovikBridgeClient::negotiateHandshake(const TovikBridgeClientHandshakeInputs& inputs,
                                      const std::optional<platform::UUID>& replacingOperationSessionID,
                                      std::optional<double> overallTimeoutSec, std::uint64_t token) {
    const auto deadline = handshakeDeadline(overallTimeoutSec);
    Version version = inputs.protocolVersion;
    std::optional<TovikBridgeErrorEnvelope> firstMismatch;
    for (;;) {
        try {
            return negotiationAttempt(inputs, version, replacingOperationSessionID, deadline, token);
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            if (envelope.errorCode() != TovikBridgeErrorCode::versionMismatch ||
                !inputs.allowsProtocolFallback)
                throw;
            if (!firstMismatch)
                firstMismatch = envelope;
        }
        const Version next{version.major, version.minor - 1};
        if (version <= TovikBridgeConstants::minimumProtocolVersion ||
            next < TovikBridgeConstants::minimumProtocolVersion)
            throw *firstMismatch;
        version = next;
    }
}

TovikBridgeClientHandshakeCandidate TovikBridgeClient::negotiationAttempt(
    const TovikBridgeClientHandshakeInputs& inputs, const TovikBridgeProtocolVersion& version,
    const std::optional<platform::UUID>& replacingOperationSessionID,
    const std::optional<platform::Deadline>& deadline, std::uint64_t token) {
    if (actor_.run([&] { return token != handshakeEpoch_; }))
        throw SessionError::superseded();
    const auto timeout = remainingHandshakeTimeout(deadline);

    TovikBridgeHandshake handshake{version,
                                   inputs.client,
                                   inputs.requestedHost,
                                   operationClientInstanceID_,
                                   replacingOperationSessionID,
                                   std::nullopt};
    if (version >= attestedReceiptsVersion)
        handshake.clientCapabilities = offeredCapabilities(version);
    const auto reply =
        sendCarryingActionOutcome(TovikBridgeRequest::handshake(std::move(handshake)), timeout, true,
                                  TovikBridgeOperationReceiptRequirement::optional, true);
    TovikBridgeConnectedHostTrust::validate(reply.connectedHost, socketPath_, trustedHostTeamIDs_);
    if (const auto* error = responsePayload<TovikBridgeResponse::Error>(reply.response))
        throw *error;
    if (const auto* response = responsePayload<TovikBridgeResponse::Handshake>(reply.response))
        return handshakeCandidate(*response, replacingOperationSessionID, reply.connectedHost);
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, "Unexpected handshake response");
}

TovikBridgeClientHandshakeCandidate TovikBridgeClient::handshakeCandidate(
    const TovikBridgeHandshakeResponse& response,
    const std::optional<platform::UUID>& replacingOperationSessionID,
    const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const {
    auto authentication = handshakeAuthentication(response, replacingOperationSessionID, connectedHost);
    auto candidate = negotiatedFeatures(response);
    candidate.listenerAttestation = std::move(authentication.listenerAttestation);
    candidate.listenerLiveIdentity = std::move(authentication.listenerLiveIdentity);
    candidate.sessionAttestation = std::move(authentication.sessionAttestation);
    candidate.authenticatedHostIdentity = std::move(authentication.authenticatedHostIdentity);
    candidate.receiptlessAuthenticatedHost = std::move(authentication.receiptlessAuthenticatedHost);
    return candidate;
}

TovikBridgeClient::HandshakeAuthentication TovikBridgeClient::handshakeAuthentication(
    const TovikBridgeHandshakeResponse& response,
    const std::optional<platform::UUID>& replacingOperationSessionID,
    const std::optional<TovikBridgeConnectedHostIdentity>& connectedHost) const {
    // Below the attested protocol the host trust check has already accepted the connected host.
    if (response.negotiatedVersion < attestedReceiptsVersion) {
        HandshakeAuthentication receiptless;
        receiptless.receiptlessAuthenticatedHost = connectedHost;
        return receiptless;
    }

    if (!hasCapability(response, "attestedOperationReceipts") ||
        !hasCapability(response, "desktopActionOutcomeProjection") || !response.operationAttestation ||
        !response.operationSessionAttestation)
        refuseHost("Protocol 1.29 Bridge host omitted required operation receipt capabilities");
    const auto& listener = *response.operationAttestation;
    const auto& session = *response.operationSessionAttestation;

    const auto namesTrustedListener = [&] {
        if (!connectedHost)
            return false;
        const auto& live = connectedHost->liveIdentity;
        const auto& signing = connectedHost->signingIdentity;
        if (!live.codeSignatureHash || live.codeSignatureHash->empty())
            return false;
        if (!signing || signing->codeSignatureHash != live.codeSignatureHash || !signing->teamIdentifier)
            return false;
        if (!trustedHostTeamIDs_.contains(*signing->teamIdentifier))
            return false;
        return listener.host.processIdentifier == live.processIdentifier &&
               listener.host.processStartIdentity == live.processStartIdentity &&
               listener.host.codeSignatureHash == *live.codeSignatureHash;
    };
    if (!namesTrustedListener())
        refuseHost("Bridge listener does not match the trusted connected host");

    try {
        listener.validateSignature();
        validateOperationSession(session, listener, replacingOperationSessionID);
    } catch (...) {
        refuseHost("Bridge operation session attestation is invalid",
                   platform::localizedDescriptionOf(std::current_exception()));
    }

    const auto& advertised = response.hostIdentity;
    if (!advertised || advertised->processIdentifier() != listener.host.processIdentifier ||
        advertised->processStartIdentity() != listener.host.processStartIdentity ||
        advertised->codeSignatureHash() != listener.host.codeSignatureHash)
        refuseHost("Bridge listener attestation contradicts the advertised host identity");

    return HandshakeAuthentication{
        listener, connectedHost->liveIdentity, session,
        authenticatedHostIdentity(*advertised, listener, *connectedHost->signingIdentity), std::nullopt};
}

bool TovikBridgeClient::isExactInstalledSuccessor(const TovikBridgeClientHandshakeCandidate& candidate,
                                                  const platform::UUID& replacingSessionID) const {
    return actor_.run([&] {
        if (operationSessionInvalidated_ || candidate.response.negotiatedVersion < attestedReceiptsVersion)
            return false;
        if (!candidate.listenerAttestation || !candidate.listenerLiveIdentity ||
            !candidate.sessionAttestation)
            return false;
        if (candidate.sessionAttestation->predecessorSessionID != replacingSessionID || !operationSession_)
            return false;
        return operationSession_->listenerAttestation == *candidate.listenerAttestation &&
               operationSession_->listenerLiveIdentity == *candidate.listenerLiveIdentity &&
               operationSession_->attestation == *candidate.sessionAttestation &&
               operationAttestation_ == candidate.listenerAttestation;
    });
}

void TovikBridgeClient::installHandshakeCandidate(
    const TovikBridgeClientHandshakeCandidate& candidate,
    const std::optional<TovikBridgeClientHandshakeInputs>& inputs, std::uint64_t token,
    const std::optional<platform::UUID>& replacingSessionID, bool allowLegacyReplacement) {
    actor_.run([&] {
        if (token != handshakeEpoch_)
            throw SessionError::superseded();
        const bool attested = candidate.response.negotiatedVersion >= attestedReceiptsVersion;
        bool successor = false;
        if (replacingSessionID) {
            successor = isExactInstalledSuccessor(candidate, *replacingSessionID);
            if (!successor) {
                if (!operationSession_ || operationSession_->attestation.sessionID != *replacingSessionID)
                    throw SessionError::superseded();
                if (attested) {
                    const auto& current = operationAttestation_
                                              ? operationAttestation_
                                              : std::optional(operationSession_->listenerAttestation);
                    if (candidate.listenerAttestation != current ||
                        candidate.listenerLiveIdentity !=
                            std::optional(operationSession_->listenerLiveIdentity) ||
                        !candidate.sessionAttestation ||
                        candidate.sessionAttestation->predecessorSessionID != replacingSessionID)
                        throw SessionError::superseded();
                } else if (!allowLegacyReplacement) {
                    throw SessionError::superseded();
                }
            }
        }

        actionProjectionEnabled_ = candidate.actionProjectionEnabled;
        exactDialogInputExecutionEnabled_ = candidate.exactDialogInputExecutionEnabled;
        exactDialogForceDismissExecutionEnabled_ = candidate.exactDialogForceDismissExecutionEnabled;
        dialogInputFocusPolicyEnabled_ = candidate.dialogInputFocusPolicyEnabled;
        applicationMutationInventoryTransportEnabled_ =
            candidate.applicationMutationInventoryTransportEnabled;
        windowMutationInventoryTransportEnabled_ = candidate.windowMutationInventoryTransportEnabled;
        inputCapabilities_ = candidate.inputCapabilities;
        operationAttestation_ = candidate.listenerAttestation;
        receiptlessAuthenticationEpoch_ = advancedCounter(receiptlessAuthenticationEpoch_);
        receiptlessAuthenticatedHost_ = candidate.receiptlessAuthenticatedHost;

        if (candidate.listenerAttestation && candidate.listenerLiveIdentity && candidate.sessionAttestation) {
            if (!successor) {
                operationSessionEpoch_ = advancedCounter(operationSessionEpoch_);
                operationSession_ =
                    TovikBridgeClientOperationSession{operationSessionEpoch_,
                                                      *candidate.listenerAttestation,
                                                      *candidate.listenerLiveIdentity,
                                                      candidate.response.build,
                                                      candidate.authenticatedHostIdentity,
                                                      *candidate.sessionAttestation,
                                                      TovikBridgeOperationSessionSequence(0),
                                                      candidate.sessionAttestation->remainingClaimCount};
                operationSessionInvalidated_ = false;
                clearLatestReceipt();
            }
        } else {
            if (!replacingSessionID || !allowLegacyReplacement)
                operationSession_.reset();
            operationSessionInvalidated_ = false;
        }
        hasSuccessfulHandshake_ = true;
        if (activeHandshakeToken_ == token)
            activeHandshakeToken_.reset();
        if (!successor)
            clearLatestReceipt();
        if (inputs)
            lastSuccessfulHandshakeInputs_ = inputs;
    });
}

} // namespace tovik::bridge
