#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateContext.hpp"

namespace tovik::automation {

// What a caller publishes about one captured screenshot. Not coded: the bridge's own requests
// carry these fields.
struct SnapshotScreenshotRequest {
    std::string snapshotId;
    std::string screenshotPath;
    std::optional<std::string> applicationBundleId;
    std::optional<std::int32_t> applicationProcessId;
    std::optional<std::string> applicationName;
    std::optional<std::string> windowTitle;
    std::optional<platform::Rect> windowBounds;
    std::optional<std::int64_t> windowID;
    std::optional<WindowMutationIdentity> windowMutationIdentity;
    std::optional<CaptureCoordinateContext> captureCoordinateContext;

    friend bool operator==(const SnapshotScreenshotRequest&, const SnapshotScreenshotRequest&) = default;
};

} // namespace tovik::automation
