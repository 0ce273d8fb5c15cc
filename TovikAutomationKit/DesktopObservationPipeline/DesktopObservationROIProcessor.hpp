#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureRegionOfInterest.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ResolvedObservationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElements.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureViewport.hpp"
#include "TovikAutomationKit/SnapshotStore/UIElement.hpp"

namespace tovik::automation {

// Reduces an observation of one exact window to a region of it: the request rule, the crop at
// whole source pixels with the elements and text that fall into it, the receiver's check that a
// host really cropped, and rectangles relative to the delivered part. Stateless; every failure
// is a thrown `CaptureROIError` and leaves the inputs as they were.
class DesktopObservationROIProcessor {
public:
    // Pixels per side of a cropped image.
    static constexpr std::int64_t maximumOutputDimension = 8192;
    // Pixels of a cropped image (2^26).
    static constexpr std::int64_t maximumPixelCount = 67'108'864;

    // An absent region passes; a present one must be valid and the target must pin an exact
    // window.
    static void validateRequest(const std::optional<CaptureRegionOfInterest>& roi,
                                const DesktopObservationTargetRequest& target);

    // The capture cropped to the region (the window's full pixel grid, never resampled), with
    // the viewport recorded in its metadata, and the elements and text that fall into it. An
    // absent region returns the inputs unchanged.
    static DesktopObservationROIResult apply(const std::optional<CaptureRegionOfInterest>& roi,
                                             const ResolvedObservationTarget& target, const CaptureResult& capture,
                                             const std::optional<ElementDetectionResult>& elements,
                                             const std::optional<OCRTextResult>& ocr);

    // Confirms from a delivered capture's metadata that the host cropped to the region for the
    // exact window the request pinned; anything else is `hostDidNotApplyROI`.
    static void validateApplied(const std::optional<CaptureRegionOfInterest>& roi,
                                const DesktopObservationTargetRequest& requestTarget,
                                const ResolvedObservationTarget& resolvedTarget, const CaptureResult& capture);

    // `bounds` (global display points) clipped to the delivered part and relative to its top
    // left; nothing when no area is left. Without a viewport `bounds` is returned as it is.
    static std::optional<platform::Rect> presentationBounds(const platform::Rect& bounds,
                                                            const std::optional<CaptureViewport>& viewport);
    // Each element's rectangle so mapped; elements left without an area are dropped.
    static DetectedElements presentationElements(const DetectedElements& elements,
                                                 const std::optional<CaptureViewport>& viewport);
    static std::vector<UIElement> presentationElements(const std::vector<UIElement>& elements,
                                                       const std::optional<CaptureViewport>& viewport);

private:
    static void validateBounds(const CaptureRegionOfInterest& roi);
    static bool exactReceiptMatches(const ResolvedObservationTarget& target, const CaptureResult& capture,
                                    std::int64_t requestedWindowID);
    // What a host must deliver for `requested` of a source `source` (points) captured at
    // `sourceImageSize` (pixels); nothing when no delivery is possible.
    static std::optional<platform::Rect> pixelAlignedDeliveredBounds(const platform::Rect& requested,
                                                                     const platform::Rect& source,
                                                                     const platform::Size& sourceImageSize);
    static bool rectsMatch(const platform::Rect& a, const platform::Rect& b);
    static std::optional<platform::Bytes> pngData(const platform::graphics::Image& image);
    static ElementDetectionResult filtered(const ElementDetectionResult& result, const CaptureViewport& viewport,
                                           const CaptureMetadata& metadata);
    static OCRTextResult filtered(const OCRTextResult& result, const platform::Rect& pixelBounds,
                                  const platform::Size& croppedSize);
};

} // namespace tovik::automation
