#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

namespace tovik::bridge {

class TovikBridgeRequest;

// Whether the selector-resolution proofs a result carries bind it to the request: present and
// in order, and re-resolving the request's selector against the returned application and window
// gives the recorded choice. Each check answers nothing when bound, else a short text naming the
// first thing that does not hold; none throws.
namespace TovikBridgeSelectorResolutionBinding {

std::optional<std::string>
applicationMismatch(const std::string& identifier, const automation::ServiceApplicationInfo& application,
                    const std::optional<automation::WindowMutationIdentity>& expectedWindowIdentity,
                    const std::optional<std::vector<automation::SelectorResolutionProof>>& proofs, bool requireProof);

std::optional<std::string> captureMismatch(const TovikBridgeRequest& request, const automation::CaptureResult& result,
                                           bool requireProof);

std::optional<std::string> observationMismatch(const automation::DesktopObservationRequest& request,
                                               const automation::DesktopObservationResult& result, bool requireProof);

std::optional<std::string> dialogMismatch(const automation::DialogTargetSelector& selector,
                                          const automation::ResolvedDialogTargetEvidence& evidence, bool requireProof);

} // namespace TovikBridgeSelectorResolutionBinding

} // namespace tovik::bridge
