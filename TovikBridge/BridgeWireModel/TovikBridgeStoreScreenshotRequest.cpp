#include "TovikBridge/BridgeWireModel/TovikBridgeStoreScreenshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::CaptureCoordinateContext;
using automation::WindowMutationIdentity;

TovikBridgeStoreScreenshotRequest::TovikBridgeStoreScreenshotRequest(
    std::string snapshotId_, std::string screenshotPath_, std::optional<std::string> applicationBundleId_,
    std::optional<std::int32_t> applicationProcessId_, std::optional<std::string> applicationName_,
    std::optional<std::string> windowTitle_, std::optional<platform::Rect> windowBounds_,
    std::optional<std::int64_t> windowID_, std::optional<WindowMutationIdentity> windowMutationIdentity_,
    std::optional<CaptureCoordinateContext> captureCoordinateContext_)
    : snapshotId(std::move(snapshotId_)), screenshotPath(std::move(screenshotPath_)),
      applicationBundleId(std::move(applicationBundleId_)), applicationProcessId(applicationProcessId_),
      applicationName(std::move(applicationName_)), windowTitle(std::move(windowTitle_)),
      windowBounds(windowBounds_), windowID(windowID_),
      windowMutationIdentity(std::move(windowMutationIdentity_)),
      captureCoordinateContext(std::move(captureCoordinateContext_)) {}

TovikBridgeStoreScreenshotRequest::TovikBridgeStoreScreenshotRequest(
    const automation::SnapshotScreenshotRequest& request)
    : TovikBridgeStoreScreenshotRequest(
          request.snapshotId, request.screenshotPath, request.applicationBundleId,
          request.applicationProcessId, request.applicationName, request.windowTitle, request.windowBounds,
          request.windowID, request.windowMutationIdentity, request.captureCoordinateContext) {}

automation::SnapshotScreenshotRequest TovikBridgeStoreScreenshotRequest::snapshotRequest() const {
    return automation::SnapshotScreenshotRequest{snapshotId,
                                                 screenshotPath,
                                                 applicationBundleId,
                                                 applicationProcessId,
                                                 applicationName,
                                                 windowTitle,
                                                 windowBounds,
                                                 windowID,
                                                 windowMutationIdentity,
                                                 captureCoordinateContext};
}

void TovikBridgeStoreScreenshotRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("screenshotPath", screenshotPath);
    object.encodeIfPresent("applicationBundleId", applicationBundleId);
    object.encodeIfPresent("applicationProcessId", applicationProcessId);
    object.encodeIfPresent("applicationName", applicationName);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("windowBounds", windowBounds);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("windowMutationIdentity", windowMutationIdentity);
    object.encodeIfPresent("captureCoordinateContext", captureCoordinateContext);
}

TovikBridgeStoreScreenshotRequest TovikBridgeStoreScreenshotRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Read one key after another so the first failing key in field order is the one reported.
    auto snapshotId = object.decode<std::string>("snapshotId");
    auto screenshotPath = object.decode<std::string>("screenshotPath");
    auto applicationBundleId = object.decodeIfPresent<std::string>("applicationBundleId");
    const auto applicationProcessId = object.decodeIfPresent<std::int32_t>("applicationProcessId");
    auto applicationName = object.decodeIfPresent<std::string>("applicationName");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    const auto windowBounds = object.decodeIfPresent<platform::Rect>("windowBounds");
    const auto windowID = object.decodeIfPresent<std::int64_t>("windowID");
    auto windowMutationIdentity = object.decodeIfPresent<WindowMutationIdentity>("windowMutationIdentity");
    return TovikBridgeStoreScreenshotRequest{
        std::move(snapshotId),
        std::move(screenshotPath),
        std::move(applicationBundleId),
        applicationProcessId,
        std::move(applicationName),
        std::move(windowTitle),
        windowBounds,
        windowID,
        std::move(windowMutationIdentity),
        object.decodeIfPresent<CaptureCoordinateContext>("captureCoordinateContext")};
}

} // namespace tovik::bridge
