#pragma once

// Receipts for the semantic checks' tests: session fields fixed, the fields the checks read
// given by the test. Nothing here is used outside tests.

#include <optional>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptTestFixtures.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptPayload.hpp"

namespace tovik::bridge::testing {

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

} // namespace tovik::bridge::testing
