#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeTypedOperation.hpp"

namespace tovik::bridge {

using automation::CaptureResult;
using automation::CaptureScalePreference;
using automation::CaptureVisualizerMode;
using automation::ElementDetectionResult;
using automation::UIAutomationActionResult;

namespace {

// One text for every capture method: the reply cases are the same for all of them.
const TovikBridgeTypedOperation& captureOperation() {
    static const TovikBridgeTypedOperation operation{"Unexpected capture response"};
    return operation;
}

} // namespace

CaptureResult TovikBridgeClient::unwrapCapture(const TovikBridgeResponse& response) {
    const auto* capture = response.as<TovikBridgeResponse::Capture>();
    if (capture == nullptr)
        captureOperation().throwFailedReply(response, false);
    return capture->value;
}

CaptureResult TovikBridgeClient::sendCapture(const TovikBridgeRequest& request) {
    return unwrapCapture(captureOperation().send(*this, request).response);
}

CaptureResult TovikBridgeClient::captureScreen(std::optional<std::int64_t> displayIndex,
                                               CaptureVisualizerMode visualizerMode,
                                               CaptureScalePreference scale) {
    return sendCapture(TovikBridgeRequest::captureScreen({displayIndex, visualizerMode, scale}));
}

CaptureResult TovikBridgeClient::captureWindow(const std::string& appIdentifier,
                                               std::optional<std::int64_t> windowIndex,
                                               CaptureVisualizerMode visualizerMode,
                                               CaptureScalePreference scale) {
    return sendCapture(
        TovikBridgeRequest::captureWindow({appIdentifier, windowIndex, std::nullopt, visualizerMode, scale}));
}

CaptureResult TovikBridgeClient::captureWindow(std::uint32_t windowID, CaptureVisualizerMode visualizerMode,
                                               CaptureScalePreference scale) {
    // The number widens unchanged; how the host finds the window from it is the host's.
    return sendCapture(
        TovikBridgeRequest::captureWindow({"", std::nullopt, std::int64_t{windowID}, visualizerMode, scale}));
}

CaptureResult TovikBridgeClient::captureFrontmost(CaptureVisualizerMode visualizerMode,
                                                  CaptureScalePreference scale) {
    return sendCapture(TovikBridgeRequest::captureFrontmost({visualizerMode, scale}));
}

CaptureResult TovikBridgeClient::captureArea(const platform::Rect& rect, CaptureVisualizerMode visualizerMode,
                                             CaptureScalePreference scale) {
    return sendCapture(TovikBridgeRequest::captureArea({rect, visualizerMode, scale}));
}

UIAutomationActionResult<ElementDetectionResult>
TovikBridgeClient::elementDetectionWithOutcome(const TovikBridgeRequest& request,
                                               const std::string& unexpectedResponseText,
                                               std::optional<double> requestTimeoutSec) {
    TovikBridgeTypedOperation operation{unexpectedResponseText};
    operation.timeoutSec = requestTimeoutSec;
    // A stored detection (`detection`) answers another question and is not accepted here.
    return operation.result<ElementDetectionResult>(
        *this, request, [](const TovikBridgeResponse& response) -> std::optional<ElementDetectionResult> {
            if (const auto* detection = response.as<TovikBridgeResponse::ElementDetection>())
                return detection->value;
            return std::nullopt;
        });
}

UIAutomationActionResult<ElementDetectionResult> TovikBridgeClient::detectElementsWithOutcome(
    const platform::Bytes& in, const std::optional<std::string>& snapshotId,
    const std::optional<automation::WindowContext>& windowContext, std::optional<double> requestTimeoutSec) {
    return elementDetectionWithOutcome(TovikBridgeRequest::detectElements({in, snapshotId, windowContext}),
                                       "Unexpected detectElements response", requestTimeoutSec);
}

ElementDetectionResult
TovikBridgeClient::detectElements(const platform::Bytes& in, const std::optional<std::string>& snapshotId,
                                  const std::optional<automation::WindowContext>& windowContext,
                                  std::optional<double> requestTimeoutSec) {
    return detectElementsWithOutcome(in, snapshotId, windowContext, requestTimeoutSec).payload;
}

UIAutomationActionResult<ElementDetectionResult> TovikBridgeClient::inspectAccessibilityTreeWithOutcome(
    const std::optional<automation::WindowContext>& windowContext, std::optional<double> requestTimeoutSec) {
    return elementDetectionWithOutcome(TovikBridgeRequest::inspectAccessibilityTree({windowContext}),
                                       "Unexpected inspectAccessibilityTree response", requestTimeoutSec);
}

ElementDetectionResult
TovikBridgeClient::inspectAccessibilityTree(const std::optional<automation::WindowContext>& windowContext,
                                            std::optional<double> requestTimeoutSec) {
    return inspectAccessibilityTreeWithOutcome(windowContext, requestTimeoutSec).payload;
}

} // namespace tovik::bridge
