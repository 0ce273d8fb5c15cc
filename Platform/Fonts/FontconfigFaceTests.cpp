/*
 * Checks font lookup, measuring and rasterizing against the real DejaVu files, then the drawing of
 * coverage into a bitmap context and the process-wide face lookup. Most tests take the shared bold
 * face and therefore need the font package installed. The style test builds small font directories
 * of its own, and the blending test uses a made-up face so that its expected pixels can be worked
 * out by hand.
 */
#include "Platform/Fonts/FontconfigFace.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fonts {
namespace {

using graphics::BitmapContext;
using graphics::ColorSpace;
using graphics::ImageAlphaInfo;
using graphics::PixelColor;
using graphics::TextFaceUnavailableError;

// The face every text test draws in, the file fonts-dejavu-core installs; a machine without it
// fails here with the lookup's own message.
std::shared_ptr<const graphics::TextFace> pinnedFace() {
    // Records the readable message as a failure, then rethrows, since the calling test has no face
    // to go on with.
    try {
        return dejaVuSansBold();
    } catch (const TextFaceUnavailableError& error) {
        ADD_FAILURE() << error.localizedDescription();
        throw;
    }
}

// On opaque black, white text leaves its coverage in the colour channels, so tests can read
// coverage straight from a pixel.
BitmapContext blackContext(std::int64_t width, std::int64_t height) {
    auto made = BitmapContext::make(width, height, 8, 0, ColorSpace::sRGB,
                                    static_cast<std::uint32_t>(rawValue(ImageAlphaInfo::premultipliedLast)));
    EXPECT_TRUE(made.has_value());
    made->fill(platform::Rect(0, 0, static_cast<double>(width), static_cast<double>(height)), {0, 0, 0, 255});
    return std::move(*made);
}

// A face that covers one pixel fully and its right neighbour by half, below and right of the
// string's corner.
class TwoPixelFace final : public graphics::TextFace {
public:
    graphics::TextMetrics measure(std::string_view text, double size) const override {
        return {static_cast<double>(text.size()) * size, size, size};
    }
    graphics::TextCoverage rasterize(std::string_view, double) const override {
        // Left 1, top 2, width 2, height 1, followed by the coverage of the two pixels.
        return {1, 2, 2, 1, {255, 128}};
    }
};

TEST(FontconfigFace, DejaVuSansBoldComesFromItsPackagesFileAndIsKeptForTheProcess) {
    const auto face = pinnedFace();
    EXPECT_EQ(faceFilePath(*face), "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    // Compares pointers: the second call must return the same object, not an equal one.
    EXPECT_EQ(dejaVuSansBold(), face);
}

TEST(FontconfigFace, AMissingFamilyIsReportedWithThePackageToInstall) {
    try {
        (void)loadFace("Zz No Such Family:bold", "Zz No Such Family", "fonts-zz-nosuch");
        ADD_FAILURE() << "loaded";
    } catch (const TextFaceUnavailableError& error) {
        const std::string message = error.localizedDescription();
        // rfind with position 0 matches at the start only. The detail in the parentheses is left
        // unchecked, because the nearest font depends on what the machine has installed.
        EXPECT_EQ(message.rfind("No font matches \"Zz No Such Family:bold\" (", 0), 0U) << message;
        EXPECT_NE(message.find("); install the fonts-zz-nosuch package"), std::string::npos) << message;
    }
}

TEST(FontconfigFace, AFaceOfTheFamilyInAnotherStyleThanAskedForIsReportedMissing) {
    // Fontconfig set up to know only the given files of the package, as on a machine where the
    // rest is missing: it then offers the family's nearest style.
    struct Case {
        const char* pattern;
        std::vector<std::string> files;
        std::string outcome; // the loaded file's name, or the missing font's detail
    };
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/";
    // The cases cover a missing bold, a bold that is present, a bold whose slant is wrong, and a
    // pattern naming no style, which should find the regular file even though the bold is listed
    // first.
    for (const Case& c : {
             Case{"DejaVu Sans:bold", {"DejaVuSans.ttf"}, "the nearest font is DejaVu Sans Book"},
             Case{"DejaVu Sans:bold", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}, "DejaVuSans-Bold.ttf"},
             Case{"DejaVu Sans:bold:oblique",
                  {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
                  "the nearest font is DejaVu Sans Bold"},
             Case{"DejaVu Sans", {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"}, "DejaVuSans.ttf"},
         }) {
        SCOPED_TRACE(c.pattern + (" from " + c.files.front()));
        const platform::testing::TempDir fonts;
        for (const std::string& file : c.files)
            fs::writeFileAtomically(fonts.path(file),
                                    fs::readFileCapped(dejaVu + file, std::int64_t{1} << 24), 0644);
        // The cache also lives in the temporary directory, so no case sees fonts cached by another
        // case or by the system.
        fs::writeFileAtomically(fonts.path("fonts.conf"),
                                bytesOf("<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.path() +
                                        "</dir><cachedir>" + fonts.path() + "</cachedir></fontconfig>\n"));
        platform::testing::ScopedEnv environment;
        // Works because loadFace reads the configuration anew on each call. dejaVuSansBold would
        // not do here, as it keeps its first result.
        environment.set("FONTCONFIG_FILE", fonts.path("fonts.conf"));
        // One outcome string serves both branches: a face loaded where an error was due fails the
        // path comparison, and an error where a face was due fails the message comparison.
        try {
            const auto face = loadFace(c.pattern, "DejaVu Sans", "fonts-dejavu-core");
            EXPECT_EQ(faceFilePath(*face), fonts.path(c.outcome));
        } catch (const TextFaceUnavailableError& error) {
            EXPECT_EQ(error.localizedDescription(), "No font matches \"" + std::string(c.pattern) + "\" (" +
                                                        c.outcome +
                                                        "); install the fonts-dejavu-core package");
        }
    }
}

TEST(FontconfigFace, MeasuresLongerStringsWiderOnLinesOfOneHeight) {
    const auto face = pinnedFace();
    const auto short_ = face->measure("btn_1", 8);
    const auto long_ = face->measure("btn_12345", 8);
    EXPECT_GT(short_.width, 0);
    EXPECT_GT(long_.width, short_.width);
    EXPECT_EQ(long_.lineHeight, short_.lineHeight);
    // An empty string still takes up a line, so its height matches that of the others while its
    // width is 0.
    EXPECT_EQ(face->measure("", 8).lineHeight, short_.lineHeight);
    EXPECT_EQ(face->measure("", 8).width, 0);
    EXPECT_GT(short_.lineHeight, 8);
    EXPECT_LT(short_.lineHeight, 12);
    EXPECT_GT(short_.ascent, 0);
    EXPECT_LT(short_.ascent, short_.lineHeight);
    // Twice the size should give about twice the width. The factor 1.9 leaves room for advances
    // rounded to 1/64 pixel.
    EXPECT_GT(face->measure("btn_1", 16).width, short_.width * 1.9);
    // Invalid UTF-8 measures as the replacement character.
    EXPECT_EQ(face->measure("a\xFF", 8).width, face->measure("a\xEF\xBF\xBD", 8).width);
}

TEST(FontconfigFace, DrawnTextIsAntiAliasedInsideItsLineBoxAndJoinsTheTextLayer) {
    const auto face = pinnedFace();
    const auto metrics = face->measure("Save 12", 8);
    auto context = blackContext(60, 20);
    // The origin (10.4, 4.6) snaps to the whole pixel (10, 5), where the text run and the bounds
    // below start.
    context.drawText(*face, "Save 12", {10.4, 4.6}, 8, {255, 255, 255, 255});
    const auto image = context.makeImage();
    ASSERT_TRUE(image);
    // Has to stop the test on failure, since the next check indexes the first run.
    ASSERT_EQ(image->textLayer().size(), 1U);
    EXPECT_EQ(image->textLayer()[0],
              (graphics::TextRun{"Save 12", platform::Rect(10, 5, metrics.width, metrics.lineHeight)}));
    int full = 0, partial = 0;
    for (std::int64_t y = 0; y < 20; ++y) {
        for (std::int64_t x = 0; x < 60; ++x) {
            const PixelColor pixel = image->pixel(x, y);
            if (pixel.red == 0)
                continue;
            EXPECT_GE(x, 10);
            // One extra pixel on the right allows for an anti-aliased edge that reaches past the
            // last advance.
            EXPECT_LE(static_cast<double>(x), 10 + metrics.width + 1);
            EXPECT_GE(y, 5);
            EXPECT_LT(static_cast<double>(y), 5 + metrics.lineHeight);
            EXPECT_EQ(pixel.red, pixel.blue);
            (pixel.red == 255 ? full : partial) += 1;
        }
    }
    // Solid strokes must give some full pixels and their edges some partial ones. Without the
    // second check, text drawn without anti-aliasing would pass.
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0);

    // A second drawing into a new context must match byte for byte, so nothing left in the face by
    // the first may influence it.
    auto again = blackContext(60, 20);
    again.drawText(*face, "Save 12", {10.4, 4.6}, 8, {255, 255, 255, 255});
    EXPECT_EQ(again.makeImage()->data(), image->data());
}

TEST(FontconfigFace, ThreadsSharingTheFaceGetTheSameGlyphs) {
    const auto face = pinnedFace();
    // Taken before any thread starts, so it is a result made without contention.
    const auto reference = face->rasterize("elem_12", 8);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 20; ++round) {
                // Other sizes in between, so a face left at the wrong size would show.
                (void)face->measure("x", 8 + thread + round % 3);
                if (face->rasterize("elem_12", 8).coverage != reference.coverage)
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when all the threads have finished counting.
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(BitmapContextText, BlendsTheFacesCoverageAtTheSnappedOriginAndSkipsWhatIsOutside) {
    const TwoPixelFace face;
    auto context = blackContext(4, 4);
    // The origin (0.6, -0.2) snaps to (1, 0). Adding the face's left 1 and top 2 puts the full
    // pixel at (2, 2) and the half-covered one at (3, 2), where red becomes 128. The run's box is
    // 2 wide, two bytes at size 1.
    context.drawText(face, "ab", {0.6, -0.2}, 1, {255, 0, 0, 255});
    // Lies wholly outside the 4 by 4 context, so it must leave neither pixels nor a text run. The
    // empty string after it must leave no run either.
    context.drawText(face, "far", {100, 100}, 1, {255, 0, 0, 255});
    context.drawText(face, "", {0, 0}, 1, {255, 0, 0, 255});
    const auto image = context.makeImage();
    EXPECT_EQ(image->pixel(2, 2), (PixelColor{255, 0, 0, 255}));
    EXPECT_EQ(image->pixel(3, 2), (PixelColor{128, 0, 0, 255}));
    EXPECT_EQ(image->pixel(1, 2), (PixelColor{0, 0, 0, 255}));
    EXPECT_EQ(image->pixel(2, 1), (PixelColor{0, 0, 0, 255}));
    // Only the string that lands on the context joins its text layer.
    EXPECT_EQ(image->textLayer(),
              (std::vector<graphics::TextRun>{graphics::TextRun{"ab", platform::Rect(1, 0, 2, 1)}}));
}

// The lookup is shared by the whole process, so the test first clears it to get a known start and
// clears it again at the end, leaving no lookup behind for tests that run later.
TEST(TextFaceLookup, DrawsWithTheInstalledLookupAndNamesAMissingEngine) {
    graphics::installTextFaceLookup({});
    try {
        (void)graphics::boldSansTextFace();
        ADD_FAILURE() << "found a face";
    } catch (const TextFaceUnavailableError& error) {
        EXPECT_EQ(error.localizedDescription(), "This process has no font engine to draw text with");
    }
    installFontconfigTextFaces();
    EXPECT_EQ(graphics::boldSansTextFace(), pinnedFace());
    // A lookup that is installed but returns no face must also end in the error, so callers never
    // receive a null pointer.
    graphics::installTextFaceLookup([] { return std::shared_ptr<const graphics::TextFace>(); });
    EXPECT_THROW((void)graphics::boldSansTextFace(), TextFaceUnavailableError);
    graphics::installTextFaceLookup({});
}

} // namespace
} // namespace platform::fonts
