#include "TovikBridge/BridgeWireModel/TovikBridgeStoreObservationSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::ElementDetectionResult;

TovikBridgeStoreObservationSnapshotRequest::TovikBridgeStoreObservationSnapshotRequest(
    TovikBridgeStoreScreenshotRequest screenshot_, std::optional<ElementDetectionResult> detectionResult_,
    std::optional<std::string> annotatedScreenshotPath_)
    : screenshot(std::move(screenshot_)), detectionResult(std::move(detectionResult_)),
      annotatedScreenshotPath(std::move(annotatedScreenshotPath_)) {}

TovikBridgeStoreObservationSnapshotRequest::TovikBridgeStoreObservationSnapshotRequest(
    const automation::SnapshotObservationPublicationRequest& request)
    : TovikBridgeStoreObservationSnapshotRequest(TovikBridgeStoreScreenshotRequest(request.screenshot),
                                                 request.detectionResult, request.annotatedScreenshotPath) {}

automation::SnapshotObservationPublicationRequest
TovikBridgeStoreObservationSnapshotRequest::publicationRequest() const {
    return automation::SnapshotObservationPublicationRequest{screenshot.snapshotRequest(), detectionResult,
                                                             annotatedScreenshotPath};
}

void TovikBridgeStoreObservationSnapshotRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("screenshot", screenshot);
    object.encodeIfPresent("detectionResult", detectionResult);
    object.encodeIfPresent("annotatedScreenshotPath", annotatedScreenshotPath);
}

TovikBridgeStoreObservationSnapshotRequest
TovikBridgeStoreObservationSnapshotRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto screenshot = object.decode<TovikBridgeStoreScreenshotRequest>("screenshot");
    auto detectionResult = object.decodeIfPresent<ElementDetectionResult>("detectionResult");
    return TovikBridgeStoreObservationSnapshotRequest{
        std::move(screenshot), std::move(detectionResult),
        object.decodeIfPresent<std::string>("annotatedScreenshotPath")};
}

} // namespace tovik::bridge
