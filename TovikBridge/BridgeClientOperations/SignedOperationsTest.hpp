#pragma once

// Typed client methods against a scripted host that attests its listener and signs a receipt
// for every reply, as a real host at the attesting protocol does: the receipt names the target
// and the outcome the host's own attribution gives the reply, so the client core accepts it and
// the methods see the reply exactly as it arrives verified. Nothing here is used outside tests.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeResolvedOperationTarget.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+ResultContracts.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationTargetAttribution.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge::testing {

// The exact window `identity`, as the host's attribution names it.
inline automation::DesktopTargetIdentity exactWindowTarget(const automation::WindowMutationIdentity& identity,
                                                           const platform::Rect& bounds) {
    return *automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer::resolve(
        {automation::DesktopTargetIdentity::Evidence(identity.ownerProcessIdentifier,
                                                     identity.processIdentity(), identity.windowID, identity,
                                                     bounds, std::nullopt)});
}

class SignedOperationsTest : public ScriptedOperationsTest {
protected:
    using Outcome = DesktopActionOutcome;

    // What the host answers: the typed reply, the outcome it projects (none: the first that
    // the request's contract admits for a success) and the target its handler reports.
    struct SignedReply {
        TovikBridgeResponse response;
        std::optional<Outcome> outcome{};
        std::optional<automation::DesktopTargetIdentity> handled{};
    };

    // A handshake at the attesting protocol offering every operation and `capabilities`.
    void negotiateSigning(const std::vector<std::string>& capabilities = {}) {
        granted = negotiateAttested(session(), {1, 43}, capabilities);
    }

    // Runs `call` against a host answering each request in turn with `replies`, signed; returns
    // the typed requests the host read inside their attestation.
    std::vector<TovikBridgeRequest> signedExchange(const std::vector<SignedReply>& replies,
                                                   const std::function<void()>& call) {
        const auto wire = serveSigned(replies, call);
        std::vector<TovikBridgeRequest> sent;
        for (const auto& request : wire)
            sent.push_back(
                decodedRequest(request).as<TovikBridgeRequest::AttestedOperation>()->value->request);
        return sent;
    }
    TovikBridgeRequest signedExchange(const SignedReply& reply, const std::function<void()>& call) {
        return signedExchange(std::vector<SignedReply>{reply}, call).at(0);
    }

    // The request as the caller built it, without the projection the core wraps it in.
    static const TovikBridgeRequest& unwrapped(const TovikBridgeRequest& request) {
        if (const auto* projected = request.as<TovikBridgeRequest::ProjectedAction>())
            return projected->value->request;
        return request;
    }

    // A successful outcome the contract of `plan` admits for `response`.
    static std::optional<Outcome> admittedSuccess(const TovikBridgeRequestPlan& plan,
                                                  const TovikBridgeResponse& response) {
        namespace Semantics = TovikBridgeOperationResultSemantics;
        for (const auto& rule : plan.result().deliveryRules) {
            if (!rule.allowsSuccessfulOutcome)
                continue;
            std::vector<std::optional<Outcome::DispatchUnitCount>> counts = {
                rule.units.defaultSuccessfulCount(), std::nullopt};
            for (const std::int64_t raw : {1, 2, 3, 4, 8, 12})
                counts.push_back(Outcome::DispatchUnitCount::make(raw));
            for (const auto& count : counts) {
                for (const auto& candidate :
                     {Outcome::confirmedChange(Outcome::Route::bridge, rule.delivery, count),
                      Outcome::dispatchedUnverified(Outcome::Route::bridge, rule.delivery,
                                                    Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                                    count)}) {
                    if (Semantics::successfulOutcomeMatchesContract(candidate, response, plan))
                        return candidate;
                }
            }
        }
        return std::nullopt;
    }

    // The target the host's own attribution gives `inner` under `plan`; an attribution that fails
    // fails the test and gives nothing.
    static std::optional<TovikBridgeResolvedOperationTarget>
    attributedTarget(const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& inner,
                     const std::optional<automation::DesktopTargetIdentity>& handled) {
        try {
            return TovikBridgeResolvedOperationTarget(
                TovikBridgeOperationTargetAttribution::resolve(plan, inner, handled));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "no target attribution: " << error.what();
            return std::nullopt;
        }
    }

    // `inner` inside its attestation, with a receipt of the granted session naming `target`,
    // `focusedElement`, `selectedLeaves` and `projection`, signed with the listener's key.
    std::string signedReply(const TovikBridgeAttestedOperationRequest& attested,
                            const TovikBridgeResponse& inner,
                            const std::optional<TovikBridgeOperationTargetReceipt>& target,
                            const std::optional<automation::FocusedElementIdentity>& focusedElement,
                            const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeaves,
                            const std::optional<Outcome::Projection>& projection) {
        namespace Coding = TovikBridgeOperationReceiptCoding;
        const TovikBridgeOperationSessionSequence sequence(attested.sessionSequence.value());
        auto payload = TovikBridgeOperationReceiptPayload::make(
            Coding::deterministicRequestID(attested.sessionID, sequence), attested.sessionID, sequence,
            Coding::sha256(Coding::canonicalData(*granted)), attested.expectedListenerInstanceID,
            Coding::sha256(listenerPayload().publicKey), attested.clientInstanceID,
            presented->processIdentity(), attested.client, attested.request.operation(),
            Coding::sha256(Coding::canonicalData(attested.request)),
            Coding::sha256(Coding::canonicalData(inner)), target, focusedElement, std::nullopt, std::nullopt,
            selectedLeaves, projection, granted->maximumRequestCount - 1, 1734490001000, 1734490001005);
        EXPECT_TRUE(payload) << "receipt payload refused";
        if (!payload)
            return "";
        return encoded(TovikBridgeResponse::attestedOperation(TovikBridgeAttestedOperationResponse{
            inner, TovikBridgeOperationReceipt{
                       *payload, rfc8032TestKey().signature(Coding::canonicalData(*payload))}}));
    }

    std::optional<TovikBridgeOperationSessionAttestation> granted;
    // Runs on the host's thread while the client waits for the reply of connection `index`.
    std::function<void(std::int64_t index)> whileAwaitingSignedReply;

private:
    std::vector<std::string> serveSigned(const std::vector<SignedReply>& replies,
                                         const std::function<void()>& call) {
        ScriptedBridgeHost host(
            socketPath,
            [&](const std::string& request, std::int64_t index) {
                if (whileAwaitingSignedReply)
                    whileAwaitingSignedReply(index);
                return signed_(request, replies.at(static_cast<std::size_t>(index)));
            },
            static_cast<std::int64_t>(replies.size()));
        call();
        host.finish();
        return host.requests();
    }

    std::string signed_(const std::string& wireRequest, const SignedReply& reply) {
        const auto request = decodedRequest(wireRequest);
        const TovikBridgeAttestedOperationRequest& attested =
            *request.as<TovikBridgeRequest::AttestedOperation>()->value;
        const auto plan = TovikBridgeOperationResultSemantics::requestPlan(
            attested.request, TovikBridgeOperationResultSemantics::contextVocabulary());
        TovikBridgeResponse inner = reply.response;
        std::optional<Outcome::Projection> projection;
        if (attested.request.is<TovikBridgeRequest::ProjectedAction>()) {
            auto outcome = reply.outcome;
            if (!outcome)
                outcome = admittedSuccess(plan, reply.response);
            EXPECT_TRUE(outcome) << "no success outcome admitted for " << wireRequest;
            if (outcome)
                projection = outcome->projection();
            inner = TovikBridgeResponse::projectedAction(
                TovikBridgeProjectedActionResponse{reply.response, projection});
        } else {
            // A host signs the outcome an unprojected reply carries: a failed action's, if any.
            projection = TovikBridgeOperationReceiptSemantics::outcome(inner);
        }
        // A refusal that dispatched nothing names no target, as a host signs it.
        if (TovikBridgeOperationResultSemantics::isNoDispatchFailure(inner) &&
            TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(projection))
            return signedReply(attested, inner, std::nullopt, std::nullopt, std::nullopt, projection);
        const auto resolved = attributedTarget(plan, inner, reply.handled);
        if (!resolved)
            return "";
        return signedReply(attested, inner, resolved->target, resolved->focusedElement, std::nullopt,
                           projection);
    }
};

} // namespace tovik::bridge::testing
