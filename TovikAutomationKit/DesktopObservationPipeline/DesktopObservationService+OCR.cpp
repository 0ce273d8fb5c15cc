/*
 * Runs text recognition on a captured image and turns recognised text into a detection result. The
 * request and the earlier detection decide whether the whole image, chosen regions or nothing is
 * read; the recogniser then runs under a deadline through the service's coordinator. A passed
 * deadline, or an error that calls itself incomplete, comes back as an incomplete result, while
 * other errors reach the caller. Building the detection result is a separate step that takes the
 * text as an argument and places it in the bounds of a window, a display or the image.
 */
#include <exception>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOCRMapper.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

// Used when the request sets neither an OCR nor a detection timeout.
constexpr double kDefaultOCRSeconds = 5;
constexpr double kLabelRegionPadding = 8;
// Text below this confidence is left out of the detection result; text at exactly 0.3 is kept.
constexpr float kOCRMinimumConfidence = 0.3F;

// The window the capture shows, else its display, else the image itself at one point a pixel.
platform::Rect ocrCaptureBounds(const CaptureResult& capture) {
    const CaptureMetadata& metadata = capture.metadata;
    if (metadata.windowInfo())
        return metadata.windowInfo()->bounds;
    if (metadata.displayInfo())
        return metadata.displayInfo()->bounds;
    return platform::Rect(0, 0, metadata.size().width, metadata.size().height);
}

// A recognition that stopped early, said so in words: missing text proves nothing.
std::optional<OCRTextResult> incompleteRecognition(const std::exception_ptr& error,
                                                   const CaptureResult& capture) {
    const platform::Size size = capture.metadata.size();
    // A passed deadline sets the flag to true, which the detection result later reports as
    // truncation.
    if (const auto* timedOut = platform::errorAs<CaptureError>(error))
        if (const auto* deadline = timedOut->as<CaptureError::DetectionTimedOut>())
            return OCRTextResult::incomplete(size, true,
                                             "OCR incomplete: deadline reached after " +
                                                 platform::text::describe(deadline->seconds) +
                                                 "s; missing text does not prove absence");
    // The flag stays false here: the work ended early for a reason of its own, which the message
    // keeps.
    if (const auto* service = platform::errorAs<OCRServiceError>(error))
        if (const auto* incomplete = service->as<OCRServiceError::Incomplete>())
            return OCRTextResult::incomplete(size, false,
                                             "OCR incomplete: " + incomplete->reason +
                                                 "; missing text does not prove absence");
    // An empty return tells the caller that the error is a real failure and must be rethrown.
    return std::nullopt;
}

} // namespace

// The OCR timeout wins over the detection timeout: OCR 1 with detection 10 gives 1, detection 2
// alone gives 2, and neither gives 5.
double DesktopObservationService::ocrDeadline(const DesktopObservationRequest& request) {
    if (request.timeout.ocr)
        return *request.timeout.ocr;
    return request.timeout.detection.value_or(kDefaultOCRSeconds);
}

std::optional<OCRTextResult> DesktopObservationService::recognizeOCRIfNeeded(
    const CaptureResult& capture, const std::optional<ElementDetectionResult>& detection,
    const DesktopObservationRequest& request, DesktopObservationTraceRecorder& tracer) {
    // Unset means the whole image is read; set, it lists the regions to read instead.
    std::optional<std::vector<OCRRecognitionRegion>> regions;
    if (request.detection.mode != DetectionMode::accessibilityAndOCR && !request.detection.preferOCR) {
        // A request that did not ask for text still gets recognition when detection left elements
        // without a usable label.
        if (!ObservationOCRMapper::needsSemanticLabelRecovery(detection))
            return std::nullopt;
        regions = ObservationOCRMapper::semanticLabelRecognitionRegions(detection, ocrCaptureBounds(capture),
                                                                        kLabelRegionPadding);
        // An empty list, as when the unnamed button lies outside the capture, ends the call before
        // the timing starts, so the trace holds no OCR span.
        if (regions->empty())
            return std::nullopt;
    }

    const double seconds = ocrDeadline(request);
    const auto start = platform::ContinuousClock::now();
    try {
        // The job may outlive this call when its deadline passes: it keeps its own copies (of the
        // immutable image, a reference). The capture's decoded image, when it has one, spares the
        // recogniser decoding the bytes again.
        OCRTextResult text = OCRExecutionRunner::runAsync(
            seconds,
            [recognizer = ocrRecognizer_, imageData = capture.imageData, image = capture.image, seconds,
             regions] {
                // The choice is made inside the job, so both ways of reading share one deadline
                // and one coordinator.
                if (regions)
                    return recognizer->recognizeCapturedText(imageData, image, seconds, *regions);
                return recognizer->recognizeCapturedText(imageData, image, seconds,
                                                         OCRRecognitionQuality::fast);
            },
            ocrCoordinator_);
        tracer.record("detection.ocr", start, {});
        return text;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // An incomplete result is recorded without the failure mark, just like a full one; the
        // trace alone does not tell them apart.
        if (auto incomplete = incompleteRecognition(error, capture)) {
            tracer.record("detection.ocr", start, {});
            return incomplete;
        }
        tracer.record("detection.ocr", start, {{"success", "false"}});
        // The bare throw passes on the original exception with its type intact, after the span has
        // been marked as failed.
        throw;
    }
}

std::optional<ElementDetectionResult>
DesktopObservationService::ocrDetectionResult(const OCRTextResult& ocr, const CaptureResult& capture,
                                              const std::optional<WindowContext>& context,
                                              const DesktopObservationRequest& request) {
    // Fields are copied one by one, so whatever is not named here, such as the traversal budget,
    // keeps its default and does not reach the result.
    WindowContext ocrContext;
    if (context) {
        ocrContext.applicationName = context->applicationName;
        ocrContext.applicationBundleId = context->applicationBundleId;
        ocrContext.applicationProcessId = context->applicationProcessId;
        ocrContext.windowTitle = context->windowTitle;
        ocrContext.windowID = context->windowID;
        ocrContext.windowMutationIdentity = context->windowMutationIdentity;
        ocrContext.shouldFocusWebContent = context->shouldFocusWebContent;
    }
    // The text is placed in the window detection looked at, else in what the capture shows.
    ocrContext.windowBounds =
        context && context->windowBounds ? *context->windowBounds : ocrCaptureBounds(capture);
    ocrContext.requiresFreshAccessibilityTree = false;
    // A capture that was not saved gives an empty screenshot path. Without a snapshot ID in the
    // request, the result gets a new one that starts with "ocr-".
    return ObservationOCRMapper::detectionResult(
        ocr, request.output.snapshotID, capture.savedPath.value_or(""), ocrContext, 0, kOCRMinimumConfidence);
}

} // namespace tovik::automation
