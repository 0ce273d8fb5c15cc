#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeOperationReceiptRequirement.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeTransportReply.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::bridge {

// How one typed client method sends its request and reads the one reply it gets. Every typed
// method is this routine with its own settings, so the rules that decide between success, an
// honest failure and an indeterminate effect live in one place.
struct TovikBridgeTypedOperation {
    // The text of the envelope thrown for a reply case the method does not expect.
    std::string unexpectedResponseText;
    // Present for methods bound to an exact target: the word their refusal and missing-target
    // texts use. Such a method refuses before sending to a host that cannot attest the target,
    // and never reports success for a reply that does not name it.
    std::optional<std::string> exactTargetLabel{};
    TovikBridgeOperationReceiptRequirement receiptRequirement =
        TovikBridgeOperationReceiptRequirement::optional;
    // Absent: the client's own request time-out.
    std::optional<double> timeoutSec{};

    // The exact-target gate, then the one send through the client core.
    TovikBridgeTransportReply send(TovikBridgeClient& client, const TovikBridgeRequest& request) const;

    // The exact-target gate alone: after a handshake, a host that attests nothing cannot prove
    // the target named by `label`, so nothing is sent. Before any handshake it lets all pass.
    static void requireAttestingHost(const TovikBridgeClient& client, const std::string& label);

    // The envelope for a reply case the method does not expect.
    [[noreturn]] void throwUnexpectedResponse() const;
    // An `error` reply of an outcome-carrying request: its canonical failure, keeping the reply,
    // when it carries one, else the envelope as the host wrote it.
    [[noreturn]] static void throwErrorReply(const TovikBridgeErrorEnvelope& envelope);
    // A reply that is not the success case: `error` rethrown (as its canonical failure when
    // `carriesOutcome`), anything else the method's unexpected-response envelope.
    [[noreturn]] void throwFailedReply(const TovikBridgeResponse& response, bool carriesOutcome) const;

    // The signed bundle a reply carries; a reply without one is a receipt mismatch naming "the
    // required terminal bundle". The send pipeline already refuses such a reply to a request that
    // demands a receipt; this check stands behind it, for every caller of the reply.
    static TovikBridgeOperationReceiptBundle terminalBundle(const TovikBridgeTransportReply& reply);

    // The reply's outcome, for results that keep only the verdict.
    static std::optional<DesktopActionOutcome> outcomeOf(const TovikBridgeTransportReply& reply);

    // Read requests: the payload of the success case `Case`; `error` is thrown unchanged.
    template <typename Case> auto read(TovikBridgeClient& client, const TovikBridgeRequest& request) const {
        const auto reply = send(client, request);
        const Case* found = reply.response.as<Case>();
        if (found == nullptr)
            throwFailedReply(reply.response, false);
        return found->value;
    }

    // Outcome-carrying requests: `success` gives the payload of a success case, or nothing for
    // any other case. The result carries the reply's outcome, target and leaf evidence; an
    // exact-target method refuses a success that names no target.
    template <typename Payload>
    automation::UIAutomationActionResult<Payload>
    result(TovikBridgeClient& client, const TovikBridgeRequest& request,
           const std::function<std::optional<Payload>(const TovikBridgeResponse&)>& success) const {
        const auto reply = send(client, request);
        std::optional<Payload> payload = success(reply.response);
        if (!payload)
            throwFailedReply(reply.response, true);
        requireAttestedTarget(reply);
        return automation::UIAutomationActionResult<Payload>(
            std::move(*payload), outcomeOf(reply), reply.targetIdentity, reply.selectedLeafEvidence);
    }

    // An outcome-carrying request whose only success is `ok`.
    automation::UIAutomationActionResult<> okResult(TovikBridgeClient& client,
                                                    const TovikBridgeRequest& request) const;

    // The time-out of a method that needs at least `floorSec` and at least the client's: a sum
    // that is not finite stays so, for the send to refuse rather than a maximum to hide it.
    static double atLeast(double floorSec, double clientTimeoutSec) {
        if (!std::isfinite(floorSec) || !std::isfinite(clientTimeoutSec))
            return std::isfinite(floorSec) ? clientTimeoutSec : floorSec;
        return floorSec > clientTimeoutSec ? floorSec : clientTimeoutSec;
    }

private:
    void requireAttestedTarget(const TovikBridgeTransportReply& reply) const;
};

} // namespace tovik::bridge
