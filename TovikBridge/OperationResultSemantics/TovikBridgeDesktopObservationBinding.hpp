#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"

namespace tovik::bridge {

// Whether a desktop observation result answers exactly the request that was made and is
// consistent in itself. Each check answers nothing when consistent, else a short phrase (a
// facet) naming the first thing that disagrees; callers word the failure around it. Host and
// client run them on the same values and reach the same answer: no locale, no clock.
namespace TovikBridgeDesktopObservationBinding {

using Facet = std::optional<std::string>;

Facet validateMutationTarget(const automation::DesktopObservationRequest& request,
                             const automation::DesktopObservationResult& result);
Facet validateRequestedTarget(const automation::DesktopObservationTargetRequest& target,
                              const automation::DesktopObservationResult& result);
Facet validateCaptureMode(automation::CaptureMode mode, const automation::DesktopObservationRequest& request,
                          const automation::DesktopObservationResult& result);
Facet validateCaptureOptions(const automation::DesktopCaptureOptions& capture,
                             const automation::DesktopObservationResult& result);
Facet validateDetectionOptions(const automation::DesktopDetectionOptions& detection,
                               const automation::DesktopObservationResult& result);
Facet validateOutputOptions(const automation::DesktopObservationOutputOptions& output,
                            const automation::DesktopObservationResult& result, bool requireContentDigest);
Facet validateApplicationEvidence(const automation::DesktopObservationResult& result);
Facet validateWindowEvidence(const automation::DesktopObservationResult& result);
Facet validateDisplayEvidence(const automation::DesktopObservationTargetRequest& target,
                              const automation::DesktopObservationResult& result);
Facet validateDiagnosticEvidence(const automation::DesktopObservationTargetRequest& target,
                                 const automation::DesktopObservationResult& result);

// Both trimmed texts are non-empty and name the same absolute path once `~` is expanded,
// relative paths are taken from the working directory and "." and ".." are resolved lexically.
bool pathsMatch(const std::string& a, const std::string& b);

} // namespace TovikBridgeDesktopObservationBinding

} // namespace tovik::bridge
