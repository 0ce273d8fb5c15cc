#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationEvidencePolicy.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIProcessor.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotSummary.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionResultSemantics.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOCRMapper.hpp"

namespace tovik::automation {

namespace {

namespace PipelineSemantics = ObservationActionResultSemantics;

constexpr const char* kPipelineOperation = "desktop observation";

// Only a read-only observation may look again after the target changed under it: a second
// look cannot repeat a foreground capture, a web focus or a popover click.
bool retriesChangedTarget(const DesktopObservationRequest& request, const std::exception_ptr& error) {
    const auto* observation = platform::errorAs<DesktopObservationError>(error);
    return observation && observation->is<DesktopObservationError::TargetChanged>() &&
           request.capture.focus == CaptureFocus::background && !request.detection.allowWebFocusFallback &&
           !DesktopObservationService::opensMenuBarPopover(request);
}

// Each warning once, where it first appears.
void appendPipelineWarnings(std::vector<std::string>& into, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        if (std::find(into.begin(), into.end(), warning) == into.end())
            into.push_back(warning);
}

} // namespace

UIAutomationActionResult<DesktopObservationResult>
DesktopObservationService::observePreparedRequest(const DesktopObservationRequest& request) {
    DesktopObservationTraceRecorder tracer;
    const auto start = platform::ContinuousClock::now();
    const bool serializesDetection = mayFocusWebContent(request);
    const auto laneStage = [&] {
        return withDesktopOperationLane(request, [&](const std::optional<DesktopObservationLanePlan>& plan) {
            return coordinatedCapture(request, tracer, serializesDetection, plan);
        });
    };
    const CoordinatedCapture stage = [&] {
        try {
            return laneStage();
        } catch (...) {
            if (!retriesChangedTarget(request, std::current_exception()))
                throw;
        }
        platform::checkCancellation();
        return laneStage();
    }();

    try {
        return UIAutomationActionResult<DesktopObservationResult>(
            observeAfterLaneStage(request, stage, tracer, start), stage.target.outcome,
            stage.target.targetIdentity, stage.target.selectedLeafEvidence);
    } catch (...) {
        std::rethrow_exception(PipelineSemantics::preservingFailure(
            std::current_exception(), stage.target.outcome,
            PipelineSemantics::targetReceipt(stage.target.targetIdentity), stage.target.selectedLeafEvidence,
            kPipelineOperation));
    }
}

DesktopObservationResult DesktopObservationService::observeAfterLaneStage(
    const DesktopObservationRequest& request, const CoordinatedCapture& stage,
    DesktopObservationTraceRecorder& tracer, platform::ContinuousClock::time_point start) {
    const ResolvedObservationTarget& target = stage.target.payload;
    const CaptureResult& capture = stage.capture;

    std::optional<ElementDetectionResult> elements;
    if (mayFocusWebContent(request)) {
        if (stage.detection)
            elements = stage.detection->payload;
    } else if (auto detection = detectIfNeeded(capture, target, request, tracer)) {
        elements = std::move(detection->payload);
    }

    const std::optional<OCRTextResult> text = recognizeOCRIfNeeded(capture, elements, request, tracer);
    platform::checkCancellation();

    if (text) {
        const auto ocrOnly = ocrDetectionResult(*text, capture, windowContext(target, capture), request);
        // An empty accessibility result still carries its truncation and fresh-tree evidence:
        // only a missing one gives way to the text alone.
        if (request.detection.preferOCR || !elements)
            elements = ocrOnly;
        else
            elements = ObservationOCRMapper::merge(*text, ocrOnly->elements.other, *elements, "+OCR");
    }

    const DesktopObservationROIResult region =
        DesktopObservationROIProcessor::apply(request.capture.roi, target, capture, elements, text);
    platform::checkCancellation();

    // Evidence that fails the policy is stored nowhere. The screenshots asked for are still
    // written, so that a write that cannot be made is told first, but they wait for their names
    // and go with the failure.
    const std::optional<TovikError> evidenceError =
        DesktopObservationEvidencePolicy::accessibilityEvidenceError(region.elements, target, region.capture,
                                                                     request);
    DesktopObservationOutputOptions writeOptions = request.output;
    if (evidenceError) {
        writeOptions.saveRawScreenshot = writeOptions.saveRawScreenshot ||
                                         writeOptions.saveAnnotatedScreenshot || writeOptions.saveSnapshot;
        writeOptions.saveSnapshot = false;
    }

    DesktopObservationFiles files{region.capture.savedPath, std::nullopt, std::nullopt};
    if (writeOptions.saveRawScreenshot || writeOptions.saveAnnotatedScreenshot || writeOptions.saveSnapshot) {
        const auto writeStart = platform::ContinuousClock::now();
        DesktopObservationOutputWriteResult written = [&] {
            try {
                return outputWriter_->write(region.capture, region.elements, writeOptions);
            } catch (...) {
                tracer.record("output.write", writeStart, {{"success", "false"}});
                throw;
            }
        }();
        tracer.record("output.write", writeStart, {});
        for (ObservationSpan& span : written.spans)
            tracer.append(std::move(span));
        files = std::move(written.files);
    }
    platform::checkCancellation();
    if (evidenceError)
        throw *evidenceError;

    tracer.record("desktop.observe", start, {});
    DesktopObservationDiagnostics diagnostics;
    if (region.capture.warning)
        diagnostics.warnings.push_back(*region.capture.warning);
    if (region.ocr)
        appendPipelineWarnings(diagnostics.warnings, region.ocr->warnings);
    if (region.elements)
        appendPipelineWarnings(diagnostics.warnings, region.elements->metadata.warnings);
    diagnostics.stateSnapshot = DesktopStateSnapshotSummary(stage.snapshot);
    diagnostics.target = targetDiagnostics(request.target, target);

    const DesktopObservationResult result{target,
                                          region.capture,
                                          region.elements,
                                          region.ocr,
                                          std::move(files),
                                          ObservationTimings{tracer.spans()},
                                          std::move(diagnostics),
                                          std::nullopt};
    return result.attestingCaptureContent();
}

} // namespace tovik::automation
