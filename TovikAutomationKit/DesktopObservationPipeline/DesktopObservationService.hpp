#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressReceipt.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionResultProviding.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationLanePlan.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTargetDiagnostics.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationTraceRecorder.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshot.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotProviding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowMetadataProviding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionCoordinator.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognizing.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnostics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenServiceProtocol.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

class ObservationOutputPlacement;

// The entry to the observation pipeline: one request observes one target inside the desktop
// operation lane and the exclusive capture section. Bound to the main domain; every stage
// suspends at its service calls, and deadlines are raced by child tasks, so the domain serves
// other work while an observation waits. Keeps no per-request state: every request gets its own
// trace, reservation and (unless the caller bound one) progress. Held by `std::shared_ptr`, since
// an observation abandoned by its deadline may still be finishing when its caller has left.
// The static rules are pure functions of their arguments.
class DesktopObservationService final : public DesktopObservationActionResultProviding,
                                        public std::enable_shared_from_this<DesktopObservationService> {
public:
    using Delivery = DesktopActionOutcome::Delivery;
    // The observation reported as one action: the resolved target with the aggregate outcome,
    // target identity and selected leaves of the phases so far.
    using ActionContext = UIAutomationActionResult<ResolvedObservationTarget>;
    using DetectionActionResult = UIAutomationActionResult<ElementDetectionResult>;
    // Both are called from any thread and answer nothing for a process or window that is gone.
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    using WindowMutationIdentityProvider =
        std::function<std::optional<WindowMutationIdentity>(std::uint32_t)>;
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // The system identity resolver's lookups.
    static ProcessStartIdentityProvider systemProcessStartIdentityProvider();
    static WindowMutationIdentityProvider systemWindowMutationIdentityProvider();

    // Stores the collaborators as they are. `clock` times the overall, detection and final
    // publication deadlines; `ocrCoordinator` admits the recognition jobs (the process's own by
    // default).
    DesktopObservationService(
        std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture,
        std::shared_ptr<UIAutomationServiceProtocol> automation,
        std::shared_ptr<ObservationTargetResolving> targetResolver,
        std::shared_ptr<ObservationOutputWriter> outputWriter,
        std::shared_ptr<DesktopStateSnapshotProviding> stateSnapshotProvider,
        std::shared_ptr<OCRRecognizing> ocrRecognizer,
        DesktopOperationLaneCoordinator& operationLaneCoordinator,
        ProcessStartIdentityProvider processStartIdentityProvider = systemProcessStartIdentityProvider(),
        WindowMutationIdentityProvider windowMutationIdentityProvider =
            systemWindowMutationIdentityProvider(),
        Clock clock = platform::ReadBudgetClock::shared(),
        std::shared_ptr<OCRExecutionCoordinator> ocrCoordinator = nullptr);
    // Builds the target resolver, the output writer (which reserves no snapshot without a store)
    // and the desktop state provider over the given services.
    DesktopObservationService(
        std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture,
        std::shared_ptr<UIAutomationServiceProtocol> automation,
        std::shared_ptr<ApplicationServiceProtocol> applications, std::shared_ptr<MenuServiceProtocol> menu,
        std::shared_ptr<const ScreenServiceProtocol> screens,
        std::shared_ptr<SnapshotManagerProtocol> snapshotManager,
        std::shared_ptr<OCRRecognizing> ocrRecognizer,
        std::shared_ptr<const ExactWindowMetadataProviding> exactWindowMetadataProvider,
        DesktopOperationLaneCoordinator& operationLaneCoordinator,
        ProcessStartIdentityProvider processStartIdentityProvider = systemProcessStartIdentityProvider(),
        WindowMutationIdentityProvider windowMutationIdentityProvider =
            systemWindowMutationIdentityProvider(),
        Clock clock = platform::ReadBudgetClock::shared(),
        std::shared_ptr<OCRExecutionCoordinator> ocrCoordinator = nullptr);

    const std::shared_ptr<ScreenCaptureServiceProtocol>& screenCapture() const { return screenCapture_; }
    const std::shared_ptr<UIAutomationServiceProtocol>& automation() const { return automation_; }
    const std::shared_ptr<ObservationTargetResolving>& targetResolver() const { return targetResolver_; }
    const std::shared_ptr<ObservationOutputWriter>& outputWriter() const { return outputWriter_; }
    const std::shared_ptr<DesktopStateSnapshotProviding>& stateSnapshotProvider() const {
        return stateSnapshotProvider_;
    }
    const std::shared_ptr<OCRRecognizing>& ocrRecognizer() const { return ocrRecognizer_; }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return *operationLaneCoordinator_; }

    // ---- Entry (DesktopObservationService+Entry.cpp)

    // The payload of `observeActionResult`.
    DesktopObservationResult observe(const DesktopObservationRequest& request) override;
    // The whole observation under its overall deadline, with the outcome, target identity and
    // selected leaves of what it may have changed; every failure keeps a conditional mutation
    // that may have happened before it.
    UIAutomationActionResult<DesktopObservationResult>
    observeActionResult(const DesktopObservationRequest& request) override;

    // ---- Operation lane (DesktopObservationService+OperationLane.cpp)

    // The lane the request may take; an identity that cannot be read widens it to the global one.
    DesktopObservationLanePlan operationLanePlan(const DesktopObservationRequest& request) const;
    // Throws `DesktopObservationError.targetChanged` unless the pinned window or process is still
    // the one planned; no plan pins nothing.
    void validateCurrentLaneIdentity(const std::optional<DesktopObservationLanePlan>& plan) const;
    // Throws `DesktopObservationError.targetChanged` unless the resolved target lies in the pin.
    static void validateResolvedTarget(const ResolvedObservationTarget& target,
                                       const std::optional<DesktopObservationLanePlan>& plan);
    // Runs `operation` once inside the request's lane with the pin checked before and after it
    // (no lane and no plan when the capture service takes the capture gate itself). The lane's
    // own errors and the operation's pass unchanged; a pin broken afterwards discards the result.
    template <typename Operation>
    auto withDesktopOperationLane(const DesktopObservationRequest& request, Operation operation) {
        using Plan = std::optional<DesktopObservationLanePlan>;
        if (screenCapture_->captureTransactionGateOwner() == CaptureTransactionGateOwner::service)
            return operation(Plan());
        const DesktopObservationLanePlan plan = operationLanePlan(request);
        return operationLaneCoordinator_->run(plan.scope, plan.access, [&] {
            validateCurrentLaneIdentity(plan);
            auto result = operation(Plan(plan));
            validateCurrentLaneIdentity(plan);
            return result;
        });
    }

    // ---- Capture (DesktopObservationService+Capture.cpp)

    // One screenshot of the target through the capture service, with the requested engine order
    // when the service lets a caller scope it. Refuses all screens before capturing.
    CaptureResult capture(const ResolvedObservationTarget& target,
                          const DesktopObservationTargetRequest& requestedTarget,
                          const DesktopCaptureOptions& options, const DesktopStateSnapshot& snapshot);
    // The one capture call the resolved kind maps to; the service's errors pass unchanged.
    CaptureResult captureResolvedTarget(const ResolvedObservationTarget& target,
                                        const DesktopCaptureOptions& options);
    // Throws `DesktopObservationError.targetChanged` unless the capture shows the process
    // generation, window and bounds of the target's pre-capture receipt.
    static void validateCaptureReceipt(const CaptureResult& capture, const ResolvedObservationTarget& target);
    // The capture described as the resolved window: its title, index and proofs; unchanged when
    // it shows another window.
    static CaptureResult normalize(const CaptureResult& capture, const ResolvedObservationTarget& target,
                                   const DesktopObservationTargetRequest& requestedTarget);
    // The target the rest of the pipeline uses: application and window facts from the capture.
    static ResolvedObservationTarget
    bindingCaptureReceipt(const ResolvedObservationTarget& target, const CaptureResult& capture,
                          const DesktopObservationTargetRequest& requestedTarget);
    // The capture span's details: engine, fallback reason and window plan cache.
    static std::map<std::string, std::string> observationSpanMetadata(const CaptureDiagnostics& diagnostics);

    // ---- Detection (DesktopObservationService+Detection.cpp)

    // The target's elements, unless detection is off; records "detection.ax".
    std::optional<DetectionActionResult> detectIfNeeded(const CaptureResult& capture,
                                                        const ResolvedObservationTarget& target,
                                                        const DesktopObservationRequest& request,
                                                        DesktopObservationTraceRecorder& tracer);
    // One detection call, raced against `timeout` seconds when one is given.
    DetectionActionResult detectElementsResult(const platform::Bytes& imageData,
                                               const std::optional<std::string>& snapshotID,
                                               const std::optional<WindowContext>& windowContext,
                                               std::optional<double> timeout);
    // The application and window a capture shows; nothing when it names neither.
    static std::optional<WindowContext> windowContext(const CaptureResult& capture);
    // The target's context merged with the capture's: names from the target, the window's id,
    // bounds and identity from the capture.
    static std::optional<WindowContext> windowContext(const ResolvedObservationTarget& target,
                                                      const CaptureResult& capture);

    // ---- Text recognition (DesktopObservationService+OCR.cpp)

    // Text of the whole image or of the buttons that need their labels read, under the OCR
    // deadline; a deadline or an incomplete recognition yields an incomplete result. Nothing
    // when no text is asked for or needed. Records "detection.ocr" when it runs.
    std::optional<OCRTextResult> recognizeOCRIfNeeded(const CaptureResult& capture,
                                                      const std::optional<ElementDetectionResult>& detection,
                                                      const DesktopObservationRequest& request,
                                                      DesktopObservationTraceRecorder& tracer);
    // The recognised text as a detection result of its own.
    static std::optional<ElementDetectionResult>
    ocrDetectionResult(const OCRTextResult& ocr, const CaptureResult& capture,
                       const std::optional<WindowContext>& context, const DesktopObservationRequest& request);
    // `timeout.ocr`, else `timeout.detection`, else 5 seconds.
    static double ocrDeadline(const DesktopObservationRequest& request);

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
    static ActionContext composingPotentialWebFocus(const ActionContext& with,
                                                    const ResolvedObservationTarget& target,
                                                    const DesktopObservationRequest& request);
    // The detection phase; one that may have focused web content must report its outcome.
    static ActionContext
    composingDetection(const std::optional<UIAutomationActionResult<ElementDetectionResult>>& detection,
                       const ActionContext& with, const ResolvedObservationTarget& target,
                       const DesktopObservationRequest& request);

    // ---- Failure projection and target evidence (used inside the pipeline)

    // The exact window when the detection context's identity was captured at the window's
    // bounds, else the application's process generation, else nothing.
    static std::optional<DesktopTargetIdentity>
    observationTargetIdentity(const ResolvedObservationTarget& target);
    // Throws `DesktopObservationError.targetChanged` for a window-backed menu-bar popover without
    // an exact receipt pinned to its owner's generation.
    static void validatePreCaptureObservationTarget(const ResolvedObservationTarget& target);
    // `error` in the observation's terms: a stage failure on the capture pipeline's delivery and,
    // where it names none, the fallback target; any other error after a possible web focus as an
    // indeterminate failure. Otherwise the very same error.
    static std::exception_ptr
    projectingPipelineFailure(const std::exception_ptr& error, const DesktopObservationRequest& request,
                              const std::optional<DesktopTargetIdentity>& fallbackTarget);
    // An observation deadline that passed after a conditional mutation may have been dispatched,
    // as an indeterminate failure; every other error unchanged.
    static std::exception_ptr failurePreservingConditionalTimeout(
        const std::exception_ptr& error, const DesktopObservationRequest& request,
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
    static DesktopObservationTargetDiagnostics
    targetDiagnostics(const DesktopObservationTargetRequest& request,
                      const ResolvedObservationTarget& resolved);

    // A menu-bar popover target that may be clicked open.
    static bool opensMenuBarPopover(const DesktopObservationRequest& request);

private:
    // What the lane stage hands on.
    struct CoordinatedCapture {
        DesktopStateSnapshot snapshot;
        ActionContext target;
        CaptureResult capture;
        std::optional<DetectionActionResult> detection;
    };

    // The capture pipeline, in the background for a background capture focus, else in the
    // foreground: the delivery of every outcome a focus or detection phase reports.
    static Delivery focusDelivery(const DesktopObservationRequest& request);
    // Detection that may fall back to focusing web content.
    static bool mayFocusWebContent(const DesktopObservationRequest& request);

    std::optional<DesktopObservationLanePlan> exactWindowPlan(std::uint32_t windowID) const;
    DesktopObservationLanePlan processPlan(std::int32_t processIdentifier) const;

    // State, target, capture and (when serialised) detection as one unit inside the exclusive
    // capture section (DesktopObservationService+CoordinatedCapture.cpp).
    CoordinatedCapture coordinatedCapture(const DesktopObservationRequest& request,
                                          DesktopObservationTraceRecorder& tracer, bool serializesDetection,
                                          const std::optional<DesktopObservationLanePlan>& lanePlan);
    CoordinatedCapture coordinatedCaptureBody(const DesktopObservationRequest& request,
                                              DesktopObservationTraceRecorder& tracer,
                                              bool serializesDetection,
                                              const std::optional<DesktopObservationLanePlan>& lanePlan);
    // The pipeline on a request whose snapshot id is settled (DesktopObservationService+Pipeline.cpp).
    UIAutomationActionResult<DesktopObservationResult>
    observePreparedRequest(const DesktopObservationRequest& request);
    DesktopObservationResult observeAfterLaneStage(const DesktopObservationRequest& request,
                                                   const CoordinatedCapture& stage,
                                                   DesktopObservationTraceRecorder& tracer,
                                                   platform::ContinuousClock::time_point start);
    // Checks, reservation, pipeline and publication; under the overall deadline, `claimAnswer`
    // decides the race for this observation before it publishes (none without a deadline).
    UIAutomationActionResult<DesktopObservationResult>
    observeWithinOverallDeadline(const DesktopObservationRequest& request,
                                 const std::function<bool()>* claimAnswer);
    // The same once it is settled who places the files written: `ownFiles`, after publication,
    // or (null) whoever bound the placement the writer finds.
    UIAutomationActionResult<DesktopObservationResult> observeAndPublish(const DesktopObservationRequest& request,
                                                                         const std::function<bool()>* claimAnswer,
                                                                         ObservationOutputPlacement* ownFiles);

    std::shared_ptr<ScreenCaptureServiceProtocol> screenCapture_;
    std::shared_ptr<UIAutomationServiceProtocol> automation_;
    std::shared_ptr<ObservationTargetResolving> targetResolver_;
    std::shared_ptr<ObservationOutputWriter> outputWriter_;
    std::shared_ptr<DesktopStateSnapshotProviding> stateSnapshotProvider_;
    std::shared_ptr<OCRRecognizing> ocrRecognizer_;
    DesktopOperationLaneCoordinator* operationLaneCoordinator_;
    ProcessStartIdentityProvider processStartIdentityProvider_;
    WindowMutationIdentityProvider windowMutationIdentityProvider_;
    Clock clock_;
    std::shared_ptr<OCRExecutionCoordinator> ocrCoordinator_;
};

} // namespace tovik::automation
