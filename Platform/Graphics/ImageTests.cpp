/*
 * Checks the pixel arithmetic of Image and BitmapContext against values worked out by hand. Images
 * are generated from a colour function or a single colour, cropped or drawn into a fresh context,
 * and read back through makeImage. The tests cover rounding and clipping of rectangles, the
 * layouts a context accepts, scaling, blending, and how text runs move with their pixels. One long
 * test draws the same scenes into three component layouts and requires equal colours, which guards
 * drawing paths that must agree. The last tests do the same arithmetic for lines and rounded
 * rectangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Testing/ImageTesting.hpp"

namespace platform::graphics {
namespace {

using testing::makeImage;
using testing::makeSolidImage;

// Opaque, so its components are the same straight or premultiplied and can be compared exactly in
// either form.
constexpr PixelColor kRed{255, 0, 0, 255};

// Every pixel tells where it came from.
PixelColor coordinates(std::int64_t x, std::int64_t y) {
    // The casts wrap at 256, so a colour names its place uniquely only in images of at most 256
    // pixels a side.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
}

// Passes 0 bytes per row, which leaves the row length to the context: four bytes for each pixel.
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
    // In the second row, x runs from 3.5 to 7.5 and widens to 3 to 8, so 5 columns; y runs from
    // 2.25 to 5.75 and widens to 2 to 6, so 4 rows. In the fourth, the negative size moves the
    // origin back to 18 - 4 = 14 and 8 - 3 = 5.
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
        // The crop has tightly packed rows of its own, not the row length of the wider image, and
        // it keeps the component layout.
        EXPECT_EQ(crop->bytesPerRow(), crop->width() * 4);
        EXPECT_EQ(crop->alphaInfo(), ImageAlphaInfo::last);
        // Two opposite corners are enough: since each colour is its own coordinate, a wrong offset
        // or a wrong extent shows in one of them.
        EXPECT_EQ(crop->pixel(0, 0), coordinates(static_cast<std::int64_t>(c.pixels.origin.x),
                                                 static_cast<std::int64_t>(c.pixels.origin.y)));
        // maxX and maxY lie just past the last pixel, hence the - 1: for origin 3 and width 5 the
        // last column is 7.
        EXPECT_EQ(crop->pixel(crop->width() - 1, crop->height() - 1),
                  coordinates(static_cast<std::int64_t>(c.pixels.maxX()) - 1,
                              static_cast<std::int64_t>(c.pixels.maxY()) - 1));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two only touch the image, along its right edge and at its top left corner, and
    // share no pixel with it. The others are a zero width, the null rectangle, a NaN origin and an
    // infinite width. Each gives no image rather than an empty one.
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
    // The crop spans x 30 to 50 and y 0 to 60. "across" moves to x = 15 and keeps its width of 20,
    // so it reaches past the crop's right edge. "touching" ends exactly at x = 30 and is dropped,
    // since an edge alone is no overlap.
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
    // Each row breaks one condition and keeps the others valid, so a refusal has a single cause.
    // Ten pixels need 40 bytes, which makes 39 the largest row length that is too short.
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
    // The four accepted layouts are premultiplied or ignored alpha, last or first. Each takes four
    // bytes a pixel, so the row length worked out for 7 pixels is 28.
    for (std::uint32_t info : {1U, 2U, 5U, 6U}) {
        const auto made = BitmapContext::make(7, 3, 8, 0, ColorSpace::deviceRGB, info);
        ASSERT_TRUE(made) << info;
        EXPECT_EQ(made->bytesPerRow(), 28);
        EXPECT_EQ(rawValue(made->alphaInfo()), info);
    }
    // A row length above the minimum is kept, here with 4 bytes of padding, and the image made
    // from the context has it too. Pixel (6, 2) is then at byte 2 × 32 + 6 × 4 = 88.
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
    // The scale is exactly one half, 101 / 50.5 = 2. Columns 0 to 49 and rows 0 to 24 are covered
    // whole; column 50 and row 25 only by half.
    target.draw(*makeSolidImage(101, 51, kRed), Rect(0, 0, 50.5, 25.5));
    const auto image = target.makeImage();
    EXPECT_EQ(image->width(), 51);
    EXPECT_EQ(image->height(), 26);
    EXPECT_EQ(image->alphaInfo(), ImageAlphaInfo::premultipliedLast);
    EXPECT_EQ(image->pixel(0, 0), kRed);
    EXPECT_EQ(image->pixel(49, 24), kRed);
    // Half coverage of opaque red is 127.5, stored as 128 in both red and alpha because the layout
    // is premultiplied. The corner below is covered by a quarter: 63.75, stored as 64.
    EXPECT_EQ(image->pixel(50, 10), (PixelColor{128, 0, 0, 128}));
    EXPECT_EQ(image->pixel(10, 25), (PixelColor{128, 0, 0, 128}));
    EXPECT_EQ(image->pixel(50, 25), (PixelColor{64, 0, 0, 64}));
}

TEST(BitmapContext, SameSizeCopiesPixelsAndPremultiplies) {
    // The factors keep the components in a byte: red reaches 40 × 5 = 200 and green 60 × 3 = 180.
    // Alpha falls from 235 to 155 over columns 1 to 5, and column 0 is fully transparent to test
    // the case where no colour survives.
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
        // Larger than the source, so that drawing at (2, 1) leaves a border untouched and an error
        // in the offset shows.
        auto target = context(8, 6, c.layout);
        target.draw(*source, Rect(2, 1, 6, 4));
        const auto image = target.makeImage();
        // An untouched pixel is transparent black, but a context without alpha reads it as opaque
        // black.
        EXPECT_EQ(image->pixel(0, 0), (PixelColor{0, 0, 0, static_cast<std::uint8_t>(c.hasAlpha ? 0 : 255)}));
        for (std::int64_t y = 0; y < 4; ++y) {
            for (std::int64_t x = 0; x < 6; ++x) {
                const PixelColor in = source->pixel(x, y);
                // For x = 1, alpha is 235, so red 40 becomes 40 × 235 / 255 = 36.9, rounded to 37,
                // and blue 200 becomes 184.
                const auto premultiplied = [&](std::uint8_t v) {
                    return static_cast<std::uint8_t>(std::lround(v * in.alpha / 255.0));
                };
                // The colours are the same in all four layouts: blending over the initial black
                // adds nothing, so a context without alpha also ends with the premultiplied
                // values. Only the alpha differs.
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
        // 254 rather than 255, so that the mean of a black and a white column is exactly 127 and
        // no rounding enters the comparison.
        const auto v = static_cast<std::uint8_t>(x % 2 == 0 ? 0 : 254);
        return PixelColor{v, v, v, 255};
    });
    auto half = context(4, 1);
    // Each target pixel covers two columns and two rows of the source, one black column and one
    // white.
    half.draw(*stripes, Rect(0, 0, 4, 1));
    const auto shrunk = half.makeImage();
    for (std::int64_t x = 0; x < 4; ++x)
        EXPECT_EQ(shrunk->pixel(x, 0), (PixelColor{127, 127, 127, 255})) << x;

    // Growing blends neighbours unless asked for the nearest pixel.
    const auto pair = makeImage(2, 1, ImageAlphaInfo::noneSkipLast, [](std::int64_t x, std::int64_t) {
        const auto v = static_cast<std::uint8_t>(x == 0 ? 0 : 200);
        return PixelColor{v, v, v, 255};
    });
    // One source pixel becomes four target pixels, so the source centres fall at 2 and 6. Target
    // pixels 0 and 7 lie outside that span and keep the end values, while 3 and 4 lie between and
    // must be mixed.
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
    // Only bounds and order are required, so the test does not depend on the exact weights of the
    // filter.
    EXPECT_GT(grown->pixel(3, 0).red, 0);
    EXPECT_LT(grown->pixel(3, 0).red, grown->pixel(4, 0).red);
    EXPECT_LT(grown->pixel(4, 0).red, 200);
    // The centre of pixel 3 maps to 3.5 / 4 = 0.875, inside source pixel 0; that of pixel 4 maps
    // to 4.5 / 4 = 1.125, inside source pixel 1.
    EXPECT_EQ(nearest->pixel(3, 0).red, 0);
    EXPECT_EQ(nearest->pixel(4, 0).red, 200);
}

TEST(BitmapContext, TheTargetsComponentOrderChangesNothingThatIsDrawn) {
    // A premultiplied source, or a straight one whose pixels are all opaque, drawn into a
    // premultiplied context takes a path of its own, in either component order; into a context
    // without alpha, the general one, which gives the same colour (only the alpha is not kept).
    // All must give every pixel the same colour, over a translucent background, shrinking,
    // growing, at fractional edges, and at the same size or exactly half of it along either axis
    // or both (whole, or cut off by the target's edges on either side). A straight source with
    // one translucent pixel must take the general path everywhere.
    const auto background = makeImage(31, 23, ImageAlphaInfo::last, [](std::int64_t x, std::int64_t y) {
        return PixelColor{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 11), 90,
                          static_cast<std::uint8_t>((x * 29 + y * 13) % 256)};
    });
    // A premultiplied component may not exceed its alpha. The remainder by alpha + 1 ensures that:
    // at (1, 0) alpha is 37 and red is 53 % 38 = 15, and an alpha of 0 makes every component 0.
    const auto premultipliedColour = [](std::int64_t x, std::int64_t y) {
        const auto alpha = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
        const auto part = [alpha](std::int64_t seed) {
            return static_cast<std::uint8_t>(seed % (alpha + 1));
        };
        return PixelColor{part(x * 53 + y * 7), part(x * 5 + y * 61), part(x * 17 + y * 3 + 40), alpha};
    };
    // The source is 22 × 16, so those sizes are the unscaled draws, 11 × 8 is half along both
    // axes, and 22 × 8 and 11 × 16 are half along one. Negative origins cut the image at the left
    // and top of the 31 × 23 target. Origins (15, 10) and (25, 18) cut it at the right and bottom,
    // since 15 + 22 = 37 and 25 + 11 = 36 both pass 31.
    const Rect draws[] = {Rect(0.5, 1.25, 9.5, 7.75), Rect(-2, -1, 40, 30), Rect(3, 2, 22, 16),
                          Rect(-2, -1, 22, 16),       Rect(15, 10, 22, 16), Rect(4, 3, 11, 8),
                          Rect(-3, -2, 11, 8),        Rect(25, 18, 11, 8),  Rect(4, 3, 22, 8),
                          Rect(4, 3, 11, 16),         Rect(10.3, 0.7, 3.1, 2.9)};
    const auto opaqueColour = [](std::int64_t x, std::int64_t y) {
        return PixelColor{static_cast<std::uint8_t>(x * 53 + y * 7),
                          static_cast<std::uint8_t>(x * 5 + y * 61),
                          static_cast<std::uint8_t>(x * 17 + y * 3 + 40), 255};
    };
    const auto oneTranslucentColour = [&](std::int64_t x, std::int64_t y) {
        // In row order this is pixel 13 × 22 + 19 = 305 of 352, counted from 0, so a check for
        // opacity that stops early would miss it.
        return x == 19 && y == 13 ? PixelColor{200, 100, 50, 77} : opaqueColour(x, y);
    };
    // The means of two-by-two blocks of these fall on every quarter (the colours above are
    // linear along both axes, so theirs are whole), and translucent blocks sit beside opaque ones.
    const auto scatteredColour = [](std::int64_t x, std::int64_t y) {
        // Unsigned arithmetic wraps by definition, so the pattern is the same on every run and
        // platform. Signed multiplication here could overflow, which is undefined.
        std::uint32_t hash = static_cast<std::uint32_t>(x) * 374761393U + static_cast<std::uint32_t>(y) * 668265263U;
        hash = (hash ^ (hash >> 13U)) * 1274126177U;
        return PixelColor{static_cast<std::uint8_t>(hash >> 24U), static_cast<std::uint8_t>(hash >> 16U),
                          static_cast<std::uint8_t>(hash >> 8U), 255};
    };
    const auto mostlyOpaqueColour = [&](std::int64_t x, std::int64_t y) {
        // The condition moves the translucent pixels along from row to row: x = 0, 7, 14 and 21 in
        // row 0, then 5, 12 and 19 in row 1.
        if ((x + 2 * y) % 7 != 0)
            return scatteredColour(x, y);
        // The remainders stay below 100 and blue is 60, so no component exceeds the alpha of 100.
        // These pixels are used in premultiplied layouts, where that must hold.
        return PixelColor{static_cast<std::uint8_t>(x * 3 % 100), static_cast<std::uint8_t>(y * 5 % 100), 60, 100};
    };
    struct Source {
        ImageAlphaInfo layout;
        // std::function, because each lambda has a type of its own and they have to share one
        // table.
        std::function<PixelColor(std::int64_t, std::int64_t)> colour;
    };
    const Source sources[] = {
        {ImageAlphaInfo::premultipliedLast, premultipliedColour},
        {ImageAlphaInfo::premultipliedFirst, premultipliedColour},
        {ImageAlphaInfo::last, opaqueColour},
        {ImageAlphaInfo::first, opaqueColour},
        {ImageAlphaInfo::last, oneTranslucentColour},
        {ImageAlphaInfo::first, oneTranslucentColour},
        {ImageAlphaInfo::last, scatteredColour},
        {ImageAlphaInfo::first, scatteredColour},
        {ImageAlphaInfo::premultipliedLast, mostlyOpaqueColour},
        {ImageAlphaInfo::premultipliedFirst, mostlyOpaqueColour},
    };
    for (const auto& [sourceLayout, colour] : sources) {
        const auto source = makeImage(22, 16, sourceLayout, colour);
        for (const Rect& rect : draws) {
            for (const InterpolationQuality quality :
                 {InterpolationQuality::high, InterpolationQuality::none}) {
                // New contexts for each combination, because drawing blends over what is there and
                // an earlier draw would carry into the next.
                auto last = context(31, 23, ImageAlphaInfo::premultipliedLast);
                auto first = context(31, 23, ImageAlphaInfo::premultipliedFirst);
                auto general = context(31, 23, ImageAlphaInfo::noneSkipLast);
                for (BitmapContext* target : {&last, &first, &general}) {
                    // The background goes in first, at its own size and before the quality is set,
                    // so it is the same for both qualities.
                    target->draw(*background, Rect(0, 0, 31, 23));
                    target->setInterpolationQuality(quality);
                    target->draw(*source, rect);
                }
                const auto fromLast = last.makeImage();
                const auto fromFirst = first.makeImage();
                const auto fromGeneral = general.makeImage();
                for (std::int64_t y = 0; y < 23; ++y) {
                    for (std::int64_t x = 0; x < 31; ++x) {
                        PixelColor drawn = fromLast->pixel(x, y);
                        // Compared with its alpha, since both contexts keep one. An assertion that
                        // ends the test at the first difference, as one fault could otherwise
                        // report thousands of pixels.
                        ASSERT_EQ(drawn, fromFirst->pixel(x, y))
                            << rawValue(sourceLayout) << " into " << rect.origin.x << "," << rect.origin.y
                            << " " << rect.size.width << "x" << rect.size.height << " at " << x << "," << y;
                        // The third context has no alpha and reads as opaque, so alpha is set to
                        // 255 to leave only the colours to compare. They can be equal because
                        // premultiplied colour over transparent black and over opaque black is the
                        // same.
                        drawn.alpha = 255;
                        ASSERT_EQ(drawn, fromGeneral->pixel(x, y))
                            << rawValue(sourceLayout) << " into " << rect.origin.x << "," << rect.origin.y
                            << " " << rect.size.width << "x" << rect.size.height << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(BitmapContext, DrawingBlendsOverWhatIsThereAndIgnoresBadRectangles) {
    auto target = context(4, 4);
    // A single pixel stretched over the target gives an even colour right up to the edges, with
    // nothing mixed in from outside the image.
    target.draw(*makeSolidImage(1, 1, kRed), Rect(0, 0, 4, 4));
    // Covers only columns 0 and 1. There red keeps 255 × (255 - 128) / 255 = 127 and blue adds
    // 128, with alpha back at 255.
    target.draw(*makeSolidImage(1, 1, {0, 0, 255, 128}), Rect(0, 0, 2, 4));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Rect& ignored : {Rect(0, 0, 0, 4), Rect::null(), Rect(nan, 0, 4, 4), Rect(10, 10, 4, 4)}) {
        // Opaque green with a text run, so that a rectangle wrongly accepted would show in the
        // pixels or in the text layer. The last rectangle is valid but lies wholly outside the
        // target.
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
    // The crop's origin is taken off each run: "small" moves from (300, 450) to (50, 50),
    // "covering" to (0, 0), and "elsewhere" is lost as it does not overlap.
    const auto crop = source->cropping({250, 400, 500, 200});
    ASSERT_NE(crop, nullptr);
    auto target = context(2000, 800);
    target.setInterpolationQuality(InterpolationQuality::high);
    // Both axes grow by 4, from 500 × 200 to 2000 × 800, and the runs with them: "small" at (50,
    // 50) and 50 × 6 becomes (200, 200) and 200 × 24.
    target.draw(*crop, Rect(0, 0, 2000, 800));
    const auto result = target.makeImage();
    const std::vector<TextRun> expected{{"covering", {0, 0, 2000, 800}}, {"small", {200, 200, 200, 24}}};
    EXPECT_EQ(result->textLayer(), expected);
    EXPECT_EQ(result->pixel(1999, 799), kRed);
}

// A pixel of `colour` blended at `coverage` over transparency, as the premultiplied layout stores it.
PixelColor coveredRed(float coverage) {
    // Adding 0.5 before the cast rounds to nearest: half coverage gives 127.5 and so 128, and 14 /
    // 16 gives 223.1 and so 223. Red equals alpha because full red is premultiplied by the same
    // coverage.
    const auto level = static_cast<std::uint8_t>(255 * coverage + 0.5F);
    return {level, 0, 0, level};
}

TEST(BitmapContextShapes, LinesCoverTheShareOfEachPixelTheyPassThroughAndBlendAsFillsDo) {
    auto drawn = context(10, 10);
    // The width is centred on the line, so this covers y 4 to 6, and x 2 to 8 with nothing added
    // at the ends. Rows 4 and 5 are covered whole.
    drawn.strokeLine({2, 5}, {8, 5}, 2, kRed);
    // A half-pixel line between rows 7 and 8 covers half of each.
    drawn.strokeLine({0, 8}, {10, 8}, 1, kRed);
    const auto image = drawn.makeImage();
    for (std::int64_t x = 0; x < 10; ++x) {
        SCOPED_TRACE(x);
        // The upper bound is exclusive: the line stops at x = 8, the left edge of pixel 8.
        const bool onLine = x >= 2 && x < 8;
        EXPECT_EQ(image->pixel(x, 4), onLine ? kRed : PixelColor{});
        EXPECT_EQ(image->pixel(x, 5), onLine ? kRed : PixelColor{});
        EXPECT_EQ(image->pixel(x, 3), PixelColor{});
        EXPECT_EQ(image->pixel(x, 6), PixelColor{});
        EXPECT_EQ(image->pixel(x, 7), coveredRed(0.5F));
        EXPECT_EQ(image->pixel(x, 8), coveredRed(0.5F));
    }

    // Over other pixels a translucent line blends exactly as a fill of the area it covers.
    const PixelColor translucent{0, 122, 255, 204};
    auto lined = context(10, 10);
    auto filled = context(10, 10);
    for (auto* target : {&lined, &filled})
        target->fill(Rect(0, 0, 10, 10), PixelColor{40, 200, 90, 255});
    // Drawn from right to left, which must make no difference. Width 2 around y = 5 between x = 2
    // and 8 is the rectangle (2, 4, 6, 2) filled below, and the whole buffers are compared byte
    // for byte.
    lined.strokeLine({8, 5}, {2, 5}, 2, translucent);
    filled.fill(Rect(2, 4, 6, 2), translucent);
    EXPECT_EQ(lined.makeImage()->data(), filled.makeImage()->data());

    // A diagonal reaches the pixels it crosses and no others; ends are cut square.
    auto diagonal = context(10, 10);
    // A point's distance from this line is |x - y| / √2. With samples on a 4 × 4 grid, x and y
    // differ by at most 0.75 within pixel (5, 5), which is 0.53 away and just too far. Only the
    // samples in two opposite corners differ that much, which leaves 14.
    diagonal.strokeLine({1, 1}, {9, 9}, 1, kRed);
    const auto crossed = diagonal.makeImage();
    // 14 of its 16 sample points lie within half a point of the diagonal.
    EXPECT_EQ(crossed->pixel(5, 5), coveredRed(14.0F / 16.0F));
    EXPECT_EQ(crossed->pixel(8, 2), PixelColor{});
    // The square end at (1, 1) cuts across the diagonal there, and this pixel lies wholly behind
    // the cut. An end that projected past the point would colour it.
    EXPECT_EQ(crossed->pixel(0, 0), PixelColor{});

    // Nothing to draw: no length, no width, no finite end.
    auto untouched = context(4, 4);
    // With both ends equal the line has no direction, so a width of 3 still must not leave a dot.
    untouched.strokeLine({1, 1}, {1, 1}, 3, kRed);
    untouched.strokeLine({0, 1}, {4, 1}, 0, kRed);
    untouched.strokeLine({0, 1}, {std::numeric_limits<double>::infinity(), 1}, 2, kRed);
    // Four by four pixels of four bytes are 64 bytes, all still zero as in a new context.
    EXPECT_EQ(untouched.makeImage()->data(), Bytes(64, 0));
}

TEST(BitmapContextShapes, RoundedRectanglesLeaveTheirCornersOutAndTheirOutlineIsCentredOnTheEdge) {
    auto filled = context(12, 12);
    // The top left arc has its centre at (4, 4). The inner corner of pixel (1, 1) is 2.83 away,
    // barely within the radius of 3, but on a 4 × 4 grid its nearest sample, (1.875, 1.875), is
    // 3.005 away, so the pixel stays empty.
    filled.fillRoundedRect(Rect(1, 1, 10, 10), 3, kRed);
    const auto rounded = filled.makeImage();
    EXPECT_EQ(rounded->pixel(1, 1), PixelColor{}); // cut off by the corner's arc
    EXPECT_EQ(rounded->pixel(6, 1), kRed);         // the straight top edge
    EXPECT_EQ(rounded->pixel(6, 6), kRed);
    EXPECT_EQ(rounded->pixel(0, 6), PixelColor{}); // outside
    // Its corners lie between 2.24 and 3.61 from the arc's centre, on both sides of the radius, so
    // it is covered in part. Only the bounds are checked, not the exact share.
    EXPECT_GT(rounded->pixel(1, 2).alpha, 0);      // the arc passes through it
    EXPECT_LT(rounded->pixel(1, 2).alpha, 255);
    // A radius beyond half the shorter side makes the ends round, no more.
    auto capsule = context(12, 12);
    // The shorter side is 4, so the radius of 50 is held to 2. Pixel (1, 1) then has corners 1.41
    // and 2.83 from the centre (3, 3) and is covered in part, while the top edge between the arcs
    // stays straight.
    capsule.fillRoundedRect(Rect(1, 1, 10, 4), 50, kRed);
    const auto ends = capsule.makeImage();
    EXPECT_EQ(ends->pixel(6, 1), kRed);
    EXPECT_GT(ends->pixel(1, 1).alpha, 0);
    EXPECT_LT(ends->pixel(1, 1).alpha, 255);

    auto outlined = context(12, 12);
    // The outline is centred on the edge at y = 2 and so runs from 1.5 to 2.5, taking half of row
    // 1 and half of row 2. The left edge does the same with columns 1 and 2, and the inside stays
    // empty.
    outlined.strokeRoundedRect(Rect(2, 2, 8, 8), 1, 1, kRed);
    const auto outline = outlined.makeImage();
    // The line runs from half a point outside the top edge to half a point inside it.
    EXPECT_EQ(outline->pixel(6, 1), coveredRed(0.5F));
    EXPECT_EQ(outline->pixel(6, 2), coveredRed(0.5F));
    EXPECT_EQ(outline->pixel(1, 6), coveredRed(0.5F));
    EXPECT_EQ(outline->pixel(6, 6), PixelColor{});
    EXPECT_EQ(outline->pixel(6, 0), PixelColor{});

    // A line as wide as the shape fills it.
    auto solid = context(12, 12);
    // The line reaches 2 inwards from each edge of a shape only 2 across, so the inner outline
    // would have a size of 2 - 4 = -2. That has to count as no hole at all.
    solid.strokeRoundedRect(Rect(4, 4, 2, 2), 0, 4, kRed);
    EXPECT_EQ(solid.makeImage()->pixel(5, 5), kRed);
}

} // namespace
} // namespace platform::graphics
