/*
 * Checks how a clipboard image becomes a preview: which sizes and formats are tried, when
 * rendering gives up, and what the result says of source and preview. Two tests send real PNG and
 * JPEG bytes through the whole path. The others pass a maker that returns a scripted source, so
 * the announced frame size and the thumbnail can be chosen separately, and then read back the
 * thumbnail requests, which show the order of the attempts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Testing/ImageFilesTesting.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageRenderer.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace clipboard_image_renderer_tests {

using platform::Bytes;
using platform::Value;
using platform::graphics::ImageAlphaInfo;
using platform::graphics::ImageSourceStatus;
using platform::graphics::PixelColor;
using platform::testing::ScriptedImageSource;

// Pixels PNG cannot compress: every component drawn from a fixed pseudo-random sequence, spread
// over `spread` levels around mid-grey (256: the whole range). Transparent left of `clearColumns`.
std::shared_ptr<const platform::graphics::Image> rendererNoise(std::int64_t width, std::int64_t height,
                                                               int spread, std::int64_t clearColumns = 0) {
    std::uint32_t state = 12345;
    // The state is 32-bit unsigned, so the multiplication wraps instead of overflowing. The level
    // comes from the top byte because the low bits of such a generator repeat after short periods.
    const auto next = [&state, spread] {
        state = state * 1664525U + 1013904223U;
        const int level = static_cast<int>((state >> 24) % static_cast<std::uint32_t>(spread));
        // With a spread of 16 the levels 0 to 15 become 120 to 135; with 256 the level already
        // covers the whole byte and is used unshifted.
        return static_cast<std::uint8_t>(spread >= 256 ? level : 128 - spread / 2 + level);
    };
    return platform::testing::makeImage(width, height, ImageAlphaInfo::last,
                                        [&](std::int64_t x, std::int64_t) {
                                            // Drawn before the column is looked at, so transparent
                                            // pixels use up their share of the sequence too. The
                                            // braces fix the order of the draws as red, green,
                                            // blue.
                                            const PixelColor colour{next(), next(), next(), 255};
                                            return x < clearColumns ? PixelColor{0, 0, 0, 0} : colour;
                                        });
}

// The thumbnail need not match the announced frame or the side asked for, which lets one noise
// image be tried at several steps.
std::shared_ptr<ScriptedImageSource>
rendererSource(std::int64_t width, std::int64_t height,
               std::shared_ptr<const platform::graphics::Image> thumbnail) {
    auto source = std::make_shared<ScriptedImageSource>();
    source->properties = ScriptedImageSource::frameProperties(Value::integer(width), Value::integer(height));
    source->thumbnail = std::move(thumbnail);
    return source;
}

// The maker ignores the bytes, which is why the tests can render from Bytes{1}. It hands out the
// shared source itself, so the test can see the requests made during rendering.
ClipboardImageInput::SourceMaker rendererMaker(std::shared_ptr<ScriptedImageSource> source) {
    return [source](const Bytes&) { return source; };
}

// A request without a size limit is listed as -1, which no expected list holds, so it shows up as
// a mismatch.
std::vector<std::int64_t> requestedSides(const ScriptedImageSource& source) {
    std::vector<std::int64_t> sides;
    for (const auto& request : source.thumbnailRequests()) {
        EXPECT_TRUE(request.transform);
        sides.push_back(request.maxPixelSize.value_or(-1));
    }
    return sides;
}

TEST(ClipboardImageRenderer, APixelPNGBecomesAPNGPreviewOfItsOwnSize) {
    const Bytes png =
        platform::graphics::encodePNG(*platform::testing::makeSolidImage(1, 1, {10, 20, 30, 128}));
    const auto contents = ClipboardImageRenderer::render(png, "public.png", 42);
    EXPECT_TRUE(contents.present);
    EXPECT_EQ(contents.change_count, 42);
    EXPECT_EQ(contents.source,
              (ClipboardImageContents::Source{"public.png", "image/png",
                                              static_cast<std::int64_t>(png.size()), 1, 1, 1}));
    ASSERT_TRUE(contents.image.has_value());
    const auto& preview = *contents.image;
    EXPECT_EQ(preview.mimeType, "image/png");
    EXPECT_EQ(preview.bytes, static_cast<std::int64_t>(preview.data.size()));
    EXPECT_EQ(preview.width, 1);
    EXPECT_EQ(preview.height, 1);
    EXPECT_FALSE(preview.resized);
    EXPECT_TRUE(preview.reencoded);
    EXPECT_EQ(preview.background, std::nullopt);
    // Transparency survives in a PNG preview.
    EXPECT_EQ(platform::graphics::decodePNG(preview.data)->pixel(0, 0).alpha, 128);
}

TEST(ClipboardImageRenderer, ThePreviewShowsTheImageTurnedAndBoundedWhileTheSourceKeepsItsStoredSize) {
    // Orientation 6 swaps the sides on display: 1700 by 850 is shown as 850 by 1700. Bounding the
    // longer side to 1600 leaves 850 * 1600 / 1700 = 800 for the width.
    const Bytes jpeg = platform::testing::jpegWithOrientation(
        *platform::testing::makeSolidImage(1700, 850, {0, 90, 0, 255}), 6);
    const auto contents = ClipboardImageRenderer::render(jpeg, "public.jpeg", 1);
    ASSERT_TRUE(contents.source && contents.image);
    EXPECT_EQ(contents.source->width, 1700);
    EXPECT_EQ(contents.source->height, 850);
    EXPECT_EQ(contents.source->orientation, 6);
    EXPECT_EQ(contents.source->mimeType, "image/jpeg");
    EXPECT_EQ(contents.image->mimeType, "image/png");
    EXPECT_EQ(contents.image->width, 800);
    EXPECT_EQ(contents.image->height, 1600);
    EXPECT_TRUE(contents.image->resized);
}

TEST(ClipboardImageRenderer, APreviewThatNoPNGFitsFallsBackToAJPEGOnWhite) {
    // Low-amplitude noise: beyond 900,000 bytes as PNG, small once JPEG has quantised it.
    const auto noise = rendererNoise(1200, 600, 16, 100);
    // The noise has 1100 * 600 = 660,000 opaque pixels with three components of 16 levels, about 4
    // bits each. That is some 990,000 bytes which lossless coding can hardly get below.
    auto source = rendererSource(2000, 1000, noise);
    const auto contents = ClipboardImageRenderer::render(Bytes{1}, "public.png", 5, rendererMaker(source));
    ASSERT_TRUE(contents.image.has_value());
    const auto& preview = *contents.image;
    EXPECT_EQ(preview.mimeType, "image/jpeg");
    EXPECT_EQ(preview.background, "white");
    EXPECT_TRUE(preview.resized);
    EXPECT_TRUE(preview.reencoded);
    EXPECT_EQ(preview.width, 1200);
    EXPECT_EQ(preview.height, 600);
    EXPECT_EQ(preview.bytes, static_cast<std::int64_t>(preview.data.size()));
    EXPECT_LE(preview.bytes, ClipboardImageRenderer::kPreviewByteLimit);
    // Every PNG step was tried before the first JPEG one.
    EXPECT_EQ(requestedSides(*source), (std::vector<std::int64_t>{1600, 1200, 800, 1600}));
    // The transparent columns came out white, not the encoder's black.
    const auto decoded = platform::graphics::decodeJPEG(preview.data);
    ASSERT_NE(decoded, nullptr);
    // Column 40 lies well inside the 100 clear columns, away from noise that could tint its block;
    // the bound of 240 leaves room for JPEG loss.
    const PixelColor clear = decoded->pixel(40, 300);
    EXPECT_GT(clear.red, 240);
    EXPECT_GT(clear.green, 240);
    EXPECT_GT(clear.blue, 240);

    // A source whose longer side is below a step is tried at its own size once per format.
    struct Case {
        std::int64_t longest;
        std::vector<std::int64_t> sides;
    };
    // For 1000, the steps 1600 and 1200 both shrink to 1000 and count once, 800 follows, and JPEG
    // starts again at 1000. For 500 all three steps shrink to 500, which leaves one attempt per
    // format.
    for (const Case& c : {Case{1000, {1000, 800, 1000}}, Case{500, {500, 500}}}) {
        SCOPED_TRACE(c.longest);
        auto smaller = rendererSource(c.longest, c.longest / 2, noise);
        const auto rendered =
            ClipboardImageRenderer::render(Bytes{1}, "public.png", 5, rendererMaker(smaller));
        EXPECT_EQ(rendered.image->mimeType, "image/jpeg");
        EXPECT_EQ(requestedSides(*smaller), c.sides);
    }
}

TEST(ClipboardImageRenderer, SixAttemptsTooLargeEndInTheResultLimitRefusal) {
    // Full-range noise fits neither format at any step.
    auto source = rendererSource(2000, 1000, rendererNoise(1600, 1280, 256));
    // The 1600 by 1280 thumbnail stays within the 1600 bound, so it is refused for its encoded
    // size and not as a failed decode.
    try {
        ClipboardImageRenderer::render(Bytes{1}, "public.png", 5, rendererMaker(source));
        ADD_FAILURE() << "rendered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Invalid input: The clipboard image preview exceeds the complete 900 KB result limit.");
    }
    EXPECT_EQ(requestedSides(*source), (std::vector<std::int64_t>{1600, 1200, 800, 1600, 1200, 800}));
}

TEST(ClipboardImageRenderer, AThumbnailThatIsMissingOversizedOrLeavesTheFrameIncompleteIsADecodeRefusal) {
    struct Case {
        const char* name;
        std::shared_ptr<const platform::graphics::Image> thumbnail;
        std::optional<ImageSourceStatus> afterDecode;
    };
    const auto small = platform::testing::makeSolidImage(4, 4, {1, 2, 3, 255});
    // 1601 is one pixel over the bound, on one side at a time, so both sides are checked. In the
    // last row the thumbnail itself is fine and the refusal comes from the frame status after the
    // decode.
    const Case cases[] = {
        {"none", nullptr, std::nullopt},
        {"wider than 1600", platform::testing::makeSolidImage(1601, 1, {1, 2, 3, 255}), std::nullopt},
        {"taller than 1600", platform::testing::makeSolidImage(1, 1601, {1, 2, 3, 255}), std::nullopt},
        {"frame incomplete afterwards", small, ImageSourceStatus::incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = rendererSource(4, 4, c.thumbnail);
        source->frameStatusAfterDecode = c.afterDecode;
        // Without a scripted thumbnail the source's own would be made from this (absent) decode.
        try {
            ClipboardImageRenderer::render(Bytes{1}, "public.png", 5, rendererMaker(source));
            ADD_FAILURE() << "rendered";
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      "Invalid input: The clipboard image could not be decoded completely.");
        }
        // One request: a failed decode ends the rendering, whereas a preview that is too large
        // moves on to the next step.
        EXPECT_EQ(source->thumbnailRequests().size(), 1U);
    }
}

} // namespace clipboard_image_renderer_tests
} // namespace tovik::automation
