#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"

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

    // Starts a fresh observation in `record`: the screenshot at `storedScreenshotPath`, this
    // capture's target (absent values clear their fields; a window id outside 0...4294967295 is
    // dropped), no annotation, elements or focused element, updated `now`.
    void applyTo(UIAutomationSnapshot& record, const std::string& storedScreenshotPath,
                 platform::Date now) const;
};

} // namespace tovik::automation
