/*
 * Checks, over a table of pixel layouts, when pngRoundTripImage hands an image back and when it
 * answers null. Each row draws a small labelled image with at most one translucent pixel; where
 * the image is offered, its PNG bytes are decoded again and compared through decodesTo.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/ImageTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGDataTesting.hpp"

namespace tovik::automation {
namespace {

using platform::graphics::ImageAlphaInfo;
using platform::graphics::PixelColor;

// An image is offered beside its PNG bytes exactly when decoding the bytes gives its colours and
// text layer back; a single translucent pixel, wherever it lies, withholds it.
TEST(PNGDataRoundTrip, AnImageIsOfferedBesideItsBytesOnlyWhenTheyDecodeToItsColours) {
    struct Case {
        std::string name;
        ImageAlphaInfo layout;
        std::int64_t translucentX; // -1: none
        std::int64_t translucentY;
        bool offered;
    };
    // The translucent rows put the pixel at the last position (6, 4) of the 7 by 5 image, at the
    // first (0, 0) and inside it (3, 2), so a scan that stopped early or skipped an edge would be
    // caught.
    const std::vector<Case> cases{
        {"opaque premultiplied last", ImageAlphaInfo::premultipliedLast, -1, -1, true},
        {"opaque premultiplied first", ImageAlphaInfo::premultipliedFirst, -1, -1, true},
        {"opaque straight last", ImageAlphaInfo::last, -1, -1, true},
        {"no alpha, skip first", ImageAlphaInfo::noneSkipFirst, -1, -1, true},
        {"translucent last pixel", ImageAlphaInfo::premultipliedLast, 6, 4, false},
        {"translucent first pixel, alpha first", ImageAlphaInfo::premultipliedFirst, 0, 0, false},
        {"translucent straight pixel", ImageAlphaInfo::last, 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image =
            platform::testing::makeImage(7, 5, c.layout,
                                         [&](std::int64_t x, std::int64_t y) {
                                             if (x == c.translucentX && y == c.translucentY)
                                                 return PixelColor{40, 20, 10, 128};
                                             // Colours vary with the position, so shifted or
                                             // swapped pixels show up. The largest values, 6 * 30
                                             // = 180 and 4 * 50 = 200, fit in a byte without
                                             // wrapping.
                                             return PixelColor{static_cast<std::uint8_t>(x * 30),
                                                               static_cast<std::uint8_t>(y * 50), 200, 255};
                                         },
                                         {{"Label", platform::Rect(1.25, 0.5, 4.75, 3)}});
        const auto offered = pngRoundTripImage(image);
        ASSERT_EQ(offered != nullptr, c.offered);
        // Null is the expected answer here, as the assertion above has already ended the test
        // otherwise.
        if (!offered)
            continue;
        // Compares pointers: the offer must be the very image passed in, not an equal copy.
        EXPECT_EQ(offered, image);
        EXPECT_TRUE(testing::decodesTo(pngData(*image), offered));
    }
}

} // namespace
} // namespace tovik::automation
