/*
 * Reads text from images with the platform's recogniser, one job per request. The recognizeText
 * forms lead into recognizeCapturedText, which picks a whole-image or a targeted job and hands it
 * through run to OCRExecutionRunner. Inside the job the image is decoded if need be, each pass
 * runs between cancellation checks, and readLines turns the results into trimmed lines. A targeted
 * job makes one pass for each usable region and maps the boxes back to the whole image. Failures
 * leave the job as exceptions, so a result that is returned is marked complete.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRService.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRServiceError.hpp"

namespace tovik::automation {

namespace {

using Level = platform::vision::RequestTextRecognitionLevel;

// Cut-outs are read four times their size.
constexpr std::int64_t kOCRCropEnlargement = 4;

// Prefers the image the caller holds and decodes only without one. A platform::Error from the
// decoder and a null image both become invalidImageData, so the callers can use the result without
// a null check.
std::shared_ptr<const platform::graphics::Image>
decodedForRecognition(const platform::Bytes& data,
                      const std::shared_ptr<const platform::graphics::Image>& given) {
    if (given)
        return given;
    std::shared_ptr<const platform::graphics::Image> image;
    try {
        image = platform::graphics::decodeImage(data);
    } catch (const platform::Error&) {
        throw OCRServiceError::invalidImageData();
    }
    if (!image)
        throw OCRServiceError::invalidImageData();
    return image;
}

// One pass between two cancellation checks. The check after it runs whatever the pass did, so a
// cancellation that came meanwhile wins over the pass's own failure.
template <typename Pass> auto betweenCancellationChecks(const Pass& pass) -> decltype(pass()) {
    // A task that is already cancelled stops here and does not pay for a recognition.
    platform::checkCancellation();
    std::exception_ptr failure;
    // Declared outside the try so that it outlives the second check; a pass must therefore return
    // a type that can be default-constructed and assigned.
    decltype(pass()) results;
    try {
        results = pass();
    } catch (...) {
        failure = std::current_exception();
    }
    platform::checkCancellation();
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

// A fast pass; its failure is OCR's incompleteness unless it is a cancellation.
template <typename Pass> auto fastPass(const Pass& pass) -> decltype(pass()) {
    try {
        return betweenCancellationChecks(pass);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        throw OCRServiceError::incomplete("Apple Vision fast text recognition failed");
    }
}

// Keeps the best candidate of each result, in the recogniser's order. Results without a candidate,
// or with nothing but white space, are dropped, so there can be fewer lines than results.
std::vector<OCRTextObservation>
readLines(const std::vector<platform::vision::RecognizedTextObservation>& results) {
    std::vector<OCRTextObservation> lines;
    for (const auto& result : results) {
        const auto best = result.topCandidates(1);
        if (best.empty())
            continue;
        std::string text = platform::text::trimmingWhitespacesAndNewlines(best.front().string);
        if (text.empty())
            continue;
        // The box is passed on as the recogniser gave it. For a cut-out it is still relative to
        // the cut-out, and performTargetedRecognition converts it.
        lines.push_back(OCRTextObservation{std::move(text), best.front().confidence, result.boundingBox});
    }
    return lines;
}

platform::Size pixelSizeOf(const platform::graphics::Image& image) {
    return platform::Size{static_cast<double>(image.width()), static_cast<double>(image.height())};
}

} // namespace

// No coordinator is passed, so all instances share the lease of the process-wide one.
OCRTextResult OCRService::run(double seconds, std::function<OCRTextResult()> job) {
    return OCRExecutionRunner::run(seconds, std::move(job));
}

OCRTextResult OCRService::recognizeText(const platform::Bytes& imageData, double timeoutSeconds) {
    return recognizeText(imageData, timeoutSeconds, OCRRecognitionQuality::accurate);
}

OCRTextResult OCRService::recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                        OCRRecognitionQuality quality) {
    return recognizeCapturedText(imageData, nullptr, timeoutSeconds, quality);
}

OCRTextResult OCRService::recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                        const std::vector<OCRRecognitionRegion>& regions) {
    return recognizeCapturedText(imageData, nullptr, timeoutSeconds, regions);
}

// A job given the image keeps only it: the bytes would be copied to go unread.
OCRTextResult OCRService::recognizeCapturedText(const platform::Bytes& imageData, const ImagePointer& image,
                                                double timeoutSeconds, OCRRecognitionQuality quality) {
    // The job owns copies of all it uses. It can still be finishing after a time-out has returned
    // control to the caller, when references to the caller's arguments might no longer be valid.
    return run(timeoutSeconds, [in = image ? platform::Bytes{} : imageData, image, quality] {
        return performRecognition(in, image, quality);
    });
}

OCRTextResult OCRService::recognizeCapturedText(const platform::Bytes& imageData, const ImagePointer& image,
                                                double timeoutSeconds,
                                                const std::vector<OCRRecognitionRegion>& regions) {
    // The targeted job would loop over nothing and report a complete read without text, so an
    // empty list is sent to the whole image instead.
    if (regions.empty())
        return recognizeCapturedText(imageData, image, timeoutSeconds, OCRRecognitionQuality::accurate);
    return run(timeoutSeconds, [in = image ? platform::Bytes{} : imageData, image, regions] {
        return performTargetedRecognition(in, image, regions);
    });
}

// Scales the box by the region's size and moves it to the region's bottom-left corner. The
// region's y runs down and the result's runs up, so the region's bottom edge lies at 1 - maxY.
// Example: with region (0.25, 0.1, 0.5, 0.2) and box (0.5, 0.5, 0.2, 0.4), x is 0.25 + 0.25 = 0.5,
// y is 0.7 + 0.1 = 0.8, and the size is 0.1 by 0.08.
platform::Rect OCRService::fullImageBoundingBox(const platform::Rect& box, const platform::Rect& region) {
    return platform::Rect(region.minX() + box.minX() * region.width(),
                          (1 - region.maxY()) + box.minY() * region.height(), box.width() * region.width(),
                          box.height() * region.height());
}

OCRService::Observations OCRService::visionResults(const std::shared_ptr<const platform::graphics::Image>& in,
                                                   Level recognitionLevel) {
    platform::vision::RecognizeTextRequest request;
    request.recognitionLevel = recognitionLevel;
    // Cut-outs, fast reads and the fallback thus get language correction, and the accurate pass
    // does not.
    request.usesLanguageCorrection = recognitionLevel == Level::fast;
    return platform::vision::textRecognizer()->recognizeText(in, request);
}

// Both passes run within the same job, so the fallback has only what the primary left of the time
// limit.
OCRService::Observations OCRService::withRecognitionFallback(const std::function<Observations()>& primary,
                                                             const std::function<Observations()>& fallback) {
    try {
        return betweenCancellationChecks(primary);
    } catch (const platform::CancellationError&) {
        // Rethrown here because the handler below swallows what it catches and goes on to the
        // fallback.
        throw;
    } catch (...) {
        // The primary's own failure is not reported: the fallback decides.
    }
    try {
        // The check ahead of this pass also catches a cancellation that came after the primary's
        // last check.
        return betweenCancellationChecks(fallback);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        throw OCRServiceError::incomplete(
            "Apple Vision text recognition failed in both primary and fast fallback modes");
    }
}

OCRTextResult OCRService::performRecognition(const platform::Bytes& in, const ImagePointer& given,
                                             OCRRecognitionQuality quality) {
    const auto image = decodedForRecognition(in, given);
    Observations results;
    switch (quality) {
    case OCRRecognitionQuality::fast:
        results = fastPass([&] { return visionResults(image, Level::fast); });
        break;
    case OCRRecognitionQuality::accurate:
        results = withRecognitionFallback([&] { return visionResults(image, Level::accurate); },
                                          [&] { return visionResults(image, Level::fast); });
        break;
    }
    // Reached only when a pass succeeded. An image without text gives an empty list that is still
    // complete.
    return OCRTextResult{readLines(results), pixelSizeOf(*image), true, false, {}};
}

// Cuts the region out on whole pixels, enlarges it and records where the cut lies; nullopt means
// that the region cannot be read. Example: region (0.125, 0.25, 0.375, 0.5) of a 100 by 50 image
// spans x 12.5 to 50 and y 12.5 to 37.5, which widens to 12 to 50 and 12 to 38. The 38 by 26 cut
// is drawn at 152 by 104, with bounds (0.12, 0.24, 0.38, 0.52).
std::optional<OCRService::TargetedCrop> OCRService::targetedCrop(const OCRRecognitionRegion& region,
                                                                 const platform::graphics::Image& from) {
    const platform::Rect unit =
        region.normalizedBounds.standardized().intersection(platform::Rect(0, 0, 1, 1));
    // Written as !(x > 0) and not x <= 0, so that a NaN size is refused as well.
    if (unit.isNull() || !(unit.width() > 0) || !(unit.height() > 0))
        return std::nullopt;
    const auto width = static_cast<double>(from.width());
    const auto height = static_cast<double>(from.height());
    // The smallest whole-pixel rectangle holding the region, clipped to the image.
    const double minX = std::max(0.0, std::floor(unit.minX() * width));
    const double minY = std::max(0.0, std::floor(unit.minY() * height));
    const double maxX = std::min(width, std::ceil(unit.maxX() * width));
    const double maxY = std::min(height, std::ceil(unit.maxY() * height));
    const std::optional<std::int64_t> cropWidth = platform::exactInteger<std::int64_t>(maxX - minX);
    const std::optional<std::int64_t> cropHeight = platform::exactInteger<std::int64_t>(maxY - minY);
    if (!cropWidth || !cropHeight || *cropWidth <= 0 || *cropHeight <= 0)
        return std::nullopt;
    const platform::Rect pixels(minX, minY, maxX - minX, maxY - minY);
    const auto cut = from.cropping(pixels);
    if (!cut)
        return std::nullopt;

    // A product that does not fit yields no value, and the region is skipped before a wrong size
    // can reach the context.
    const std::optional<std::int64_t> enlargedWidth =
        platform::checkedMultiply(*cropWidth, kOCRCropEnlargement);
    const std::optional<std::int64_t> enlargedHeight =
        platform::checkedMultiply(*cropHeight, kOCRCropEnlargement);
    if (!enlargedWidth || !enlargedHeight)
        return std::nullopt;
    // Beyond the platform's pixel limit there is no context: the region is not read.
    std::optional<platform::graphics::BitmapContext> context = platform::graphics::BitmapContext::make(
        *enlargedWidth, *enlargedHeight, 8, 0, platform::graphics::ColorSpace::deviceRGB,
        static_cast<std::uint32_t>(
            platform::rawValue(platform::graphics::ImageAlphaInfo::premultipliedLast)));
    if (!context)
        return std::nullopt;
    // Set before drawing, as it governs how draw scales the cut up to the larger context.
    context->setInterpolationQuality(platform::graphics::InterpolationQuality::high);
    context->draw(*cut, platform::Rect(0, 0, static_cast<double>(*enlargedWidth),
                                       static_cast<double>(*enlargedHeight)));
    auto enlarged = context->makeImage();
    if (!enlarged)
        return std::nullopt;
    // The bounds come from the rounded pixel edges and not from the region asked for. Boxes are
    // found relative to what was really cut, so the requested region would misplace them slightly.
    return TargetedCrop{
        std::move(enlarged),
        platform::Rect(minX / width, minY / height, pixels.width() / width, pixels.height() / height)};
}

// Decodes once, then reads the regions one after another in the order given. A pass that fails
// ends the whole read, and the lines gathered so far are lost with it. Text lying in two
// overlapping regions can appear twice.
OCRTextResult OCRService::performTargetedRecognition(const platform::Bytes& in, const ImagePointer& given,
                                                     const std::vector<OCRRecognitionRegion>& regions) {
    const auto image = decodedForRecognition(in, given);
    std::vector<OCRTextObservation> lines;
    for (const OCRRecognitionRegion& region : regions) {
        const std::optional<TargetedCrop> crop = targetedCrop(region, *image);
        // An unusable region adds no lines and does not stop those after it.
        if (!crop)
            continue;
        // There is no fallback here: the pass is already at the fast level.
        const Observations results = fastPass([&] { return visionResults(crop->image, Level::fast); });
        for (OCRTextObservation& line : readLines(results)) {
            // Converted before the lines are merged, since boxes from different cut-outs share no
            // common frame until then.
            line.boundingBox = fullImageBoundingBox(line.boundingBox, crop->normalizedBounds);
            lines.push_back(std::move(line));
        }
    }
    // The size is that of the whole image, which is what the converted boxes refer to.
    return OCRTextResult{std::move(lines), pixelSizeOf(*image), true, false, {}};
}

} // namespace tovik::automation
