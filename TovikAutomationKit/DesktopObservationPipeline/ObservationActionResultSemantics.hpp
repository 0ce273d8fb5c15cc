#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// The rules every observation with a phase that may change the desktop follows: which outcome it
// may publish, which target it is attributed to, and how a later error keeps the phase's outcome
// so that a failure never claims nothing happened. Pure functions. Messages are the caller's
// operation name followed by a fixed sentence beginning with a blank.
namespace ObservationActionResultSemantics {

using Evidence = DesktopTargetIdentity::Evidence;

// Returns when the outcome may be published (confirmed, or dispatched but unverified) or when
// none is required and none came; otherwise throws a `DesktopActionFailure` attributed to the
// identity's (or the given) receipt.
void requirePublishableOutcome(const std::optional<DesktopActionOutcome>& outcome,
                               const std::optional<DesktopTargetIdentity>& targetIdentity,
                               const std::string& operation, bool requiresOutcome);
void requirePublishableOutcome(const std::optional<DesktopActionOutcome>& outcome,
                               const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                               const std::string& operation, bool requiresOutcome);

// The identity's receipt; nothing without an identity.
std::optional<DesktopActionTargetReceipt> targetReceipt(const std::optional<DesktopTargetIdentity>& identity);

// The one identity the action target and the payload's evidence agree on; throws a
// `DesktopActionFailure` when they contradict, or when a required target is missing.
std::optional<DesktopTargetIdentity> coalescedTarget(const std::optional<DesktopTargetIdentity>& actionTarget,
                                                     const DesktopObservationResult& payload,
                                                     const std::optional<DesktopActionOutcome>& outcome,
                                                     const std::string& operation, bool requiresTarget);
std::optional<DesktopTargetIdentity> coalescedTarget(const std::optional<DesktopTargetIdentity>& actionTarget,
                                                     const ElementDetectionResult& payload,
                                                     const std::optional<DesktopActionOutcome>& outcome,
                                                     const std::string& operation, bool requiresTarget);

// The error to throw in place of `error`, which happened after a phase with `after`'s outcome,
// target and evidence: the very same error when there is no outcome to keep, otherwise a
// `DesktopActionFailure` that claims no less than the phase did.
std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopTargetIdentity>& targetIdentity,
                                     const std::string& operation);
std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                                     const std::string& operation);
std::exception_ptr preservingFailure(const std::exception_ptr& error, const std::optional<DesktopActionOutcome>& after,
                                     const std::optional<DesktopActionTargetReceipt>& targetReceipt,
                                     const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence,
                                     const std::string& operation);
template <typename Payload>
std::exception_ptr preservingFailure(const std::exception_ptr& error, const UIAutomationActionResult<Payload>& after,
                                     const std::string& operation) {
    return preservingFailure(error, after.outcome, targetReceipt(after.targetIdentity), after.selectedLeafEvidence,
                             operation);
}

// What each source claims about the observed target (used inside the observation pipeline).
// A context with an exact window and its bounds claims that window; otherwise what its
// application generation claims.
std::vector<Evidence> targetEvidence(const std::optional<WindowContext>& context);
// At most one claim: the application's generation, when its start identity is known.
std::vector<Evidence> targetEvidence(const std::optional<ApplicationIdentity>& application);
std::vector<Evidence> targetEvidence(const std::optional<ServiceApplicationInfo>& application);
// A result pinned to a mutation target claims that target alone; otherwise every source it
// carries claims its part: the target's application and context, the capture's application and
// window, the detection's context.
std::vector<Evidence> targetEvidence(const DesktopObservationResult& result);

// The refusal for target evidence that contradicts itself or is missing: before dispatch when
// nothing was (or may have been) dispatched, indeterminate otherwise.
DesktopActionFailure targetFailure(const std::optional<DesktopActionOutcome>& outcome, const std::string& operation,
                                   const std::exception_ptr& cause);

} // namespace ObservationActionResultSemantics

} // namespace tovik::automation
