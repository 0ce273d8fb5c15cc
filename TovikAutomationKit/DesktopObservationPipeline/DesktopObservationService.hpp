#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressReceipt.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetDiagnostics.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionResult.hpp"
#include "TovikAutomationKit/UIAutomationContract/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// The entry to the observation pipeline. The rules below are pure functions of their arguments.
class DesktopObservationService {
public:
    using Delivery = DesktopActionOutcome::Delivery;
    // The observation reported as one action: the resolved target with the aggregate outcome,
    // target identity and selected leaves of the phases so far.
    using ActionContext = UIAutomationActionResult<ResolvedObservationTarget>;

    // ---- Whether a request may change the desktop

    // The capture pipeline's delivery when the request may change the desktop: in the foreground
    // for a foreground or automatic capture focus; in the background when it may open a menu-bar
    // popover or let detection focus web content; nothing for a read-only observation.
    static std::optional<Delivery> observationMutationDelivery(const DesktopObservationRequest& request);

    // ---- Action composition (used inside the pipeline)

    // The first context: a popover that may be clicked open but reported nothing has at least
    // confirmed that nothing changed yet.
    static ActionContext resolutionActionContext(const ActionContext& resolution,
                                                 const DesktopObservationRequest& request);
    // The context with one more phase folded in; a phase without outcome changes nothing.
    // Throws `DesktopActionFailure` when the phases cannot be reported as one action.
    static ActionContext composingAction(const UIAutomationActionResult<>& phase, const ActionContext& with,
                                         const std::string& operation, bool requireCompatibleTarget);
    static ActionContext composingAction(const UIAutomationActionResult<ElementDetectionResult>& phase,
                                         const ActionContext& with, const std::string& operation,
                                         bool requireCompatibleTarget);
    // The web focus a background detection with fallback may perform, as a dispatched phase.
    static ActionContext composingPotentialWebFocus(const ActionContext& with, const ResolvedObservationTarget& target,
                                                    const DesktopObservationRequest& request);
    // The detection phase; one that may have focused web content must report its outcome.
    static ActionContext
    composingDetection(const std::optional<UIAutomationActionResult<ElementDetectionResult>>& detection,
                       const ActionContext& with, const ResolvedObservationTarget& target,
                       const DesktopObservationRequest& request);

    // ---- Failure projection and target evidence (used inside the pipeline)

    // The exact window when the detection context's identity was captured at the window's
    // bounds, else the application's process generation, else nothing.
    static std::optional<DesktopTargetIdentity> observationTargetIdentity(const ResolvedObservationTarget& target);
    // Throws `DesktopObservationError.targetChanged` for a window-backed menu-bar popover without
    // an exact receipt pinned to its owner's generation.
    static void validatePreCaptureObservationTarget(const ResolvedObservationTarget& target);
    // `error` in the observation's terms: a stage failure on the capture pipeline's delivery and,
    // where it names none, the fallback target; any other error after a possible web focus as an
    // indeterminate failure. Otherwise the very same error.
    static std::exception_ptr projectingPipelineFailure(const std::exception_ptr& error,
                                                        const DesktopObservationRequest& request,
                                                        const std::optional<DesktopTargetIdentity>& fallbackTarget);
    // An observation deadline that passed after a conditional mutation may have been dispatched,
    // as an indeterminate failure; every other error unchanged.
    static std::exception_ptr
    failurePreservingConditionalTimeout(const std::exception_ptr& error, const DesktopObservationRequest& request,
                                        const std::optional<DesktopObservationActionProgressReceipt>& progress);

    // ---- Diagnostics (DesktopObservationService+Diagnostics.cpp)

    // How a requested target reads in the diagnostics.
    struct RequestDiagnostics {
        std::string kind;
        // The menu-bar popover hints, in order.
        std::vector<std::string> hints;
        bool openIfNeeded = false;
        // Trimmed; empty (not absent) when it was only white space.
        std::optional<std::string> clickHint;

        friend bool operator==(const RequestDiagnostics&, const RequestDiagnostics&) = default;
    };

    static RequestDiagnostics requestDiagnostics(const DesktopObservationTargetRequest& request);
    // Where the resolved target's geometry came from.
    static std::string targetSource(const DesktopObservationTargetRequest& request,
                                    const ResolvedObservationTarget& resolved);
    static DesktopObservationTargetDiagnostics targetDiagnostics(const DesktopObservationTargetRequest& request,
                                                                 const ResolvedObservationTarget& resolved);

    // A menu-bar popover target that may be clicked open.
    static bool opensMenuBarPopover(const DesktopObservationRequest& request);

private:
    // The capture pipeline, in the background for a background capture focus, else in the
    // foreground: the delivery of every outcome a focus or detection phase reports.
    static Delivery focusDelivery(const DesktopObservationRequest& request);
    // Detection that may fall back to focusing web content.
    static bool mayFocusWebContent(const DesktopObservationRequest& request);
};

} // namespace tovik::automation
