#pragma once

// Typed client methods against a host that signs whatever reply a case scripts: the typed reply,
// the outcome a projected reply carries and the target its receipt names, including a receipt
// that names no target where the request pinned one. A real host signs what its own attribution
// gives; a case that scripts otherwise shows what the client core makes of a reply that no typed
// method may take as a success. Nothing here is used outside tests.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikBridge/BridgeClientOperations/SignedOperationsTest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"

namespace tovik::bridge::testing {

class ScriptedReceiptOperationsTest : public SignedOperationsTest {
protected:
    // What the receipt names: what the host's attribution gives the reply (nothing for a refusal
    // that dispatched nothing), or the global target, which names no window and no process.
    enum class ReceiptTarget { attributed, global };

    struct ScriptedReceipt {
        TovikBridgeResponse response;
        // The outcome a projected request's reply carries; none: the first success the contract
        // admits for a mutation, no outcome at all for a read.
        std::optional<Outcome> outcome{};
        std::optional<automation::DesktopTargetIdentity> handled{};
        ReceiptTarget target = ReceiptTarget::attributed;
        // The leaves the host's selection chose, as its receipt names them.
        std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeaves{};
    };

    // The application a host found for the selector `identifier`, with the proof of its choice
    // that an attesting host adds; an application without a generation has no proof to give.
    static automation::ServiceApplicationInfo provenApplication(automation::ServiceApplicationInfo info,
                                                                const std::string& identifier) {
        const auto resolution = automation::ApplicationIdentifierMatcher::resolution(
            identifier, {automation::ApplicationIdentifierMatcherCandidate::from(info)});
        EXPECT_TRUE(resolution) << identifier << " does not select " << info.name;
        if (resolution && info.processIdentity())
            info.selectorResolutionProofs = std::vector{resolution->proof(*info.processIdentity(), std::nullopt)};
        return info;
    }

    // A signed handshake granting a session that succeeds the client's current one, as a host
    // grants it on the next handshake: a case whose receipt the client refused starts anew here.
    void renegotiateSigning(const std::vector<std::string>& capabilities = {}) {
        const auto current = TovikBridgeClientTesting::session(*client);
        granted = session(16, current ? std::optional(current->attestation.sessionID) : std::nullopt);
        negotiateAttested(*granted, {1, 43}, capabilities);
    }

    // An `error` reply carrying `failure`, as the host projects it, its receipt naming the
    // leaves the failure names and the target `handled`.
    static ScriptedReceipt failureReceipt(const DesktopActionFailure& failure,
                                          TovikBridgeErrorCode code = TovikBridgeErrorCode::invalidRequest,
                                          std::optional<automation::DesktopTargetIdentity> handled = std::nullopt) {
        return ScriptedReceipt{TovikBridgeResponse::error(TovikBridgeErrorEnvelope(code, failure)), failure.outcome(),
                               std::move(handled), ReceiptTarget::attributed, failure.selectedLeafEvidence()};
    }

    // Runs `call` against a host answering each request in turn with `replies`, signed; returns
    // the typed requests the host read inside their attestation.
    std::vector<TovikBridgeRequest> scriptedExchange(const std::vector<ScriptedReceipt>& replies,
                                                     const std::function<void()>& call) {
        ScriptedBridgeHost host(
            socketPath,
            [&](const std::string& request, std::int64_t index) {
                return scriptedReceiptReply(request, replies.at(static_cast<std::size_t>(index)));
            },
            static_cast<std::int64_t>(replies.size()));
        call();
        host.finish();
        std::vector<TovikBridgeRequest> sent;
        scriptedAttested.clear();
        for (const auto& request : host.requests()) {
            scriptedAttested.push_back(*decodedRequest(request).as<TovikBridgeRequest::AttestedOperation>()->value);
            sent.push_back(scriptedAttested.back().request);
        }
        return sent;
    }
    TovikBridgeRequest scriptedExchange(const ScriptedReceipt& reply, const std::function<void()>& call) {
        return scriptedExchange(std::vector<ScriptedReceipt>{reply}, call).at(0);
    }

    // The request as it would travel on its own, for comparing with a JSON fixture.
    static std::string wireForm(const TovikBridgeRequest& request) {
        return platform::json::encode(request, platform::json::CoderOptions::bridge());
    }

    // The attested requests of the last exchange, in the order the host read them.
    std::vector<TovikBridgeAttestedOperationRequest> scriptedAttested;

    // What the client core reports for a mutation whose signed reply it cannot accept: the
    // response of `operation`, sent as the last request of the exchange, counts as lost.
    void expectLostResponse(const DesktopActionFailure& failure, TovikBridgeOperation operation,
                            const std::string& mismatch) const {
        ASSERT_FALSE(scriptedAttested.empty());
        EXPECT_EQ(failure.message(), "Bridge response was lost after " + std::string(platform::rawValue(operation)) +
                                         " was dispatched; outcome is indeterminate; do not retry; request_id=" +
                                         platform::text::lowercased(scriptedAttested.back().requestID.uuidString()));
        EXPECT_EQ(failure.causeDescription(), "Bridge operation receipt validation failed: Bridge operation receipt "
                                              "does not match " + mismatch + "; host build host-build-7; client build " +
                                                  TovikBridgeConstants::buildIdentifier());
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.outcome().evidence(), Outcome::Evidence::responseLost);
        EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::unsafe);
    }

private:
    std::string scriptedReceiptReply(const std::string& wireRequest, const ScriptedReceipt& reply) {
        namespace Semantics = TovikBridgeOperationResultSemantics;
        const auto request = decodedRequest(wireRequest);
        const TovikBridgeAttestedOperationRequest& attested = *request.as<TovikBridgeRequest::AttestedOperation>()->value;
        const auto plan = Semantics::requestPlan(attested.request, Semantics::contextVocabulary());
        TovikBridgeResponse inner = reply.response;
        std::optional<Outcome::Projection> projection;
        if (attested.request.is<TovikBridgeRequest::ProjectedAction>()) {
            auto outcome = reply.outcome;
            if (!outcome && plan.isMutating()) outcome = admittedSuccess(plan, reply.response);
            if (outcome) projection = outcome->projection();
            inner = TovikBridgeResponse::projectedAction(TovikBridgeProjectedActionResponse{reply.response, projection});
        }
        std::optional<TovikBridgeOperationTargetReceipt> target = TovikBridgeOperationTargetReceipt::global();
        std::optional<automation::FocusedElementIdentity> focusedElement;
        if (reply.target == ReceiptTarget::attributed) {
            if (Semantics::isNoDispatchFailure(inner) &&
                TovikBridgeOperationReceiptPayload::isCanonicalTargetlessFailureOutcome(projection)) {
                target.reset();
            } else {
                const auto resolved = attributedTarget(plan, inner, reply.handled);
                if (!resolved) return "";
                target = resolved->target;
                focusedElement = resolved->focusedElement;
            }
        }
        return signedReply(attested, inner, target, focusedElement, reply.selectedLeaves, projection);
    }
};

} // namespace tovik::bridge::testing
