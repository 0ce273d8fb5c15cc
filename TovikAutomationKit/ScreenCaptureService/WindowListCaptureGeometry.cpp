/*
 * Works out the exact pixel size a window capture must have and rejects images of any other size.
 * The constructor checks the bounds and then tries both scales of the plan, so a finished object
 * is known to map to whole pixels at those two. Any other scale is checked when it is passed in.
 */
#include "TovikAutomationKit/ScreenCaptureService/WindowListCaptureGeometry.hpp"

#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// A side times the scale as a whole pixel count of at least 1, exactly or not at all.
std::optional<std::int64_t> wholeWindowPixels(double points, double scale) {
    // For example, 100.5 points at scale 2 give 201 pixels, while at scale 1 they give no result.
    const auto pixels = platform::exactInteger<std::int64_t>(points * scale);
    // Two positive factors can still underflow to a product of 0, which the lower bound catches.
    if (!pixels || *pixels < 1) return std::nullopt;
    return pixels;
}

} // namespace

LegacyWindowCaptureGeometry::LegacyWindowCaptureGeometry(platform::Rect bounds, ScreenCaptureScaleResolver::Plan scalePlan)
    : bounds_(bounds), scalePlan_(std::move(scalePlan)) {
    // Comes first so that unusable bounds get their own message. The two sizes computed next are
    // discarded; the calls matter only for what they throw.
    validateBounds(bounds_);
    (void)pixelSize(scalePlan_.nativeScale);
    (void)pixelSize(scalePlan_.outputScale);
}

void LegacyWindowCaptureGeometry::validateBounds(const platform::Rect& bounds) {
    // The far edges are tested as well, because two finite values can add up to infinity, as 1e308
    // plus 1e308 does.
    const bool usable = std::isfinite(bounds.origin.x) && std::isfinite(bounds.origin.y) &&
                        std::isfinite(bounds.size.width) && std::isfinite(bounds.size.height) &&
                        bounds.size.width > 0 && bounds.size.height > 0 &&
                        std::isfinite(bounds.origin.x + bounds.size.width) &&
                        std::isfinite(bounds.origin.y + bounds.size.height);
    if (!usable) throw TovikError::captureFailed("Exact window capture requires finite, positive window bounds");
}

LegacyWindowCaptureGeometry::PixelSize LegacyWindowCaptureGeometry::pixelSize(double scale) const {
    const auto notWhole = [] {
        return TovikError::captureFailed("Exact window bounds must map to whole pixels at the capture scale");
    };
    // Rejects NaN, infinite, zero and negative scales before anything is multiplied.
    if (!std::isfinite(scale) || scale <= 0) throw notWhole();
    const auto width = wholeWindowPixels(bounds_.size.width, scale);
    const auto height = wholeWindowPixels(bounds_.size.height, scale);
    if (!width || !height) throw notWhole();
    return {*width, *height};
}

void LegacyWindowCaptureGeometry::validate(const platform::graphics::Image& image, double scale) const {
    using platform::text::describe;
    // Computed before the comparison, so an unusable scale throws its own error whatever the image
    // size.
    const PixelSize expected = pixelSize(scale);
    if (image.width() == expected.width && image.height() == expected.height) return;
    throw TovikError::captureFailed("Exact window capture returned " + describe(image.width()) + "x" +
                                    describe(image.height()) + " pixels; expected " + describe(expected.width) + "x" +
                                    describe(expected.height) +
                                    " for the selected window. Refusing a raster whose extent cannot be mapped to "
                                    "that window.");
}

} // namespace tovik::automation
