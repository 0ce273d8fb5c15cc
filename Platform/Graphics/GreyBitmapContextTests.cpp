/*
 * Checks the grey conversion and the outline drawing by painting into small contexts and comparing
 * exact pixel values. The grey cases go through `GreyBitmapContext::pixels`, the outline cases
 * through `BitmapContext::makeImage` and `Image::pixel`.
 */
#include <gtest/gtest.h>

#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/GreyBitmapContext.hpp"
#include "Platform/Graphics/Image.hpp"

namespace platform::graphics {
namespace {

// A 4 × 4 image of one colour in tightly packed 16-byte rows. The components are stored as given,
// so a translucent colour has to be passed already premultiplied.
std::shared_ptr<const Image> greyTestImage(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           std::uint8_t alpha) {
    Bytes pixels;
    for (int i = 0; i < 4 * 4; ++i)
        pixels.insert(pixels.end(), {red, green, blue, alpha});
    return Image::make(4, 4, ImageAlphaInfo::premultipliedLast, 16, std::move(pixels));
}

TEST(GreyBitmapContextTest, GreyIsTheRec601LumaOfTheColourOverBlack) {
    struct Row {
        std::uint8_t red, green, blue, alpha;
        std::uint8_t grey;
    };
    // Pure red gives 0.299 × 255 = 76.245, stored as 76; equal components keep their value because
    // the weights add up to 1.
    for (const Row row : {Row{255, 0, 0, 255, 76}, Row{0, 255, 0, 255, 150}, Row{0, 0, 255, 255, 29},
                          Row{255, 255, 255, 255, 255}, Row{128, 128, 128, 128, 128}}) {
        auto context = GreyBitmapContext::make(4, 4);
        ASSERT_TRUE(context);
        context->draw(*greyTestImage(row.red, row.green, row.blue, row.alpha), Rect(0, 0, 4, 4));
        EXPECT_EQ(context->pixels(), Bytes(16, row.grey));
    }
    // Half a pixel covered gets half the colour; the context starts black.
    auto partial = GreyBitmapContext::make(4, 1);
    partial->draw(*greyTestImage(255, 255, 255, 255), Rect(0, 0, 1.5, 1));
    // The second pixel is half covered: 255 × 0.5 = 127.5, which ends up as 128.
    EXPECT_EQ(partial->pixels(), (Bytes{255, 128, 0, 0}));
    EXPECT_FALSE(GreyBitmapContext::make(0, 4));
}

TEST(BitmapContextStrokeTest, OutlinesAreCentredOnTheEdgesAndLeaveTheInsideAlone) {
    auto context =
        BitmapContext::make(20, 20, 8, 0, ColorSpace::deviceRGB,
                            static_cast<std::uint32_t>(rawValue(ImageAlphaInfo::premultipliedLast)));
    ASSERT_TRUE(context);
    context->stroke(Rect(5, 5, 10, 10), 2, PixelColor{255, 0, 0, 255});
    const auto image = context->makeImage();
    for (const auto& [x, y] :
         {std::pair{4, 10}, {5, 10}, {14, 10}, {15, 10}, {10, 4}, {10, 15}, {4, 4}, {15, 15}}) {
        EXPECT_EQ(image->pixel(x, y), (PixelColor{255, 0, 0, 255})) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{3, 10}, {6, 10}, {13, 10}, {16, 10}, {10, 10}, {3, 3}}) {
        EXPECT_EQ(image->pixel(x, y).alpha, 0) << x << "," << y;
    }
}

} // namespace
} // namespace platform::graphics
