/*
 * Turns a screenshot and its detected elements into an annotated copy by a chain of steps: read
 * the file, decode it, draw on a bitmap, make an image, encode a PNG and write it. Each step calls
 * the one inside it, so a caller can stop at a PNG or at an image. An empty result from the
 * innermost step means that no element was enabled, and it passes outwards unchanged until no file
 * is written. Geometry is worked out from a bottom-left origin and turned over just before each
 * drawing call. Boxes and leader lines are drawn first and labels in a second pass.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationAnnotationRenderer.hpp"

#include <cmath>
#include <vector>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/TextFace.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/AcceleratedTextDetector.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationCoordinateMapper.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationImageSpace.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SmartLabelPlacer.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::graphics::PixelColor;

// Widths, radius and insets are in bitmap units, one to a screenshot pixel, so they do not grow
// with the capture's scale.
constexpr double kBoxLineWidth = 1.5;
constexpr double kLeaderLineWidth = 0.8;
constexpr double kLabelOutlineWidth = 0.5;
constexpr double kLabelCornerRadius = 1;
// The insets are used twice, to size the label box and to start the text inside it; both uses have
// to agree for the text to sit centred.
constexpr double kLabelTextInsetX = 4;
constexpr double kLabelTextInsetY = 2;

// Rounds to the nearest step and expects 0 to 1: 0.8 gives 204, and 0.78 gives 198.9 and so 199.
std::uint8_t annotationComponent(double value) {
    return static_cast<std::uint8_t>(std::lround(value * 255));
}

PixelColor annotationColor(double red, double green, double blue, double alpha) {
    return {annotationComponent(red), annotationComponent(green), annotationComponent(blue),
            annotationComponent(alpha)};
}

// The bitmap keeps its rows from the top; annotation geometry has its origin at the bottom left.
platform::Rect rasterRect(const platform::Rect& rect, double imageHeight) {
    // The lower edge and the height together give the top row: in an image 100 high, a box with
    // minY 20 and height 20 starts at row 60.
    return platform::Rect(rect.minX(), annotationRasterTop(imageHeight, rect.minY(), rect.height()),
                          rect.width(), rect.height());
}

platform::Point rasterPoint(platform::Point point, double imageHeight) {
    // A point has no height, so zero is passed and y is simply turned over.
    return {point.x, annotationRasterTop(imageHeight, point.y, 0)};
}

// A label whose place is settled but which waits for the second pass. The line height is kept from
// the first measurement because the text's top row is worked out from it.
struct QueuedLabel {
    platform::Rect rect;
    DetectedElement element;
    double lineHeight = 0;
};

} // namespace

ObservationAnnotationRenderer::ObservationAnnotationRenderer(bool debugMode)
    : logger_{debugMode}, debugMode_(debugMode) {}

// Types without a case of their own share the grey of the default, so a new element type is drawn
// without a change here.
PixelColor ObservationAnnotationRenderer::boxColor(ElementType type) {
    switch (type) {
    case ElementType::button:
    case ElementType::link:
    case ElementType::menu:
        return annotationColor(0, 0.48, 1, 0.8);
    case ElementType::textField:
        return annotationColor(0.204, 0.78, 0.349, 0.8);
    default:
        return annotationColor(0.557, 0.557, 0.576, 0.8);
    }
}

std::optional<platform::graphics::BitmapContext> ObservationAnnotationRenderer::renderAnnotatedBitmap(
    const std::shared_ptr<const platform::graphics::Image>& image,
    const ElementDetectionResult& detectionResult) {
    std::vector<DetectedElement> enabled;
    for (auto& element : detectionResult.elements.all())
        if (element.isEnabled)
            enabled.push_back(std::move(element));
    // Leaves before the bitmap and the face are asked for, so a scene with nothing enabled cannot
    // fail for want of either.
    if (enabled.empty())
        return std::nullopt;

    auto bitmap = platform::graphics::BitmapContext::make(
        image->width(), image->height(), 8, 0, platform::graphics::ColorSpace::sRGB,
        static_cast<std::uint32_t>(
            platform::rawValue(platform::graphics::ImageAlphaInfo::premultipliedLast)));
    if (!bitmap)
        throw TovikError::captureFailed("Failed to create annotation bitmap");
    const platform::Size imageSize{static_cast<double>(image->width()), static_cast<double>(image->height())};
    const double height = imageSize.height;
    bitmap->draw(*image, platform::Rect(platform::Point{0, 0}, imageSize));

    // The face is fetched before any box is drawn. Its error keeps its text but changes type, so
    // callers have one kind of error to catch.
    std::shared_ptr<const platform::graphics::TextFace> face;
    try {
        face = platform::graphics::boldSansTextFace();
    } catch (const platform::graphics::TextFaceUnavailableError& error) {
        throw TovikError::captureFailed(error.localizedDescription());
    }

    const platform::Rect logical =
        ObservationAnnotationCoordinateMapper::logicalBounds(detectionResult, imageSize);
    // All the boxes are mapped before the first label is placed, because each placement is given
    // the whole list, including elements that are drawn later.
    std::vector<SmartLabelPlacer::ElementBox> boxes;
    boxes.reserve(enabled.size());
    for (const auto& element : enabled)
        boxes.push_back(
            {element, ObservationAnnotationCoordinateMapper::drawingRect(element, imageSize, logical)});

    // The placer gets the source image and not the bitmap, so outlines and lines drawn in the loop
    // do not change the picture it works from.
    SmartLabelPlacer placer(image, labelFontSize, debugMode_, logger_,
                            std::make_shared<AcceleratedTextDetector>(logger_));
    // Holds the labels placed so far and is passed to each search, so the order of the elements
    // matters: earlier ones choose their spots first.
    std::vector<SmartLabelPlacer::PlacedLabel> placed;
    std::vector<QueuedLabel> queued;
    for (const auto& box : boxes) {
        const PixelColor colour = boxColor(box.element.type);
        bitmap->stroke(rasterRect(box.rect, height), kBoxLineWidth, colour);
        const auto metrics = face->measure(box.element.id, labelFontSize);
        // The dark box holds the whole id with its insets on every side, so that no character
        // of it falls on the screenshot, and that box is what placement keeps clear of other
        // elements and labels.
        const platform::Size labelSize{metrics.width + 2 * kLabelTextInsetX,
                                       metrics.lineHeight + 2 * kLabelTextInsetY};
        // Without a placement the element keeps its outline but gets neither a label nor a leader
        // line.
        const auto placement = placer.findBestLabelPosition(box.element, box.rect, labelSize, placed, boxes);
        if (!placement)
            continue;
        placed.push_back({placement->labelRect, box.element});
        queued.push_back({placement->labelRect, box.element, metrics.lineHeight});
        // The line ends at the centre of the element's box and takes the box's colour.
        if (placement->connectionPoint) {
            const platform::Point centre{box.rect.midX(), box.rect.midY()};
            bitmap->strokeLine(rasterPoint(*placement->connectionPoint, height), rasterPoint(centre, height),
                               kLeaderLineWidth, colour);
        }
    }

    const PixelColor labelFill = annotationColor(0, 0, 0, 0.7);
    const PixelColor white = annotationColor(1, 1, 1, 1);
    // Labels wait until every outline and leader line is drawn; painted in the first loop, they
    // could be crossed by the lines of later elements.
    for (const auto& label : queued) {
        // Written as a negated comparison so that a width that is not a number is skipped along
        // with zero and negative ones.
        if (!(label.rect.width() > 0))
            continue;
        // With a line height of 10, a label at minY 43 is 14 high and starts at row 43 of a
        // 100-row image; its text starts at row 100 - 45 - 10 = 45, two rows further down.
        const platform::Rect shape = rasterRect(label.rect, height);
        bitmap->fillRoundedRect(shape, kLabelCornerRadius, labelFill);
        bitmap->strokeRoundedRect(shape, kLabelCornerRadius, kLabelOutlineWidth,
                                  boxColor(label.element.type));
        // Text is drawn at the bottom-left corner of its line box, which the bitmap knows by its top.
        bitmap->drawText(
            *face, label.element.id,
            {label.rect.minX() + kLabelTextInsetX,
             annotationRasterTop(height, label.rect.minY() + kLabelTextInsetY, label.lineHeight)},
            labelFontSize, white);
    }
    return bitmap;
}

std::shared_ptr<const platform::graphics::Image> ObservationAnnotationRenderer::renderAnnotatedImage(
    const std::shared_ptr<const platform::graphics::Image>& image,
    const ElementDetectionResult& detectionResult) {
    // A null pointer returned here means nothing to annotate; a failure is always thrown instead.
    const auto bitmap = renderAnnotatedBitmap(image, detectionResult);
    if (!bitmap)
        return nullptr;
    auto annotated = bitmap->makeImage();
    if (!annotated)
        throw TovikError::captureFailed("Failed to create annotation bitmap");
    return annotated;
}

std::optional<std::string>
ObservationAnnotationRenderer::renderAnnotatedScreenshot(const std::string& originalPath,
                                                         const ElementDetectionResult& detectionResult,
                                                         const std::optional<std::string>& annotatedPath) {
    // Stays empty when the read throws, for instance on a missing file, and the PNG step reports
    // empty bytes as a screenshot that does not load.
    platform::Bytes screenshot;
    try {
        screenshot = platform::fs::readFileCapped(originalPath, DesktopObservationResult::maximumArtifactBytes);
    } catch (...) {
        // Told below as a screenshot that does not load.
    }
    const auto png = renderAnnotatedPNG(screenshot, originalPath, detectionResult);
    if (!png)
        return std::nullopt;
    const std::string path =
        annotatedPath.value_or(ObservationOutputWriter::annotatedScreenshotPath(originalPath));
    // Writing comes last, after encoding has succeeded, so an earlier failure leaves the target
    // path untouched. It stands outside any try block, which lets write errors through as they
    // are.
    platform::fs::writeFileAtomically(path, *png, 0600);
    return path;
}

std::optional<platform::Bytes>
ObservationAnnotationRenderer::renderAnnotatedPNG(const platform::Bytes& screenshot, const std::string& originalPath,
                                                  const ElementDetectionResult& detectionResult) {
    std::shared_ptr<const platform::graphics::Image> image;
    try {
        if (!screenshot.empty())
            image = platform::graphics::decodeImage(screenshot);
    } catch (...) {
        image = nullptr;
    }
    // Empty bytes, a decoder that throws and a decoder that returns null all end here with the
    // same message.
    if (!image)
        throw TovikError::captureFailed("Failed to load screenshot for annotation: " + originalPath);

    const auto annotated = renderAnnotatedImage(image, detectionResult);
    if (!annotated)
        return std::nullopt;
    try {
        return platform::graphics::encodePNG(*annotated);
    } catch (...) {
        throw TovikError::captureFailed("Failed to encode annotated screenshot");
    }
}

} // namespace tovik::automation
