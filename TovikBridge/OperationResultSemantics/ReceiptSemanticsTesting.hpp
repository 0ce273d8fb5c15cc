#pragma once

// Receipts for the semantic checks' tests: session fields fixed, the fields the checks read
// given by the test. Nothing here is used outside tests.

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"

namespace tovik::bridge::testing {

// Plans refer to their requests, so requests made for tests live to the end of the program.
inline const TovikBridgeRequest& keep(TovikBridgeRequest request) {
    static std::list<TovikBridgeRequest> requests;
    return requests.emplace_back(std::move(request));
}

// The request of case `name` with `payload` as its bridge JSON.
inline TovikBridgeRequest decoded(const std::string& name, const std::string& payload) {
    return platform::json::decode<TovikBridgeRequest>("{\"" + name + "\":{\"_0\":" + payload + "}}",
                                                      platform::json::CoderOptions::bridge());
}

inline const TovikBridgeRequest& request(const std::string& name, const std::string& payload) {
    return keep(decoded(name, payload));
}

struct ReceiptFields {
    TovikBridgeOperation operation{};
    std::optional<TovikBridgeOperationTargetReceipt> target;
    std::optional<automation::FocusedElementIdentity> focusedElement;
    std::optional<TovikBridgeTargetAttributionFailure> failure;
    std::optional<std::vector<TovikBridgeOperationTargetEvidence>> evidence;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence;
    std::optional<DesktopActionOutcome::Projection> outcome;
};

// Nothing when the fields break the payload's own construction rules.
inline std::optional<TovikBridgeOperationReceiptPayload> receiptOf(ReceiptFields fields) {
    namespace Coding = TovikBridgeOperationReceiptCoding;
    const auto session = sessionPayload();
    const TovikBridgeOperationSessionSequence sequence(7);
    return TovikBridgeOperationReceiptPayload::make(
        Coding::deterministicRequestID(session.sessionID, sequence), session.sessionID, sequence,
        Coding::sha256(platform::bytesOf("session")), session.listenerInstanceID, session.listenerPublicKeySHA256,
        session.clientInstanceID, listenerPayload().host, session.client, fields.operation,
        Coding::sha256(platform::bytesOf("request")), Coding::sha256(platform::bytesOf("response")),
        std::move(fields.target), std::move(fields.focusedElement), std::move(fields.failure),
        std::move(fields.evidence), std::move(fields.selectedLeafEvidence), std::move(fields.outcome), 5,
        1734490001000, 1734490001250);
}

// `check` passes when `phrase` is empty, else fails with exactly that receipt mismatch.
template <typename F>
void expectPhrase(F&& check, const std::string& phrase, const std::string& label) {
    if (phrase.empty()) {
        EXPECT_NO_THROW(check()) << label;
    } else {
        expectError(check, TovikBridgeOperationReceiptError::receiptMismatch(phrase), label);
    }
}

} // namespace tovik::bridge::testing
