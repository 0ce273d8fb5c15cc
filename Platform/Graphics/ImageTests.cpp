#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Testing/ImageTesting.hpp"

namespace platform::graphics {
namespace {

using testing::makeImage;
using testing::makeSolidImage;

constexpr PixelColor kRed{255, 0, 0, 255};

// Every pixel tells where it came from.
PixelColor coordinates(std::int64_t x, std::int64_t y) {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
}

BitmapContext context(std::int64_t width, std::int64_t height,
                      ImageAlphaInfo alpha = ImageAlphaInfo::premultipliedLast) {
    auto made = BitmapContext::make(width, height, 8, 0, ColorSpace::deviceRGB,
                                    static_cast<std::uint32_t>(rawValue(alpha)));
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

TEST(Image, CropsExactPixelsRoundingOutwardsAndClipping) {
    const auto image = makeImage(20, 10, ImageAlphaInfo::last, coordinates);
    struct Case {
        Rect rect;
        Rect pixels; // expected origin and size
    };
    const Case cases[] = {
        {{3, 2, 5, 4}, {3, 2, 5, 4}},
        {{3.5, 2.25, 4, 3.5}, {3, 2, 5, 4}}, // fractional edges take the whole pixels they touch
        {{-5, -5, 10, 10}, {0, 0, 5, 5}},    // clipped to the image
        {{18, 8, -4, -3}, {14, 5, 4, 3}},    // standardised
        {{0, 0, 20, 10}, {0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        const auto crop = image->cropping(c.rect);
        ASSERT_NE(crop, nullptr);
        EXPECT_EQ(crop->width(), c.pixels.size.width);
        EXPECT_EQ(crop->height(), c.pixels.size.height);
        EXPECT_EQ(crop->bytesPerRow(), crop->width() * 4);
        EXPECT_EQ(crop->alphaInfo(), ImageAlphaInfo::last);
        EXPECT_EQ(crop->pixel(0, 0), coordinates(static_cast<std::int64_t>(c.pixels.origin.x),
                                                 static_cast<std::int64_t>(c.pixels.origin.y)));
        EXPECT_EQ(crop->pixel(crop->width() - 1, crop->height() - 1),
                  coordinates(static_cast<std::int64_t>(c.pixels.maxX()) - 1,
                              static_cast<std::int64_t>(c.pixels.maxY()) - 1));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Rect& refused : {Rect(20, 0, 5, 5), Rect(-10, -10, 10, 10), Rect(2, 2, 0, 5), Rect::null(),
                                Rect(nan, 0, 5, 5), Rect(0, 0, std::numeric_limits<double>::infinity(), 5)}) {
        EXPECT_EQ(image->cropping(refused), nullptr) << refused.origin.x << " " << refused.size.width;
    }
}

TEST(Image, CropMovesOverlappingRunsWithoutClippingThem) {
    const auto image = makeSolidImage(100, 100, kRed,
                                      {{"inside", {30, 30, 10, 5}},
                                       {"across", {45, 10, 20, 8}},
                                       {"outside", {80, 80, 5, 5}},
                                       {"touching", {20, 50, 10, 5}}});
    const auto crop = image->cropping({30, 0, 20, 60});
    ASSERT_NE(crop, nullptr);
    const std::vector<TextRun> expected{{"inside", {0, 30, 10, 5}}, {"across", {15, 10, 20, 8}}};
    EXPECT_EQ(crop->textLayer(), expected);
}

TEST(BitmapContext, RefusesLayoutsItCannotDrawInto) {
    struct Case {
        std::int64_t width, height, bitsPerComponent, bytesPerRow;
        std::uint32_t bitmapInfo;
    };
    const Case cases[] = {
        {10, 10, 8, 0, 3},          // straight alpha last
        {10, 10, 8, 0, 4},          // straight alpha first
        {10, 10, 8, 0, 0},          // no alpha, three bytes
        {10, 10, 8, 0, 7},          // alpha only
        {10, 10, 8, 0, 8},          // no such layout
        {10, 10, 16, 0, 1},         // 16 bits per component
        {10, 10, 8, 0, 1 | 0x2000}, // a byte order other than the default
        {10, 10, 8, 39, 1},         // rows too short
        {0, 10, 8, 0, 1},           {10, -1, 8, 0, 1}, {8193, 8192, 8, 0, 1}, // above the pixel limit
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(BitmapContext::make(c.width, c.height, c.bitsPerComponent, c.bytesPerRow,
                                         ColorSpace::deviceRGB, c.bitmapInfo))
            << c.width << "x" << c.height << " info " << c.bitmapInfo;
    }
    for (std::uint32_t info : {1U, 2U, 5U, 6U}) {
        const auto made = BitmapContext::make(7, 3, 8, 0, ColorSpace::deviceRGB, info);
        ASSERT_TRUE(made) << info;
        EXPECT_EQ(made->bytesPerRow(), 28);
        EXPECT_EQ(rawValue(made->alphaInfo()), info);
    }
    const auto padded = BitmapContext::make(7, 3, 8, 32, ColorSpace::deviceRGB, 1);
    ASSERT_TRUE(padded);
    const auto image = padded->makeImage();
    EXPECT_EQ(image->bytesPerRow(), 32);
    EXPECT_EQ(image->pixel(6, 2), (PixelColor{0, 0, 0, 0})); // starts transparent
}

TEST(BitmapContext, FractionalRectangleCoversTheLastColumnAndRowInPart) {
    // A 101 × 51 image brought to half size: 50.5 × 25.5 in a 51 × 26 context.
    auto target = context(51, 26);
    target.setInterpolationQuality(InterpolationQuality::high);
    target.draw(*makeSolidImage(101, 51, kRed), Rect(0, 0, 50.5, 25.5));
    const auto image = target.makeImage();
    EXPECT_EQ(image->width(), 51);
    EXPECT_EQ(image->height(), 26);
    EXPECT_EQ(image->alphaInfo(), ImageAlphaInfo::premultipliedLast);
    EXPECT_EQ(image->pixel(0, 0), kRed);
    EXPECT_EQ(image->pixel(49, 24), kRed);
    EXPECT_EQ(image->pixel(50, 10), (PixelColor{128, 0, 0, 128}));
    EXPECT_EQ(image->pixel(10, 25), (PixelColor{128, 0, 0, 128}));
    EXPECT_EQ(image->pixel(50, 25), (PixelColor{64, 0, 0, 64}));
}

TEST(BitmapContext, SameSizeCopiesPixelsAndPremultiplies) {
    const auto source = makeImage(6, 4, ImageAlphaInfo::last, [](std::int64_t x, std::int64_t y) {
        return PixelColor{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y), 200,
                          static_cast<std::uint8_t>(x == 0 ? 0 : 255 - 20 * x)};
    });
    struct Case {
        ImageAlphaInfo layout;
        bool hasAlpha;
    };
    for (const Case c :
         {Case{ImageAlphaInfo::premultipliedLast, true}, Case{ImageAlphaInfo::premultipliedFirst, true},
          Case{ImageAlphaInfo::noneSkipLast, false}, Case{ImageAlphaInfo::noneSkipFirst, false}}) {
        auto target = context(8, 6, c.layout);
        target.draw(*source, Rect(2, 1, 6, 4));
        const auto image = target.makeImage();
        EXPECT_EQ(image->pixel(0, 0), (PixelColor{0, 0, 0, static_cast<std::uint8_t>(c.hasAlpha ? 0 : 255)}));
        for (std::int64_t y = 0; y < 4; ++y) {
            for (std::int64_t x = 0; x < 6; ++x) {
                const PixelColor in = source->pixel(x, y);
                const auto premultiplied = [&](std::uint8_t v) {
                    return static_cast<std::uint8_t>(std::lround(v * in.alpha / 255.0));
                };
                const PixelColor expected{premultiplied(in.red), premultiplied(in.green),
                                          premultiplied(in.blue), c.hasAlpha ? in.alpha : std::uint8_t{255}};
                EXPECT_EQ(image->pixel(x + 2, y + 1), expected)
                    << rawValue(c.layout) << " at " << x << "," << y;
            }
        }
    }
}

TEST(BitmapContext, ShrinkingAveragesAndGrowingBlends) {
    // Black and white columns average to grey when halved.
    const auto stripes = makeImage(8, 2, ImageAlphaInfo::noneSkipLast, [](std::int64_t x, std::int64_t) {
        const auto v = static_cast<std::uint8_t>(x % 2 == 0 ? 0 : 254);
        return PixelColor{v, v, v, 255};
    });
    auto half = context(4, 1);
    half.draw(*stripes, Rect(0, 0, 4, 1));
    const auto shrunk = half.makeImage();
    for (std::int64_t x = 0; x < 4; ++x)
        EXPECT_EQ(shrunk->pixel(x, 0), (PixelColor{127, 127, 127, 255})) << x;

    // Growing blends neighbours unless asked for the nearest pixel.
    const auto pair = makeImage(2, 1, ImageAlphaInfo::noneSkipLast, [](std::int64_t x, std::int64_t) {
        const auto v = static_cast<std::uint8_t>(x == 0 ? 0 : 200);
        return PixelColor{v, v, v, 255};
    });
    auto smooth = context(8, 1);
    smooth.setInterpolationQuality(InterpolationQuality::high);
    smooth.draw(*pair, Rect(0, 0, 8, 1));
    auto blocky = context(8, 1);
    blocky.setInterpolationQuality(InterpolationQuality::none);
    blocky.draw(*pair, Rect(0, 0, 8, 1));
    const auto grown = smooth.makeImage();
    const auto nearest = blocky.makeImage();
    EXPECT_EQ(grown->pixel(0, 0).red, 0);
    EXPECT_EQ(grown->pixel(7, 0).red, 200);
    EXPECT_GT(grown->pixel(3, 0).red, 0);
    EXPECT_LT(grown->pixel(3, 0).red, grown->pixel(4, 0).red);
    EXPECT_LT(grown->pixel(4, 0).red, 200);
    EXPECT_EQ(nearest->pixel(3, 0).red, 0);
    EXPECT_EQ(nearest->pixel(4, 0).red, 200);
}

TEST(BitmapContext, DrawingBlendsOverWhatIsThereAndIgnoresBadRectangles) {
    auto target = context(4, 4);
    target.draw(*makeSolidImage(1, 1, kRed), Rect(0, 0, 4, 4));
    target.draw(*makeSolidImage(1, 1, {0, 0, 255, 128}), Rect(0, 0, 2, 4));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Rect& ignored : {Rect(0, 0, 0, 4), Rect::null(), Rect(nan, 0, 4, 4), Rect(10, 10, 4, 4)}) {
        target.draw(*makeSolidImage(1, 1, {0, 255, 0, 255}, {{"text", {0, 0, 1, 1}}}), ignored);
    }
    const auto image = target.makeImage();
    EXPECT_EQ(image->pixel(0, 0), (PixelColor{127, 0, 128, 255}));
    EXPECT_EQ(image->pixel(3, 3), kRed);
    EXPECT_TRUE(image->textLayer().empty());
}

TEST(BitmapContext, CropDrawnFourFoldCarriesItsRunOverTheWholeResult) {
    const auto source = makeSolidImage(
        1000, 800, kRed,
        {{"covering", {250, 400, 500, 200}}, {"elsewhere", {0, 0, 100, 20}}, {"small", {300, 450, 50, 6}}});
    const auto crop = source->cropping({250, 400, 500, 200});
    ASSERT_NE(crop, nullptr);
    auto target = context(2000, 800);
    target.setInterpolationQuality(InterpolationQuality::high);
    target.draw(*crop, Rect(0, 0, 2000, 800));
    const auto result = target.makeImage();
    const std::vector<TextRun> expected{{"covering", {0, 0, 2000, 800}}, {"small", {200, 200, 200, 24}}};
    EXPECT_EQ(result->textLayer(), expected);
    EXPECT_EQ(result->pixel(1999, 799), kRed);
}

} // namespace
} // namespace platform::graphics
