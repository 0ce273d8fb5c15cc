/*
 * Redraws a dense capture into a smaller bitmap, or returns the same image object when there is
 * nothing to do or a step fails. The target size is rounded to whole pixels while the drawn size
 * stays fractional, and the bitmap keeps the source's colour space and component depth.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureImageScaler.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/BitmapContext.hpp"

namespace tovik::automation {

namespace {

namespace graphics = platform::graphics;

// Drawing needs a premultiplied layout; straight alpha becomes its premultiplied twin.
graphics::ImageAlphaInfo downscaleAlphaInfo(graphics::ImageAlphaInfo alpha) {
    // There is no default branch, so a compiler that checks switches can point at an enumerator
    // added later. The return after the switch covers values outside the enumeration.
    switch (alpha) {
    case graphics::ImageAlphaInfo::first:
        return graphics::ImageAlphaInfo::premultipliedFirst;
    case graphics::ImageAlphaInfo::last:
        return graphics::ImageAlphaInfo::premultipliedLast;
    case graphics::ImageAlphaInfo::none:
    case graphics::ImageAlphaInfo::premultipliedLast:
    case graphics::ImageAlphaInfo::premultipliedFirst:
    case graphics::ImageAlphaInfo::noneSkipLast:
    case graphics::ImageAlphaInfo::noneSkipFirst:
    case graphics::ImageAlphaInfo::only:
        return alpha;
    }
    return alpha;
}

} // namespace

std::shared_ptr<const graphics::Image>
ScreenCaptureImageScaler::maybeDownscale(const std::shared_ptr<const graphics::Image>& image,
                                         CaptureScalePreference scale, double fallbackScale) {
    if (!image) return image;
    switch (scale) {
    case CaptureScalePreference::native:
        return image;
    case CaptureScalePreference::logical1x:
        break;
    }
    // Written as a negated comparison so that NaN is turned away together with factors of 1 and
    // below.
    if (!(fallbackScale > 1)) return image;
    const double width = static_cast<double>(image->width()) / fallbackScale;
    const double height = static_cast<double>(image->height()) / fallbackScale;
    const auto targetWidth = platform::truncatingInteger<std::int64_t>(std::round(width));
    const auto targetHeight = platform::truncatingInteger<std::int64_t>(std::round(height));
    // Reached when a rounded size has no integer form; a size of 0 passes here and is left to the
    // context's creation.
    if (!targetWidth || !targetHeight) return image;
    const graphics::ImageAlphaInfo alpha = downscaleAlphaInfo(image->alphaInfo());
    // Only the alpha bits are exchanged; the remaining layout bits stay as in the source.
    std::uint32_t bitmapInfo = image->bitmapInfo();
    if (alpha != image->alphaInfo())
        bitmapInfo = (bitmapInfo & ~graphics::kBitmapAlphaInfoMask) | static_cast<std::uint32_t>(platform::rawValue(alpha));
    auto context = graphics::BitmapContext::make(*targetWidth, *targetHeight, image->bitsPerComponent(), 0,
                                                 image->colorSpace(), bitmapInfo);
    // No context for this size or layout means the capture is kept at full size instead of being
    // lost.
    if (!context) return image;
    context->setInterpolationQuality(graphics::InterpolationQuality::high);
    // Drawn at the origin of a bottom-up raster: the part-covered row and column of a
    // fractional size lie at the top and on the right.
    context->draw(*image, platform::Rect(0, static_cast<double>(*targetHeight) - height, width, height));
    if (auto scaled = context->makeImage()) return scaled;
    return image;
}

} // namespace tovik::automation
