#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotScreenshotRequest.hpp"

namespace tovik::bridge {

// Publishes a raw screenshot into a snapshot (request case `storeScreenshot`, and the
// `screenshot` of an observation). Carries the store's own screenshot record field for field;
// paths are the host's and the store checks them.
struct TovikBridgeStoreScreenshotRequest {
    std::string snapshotId;
    std::string screenshotPath;
    std::optional<std::string> applicationBundleId;
    std::optional<std::int32_t> applicationProcessId;
    std::optional<std::string> applicationName;
    std::optional<std::string> windowTitle;
    std::optional<platform::Rect> windowBounds;
    std::optional<std::int64_t> windowID;
    std::optional<automation::WindowMutationIdentity> windowMutationIdentity;
    std::optional<automation::CaptureCoordinateContext> captureCoordinateContext;

    TovikBridgeStoreScreenshotRequest(
        std::string snapshotId_, std::string screenshotPath_, std::optional<std::string> applicationBundleId_,
        std::optional<std::int32_t> applicationProcessId_, std::optional<std::string> applicationName_,
        std::optional<std::string> windowTitle_, std::optional<platform::Rect> windowBounds_,
        std::optional<std::int64_t> windowID_,
        std::optional<automation::WindowMutationIdentity> windowMutationIdentity_,
        std::optional<automation::CaptureCoordinateContext> captureCoordinateContext_);
    explicit TovikBridgeStoreScreenshotRequest(const automation::SnapshotScreenshotRequest& request);

    automation::SnapshotScreenshotRequest snapshotRequest() const;

    static constexpr std::string_view typeName = "TovikBridgeStoreScreenshotRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeStoreScreenshotRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
