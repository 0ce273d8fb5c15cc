#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptPayload.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::bridge {

// The checks of a signed receipt against its plan and response, and the two questions every
// one of them asks of a response. Pure functions; none keeps state.
namespace TovikBridgeOperationReceiptSemantics {

// The outcome an `error` envelope or a projection carries, as reported at that level: a
// projection's own outcome, never the one of an error it wraps.
std::optional<DesktopActionOutcome::Projection> outcome(const TovikBridgeResponse& response);
// The envelope of an `error` response, or of the error a projection wraps.
std::optional<TovikBridgeErrorEnvelope> errorEnvelope(const TovikBridgeResponse& response);

// The failing checks below throw `TovikBridgeOperationReceiptError::receiptMismatch` with a
// short phrase naming the aspect that disagreed; errors of the services they call pass through.

// One leaf selection a request implies, and what its evidence must state.
struct ExpectedSelectedLeaf {
    DesktopSelectedLeafEvidence::Kind kind;
    std::string selector;
    // Only for a selection by index.
    std::optional<std::int64_t> index;
    // The leaf the client already resolved and expects to be hit again.
    std::optional<DesktopSelectedLeafEvidence> resolvedLeaf;
    bool requiresResolvedLeaf = false;
    friend bool operator==(const ExpectedSelectedLeaf&, const ExpectedSelectedLeaf&) = default;
};

// `request` is the plan's carriage request, `response` the inner response.
void validateSelectedLeafEvidence(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequest& request,
                                  const TovikBridgeResponse& response);
// The menu-bar item a popover observation clicks when it opens the popover in the background;
// nothing when the observation clicks nothing.
std::optional<std::vector<ExpectedSelectedLeaf>>
desktopObservationSelectedLeafExpectation(const automation::DesktopObservationRequest& request,
                                          const std::optional<DesktopActionOutcome::Projection>& outcome);
bool selectedLeaf(const DesktopSelectedLeafEvidence& evidence, const ExpectedSelectedLeaf& expected);
void validateSelectedLeafTarget(const std::vector<DesktopSelectedLeafEvidence>& evidence,
                                const std::optional<TovikBridgeOperationTargetReceipt>& receiptTarget);

} // namespace TovikBridgeOperationReceiptSemantics

} // namespace tovik::bridge
