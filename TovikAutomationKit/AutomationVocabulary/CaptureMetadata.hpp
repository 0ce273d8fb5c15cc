#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureDiagnostics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureViewport.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DisplayInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMode.hpp"

namespace tovik::automation {

// What one capture shows, when and how it was made. Without explicit proofs the constructor
// derives them from the application's proofs, naming the captured window's mutation identity
// as the chosen window; the copies with other diagnostics or another pixel size derive them
// again, so a list passed explicitly is not carried into those, while a crop keeps its own.
class CaptureMetadata {
public:
    CaptureMetadata(
        platform::Size size, CaptureMode mode, std::optional<std::int64_t> videoTimestampMs,
        std::optional<ServiceApplicationInfo> applicationInfo, std::optional<ServiceWindowInfo> windowInfo,
        std::optional<DisplayInfo> displayInfo, platform::Date timestamp,
        std::optional<CaptureDiagnostics> diagnostics = std::nullopt,
        std::optional<CaptureViewport> viewport = std::nullopt,
        std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs = std::nullopt);

    // Pixel size of the delivered image.
    const platform::Size& size() const { return size_; }
    CaptureMode mode() const { return mode_; }
    // Position of the frame in its video source.
    const std::optional<std::int64_t>& videoTimestampMs() const { return videoTimestampMs_; }
    const std::optional<ServiceApplicationInfo>& applicationInfo() const { return applicationInfo_; }
    const std::optional<ServiceWindowInfo>& windowInfo() const { return windowInfo_; }
    const std::optional<DisplayInfo>& displayInfo() const { return displayInfo_; }
    platform::Date timestamp() const { return timestamp_; }
    const std::optional<CaptureDiagnostics>& diagnostics() const { return diagnostics_; }
    // Present when the image is a crop of a larger source.
    const std::optional<CaptureViewport>& viewport() const { return viewport_; }
    const std::optional<std::vector<SelectorResolutionProof>>& selectorResolutionProofs() const {
        return selectorResolutionProofs_;
    }

    CaptureMetadata withDiagnostics(std::optional<CaptureDiagnostics> diagnostics) const;
    // Delivered at another pixel size; the output scale follows the reference rectangle (the
    // viewport's, else the window's, else the display's) or, without one, the old scale.
    CaptureMetadata withDeliveredPixelSize(platform::Size pixelSize) const;
    // Cropped to `viewport`; the output scale, the proofs and every other field stay.
    CaptureMetadata withViewport(CaptureViewport viewport, platform::Size deliveredPixelSize) const;

    static constexpr std::string_view typeName = "CaptureMetadata";
    void encode(platform::json::Encoder& encoder) const;
    static CaptureMetadata decode(const platform::json::Decoder& decoder);

private:
    struct Decoded {};
    // Stores the proofs exactly as given (or read, or kept by a crop).
    CaptureMetadata(Decoded, platform::Size size, CaptureMode mode,
                    std::optional<std::int64_t> videoTimestampMs,
                    std::optional<ServiceApplicationInfo> applicationInfo,
                    std::optional<ServiceWindowInfo> windowInfo, std::optional<DisplayInfo> displayInfo,
                    platform::Date timestamp, std::optional<CaptureDiagnostics> diagnostics,
                    std::optional<CaptureViewport> viewport,
                    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs);

    platform::Size size_;
    CaptureMode mode_;
    std::optional<std::int64_t> videoTimestampMs_;
    std::optional<ServiceApplicationInfo> applicationInfo_;
    std::optional<ServiceWindowInfo> windowInfo_;
    std::optional<DisplayInfo> displayInfo_;
    platform::Date timestamp_;
    std::optional<CaptureDiagnostics> diagnostics_;
    std::optional<CaptureViewport> viewport_;
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs_;
};

} // namespace tovik::automation
