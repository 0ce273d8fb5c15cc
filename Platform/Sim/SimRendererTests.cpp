#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/TextFace.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TextRenderingTesting.hpp"

namespace platform::sim {
namespace {

using graphics::Image;
using graphics::TextRun;
using platform::testing::inkBounds;
using platform::testing::textInkMismatch;
using testing::CaptureScene;

const TextRun* runWithText(const Image& image, const std::string& text) {
    const auto& layer = image.textLayer();
    const auto it =
        std::find_if(layer.begin(), layer.end(), [&](const TextRun& run) { return run.text == text; });
    return it == layer.end() ? nullptr : &*it;
}

// Rasters drawn in the face the library installs, DejaVu Sans Bold.
class SimRendererInTheFace : public ::testing::Test {
protected:
    void SetUp() override {
        fonts::installFontconfigTextFaces();
        face_ = fonts::dejaVuSansBold();
    }
    void TearDown() override { graphics::installTextFaceLookup({}); }

    // `box` (points, in the window) of a raster at `scale`, in its pixels.
    static Rect pixelsOf(Rect box, double scale) {
        return Rect(box.minX() * scale, box.minY() * scale, box.width() * scale, box.height() * scale);
    }

    std::shared_ptr<const graphics::TextFace> face_;
};

TEST_F(SimRendererInTheFace, WindowRasterIsTheWindowAloneAtItsDisplaysScale) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Desktop desktop;
        const CaptureScene scene(desktop, scale);
        // Covered by another application's window, and still drawn whole.
        const auto image = desktop.windowRaster(scene.editorWindow);
        CaptureScene::expectEditorRaster(image, scale);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixel(static_cast<std::int64_t>(600 * scale), static_cast<std::int64_t>(10 * scale)),
                  palette::titleStrip);
        EXPECT_EQ(
            image->pixel(static_cast<std::int64_t>(700 * scale), static_cast<std::int64_t>(500 * scale)),
            palette::windowBody);
        // The button's text is the face's glyphs at 12 points, and listed with the button's box.
        EXPECT_LT(textInkMismatch(*image, pixelsOf(CaptureScene::kButton, scale), *face_, "Save", 12 * scale,
                                  palette::buttonText, palette::button),
                  0.05);
        const TextRun* save = runWithText(*image, "Save");
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->bounds, Rect(20 * scale, 60 * scale, 80 * scale, 24 * scale));
        ASSERT_NE(runWithText(*image, "Notes"), nullptr);
    }
}

TEST_F(SimRendererInTheFace, SecureFieldsShowBulletsInPixelsAndTextLayer) {
    Desktop desktop;
    const CaptureScene scene(desktop, 1);
    const auto image = desktop.windowRaster(scene.editorWindow);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(runWithText(*image, "\u2022\u2022\u2022"), nullptr);
    for (const TextRun& run : image->textLayer())
        EXPECT_EQ(run.text.find("abc"), std::string::npos);
    // Three bullets in the face, not the letters.
    EXPECT_LT(textInkMismatch(*image, CaptureScene::kSecure, *face_, "\u2022\u2022\u2022", 12, palette::text,
                              palette::field),
              0.05);
    EXPECT_GT(
        textInkMismatch(*image, CaptureScene::kSecure, *face_, "abc", 12, palette::text, palette::field),
        0.3);
}

bool titleInk(graphics::PixelColor pixel) {
    // The title's dark grey and its anti-aliased edges over the strip's lighter grey; the
    // buttons' blue is no grey.
    return pixel.red < 180 && pixel.red == pixel.green && pixel.green == pixel.blue;
}

bool buttonFill(graphics::PixelColor pixel) {
    return pixel == palette::button;
}

TEST_F(SimRendererInTheFace, AWindowsTitleIsCentredInItsTitleBarClearOfItsButtons) {
    struct Case {
        const char* name;
        std::string title;
        bool chrome;
        bool face;
    };
    const std::string longTitle(100, 'W');
    for (const Case& c : {Case{"short", "Quarterly report", true, true},
                          Case{"short, as blocks", "Quarterly report", true, false},
                          Case{"no buttons", "Quarterly report", false, true},
                          Case{"wider than its room", longTitle, true, true},
                          Case{"wider than its room, as blocks", longTitle, true, false}}) {
        SCOPED_TRACE(c.name);
        if (!c.face)
            graphics::installTextFaceLookup({});
        Desktop desktop;
        const CaptureScene scene(desktop, 1);
        desktop.openWindow(scene.editorPid, Desktop::WindowSpec{.name = "titled",
                                                                .title = c.title,
                                                                .frame = Rect(200, 200, 500, 300),
                                                                .chrome = c.chrome});
        const auto image = desktop.windowRaster(*desktop.windowID(scene.editorPid, "titled"));
        if (!c.face)
            fonts::installFontconfigTextFaces();
        ASSERT_NE(image, nullptr);
        const Rect strip(0, 0, 500, 28);
        const Rect ink = inkBounds(*image, strip, titleInk);
        ASSERT_FALSE(ink.isEmpty());
        const Rect buttons = inkBounds(*image, strip, buttonFill);
        EXPECT_EQ(buttons.isEmpty(), !c.chrome);
        // Clear of the buttons and the strip's right edge by 6 points.
        if (c.chrome) {
            EXPECT_GE(ink.minX(), buttons.maxX() + 6);
        }
        EXPECT_LE(ink.maxX(), 500 - 6);
        if (c.title == longTitle) {
            // It starts where its room does and is cut where that ends.
            EXPECT_LE(ink.minX(), buttons.maxX() + 8);
            EXPECT_GE(ink.maxX(), 500 - 8);
        } else {
            EXPECT_NEAR(ink.midX(), 250, 1.5);
        }
        if (c.face && c.title != longTitle) {
            // Read right of the buttons, whose blue would count as ink.
            const Rect room = c.chrome ? Rect(buttons.maxX(), 0, 500 - buttons.maxX(), 28) : strip;
            EXPECT_LT(textInkMismatch(*image, room, *face_, c.title, 13, palette::text, palette::titleStrip),
                      0.05);
        }
    }
}

// What a process that has drawn nothing yet logs while it rasters the capture scene a few
// times with no face to draw in: first with a lookup that finds no font, then with none at all.
std::vector<log::Record> recordsOfRastersWithoutAFace() {
    graphics::installTextFaceLookup([]() -> std::shared_ptr<const graphics::TextFace> {
        throw graphics::TextFaceUnavailableError("No font matches \"DejaVu Sans:bold\" (the nearest font is "
                                                 "DejaVu Sans Book); install the fonts-dejavu-core package");
    });
    platform::testing::LogCapture capture;
    Desktop desktop;
    const CaptureScene scene(desktop, 1);
    for (int round = 0; round < 3; ++round) {
        if (round == 2)
            graphics::installTextFaceLookup({});
        (void)desktop.windowRaster(scene.editorWindow);
        (void)desktop.displayRaster(CaptureScene::kMainDisplay);
    }
    return capture.records();
}

TEST(SimRendererDeathTest, AProcessThatDrawsBlocksSaysSoOnceNamingThePackageThatBringsGlyphs) {
    // The note is kept for the process, so this runs in one of its own; it exits with the number
    // of records that are the note, and prints what it logged.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const log::Record note{log::Level::warning, "app.tovik.platform", "SimRenderer",
                           "The simulated desktop draws its text as blocks, not glyphs: No font matches "
                           "\"DejaVu Sans:bold\" (the nearest font is DejaVu Sans Book); install the "
                           "fonts-dejavu-core package. Install the fonts-dejavu-core package for text that "
                           "reads"};
    const auto notes = [&note] {
        const std::vector<log::Record> records = recordsOfRastersWithoutAFace();
        for (const log::Record& record : records)
            std::fprintf(stderr, "logged %s:%s %s\n", record.subsystem.c_str(), record.category.c_str(),
                         record.message.c_str());
        return static_cast<int>(std::count(records.begin(), records.end(), note));
    };
    EXPECT_EXIT(std::_Exit(std::min(notes(), 100)), ::testing::ExitedWithCode(1), "");
}

// A face whose characters are 25 points wide at 12 points and whose strings are one size high,
// fully covered but for a half-covered first column; it notes every size asked for (the latest
// counts).
class BlockTextFace final : public graphics::TextFace {
public:
    graphics::TextMetrics measure(std::string_view text, double size) const override {
        return {advance(size) * static_cast<double>(text.size()), size, size * 0.8};
    }
    graphics::TextCoverage rasterize(std::string_view text, double size) const override {
        {
            std::lock_guard lock(mutex_);
            sizes_.push_back({std::string(text), size});
        }
        const auto width = static_cast<std::int64_t>(advance(size) * static_cast<double>(text.size()));
        const auto height = static_cast<std::int64_t>(size);
        graphics::TextCoverage mask{0, 0, width, height,
                                    std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 255)};
        for (std::int64_t row = 0; row < height; ++row)
            mask.coverage[static_cast<std::size_t>(row * width)] = 128;
        return mask;
    }
    double sizeOf(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (auto it = sizes_.rbegin(); it != sizes_.rend(); ++it) {
            if (it->first == text)
                return it->second;
        }
        return 0;
    }

private:
    static double advance(double size) { return size * 25 / 12; }

    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::string, double>> sizes_;
};

TEST(SimRenderer, WithATextFaceTextIsDrawnInItInsideTheElementAndTheTextLayerStaysTheSame) {
    const auto face = std::make_shared<BlockTextFace>();
    graphics::installTextFaceLookup([face] { return face; });
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Desktop desktop;
        const CaptureScene scene(desktop, scale);
        const auto image = desktop.windowRaster(scene.editorWindow);
        ASSERT_NE(image, nullptr);
        // 12 points for a 24-point button, its line centred: from (24, 66) in the window.
        EXPECT_EQ(face->sizeOf("Save"), 12 * scale);
        const auto at = [&](double x, double y) {
            return image->pixel(static_cast<std::int64_t>(x * scale), static_cast<std::int64_t>(y * scale));
        };
        EXPECT_EQ(at(25.5, 67), palette::buttonText);
        EXPECT_EQ(at(23.5, 67), palette::button);
        EXPECT_EQ(at(30, 65.5), palette::button);
        EXPECT_EQ(at(30, 77.5), palette::buttonText);
        EXPECT_EQ(at(30, 78.5), palette::button);
        // Cut 2 points inside the button's right edge, at 98.
        EXPECT_EQ(at(97.5, 67), palette::buttonText);
        EXPECT_EQ(at(98.5, 67), palette::button);
        EXPECT_EQ(at(100.5, 67), palette::windowBody);
        const TextRun* save = runWithText(*image, "Save");
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->bounds, Rect(20 * scale, 60 * scale, 80 * scale, 24 * scale));
    }
    // A half-covered pixel blends the text over the button.
    Desktop desktop;
    const CaptureScene scene(desktop, 1);
    const auto edge = desktop.windowRaster(scene.editorWindow)->pixel(24, 67);
    EXPECT_GT(edge.red, palette::button.red);
    EXPECT_LT(edge.red, palette::buttonText.red);
    graphics::installTextFaceLookup({});
    // Without a face the blocks come back.
    EXPECT_EQ(desktop.windowRaster(scene.editorWindow)->pixel(25, 63), palette::buttonText);
}

TEST(SimRenderer, DisplayRasterDrawsOnScreenWindowsByOrderWithTheMenuBar) {
    Desktop desktop;
    const CaptureScene scene(desktop, 1);
    const auto image = desktop.displayRaster(CaptureScene::kMainDisplay);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 1440);
    EXPECT_EQ(image->height(), 900);
    const auto at = [&](double x, double y) {
        return image->pixel(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    };
    // The covering window hides the editor's button; the editor's field lies outside it.
    const Rect button = CaptureScene::kButton.offsetBy(100, 100);
    EXPECT_EQ(at(button.midX(), button.midY()), palette::windowBody);
    const Rect field = CaptureScene::kField.offsetBy(100, 100);
    EXPECT_EQ(at(field.maxX() - 5, field.midY()), palette::field);
    EXPECT_EQ(at(1200, 800), palette::desktop);
    EXPECT_EQ(at(700, 12), palette::menuBar);
    // The minimized window is absent; the others' titles are listed.
    EXPECT_EQ(runWithText(*image, "Gone"), nullptr);
    ASSERT_NE(runWithText(*image, "Cover"), nullptr);
    ASSERT_NE(runWithText(*image, "Notes"), nullptr);

    // Raising the editor puts its button back on top.
    desktop.activate(scene.editorPid);
    auto ax = desktop.backends().ax;
    ASSERT_EQ(ax->performAction(*desktop.windowElement(scene.editorWindow), "AXRaise"), 0);
    const auto raised = desktop.displayRaster(CaptureScene::kMainDisplay);
    EXPECT_EQ(
        raised->pixel(static_cast<std::int64_t>(button.midX()), static_cast<std::int64_t>(button.midY())),
        palette::button);
}

TEST(SimRenderer, AreaRendersAtTheScaleOfTheDisplayHoldingIt) {
    Desktop desktop;
    const CaptureScene scene(desktop, 1, 2);
    const auto left = desktop.areaRaster(Rect(-700, 100, 200, 100));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->width(), 400);
    EXPECT_EQ(left->height(), 200);
    EXPECT_EQ(left->pixel(10, 10), palette::desktop);
    const auto main = desktop.areaRaster(Rect(100, 100, 300, 200));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->width(), 300);
    EXPECT_EQ(main->height(), 200);
    // Nowhere on any display, or no area at all.
    EXPECT_EQ(desktop.areaRaster(Rect(5000, 5000, 10, 10)), nullptr);
    EXPECT_EQ(desktop.areaRaster(Rect(0, 0, 0, 10)), nullptr);
    EXPECT_EQ(desktop.windowRaster(99999), nullptr);
    EXPECT_EQ(desktop.displayRaster(77), nullptr);
}

TEST(SimRenderer, SheetsAreDrawnOverTheirParents) {
    Desktop desktop;
    const CaptureScene scene(desktop, 1);
    desktop.activate(scene.editorPid);
    const std::uint32_t sheet = desktop.openSheet(
        scene.editorWindow,
        Desktop::WindowSpec{.name = "ask", .title = "Save changes?", .frame = Rect(300, 128, 400, 160)});
    const auto image = desktop.displayRaster(CaptureScene::kMainDisplay);
    ASSERT_NE(image, nullptr);
    const TextRun* title = runWithText(*image, "Save changes?");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->bounds, Rect(300, 128, 400, 28));
    EXPECT_NE(desktop.windowRaster(sheet), nullptr);
}

} // namespace
} // namespace platform::sim

namespace platform::sim {
namespace {

TEST(SimRenderer, ScrollOffsetsMoveAndClipContentAndOpenMenusShow) {
    Desktop desktop;
    testing::CaptureScene scene(desktop, 1);
    Desktop::NodeSpec area{.name = "list", .role = "AXScrollArea", .frame = Rect(300, 60, 200, 100)};
    area.scroll = Desktop::ScrollSpec{.offset = Point{0, 30}};
    area.children = {
        Desktop::NodeSpec{.role = "AXButton", .title = "Low", .frame = Rect(300, 100, 80, 24)},
        Desktop::NodeSpec{.role = "AXButton", .title = "High", .frame = Rect(400, 70, 80, 24)},
        Desktop::NodeSpec{.role = "AXStaticText", .title = "End", .frame = Rect(300, 250, 80, 24)}};
    Desktop::NodeSpec owner{
        .name = "menuOwner", .role = "AXButton", .title = "More", .frame = Rect(600, 60, 80, 24)};
    owner.menu = {
        Desktop::NodeSpec{.role = "AXMenuItem", .title = "Export", .frame = Rect(600, 84, 120, 20)}};
    desktop.openWindow(scene.editorPid, Desktop::WindowSpec{.name = "tools",
                                                            .title = "Tools",
                                                            .frame = Rect(0, 0, 800, 600),
                                                            .children = {area, owner}});
    const std::uint32_t tools = *desktop.windowID(scene.editorPid, "tools");
    auto image = desktop.windowRaster(tools);
    ASSERT_NE(image, nullptr);
    // Moved up by the offset; what left the area is cut off at its edge.
    EXPECT_EQ(image->pixel(340, 82), palette::button);
    EXPECT_EQ(image->pixel(340, 112), palette::windowBody);
    EXPECT_EQ(image->pixel(440, 62), palette::button);
    EXPECT_EQ(image->pixel(440, 55), palette::windowBody);

    // A right click on the owner opens its menu over the window.
    desktop.mouse(Desktop::MousePhase::down, Point{640, 72}, 1);
    desktop.mouse(Desktop::MousePhase::up, Point{640, 72}, 1);
    image = desktop.displayRaster(testing::CaptureScene::kMainDisplay);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(710, 100), palette::menu);
    const auto& layer = image->textLayer();
    EXPECT_TRUE(std::any_of(layer.begin(), layer.end(),
                            [](const graphics::TextRun& run) { return run.text == "Export"; }));
}

} // namespace
} // namespace platform::sim
