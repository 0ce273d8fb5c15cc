#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/DisplayServices.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CategoryLogger.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyCapturedRaster.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperating.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureScaleResolver.hpp"
#include "TovikAutomationKit/ScreenCaptureService/WindowListCaptureGeometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

// The window-list capture engine: it finds its targets in the window server's list and takes
// its pixels from ScreenCaptureKit's unpublished single-window lookup or from the system
// screenshot tool, never from the list itself. A window capture pins the window before it
// asks for pixels, accepts only a raster of exactly the pinned bounds at the capture scale and
// re-validates the pin afterwards, so a reported identity held before and after the raster
// was taken. Displays and areas come from the screenshot tool alone.
//
// Main-domain code: every operation enters the main domain and suspends (never blocks it)
// while the lookup or the tool works. The only state is the logger and the injected clock on
// which the tool's time-outs run; each capture reads the window list, the screens, the
// environment and the task's engine preference afresh.
class LegacyScreenCaptureOperator final : public LegacyScreenCaptureOperating {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using WindowMutationSnapshot = SystemIdentityResolver::WindowMutationSnapshot;

    // One active display, in the platform's order.
    struct ActiveDisplay {
        std::int64_t index = 0;
        std::uint32_t id = 0;
        platform::Rect bounds; // global display points
        friend bool operator==(const ActiveDisplay&, const ActiveDisplay&) = default;
    };

    // The window a capture by application chose: its position among the owner's windows, the
    // bounds it was captured with and the identity re-validated after the capture.
    struct SelectedWindow {
        std::int64_t index = 0;
        platform::Rect bounds;
        std::optional<WindowMutationIdentity> identity;
    };

    // Readers of window-list values by exact representability: a number converts to each
    // numeric type that it represents exactly, and only a value of the named type converts at
    // all; anything else counts as missing.
    struct WindowListValues {
        static std::optional<std::int64_t> integer(const platform::Value& entry, std::string_view key);
        static std::optional<double> real(const platform::Value& entry, std::string_view key);
        static std::optional<bool> boolean(const platform::Value& entry, std::string_view key);
        static std::optional<std::string> text(const platform::Value& entry, std::string_view key);
        // kCGWindowNumber within 0…4294967295.
        static std::optional<std::uint32_t> windowNumber(const platform::Value& entry);
        // kCGWindowOwnerPID within the signed 32-bit range.
        static std::optional<std::int32_t> ownerProcessIdentifier(const platform::Value& entry);
        // kCGWindowBounds as a dictionary of "X", "Y", "Width" and "Height" reals.
        static std::optional<platform::Rect> bounds(const platform::Value& entry);
    };

    // The tool's time-out and the grace periods after terminating and after killing it.
    static constexpr double kSystemScreencaptureTimeoutSeconds = 5.0;
    static constexpr double kSystemScreencaptureGraceSeconds = 0.5;
    static constexpr std::string_view kSystemScreencapturePath = "/usr/sbin/screencapture";

    // `clock` runs the tool's time-outs; `temporaryDirectory` holds the tool's output files
    // (the user's private temporary directory when none is given).
    explicit LegacyScreenCaptureOperator(CategoryLogger logger, Clock clock = platform::ReadBudgetClock::shared(),
                                         std::optional<std::string> temporaryDirectory = std::nullopt);

    const CategoryLogger& logger() const { return logger_; }

    // The engine's four captures.
    CaptureResult captureScreen(std::optional<std::int64_t> displayIndex, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureWindow(const ServiceApplicationInfo& app, std::optional<std::int64_t> windowIndex,
                                const std::string& correlationId, CaptureVisualizerMode visualizerMode,
                                CaptureScalePreference scale) override;
    CaptureResult captureWindow(std::uint32_t windowID, const std::string& correlationId,
                                CaptureVisualizerMode visualizerMode, CaptureScalePreference scale) override;
    CaptureResult captureArea(const platform::Rect& rect, const std::string& correlationId,
                              CaptureScalePreference scale) override;

    // Display helpers: a screen's display number, and the active displays with their bounds
    // (empty when there are none or they cannot be read).
    static std::optional<std::uint32_t> displayID(const platform::cg::DisplayServices::Screen& for_);
    static std::vector<ActiveDisplay> activeDisplays();

    // The system screenshot tool. Each run writes into a file of its own in the temporary
    // directory that is removed on every path, is bounded by the time-out and its grace periods,
    // and yields a raster whose PNG passed the structure check before it was decoded.
    LegacyCapturedRaster captureScreenWithSystemScreencapture(const platform::cg::DisplayServices::Screen& screen,
                                                              const std::string& correlationId) const;
    LegacyCapturedRaster captureAreaWithSystemScreencapture(const platform::Rect& rect,
                                                            const std::string& correlationId) const;
    LegacyCapturedRaster captureWindowWithSystemScreencapture(std::uint32_t windowID,
                                                              const std::string& correlationId) const;
    // Suspends until the child has exited; after `timeoutSeconds` (none at all when not above
    // 0) terminates it, after the grace period kills it, waits one more grace period and throws
    // TovikError::timeout for `operationName` and `timeoutSeconds`.
    static void waitForSystemScreencaptureExit(platform::process::Child& child, double timeoutSeconds,
                                               const std::string& operationName,
                                               const Clock& clock = platform::ReadBudgetClock::shared());

    // The private single-window lookup: whether the environment switches it on now, and one
    // screenshot of the window through it at exactly the planned pixel size.
    static bool privateScreenCaptureKitWindowLookupEnabled();
    std::shared_ptr<const platform::graphics::Image> captureWindowWithPrivateScreenCaptureKit(
        std::uint32_t windowID, const std::string& correlationId, CaptureScalePreference scale) const;

    // Window captures' steps.
    LegacyCapturedRaster captureWindowWithCGWindowList(std::uint32_t windowID, const std::string& correlationId,
                                                       const LegacyWindowCaptureGeometry& geometry) const;
    static std::optional<WindowMutationSnapshot> windowMutationSnapshot(const platform::Value& from);
    // Throws TovikError::captureFailed when the bounds are missing or not usable.
    static platform::Rect windowBounds(const platform::Value& from);
    static platform::Rect windowBoundsOrZero(const platform::Value& from);
    static std::optional<WindowMutationIdentity> validatedMutationIdentity(const WindowMutationSnapshot& snapshot);
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs(
        const ServiceApplicationInfo& app, const std::vector<platform::Value>& windows,
        std::optional<std::int64_t> requestedIndex, const SelectedWindow& selectedWindow) const;
    static std::optional<ServiceWindowInfo> makeFilteringInfo(const platform::Value& from, std::int64_t index);
    static std::optional<std::int64_t> firstRenderableWindowIndex(const std::vector<platform::Value>& in);
    static std::string windowIndexError(std::int64_t requestedIndex, std::int64_t totalWindows);
    double scaleFactor(const platform::Rect& for_) const;
    ScreenCaptureScaleResolver::Plan scalePlan(const platform::Rect& for_, CaptureScalePreference preference) const;

private:
    // The tool run shared by the three captures.
    LegacyCapturedRaster captureImageWithSystemScreencapture(std::vector<std::string> arguments,
                                                             const std::string& outputPrefix,
                                                             const std::string& logMessage,
                                                             LogEntry::Metadata metadata,
                                                             const std::string& correlationId) const;
    static std::string regionArgument(const platform::Rect& for_);
    platform::sck::SCWindow fetchWindowWithPrivateScreenCaptureKit(std::uint32_t windowID) const;
    // The window list without desktop elements; empty when it cannot be read.
    static std::vector<platform::Value> windowList();
    // The result both window captures return.
    static CaptureResult windowCaptureResult(platform::Bytes imageData, const LegacyCapturedRaster& raster,
                                             const platform::Value& entry, std::uint32_t windowID,
                                             const std::string& title, std::int64_t index,
                                             const LegacyWindowCaptureGeometry& geometry,
                                             std::optional<WindowMutationIdentity> identity,
                                             std::optional<ServiceApplicationInfo> applicationInfo,
                                             std::int64_t displayIndex,
                                             std::optional<std::vector<SelectorResolutionProof>> proofs);
    // The diagnostics of a capture made by `plan` and delivered at `finalPixelSize`.
    static CaptureDiagnostics scaleDiagnostics(const ScreenCaptureScaleResolver::Plan& plan, platform::Size finalPixelSize);
    // The screen or area capture's result around its image.
    static CaptureResult displayCaptureResult(const std::shared_ptr<const platform::graphics::Image>& image,
                                              platform::Bytes imageData, CaptureMode mode, DisplayInfo displayInfo,
                                              const ScreenCaptureScaleResolver::Plan& plan);

    CategoryLogger logger_;
    Clock clock_;
    std::optional<std::string> temporaryDirectory_;
};

} // namespace tovik::automation
