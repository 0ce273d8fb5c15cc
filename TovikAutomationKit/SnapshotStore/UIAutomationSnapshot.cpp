#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

UIAutomationSnapshot::UIAutomationSnapshot(
    std::int64_t version, std::optional<std::int32_t> givenCreatorProcessId,
    std::optional<std::string> givenScreenshotPath, std::optional<std::string> givenAnnotatedPath,
    std::map<std::string, UIElement> givenUiMap, platform::Date givenLastUpdateTime,
    std::optional<std::string> givenApplicationName, std::optional<std::string> givenApplicationBundleId,
    std::optional<std::int32_t> givenApplicationProcessId, std::optional<std::string> givenWindowTitle,
    std::optional<platform::Rect> givenWindowBounds,
    std::optional<WindowMutationIdentity> givenWindowMutationIdentity,
    std::optional<FocusedElementIdentity> givenFocusedElement,
    std::optional<CaptureCoordinateContext> givenCaptureCoordinateContext, std::optional<MenuBarData> givenMenuBar,
    std::optional<std::uint32_t> givenWindowID, std::optional<std::string> givenWindowAXIdentifier,
    std::optional<platform::Date> givenLastFocusTime)
    : creatorProcessId(givenCreatorProcessId), screenshotPath(std::move(givenScreenshotPath)),
      annotatedPath(std::move(givenAnnotatedPath)), uiMap(std::move(givenUiMap)), lastUpdateTime(givenLastUpdateTime),
      applicationName(std::move(givenApplicationName)), applicationBundleId(std::move(givenApplicationBundleId)),
      applicationProcessId(givenApplicationProcessId), windowTitle(std::move(givenWindowTitle)),
      windowBounds(givenWindowBounds), windowMutationIdentity(std::move(givenWindowMutationIdentity)),
      focusedElement(std::move(givenFocusedElement)),
      captureCoordinateContext(std::move(givenCaptureCoordinateContext)), menuBar(std::move(givenMenuBar)),
      windowID(givenWindowID), windowAXIdentifier(std::move(givenWindowAXIdentifier)),
      lastFocusTime(givenLastFocusTime), version_(version) {}

void UIAutomationSnapshot::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("version", version_);
    object.encodeIfPresent("creatorProcessId", creatorProcessId);
    object.encodeIfPresent("screenshotPath", screenshotPath);
    object.encodeIfPresent("annotatedPath", annotatedPath);
    object.encode("uiMap", uiMap);
    object.encode("lastUpdateTime", lastUpdateTime);
    object.encodeIfPresent("applicationName", applicationName);
    object.encodeIfPresent("applicationBundleId", applicationBundleId);
    object.encodeIfPresent("applicationProcessId", applicationProcessId);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("windowBounds", windowBounds);
    object.encodeIfPresent("windowMutationIdentity", windowMutationIdentity);
    object.encodeIfPresent("focusedElement", focusedElement);
    object.encodeIfPresent("captureCoordinateContext", captureCoordinateContext);
    object.encodeIfPresent("menuBar", menuBar);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("windowAXIdentifier", windowAXIdentifier);
    object.encodeIfPresent("lastFocusTime", lastFocusTime);
}

UIAutomationSnapshot UIAutomationSnapshot::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    const auto version = object.decode<std::int64_t>("version");
    auto creatorProcessId = object.decodeIfPresent<std::int32_t>("creatorProcessId");
    auto screenshotPath = object.decodeIfPresent<std::string>("screenshotPath");
    auto annotatedPath = object.decodeIfPresent<std::string>("annotatedPath");
    auto uiMap = object.decode<std::map<std::string, UIElement>>("uiMap");
    const auto lastUpdateTime = object.decode<platform::Date>("lastUpdateTime");
    UIAutomationSnapshot snapshot(version, creatorProcessId, std::move(screenshotPath), std::move(annotatedPath),
                                  std::move(uiMap), lastUpdateTime);
    snapshot.applicationName = object.decodeIfPresent<std::string>("applicationName");
    snapshot.applicationBundleId = object.decodeIfPresent<std::string>("applicationBundleId");
    snapshot.applicationProcessId = object.decodeIfPresent<std::int32_t>("applicationProcessId");
    snapshot.windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    snapshot.windowBounds = object.decodeIfPresent<platform::Rect>("windowBounds");
    snapshot.windowMutationIdentity = object.decodeIfPresent<WindowMutationIdentity>("windowMutationIdentity");
    snapshot.focusedElement = object.decodeIfPresent<FocusedElementIdentity>("focusedElement");
    snapshot.captureCoordinateContext = object.decodeIfPresent<CaptureCoordinateContext>("captureCoordinateContext");
    snapshot.menuBar = object.decodeIfPresent<MenuBarData>("menuBar");
    snapshot.windowID = object.decodeIfPresent<std::uint32_t>("windowID");
    snapshot.windowAXIdentifier = object.decodeIfPresent<std::string>("windowAXIdentifier");
    snapshot.lastFocusTime = object.decodeIfPresent<platform::Date>("lastFocusTime");
    return snapshot;
}

} // namespace tovik::automation
