#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WaitForElementResult.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetAttributionFailure.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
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

namespace detail {
// Throws `TovikBridgeOperationReceiptError::receiptMismatch(phrase)`.
[[noreturn]] void mismatch(std::string phrase);
} // namespace detail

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

// The whole semantic gate a client runs on every attested response it accepts: the receipt's
// target state, its carriage, and its target attribution re-derived from plan and response.
void validateTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequestPlan& plan,
                               const TovikBridgeResponse& response);
// The carriage and result checks alone; the host runs them before it signs.
void validateReceiptCarriage(const TovikBridgeOperationReceiptPayload& receipt, const TovikBridgeRequestPlan& plan,
                             const TovikBridgeResponse& response);
void validateInvalidRequestCarriageRefusal(const TovikBridgeOperationReceiptPayload& receipt,
                                           const TovikBridgeRequest& request, const TovikBridgeResponse& response);
void validateResponseOutcomeConsistency(const TovikBridgeResponse& response, const TovikBridgeRequestPlan& plan);

void validateSuccessfulTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt,
                                         const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response);
void validateFailedTargetAttribution(const TovikBridgeOperationReceiptPayload& receipt,
                                     const TovikBridgeTargetAttributionFailure& failure,
                                     const TovikBridgeRequestPlan& plan, const TovikBridgeResponse& response);
// Only the failure's stage is read.
void validateFailureResponseSemantics(const TovikBridgeTargetAttributionFailure& failure,
                                      const TovikBridgeRequestPlan& plan, const TovikBridgeErrorEnvelope& envelope);

// `inner` is the typed response, `outerResponse` the response as sent.
void validateTypedResponseSemantics(const TovikBridgeResponse& inner, const TovikBridgeResponse& outerResponse,
                                    const TovikBridgeRequestPlan& plan);
void validateSelectorResponseSemantics(const TovikBridgeResponse& inner, const TovikBridgeResponse& outerResponse,
                                       const TovikBridgeRequestPlan& plan);

void validateDesktopObservationSetupResult(const automation::DesktopObservationResult& result,
                                          const automation::DesktopObservationRequest& request,
                                          const std::optional<DesktopActionOutcome>& outcome);
// Also run by the host on its own when it builds a window mutation's response.
void validatePostMutationWindow(const std::optional<automation::ServiceWindowInfo>& window,
                                const TovikBridgeRequestPlan& plan, const std::optional<DesktopActionOutcome>& outcome);

void validateApplication(const automation::ServiceApplicationInfo& application, const std::string& identifier,
                         bool requireSelectorResolutionProof);
void validateWaitResult(const automation::WaitForElementResult& result, const automation::ClickTarget& target);
bool element(const automation::DetectedElement& element, const std::string& matchesQuery);
bool dockItem(const automation::DockItem& item, const std::string& matches);
void validateDialogResult(const automation::DialogActionResult& result, const TovikBridgeResponse& outerResponse,
                          const TovikBridgeRequest& request);
void validatePreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt,
                                  const automation::DialogActionPreparationRequest& request);
void validateDialogTargetReceipt(const automation::DialogActionResult& result,
                                 const automation::DialogTargetSelector& selector);
void validateResolvedDialogTarget(const std::optional<automation::ResolvedDialogTargetEvidence>& evidence,
                                  const automation::UIAutomationTarget::ExactWindow& exactTarget,
                                  const automation::DialogTargetSelector& selector);

} // namespace TovikBridgeOperationReceiptSemantics

} // namespace tovik::bridge
