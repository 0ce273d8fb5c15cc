/*
 * Builds small image files in memory, reads them back through ImageSource, and checks what the
 * headers say separately from what a decode yields. Table-driven cases compare type, frame count,
 * status and properties, and a wrapper that counts decodes shows which calls take pixel memory.
 * The picture has a different colour in each quadrant, so a single sampled pixel tells how a frame
 * was turned. Later tests replace the codecs' source with a hand-written one, write files through
 * ImageDestination, and flatten a translucent pixel through BitmapContext.
 */
#include <gtest/gtest.h>

#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/ImageDestination.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Graphics/PixelLayout.hpp"
#include "Platform/Testing/ImageFilesTesting.hpp"
#include "Platform/Testing/ImageTesting.hpp"

namespace platform::graphics {
namespace {

using testing::animatedPNG;
using testing::gifHeader;
using testing::jpegClaimingSize;
using testing::jpegWithOrientation;
using testing::makeImage;
using testing::makeSolidImage;
using testing::pngClaimingSize;
using testing::tiffClaimingSize;
using testing::tiffPages;

// A different colour per quadrant, so every turn of the image shows.
PixelColor quadrants(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // The halves are integer divisions, so an odd size gives its middle column or row to the right
    // or bottom: at width 5 the split is at 2, and x = 2 already counts as right.
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!right && !bottom)
        return {255, 0, 0, 255};
    if (right && !bottom)
        return {0, 255, 0, 255};
    if (!right)
        return {0, 0, 255, 255};
    return {255, 255, 0, 255};
}

// Opaque by layout, so premultiplication never alters the colours the tests compare.
std::shared_ptr<const Image> quadrantImage(std::int64_t width, std::int64_t height) {
    return makeImage(width, height, ImageAlphaInfo::noneSkipLast,
                     [&](std::int64_t x, std::int64_t y) { return quadrants(x, y, width, height); });
}

// Gives -1 for three cases alike: no properties for the frame, no such key, or a value that is no
// integer. The tables below use -1 as their expected "none", so a real property of -1 could not be
// told from a missing one.
std::int64_t property(const ImageSource& source, std::string_view key, std::int64_t index = 0) {
    // Kept in a local because the pointer found on the next line may refer into this dictionary.
    const auto properties = source.propertiesAtIndex(index);
    const Value* value = properties ? properties->find(key) : nullptr;
    return value != nullptr ? value->int64Value().value_or(-1) : -1;
}

// The sizes stay those of the stored pixels: the JPEG of orientation 6 still reports a width of
// 40, although it is shown 30 wide.
TEST(ImageSource, TellsFormatsApartCountsFramesAndJudgesCompleteness) {
    const auto image = quadrantImage(40, 30);
    const Bytes png = encodePNG(*image);
    const Bytes jpeg = jpegWithOrientation(*image, 6);
    const Bytes tiff = tiffPages({image, quadrantImage(20, 10)});
    const Bytes animated = animatedPNG(*image, 3);
    const Bytes gif = gifHeader(40, 30);
    // Half a file still holds its signature and headers, so type, width and orientation are
    // expected to be readable while the status drops to incomplete.
    const Bytes truncatedPNG(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    const Bytes truncatedJPEG(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const Bytes unknown = {'h', 'e', 'l', 'l', 'o'};
    // `data` is a reference to one of the buffers above, which must therefore outlive the table.
    struct Case {
        const char* name;
        const Bytes& data;
        std::optional<std::string> type;
        std::int64_t count;
        ImageSourceStatus status;
        std::int64_t width;
        std::int64_t orientation; // -1: none
    };
    // The GIF row separates status from count: a recognised format without frames is complete, yet
    // has no width and nothing to decode.
    const Case cases[] = {
        {"PNG", png, "public.png", 1, ImageSourceStatus::complete, 40, -1},
        {"EXIF-oriented JPEG", jpeg, "public.jpeg", 1, ImageSourceStatus::complete, 40, 6},
        {"two-page TIFF", tiff, "public.tiff", 2, ImageSourceStatus::complete, 40, -1},
        {"animated PNG", animated, "public.png", 3, ImageSourceStatus::complete, 40, -1},
        {"GIF", gif, "com.compuserve.gif", 0, ImageSourceStatus::complete, -1, -1},
        {"truncated PNG", truncatedPNG, "public.png", 1, ImageSourceStatus::incomplete, 40, -1},
        {"truncated JPEG", truncatedJPEG, "public.jpeg", 1, ImageSourceStatus::incomplete, 40, 6},
        {"unknown", unknown, std::nullopt, 0, ImageSourceStatus::unknownType, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = ImageSource::make(c.data);
        EXPECT_EQ(source->type(), c.type);
        EXPECT_EQ(source->count(), c.count);
        EXPECT_EQ(source->status(), c.status);
        EXPECT_EQ(property(*source, kCGImagePropertyPixelWidth), c.width);
        EXPECT_EQ(property(*source, kCGImagePropertyOrientation), c.orientation);
        const auto decoded = source->createImageAtIndex(0);
        // Both conditions are needed: the truncated files have a frame but are not complete, and
        // the GIF is complete but has no frame. Each must give a null image.
        EXPECT_EQ(decoded != nullptr, c.status == ImageSourceStatus::complete && c.count > 0);
        if (decoded) {
            EXPECT_EQ(decoded->width(), 40);
            EXPECT_EQ(decoded->height(), 30);
            // As stored: the top left quadrant red, whatever the orientation says.
            const PixelColor topLeft = decoded->pixel(2, 2);
            // Bounds rather than equality, because the JPEG row is lossy. Pixel (2, 2) lies well
            // inside the 20 × 15 red quadrant, away from the blurred borders.
            EXPECT_GT(topLeft.red, 200);
            EXPECT_LT(topLeft.green, 60);
        }
    }
    // The second TIFF page has its own header and pixels.
    const auto pages = ImageSource::make(tiff);
    EXPECT_EQ(property(*pages, kCGImagePropertyPixelWidth, 1), 20);
    EXPECT_EQ(property(*pages, kCGImagePropertyPixelHeight, 1), 10);
    EXPECT_EQ(pages->statusAtIndex(1), ImageSourceStatus::complete);
    EXPECT_EQ(pages->createImageAtIndex(1)->width(), 20);
    // Index 2 is one past the last page: the properties are absent and the status is invalidData,
    // with no failure raised.
    EXPECT_EQ(pages->propertiesAtIndex(2), std::nullopt);
    EXPECT_EQ(pages->statusAtIndex(2), ImageSourceStatus::invalidData);
}

// A source over `data` that counts the frames its codecs decode.
struct ObservedSource {
    // The callback captures `this`, so the object has to stay at its address for as long as its
    // source may decode.
    explicit ObservedSource(const Bytes& data)
        : source(ImageSource::make(data, [this](std::int64_t) { ++decodes; })) {}
    // A copy would share the source, whose callback goes on counting in the first object.
    // Declaring these also keeps the compiler from supplying moves, which would leave the captured
    // pointer behind.
    ObservedSource(const ObservedSource&) = delete;
    ObservedSource& operator=(const ObservedSource&) = delete;
    // Declared before `source`, since members are initialised in this order: the counter is
    // already 0 when the callback is handed out, and it is destroyed after this object's hold on
    // the source.
    std::int64_t decodes = 0;
    std::shared_ptr<ImageSource> source;
};

// `count` must not exceed the size of `data`, or the end iterator would fall before the beginning.
Bytes withoutLast(const Bytes& data, std::size_t count) {
    return Bytes(data.begin(), data.end() - static_cast<std::ptrdiff_t>(count));
}

TEST(ImageSource, StatusAndSizeComeFromHeadersAndStructureWithoutADecode) {
    const auto image = quadrantImage(40, 30);
    const Bytes png = encodePNG(*image);
    // Only one bit changes and no length does, so the chunks stay framed and the checksum alone
    // tells of the damage. The last 12 bytes are the end chunk and the 4 before them the checksum,
    // so size - 20 is the fourth byte from the end of the data.
    Bytes damagedPNG = png;
    damagedPNG[damagedPNG.size() - 20] ^= 0x01U; // inside the image data: its checksum fails
    // 33 bytes are the 8-byte signature and the 25-byte header chunk (length 4, type 4, data 13,
    // checksum 4). The end chunk takes 12, having no data, so the result is a well-framed file of
    // 45 bytes.
    Bytes noImageData(png.begin(), png.begin() + 33);
    noImageData.insert(noImageData.end(), png.end() - 12, png.end()); // "IEND" right after the header
    const Bytes jpeg = encodeJPEG(*image, 0.8);
    // Bytes 2 to 20 go, just after the two-byte start marker. These 19 are a two-byte marker and a
    // frame header for three components, 8 + 3 × 3 = 17, so the scan now comes first.
    Bytes scanFirst = jpegClaimingSize(40, 30);
    scanFirst.erase(scanFirst.begin() + 2, scanFirst.begin() + 21); // the frame header
    const Bytes tiff = tiffPages({image});
    // Owns its bytes, unlike the table of the previous test, because several rows are built from
    // temporaries.
    struct Case {
        const char* name;
        Bytes data;
        std::int64_t count;
        ImageSourceStatus status;
        std::int64_t width; // -1: no properties
    };
    // Size and status are independent here: 100,000 × 100,000 is ten thousand million pixels, and
    // the frame still counts as complete, because nothing is allocated to answer. The width
    // 0x80000000 is 2^31, one more than PNG allows, so that header is refused and leaves no frame.
    const Case cases[] = {
        {"PNG", png, 1, ImageSourceStatus::complete, 40},
        {"PNG without its end chunk", withoutLast(png, 12), 1, ImageSourceStatus::incomplete, 40},
        {"PNG with a damaged chunk", damagedPNG, 1, ImageSourceStatus::invalidData, 40},
        {"PNG without image data", noImageData, 1, ImageSourceStatus::invalidData, 40},
        {"PNG claiming 8001 × 8000", pngClaimingSize(8001, 8000), 1, ImageSourceStatus::complete, 8001},
        {"PNG claiming 100,000 × 100,000", pngClaimingSize(100'000, 100'000), 1, ImageSourceStatus::complete,
         100'000},
        {"PNG claiming a width beyond 2^31 - 1", pngClaimingSize(0x8000'0000, 1), 0,
         ImageSourceStatus::invalidData, -1},
        {"JPEG", jpeg, 1, ImageSourceStatus::complete, 40},
        {"JPEG without its end marker", withoutLast(jpeg, 2), 1, ImageSourceStatus::incomplete, 40},
        {"JPEG with a scan before its frame", scanFirst, 0, ImageSourceStatus::invalidData, -1},
        {"JPEG claiming 8001 × 8000", jpegClaimingSize(8001, 8000), 1, ImageSourceStatus::complete, 8001},
        {"TIFF", tiff, 1, ImageSourceStatus::complete, 40},
        {"TIFF claiming 8001 × 8000", tiffClaimingSize(8001, 8000), 1, ImageSourceStatus::complete, 8001},
        {"TIFF whose strip runs past the end", withoutLast(tiffClaimingSize(8001, 8000), 2), 1,
         ImageSourceStatus::incomplete, 8001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObservedSource observed(c.data);
        const ImageSource& source = *observed.source;
        EXPECT_EQ(source.count(), c.count);
        EXPECT_EQ(source.status(), c.status);
        // With no frames, index 0 is itself past the end, which reads as invalidData.
        EXPECT_EQ(source.statusAtIndex(0), c.count > 0 ? c.status : ImageSourceStatus::invalidData);
        EXPECT_EQ(property(source, kCGImagePropertyPixelWidth), c.width);
        // Checked after all the queries, so a decode started by any one of them would show in the
        // count.
        EXPECT_EQ(observed.decodes, 0);
    }
}

TEST(ImageSource, OneDecodePerFrameAndAFailedOneLeavesTheFrameInvalid) {
    // Whole files whose pixels do not decode: a deflated byte for 6 × 4 pixels, a scan without
    // its tables.
    for (const Bytes& data : {pngClaimingSize(6, 4), jpegClaimingSize(6, 4)}) {
        ObservedSource observed(data);
        // Asked before the first decode, when only the structure has been judged. The same
        // question gets another answer below, once the decode has failed.
        EXPECT_EQ(observed.source->status(), ImageSourceStatus::complete);
        EXPECT_EQ(observed.source->createImageAtIndex(0), nullptr);
        // The second request must be answered from the kept failure: the count stays at 1 rather
        // than reaching 2.
        EXPECT_EQ(observed.source->createImageAtIndex(0), nullptr);
        EXPECT_EQ(observed.decodes, 1);
        EXPECT_EQ(observed.source->status(), ImageSourceStatus::invalidData);
        EXPECT_EQ(observed.source->statusAtIndex(0), ImageSourceStatus::invalidData);
    }
    ObservedSource decodable(encodePNG(*quadrantImage(6, 4)));
    const auto first = decodable.source->createImageAtIndex(0);
    // An assertion that ends the test, since the rest compares against this image.
    ASSERT_NE(first, nullptr);
    // The thumbnail is made from the frame already decoded, 6 × 4 brought to a width of 3, and so
    // must not add to the count.
    EXPECT_EQ(decodable.source->createThumbnailAtIndex(0, {.maxPixelSize = 3})->width(), 3);
    // Compares pointers, not pixels. `first` is still held, so its address cannot have been reused
    // by a second decode.
    EXPECT_EQ(decodable.source->createImageAtIndex(0), first);
    EXPECT_EQ(decodable.decodes, 1);
    EXPECT_EQ(decodable.source->status(), ImageSourceStatus::complete);
}

TEST(ImageSource, ThumbnailsApplyTheEightOrientationsAndOnlyShrink) {
    // Twice as wide as high, so the orientations that swap the sides show in the size as well as
    // in the colours.
    const auto image = quadrantImage(40, 20);
    // Where the stored top-left (red) quadrant shows, and the shown size.
    struct Case {
        std::uint16_t orientation;
        std::int64_t width;
        std::int64_t height;
        std::pair<std::int64_t, std::int64_t> red; // a point inside the red quadrant as shown
    };
    // For orientation 6, a stored pixel (x, y) is shown at (19 - y, x). The red quadrant, x 0 to
    // 19 and y 0 to 9, therefore lands on x 10 to 19 and y 0 to 19, which holds the point (15, 5).
    const Case cases[] = {{1, 40, 20, {5, 5}},   {2, 40, 20, {35, 5}}, {3, 40, 20, {35, 15}},
                          {4, 40, 20, {5, 15}},  {5, 20, 40, {5, 5}},  {6, 20, 40, {15, 5}},
                          {7, 20, 40, {15, 35}}, {8, 20, 40, {5, 35}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto tiff = ImageSource::make(tiffPages({image}, c.orientation));
        EXPECT_EQ(property(*tiff, kCGImagePropertyOrientation), c.orientation);
        // The limit of 100 is above the longer side of 40, so nothing is scaled and the colour can
        // be compared exactly.
        const auto thumbnail = tiff->createThumbnailAtIndex(0, {.maxPixelSize = 100});
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->width(), c.width);
        EXPECT_EQ(thumbnail->height(), c.height);
        EXPECT_EQ(thumbnail->pixel(c.red.first, c.red.second), (PixelColor{255, 0, 0, 255}));
        const auto unturned = tiff->createThumbnailAtIndex(0, {.maxPixelSize = 100, .transform = false});
        EXPECT_EQ(unturned->width(), 40);
    }

    // A 3000 × 2000 JPEG of orientation 6 at 1600: portrait, its longer side 1600.
    const auto large = ImageSource::make(jpegWithOrientation(*quadrantImage(3000, 2000), 6));
    // The limit applies to the turned image, 2000 × 3000. The scale is 1600 / 3000, so the width
    // is 1066.67, rounded to 1067.
    const auto thumbnail = large->createThumbnailAtIndex(0, {.maxPixelSize = 1600});
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->height(), 1600);
    EXPECT_EQ(thumbnail->width(), 1067);
    const PixelColor shownTopRight = thumbnail->pixel(1000, 50); // the stored top left, turned clockwise
    EXPECT_GT(shownTopRight.red, 200);
    EXPECT_LT(shownTopRight.blue, 60);
    // A PNG without an orientation, and a limit a hundred times its width: it keeps its 40 pixels.
    EXPECT_EQ(
        ImageSource::make(encodePNG(*image))->createThumbnailAtIndex(0, {.maxPixelSize = 4000})->width(), 40);
}

// Odd leaves createThumbnailAtIndex to the base class, so this runs the shared implementation
// against its overridden answers.
TEST(ImageSource, ReplacementsAnswerWhatNoCodecGives) {
    // A source whose header says 12.5 pixels and a text orientation: the thumbnail still follows
    // the frame, ignoring an orientation that is no number.
    class Odd final : public ImageSource {
    public:
        std::optional<std::string> type() const override { return "public.png"; }
        std::int64_t count() const override { return 1; }
        ImageSourceStatus status() const override { return ImageSourceStatus::complete; }
        ImageSourceStatus statusAtIndex(std::int64_t) const override { return ImageSourceStatus::complete; }
        std::optional<Value> propertiesAtIndex(std::int64_t) const override {
            return Value::dictionary({{Value::string("PixelWidth"), Value::real(12.5)},
                                      {Value::string("Orientation"), Value::string("up")}});
        }
        std::shared_ptr<const Image> createImageAtIndex(std::int64_t) const override {
            // The real frame is 8 × 4, in contradiction to the 12.5 in the properties. At a limit
            // of 4 it gives 4 × 2; a turn by a quarter would give 2 × 4.
            return quadrantImage(8, 4);
        }
    } odd;
    EXPECT_EQ(odd.createThumbnailAtIndex(0, {.maxPixelSize = 4})->width(), 4);
    EXPECT_EQ(odd.createThumbnailAtIndex(0, {.maxPixelSize = 4})->height(), 2);
}

TEST(ImageDestination, EncodesOnePNGOrJPEGAtAQuality) {
    const auto image = quadrantImage(64, 48);
    auto png = ImageDestination::make("public.png", 1);
    ASSERT_TRUE(png.has_value());
    png->addImage(image);
    const auto pngBytes = png->finalize();
    ASSERT_TRUE(pngBytes.has_value());
    EXPECT_EQ(ImageSource::make(*pngBytes)->type(), "public.png");
    EXPECT_EQ(png->finalize(), std::nullopt); // once

    // Empty on the first pass, when there is no smaller file to compare with. The qualities must
    // stay in rising order for the size check to hold.
    std::optional<std::size_t> previous;
    for (const double quality : {0.1, 0.9}) {
        auto jpeg = ImageDestination::make("public.jpeg", 1);
        jpeg->addImage(image, quality);
        const auto bytes = jpeg->finalize();
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(ImageSource::make(*bytes)->status(), ImageSourceStatus::complete);
        if (previous) {
            EXPECT_GT(bytes->size(), *previous);
        }
        previous = bytes->size();
    }
    EXPECT_EQ(ImageDestination::make("public.tiff", 1), std::nullopt);
    // A destination takes one image only, so a count of 2 is refused when it is made.
    EXPECT_EQ(ImageDestination::make("public.png", 2), std::nullopt);
    auto empty = ImageDestination::make("public.png", 1);
    // Finalizing without an added image gives nothing rather than an empty file.
    EXPECT_EQ(empty->finalize(), std::nullopt);
}

TEST(BitmapContextFill, AHalfTransparentPixelFlattensOntoWhiteInSRGBWithoutAlpha) {
    const auto pixel = makeSolidImage(1, 1, {255, 0, 0, 128});
    auto context = BitmapContext::make(1, 1, 8, 0, ColorSpace::sRGB, rawValue(ImageAlphaInfo::noneSkipLast));
    ASSERT_TRUE(context.has_value());
    // White has to be laid down before the image is drawn, for drawing blends over what is there.
    // Green becomes 0 + 255 × (255 - 128) / 255 = 127, and red 128 + 127 = 255.
    context->fill(Rect(0, 0, 1, 1), {255, 255, 255, 255});
    context->draw(*pixel, Rect(0, 0, 1, 1));
    const auto flattened = context->makeImage();
    const PixelColor colour = flattened->pixel(0, 0);
    EXPECT_EQ(colour.red, 255);
    EXPECT_NEAR(colour.green, 127, 1);
    EXPECT_NEAR(colour.blue, 127, 1);
    EXPECT_EQ(colour.alpha, 255);
    // A fill covering half a pixel blends half of its colour.
    auto half =
        BitmapContext::make(1, 1, 8, 0, ColorSpace::deviceRGB, rawValue(ImageAlphaInfo::premultipliedLast));
    // Half of the pixel's width is covered, so alpha is 255 × 0.5 = 127.5. The tolerance of 1
    // accepts either rounding.
    half->fill(Rect(0, 0, 0.5, 1), {0, 0, 255, 255});
    EXPECT_NEAR(half->makeImage()->pixel(0, 0).alpha, 128, 1);
}

} // namespace
} // namespace platform::graphics
