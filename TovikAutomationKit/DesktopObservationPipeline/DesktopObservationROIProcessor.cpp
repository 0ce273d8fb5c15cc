#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationROIProcessor.hpp"

#include <cmath>
#include <functional>
#include <memory>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Points closer than this are the same point.
constexpr double kPointTolerance = 0.000001;
constexpr double kMinimumScale = 0.25;
constexpr double kMaximumScale = 4;
// How far the horizontal and vertical scales may disagree and still count as one uniform scale.
constexpr double kScaleAgreement = 0.01;

bool isSupportedScale(double scale) {
    return std::isfinite(scale) && scale >= kMinimumScale && scale <= kMaximumScale;
}

// Finite, not left of or above the window's top left, and with an area. Written so that NaN
// fails every comparison.
bool isValidRegion(const platform::Rect& bounds) {
    return std::isfinite(bounds.origin.x) && std::isfinite(bounds.origin.y) && std::isfinite(bounds.size.width) &&
           std::isfinite(bounds.size.height) && bounds.minX() >= 0 && bounds.minY() >= 0 && bounds.width() > 0 &&
           bounds.height() > 0;
}

// Source pixels per window point.
struct PixelScale {
    double sx;
    double sy;

    // Nothing unless both scales are supported and agree.
    static std::optional<PixelScale> of(const platform::Size& imageSize, const platform::Rect& window) {
        const double sx = imageSize.width / window.width();
        const double sy = imageSize.height / window.height();
        if (!isSupportedScale(sx) || !isSupportedScale(sy) || !(std::fabs(sx - sy) <= kScaleAgreement))
            return std::nullopt;
        return PixelScale{sx, sy};
    }
};

// The whole source pixels a region touches, kept in double so that any result, however large,
// is judged before it becomes an integer.
struct PixelBounds {
    double x0;
    double y0;
    double x1;
    double y1;

    static PixelBounds covering(const platform::Rect& region, PixelScale scale, const platform::Size& imageSize) {
        return PixelBounds{std::floor(scale.sx * region.minX()), std::floor(scale.sy * region.minY()),
                           std::min(std::ceil(scale.sx * region.maxX()), imageSize.width),
                           std::min(std::ceil(scale.sy * region.maxY()), imageSize.height)};
    }

    // Back in window points; a side that reaches the image's far edge ends exactly at the
    // window's, so no rounding of the scale leaves a sliver undelivered.
    platform::Rect windowRelative(PixelScale scale, const platform::Size& imageSize,
                                  const platform::Rect& window) const {
        const double minX = x0 / scale.sx;
        const double minY = y0 / scale.sy;
        const double maxX = x1 >= imageSize.width - kPointTolerance ? window.width() : x1 / scale.sx;
        const double maxY = y1 >= imageSize.height - kPointTolerance ? window.height() : y1 / scale.sy;
        return platform::Rect(minX, minY, maxX - minX, maxY - minY);
    }
};

// The part of `rect` inside `area`; nothing when they only touch or do not meet.
std::optional<platform::Rect> overlap(const platform::Rect& rect, const platform::Rect& area) {
    const platform::Rect common = rect.intersection(area);
    if (common.isNull() || !(common.width() > 0) || !(common.height() > 0))
        return std::nullopt;
    return common;
}

// `rect` moved so that `area`'s top left becomes the origin.
platform::Rect relativeTo(const platform::Rect& rect, const platform::Rect& area) {
    return rect.offsetBy(-area.minX(), -area.minY());
}

// The inverse: `rect`, given relative to `area`'s top left, back in `area`'s own space.
platform::Rect placedIn(const platform::Rect& rect, const platform::Rect& area) {
    return rect.offsetBy(area.minX(), area.minY());
}

// Each element replaced by `transform`'s result or dropped, group by group, order kept.
DetectedElements compactMapping(const DetectedElements& elements,
                                const std::function<std::optional<DetectedElement>(const DetectedElement&)>& transform) {
    static constexpr std::vector<DetectedElement> DetectedElements::*groups[] = {
        &DetectedElements::buttons, &DetectedElements::textFields, &DetectedElements::links,
        &DetectedElements::images,  &DetectedElements::groups,     &DetectedElements::sliders,
        &DetectedElements::checkboxes, &DetectedElements::menus,   &DetectedElements::other,
    };
    DetectedElements mapped;
    for (const auto group : groups)
        for (const DetectedElement& element : elements.*group)
            if (std::optional<DetectedElement> result = transform(element))
                (mapped.*group).push_back(std::move(*result));
    return mapped;
}

DetectedElements filtering(const DetectedElements& elements,
                           const std::function<bool(const DetectedElement&)>& isIncluded) {
    return compactMapping(elements, [&](const DetectedElement& element) -> std::optional<DetectedElement> {
        if (!isIncluded(element))
            return std::nullopt;
        return element;
    });
}

} // namespace

void DesktopObservationROIProcessor::validateBounds(const CaptureRegionOfInterest& roi) {
    if (!isValidRegion(roi.bounds))
        throw CaptureROIError::invalidBounds();
}

void DesktopObservationROIProcessor::validateRequest(const std::optional<CaptureRegionOfInterest>& roi,
                                                     const DesktopObservationTargetRequest& target) {
    if (!roi)
        return;
    validateBounds(*roi);
    if (!target.exactWindowID())
        throw CaptureROIError::exactWindowRequired();
}

bool DesktopObservationROIProcessor::exactReceiptMatches(const ResolvedObservationTarget& target,
                                                         const CaptureResult& capture,
                                                         std::int64_t requestedWindowID) {
    const std::optional<WindowContext>& context = target.detectionContext();
    if (!context || !context->windowMutationIdentity)
        return false;
    const WindowMutationIdentity& identity = *context->windowMutationIdentity;
    if (!identity.capturedBounds || identity.windowID != requestedWindowID)
        return false;
    const platform::Rect& pinned = *identity.capturedBounds;
    const auto sameGeneration = [&](std::int32_t processIdentifier, const std::optional<std::uint64_t>& start) {
        return processIdentifier == identity.ownerProcessIdentifier && start &&
               *start == identity.ownerProcessStartIdentity;
    };

    const std::optional<ApplicationIdentity>& app = target.app();
    if (!app || !sameGeneration(app->processIdentifier, app->processStartIdentity))
        return false;
    const std::optional<WindowIdentity>& window = target.window();
    if (!window || window->windowID != requestedWindowID ||
        !platform::exactlyEqualBounds(window->bounds, pinned))
        return false;

    const std::optional<ServiceWindowInfo>& windowInfo = capture.metadata.windowInfo();
    if (!windowInfo || windowInfo->windowID != requestedWindowID ||
        !platform::exactlyEqualBounds(windowInfo->bounds, pinned))
        return false;
    const std::optional<WindowMutationIdentity>& captured = windowInfo->mutationIdentity;
    if (!captured || captured->windowID != requestedWindowID ||
        !sameGeneration(captured->ownerProcessIdentifier, captured->ownerProcessStartIdentity) ||
        !captured->capturedBounds || !platform::exactlyEqualBounds(*captured->capturedBounds, pinned))
        return false;

    const std::optional<ServiceApplicationInfo>& applicationInfo = capture.metadata.applicationInfo();
    return applicationInfo && sameGeneration(applicationInfo->processIdentifier, applicationInfo->processStartIdentity);
}

DesktopObservationROIResult DesktopObservationROIProcessor::apply(const std::optional<CaptureRegionOfInterest>& roi,
                                                                  const ResolvedObservationTarget& target,
                                                                  const CaptureResult& capture,
                                                                  const std::optional<ElementDetectionResult>& elements,
                                                                  const std::optional<OCRTextResult>& ocr) {
    if (!roi)
        return DesktopObservationROIResult{capture, elements, ocr};
    validateBounds(*roi);
    const platform::Rect& region = roi->bounds;

    if (!target.window() || !exactReceiptMatches(target, capture, target.window()->windowID) ||
        !capture.metadata.windowInfo())
        throw CaptureROIError::missingExactWindowReceipt();
    const platform::Rect window = capture.metadata.windowInfo()->bounds;

    if (!(region.maxX() <= window.width() + kPointTolerance) || !(region.maxY() <= window.height() + kPointTolerance))
        throw CaptureROIError::outOfBounds();

    std::shared_ptr<const platform::graphics::Image> source;
    try {
        source = capture.decodedImage();
    } catch (const platform::graphics::ImageCodecError&) {
        throw CaptureROIError::invalidSourceImage();
    }
    if (!source)
        throw CaptureROIError::invalidSourceImage();
    const platform::Size imageSize{static_cast<double>(source->width()), static_cast<double>(source->height())};

    const std::optional<PixelScale> scale = PixelScale::of(imageSize, window);
    if (!scale)
        throw CaptureROIError::unsupportedScale();

    // Judged in double and only then made integers: nothing here is ever truncated or wrapped.
    const PixelBounds pixels = PixelBounds::covering(region, *scale, imageSize);
    const double pixelWidth = pixels.x1 - pixels.x0;
    const double pixelHeight = pixels.y1 - pixels.y0;
    const auto maximumSide = static_cast<double>(maximumOutputDimension);
    if (!(pixelWidth > 0) || !(pixelHeight > 0) || !(pixels.x1 <= imageSize.width + kPointTolerance) ||
        !(pixels.y1 <= imageSize.height + kPointTolerance) || !(pixelWidth <= maximumSide) ||
        !(pixelHeight <= maximumSide) || !(pixelWidth * pixelHeight <= static_cast<double>(maximumPixelCount)))
        throw CaptureROIError::outputTooLarge();
    const auto x0 = platform::exactInteger<std::int64_t>(pixels.x0);
    const auto y0 = platform::exactInteger<std::int64_t>(pixels.y0);
    const auto width = platform::exactInteger<std::int64_t>(pixelWidth);
    const auto height = platform::exactInteger<std::int64_t>(pixelHeight);
    if (!x0 || !y0 || !width || !height)
        throw CaptureROIError::outputTooLarge();
    const platform::Rect pixelBounds(static_cast<double>(*x0), static_cast<double>(*y0), static_cast<double>(*width),
                                     static_cast<double>(*height));

    const std::shared_ptr<const platform::graphics::Image> cropped = source->cropping(pixelBounds);
    const std::optional<platform::Bytes> png = cropped ? pngData(*cropped) : std::nullopt;
    if (!png)
        throw CaptureROIError::invalidSourceImage();
    const platform::Size croppedSize{static_cast<double>(cropped->width()), static_cast<double>(cropped->height())};

    const platform::Rect delivered = pixels.windowRelative(*scale, imageSize, window);
    const CaptureViewport viewport{window, region, delivered, placedIn(delivered, window), imageSize};
    CaptureMetadata metadata = capture.metadata.withViewport(viewport, croppedSize);

    DesktopObservationROIResult result{
        CaptureResult{*png, std::nullopt, metadata, capture.warning, pngRoundTripImage(cropped)},
        std::nullopt, std::nullopt};
    if (elements)
        result.elements = filtered(*elements, viewport, metadata);
    if (ocr)
        result.ocr = filtered(*ocr, pixelBounds, croppedSize);
    return result;
}

std::optional<platform::Bytes> DesktopObservationROIProcessor::pngData(const platform::graphics::Image& image) {
    try {
        return automation::pngData(image);
    } catch (const TovikError&) {
        return std::nullopt;
    }
}

ElementDetectionResult DesktopObservationROIProcessor::filtered(const ElementDetectionResult& result,
                                                                const CaptureViewport& viewport,
                                                                const CaptureMetadata& metadata) {
    DetectedElements kept = filtering(result.elements, [&](const DetectedElement& element) {
        return overlap(element.bounds, viewport.logicalBounds).has_value();
    });
    const DetectionMetadata& old = result.metadata;
    const auto count = static_cast<std::int64_t>(kept.all().size());
    DetectionMetadata reduced(old.detectionTime, count, old.method, old.warnings, old.windowContext, old.isDialog,
                              old.truncationInfo, std::nullopt, old.desktopMutationCompletedAt,
                              old.desktopMutationPreservationAllowed,
                              CaptureCoordinateContext(metadata, result.snapshotId));
    return ElementDetectionResult{result.snapshotId, "", std::move(kept), std::move(reduced)};
}

OCRTextResult DesktopObservationROIProcessor::filtered(const OCRTextResult& result, const platform::Rect& pixelBounds,
                                                       const platform::Size& croppedSize) {
    const double imageWidth = result.imageSize.width;
    const double imageHeight = result.imageSize.height;
    OCRTextResult reduced{{}, croppedSize, result.isComplete, result.deadlineReached, result.warnings};
    for (const OCRTextObservation& observation : result.observations) {
        // The box is normalised with its origin at the bottom left; pixels count from the top.
        const platform::Rect& box = observation.boundingBox;
        const platform::Rect inImage(box.minX() * imageWidth, (1 - box.maxY()) * imageHeight, box.width() * imageWidth,
                                     box.height() * imageHeight);
        const std::optional<platform::Rect> inside = overlap(inImage, pixelBounds);
        if (!inside)
            continue;
        const double width = inside->width();
        const double height = inside->height();
        const platform::Rect normalised((inside->minX() - pixelBounds.minX()) / croppedSize.width,
                                        1 - (inside->minY() - pixelBounds.minY()) / croppedSize.height -
                                            height / croppedSize.height,
                                        width / croppedSize.width, height / croppedSize.height);
        reduced.observations.push_back(OCRTextObservation{observation.text, observation.confidence, normalised});
    }
    return reduced;
}

bool DesktopObservationROIProcessor::rectsMatch(const platform::Rect& a, const platform::Rect& b) {
    return std::fabs(a.minX() - b.minX()) <= kPointTolerance && std::fabs(a.minY() - b.minY()) <= kPointTolerance &&
           std::fabs(a.width() - b.width()) <= kPointTolerance && std::fabs(a.height() - b.height()) <= kPointTolerance;
}

std::optional<platform::Rect> DesktopObservationROIProcessor::pixelAlignedDeliveredBounds(
    const platform::Rect& requested, const platform::Rect& source, const platform::Size& sourceImageSize) {
    if (!isValidRegion(requested) || !(source.width() > 0) || !(source.height() > 0) ||
        !(requested.maxX() <= source.width() + kPointTolerance) ||
        !(requested.maxY() <= source.height() + kPointTolerance))
        return std::nullopt;
    const std::optional<PixelScale> scale = PixelScale::of(sourceImageSize, source);
    if (!scale)
        return std::nullopt;
    return PixelBounds::covering(requested, *scale, sourceImageSize).windowRelative(*scale, sourceImageSize, source);
}

void DesktopObservationROIProcessor::validateApplied(const std::optional<CaptureRegionOfInterest>& roi,
                                                     const DesktopObservationTargetRequest& requestTarget,
                                                     const ResolvedObservationTarget& resolvedTarget,
                                                     const CaptureResult& capture) {
    if (!roi)
        return;
    const auto refuse = [] { return CaptureROIError::hostDidNotApplyROI(); };
    const std::optional<CaptureViewport>& viewport = capture.metadata.viewport();
    if (!viewport || !platform::exactlyEqualBounds(viewport->requestedWindowRelativeBounds, roi->bounds))
        throw refuse();
    const std::optional<std::uint32_t> windowID = requestTarget.exactWindowID();
    if (!windowID || !exactReceiptMatches(resolvedTarget, capture, static_cast<std::int64_t>(*windowID)))
        throw refuse();

    const std::optional<ServiceWindowInfo>& windowInfo = capture.metadata.windowInfo();
    if (!windowInfo)
        throw refuse();
    const platform::Rect& source = windowInfo->bounds;
    const std::optional<platform::Rect> expected =
        pixelAlignedDeliveredBounds(roi->bounds, source, viewport->sourceImageSize);
    if (!expected)
        throw refuse();
    const std::optional<WindowMutationIdentity>& identity = windowInfo->mutationIdentity;
    if (!identity || identity->windowID != windowInfo->windowID || !identity->capturedBounds ||
        !(*identity->capturedBounds == source) || !(viewport->sourceLogicalBounds == source))
        throw refuse();

    const platform::Rect& delivered = viewport->deliveredWindowRelativeBounds;
    if (!isValidRegion(delivered) || !rectsMatch(delivered, *expected) || !(delivered.maxX() <= source.width() + kPointTolerance) ||
        !(delivered.maxY() <= source.height() + kPointTolerance))
        throw refuse();
    if (!rectsMatch(viewport->logicalBounds, placedIn(delivered, source)))
        throw refuse();

    const platform::Size& sourceSize = viewport->sourceImageSize;
    const platform::Size& deliveredSize = capture.metadata.size();
    const auto maximumSide = static_cast<double>(maximumOutputDimension);
    if (!(sourceSize.width > 0) || !(sourceSize.height > 0) || !(deliveredSize.width > 0) ||
        !(deliveredSize.height > 0) || !(deliveredSize.width <= maximumSide) ||
        !(deliveredSize.height <= maximumSide) ||
        !(deliveredSize.width * deliveredSize.height <= static_cast<double>(maximumPixelCount)) ||
        !(source.width() > 0) || !(source.height() > 0) || !(delivered.width() > 0) || !(delivered.height() > 0))
        throw refuse();

    const double sourceScale = sourceSize.width / source.width();
    const double others[] = {sourceSize.height / source.height(), deliveredSize.width / delivered.width(),
                             deliveredSize.height / delivered.height()};
    if (!isSupportedScale(sourceScale))
        throw refuse();
    for (const double scale : others)
        if (!isSupportedScale(scale) || !(std::fabs(scale - sourceScale) <= kScaleAgreement))
            throw refuse();
}

std::optional<platform::Rect> DesktopObservationROIProcessor::presentationBounds(
    const platform::Rect& bounds, const std::optional<CaptureViewport>& viewport) {
    if (!viewport)
        return bounds;
    const std::optional<platform::Rect> inside = overlap(bounds, viewport->logicalBounds);
    if (!inside)
        return std::nullopt;
    return relativeTo(*inside, viewport->logicalBounds);
}

DetectedElements DesktopObservationROIProcessor::presentationElements(const DetectedElements& elements,
                                                                      const std::optional<CaptureViewport>& viewport) {
    return compactMapping(elements, [&](const DetectedElement& element) -> std::optional<DetectedElement> {
        const std::optional<platform::Rect> bounds = presentationBounds(element.bounds, viewport);
        if (!bounds)
            return std::nullopt;
        DetectedElement mapped = element;
        mapped.bounds = *bounds;
        return mapped;
    });
}

std::vector<UIElement> DesktopObservationROIProcessor::presentationElements(
    const std::vector<UIElement>& elements, const std::optional<CaptureViewport>& viewport) {
    std::vector<UIElement> mapped;
    for (const UIElement& element : elements) {
        if (const std::optional<platform::Rect> frame = presentationBounds(element.frame, viewport)) {
            UIElement moved = element;
            moved.frame = *frame;
            mapped.push_back(std::move(moved));
        }
    }
    return mapped;
}

} // namespace tovik::automation
