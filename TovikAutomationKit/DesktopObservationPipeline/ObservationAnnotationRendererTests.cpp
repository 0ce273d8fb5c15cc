/*
 * Checks the annotation by rendering small scenes on a plain white screenshot and reading back
 * single pixels, the image's text layer and the written files. Helpers build the elements and a
 * scene whose capture area maps to the image at twice its size, so expected positions can be
 * worked out by hand. The fixture installs a known font face before each drawing test and removes
 * it afterwards; tests of colours and flags draw nothing and do without it. Expected label
 * positions come from measuring the text with that same face, not from fixed numbers.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationAnnotationRenderer.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TextRenderingTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using platform::graphics::PixelColor;

DetectedElement annotatedElement(std::string id, ElementType type, Rect bounds, bool enabled = true) {
    DetectedElement element;
    element.id = std::move(id);
    element.type = type;
    element.bounds = bounds;
    element.isEnabled = enabled;
    return element;
}

// Elements of a 100 × 50 point area at (1000, 500), captured at twice its size.
ElementDetectionResult annotatedScene(std::vector<DetectedElement> elements) {
    DetectionMetadata metadata(0, 0, "Ulmark", {}, std::nullopt, false);
    metadata.windowContext = WindowContext();
    // The window bounds differ from the capture bounds on purpose of the scene: the positions
    // expected below fit only the capture's area, so mapping by the window would fail the tests.
    metadata.windowContext->windowBounds = Rect(0, 0, 50, 50);
    metadata.captureCoordinateContext = CaptureCoordinateContext();
    metadata.captureCoordinateContext->logicalBounds = Rect(1000, 500, 100, 50);
    ElementDetectionResult result{"snap", "", {}, metadata};
    // Every element goes into the same group whatever its type, since the colour is chosen by the
    // element's own type field.
    result.elements.other = std::move(elements);
    return result;
}

// Two pixels for each point of the 100 × 50 scene. On pure white, any drawing shows as a change of
// colour.
std::shared_ptr<const platform::graphics::Image> whiteShot() {
    return platform::testing::makeSolidImage(200, 100, {255, 255, 255, 255});
}

// The box blue at alpha 0.8 over white gives about (51, 149, 255). Blue stays at 255 however
// little of the pixel is covered, while the limit on red lets partly covered edge pixels pass and
// turns away faint ones.
bool tintedBlue(PixelColor pixel) {
    return pixel.blue == 255 && pixel.red < 200 && pixel.green > pixel.red;
}
// A fully covered pixel is about (93, 210, 122). The blue box colour also has more green than red,
// so the comparison with blue is what tells the two apart.
bool tintedGreen(PixelColor pixel) {
    return pixel.green > pixel.red + 40 && pixel.green > pixel.blue + 20;
}
bool isWhite(PixelColor pixel) {
    return pixel == PixelColor{255, 255, 255, 255};
}

class ObservationAnnotationRendererDrawing : public ::testing::Test {
protected:
    // The renderer asks for the process's bold face, so one has to be installed before drawing.
    // The tests keep DejaVu Sans Bold to measure with, and their expected positions hold only
    // while the renderer draws with the same face.
    void SetUp() override {
        platform::fonts::installFontconfigTextFaces();
        face_ = platform::fonts::dejaVuSansBold();
    }
    // The lookup is shared by the process, so it is emptied again, including after the test that
    // installs a failing one.
    void TearDown() override { platform::graphics::installTextFaceLookup({}); }

    // The 8 has to match the renderer's labelFontSize, as does the size passed to rasterize
    // further down.
    platform::graphics::TextMetrics measured(const std::string& id) const { return face_->measure(id, 8); }

    std::shared_ptr<const platform::graphics::TextFace> face_;
};

TEST(ObservationAnnotationRenderer, DebugModeSwitchesTheNotes) {
    EXPECT_FALSE(ObservationAnnotationRenderer(false).debugMode());
    EXPECT_EQ(ObservationAnnotationRenderer(false).logger(), ObservationAnnotationLog{false});
    EXPECT_TRUE(ObservationAnnotationRenderer(true).debugMode());
    EXPECT_EQ(ObservationAnnotationRenderer(true).logger(), ObservationAnnotationLog{true});
}

// The values show that components are rounded and not cut off: 0.78 × 255 is 198.9 and gives 199,
// and 0.576 × 255 is 146.88 and gives 147.
TEST(ObservationAnnotationRenderer, BoxesAreColouredByTypeAtFourFifthsOpacity) {
    EXPECT_EQ(ObservationAnnotationRenderer::boxColor(ElementType::button), (PixelColor{0, 122, 255, 204}));
    EXPECT_EQ(ObservationAnnotationRenderer::boxColor(ElementType::link), (PixelColor{0, 122, 255, 204}));
    EXPECT_EQ(ObservationAnnotationRenderer::boxColor(ElementType::menu), (PixelColor{0, 122, 255, 204}));
    EXPECT_EQ(ObservationAnnotationRenderer::boxColor(ElementType::textField),
              (PixelColor{52, 199, 89, 204}));
    // These types have no case of their own and take the default grey.
    for (const ElementType type : {ElementType::staticText, ElementType::group, ElementType::other})
        EXPECT_EQ(ObservationAnnotationRenderer::boxColor(type), (PixelColor{142, 142, 147, 204}));
}

TEST_F(ObservationAnnotationRendererDrawing,
       BoxesEnabledElementsScaledIntoTheImageAndLabelsThemAboveOnQuietSpots) {
    // In image pixels: the button spans (20, 60)-(60, 80) from the top, the field (120, 20)-(180, 40).
    const auto result = annotatedScene({
        annotatedElement("btn", ElementType::button, Rect(1010, 530, 20, 10)),
        annotatedElement("field", ElementType::textField, Rect(1060, 510, 30, 10)),
        annotatedElement("off", ElementType::button, Rect(1010, 505, 20, 10), false),
    });
    ObservationAnnotationRenderer renderer(false);
    const auto image = renderer.renderAnnotatedImage(whiteShot(), result);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 200);
    ASSERT_EQ(image->height(), 100);

    // Box outlines, centred on the edges.
    EXPECT_TRUE(tintedBlue(image->pixel(20, 70)));
    // The right edge lies at x = 60 and the line is 1.5 wide, so it spans 59.25 to 60.75 and
    // covers most of column 59. The bottom edge at y = 80 reaches row 79 in the same way.
    EXPECT_TRUE(tintedBlue(image->pixel(59, 70)));
    EXPECT_TRUE(tintedBlue(image->pixel(30, 79)));
    EXPECT_TRUE(isWhite(image->pixel(30, 75)));
    EXPECT_TRUE(tintedGreen(image->pixel(120, 30)));
    EXPECT_TRUE(tintedGreen(image->pixel(150, 39)));
    // The field's centre is (150, 30), where its leader line ends; row 30 begins just past that
    // end and stays white.
    EXPECT_TRUE(isWhite(image->pixel(150, 30)));
    // The disabled button at (20, 10)-(60, 30) is not drawn.
    EXPECT_TRUE(isWhite(image->pixel(20, 20)));
    EXPECT_TRUE(isWhite(image->pixel(40, 10)));

    // White scores 1 everywhere, so each label goes 3 points above its element, centred; its box
    // is the text with 4 points either side and 2 above and below, the text inside.
    std::vector<platform::graphics::TextRun> runs;
    // Top edge and horizontal middle of each element in image pixels, in the order of the scene,
    // which is also the order in which labels are drawn.
    for (const auto& [id, top, midX] : {std::tuple{"btn", 60.0, 40.0}, std::tuple{"field", 20.0, 150.0}}) {
        const auto size = measured(id);
        const double labelMinX = midX - (size.width + 8) / 2;
        const double labelTop = top - 3 - (size.lineHeight + 4);
        // The text starts on whole pixels, so the position is rounded, while width and height stay
        // as measured.
        runs.push_back(
            {id, Rect(std::round(labelMinX + 4), std::round(labelTop + 2), size.width, size.lineHeight)});
        // The label's dark fill, left of where its text starts.
        const PixelColor fill = image->pixel(static_cast<std::int64_t>(std::ceil(labelMinX)) + 1,
                                             static_cast<std::int64_t>(std::ceil(labelTop)) + 1);
        // Black at alpha 0.7 leaves 0.3 × 255, about 77, of the white beneath. Equal red and green
        // show that the sample is the fill and not the coloured outline.
        EXPECT_NEAR(fill.red, 77, 4) << id;
        EXPECT_EQ(fill.red, fill.green) << id;
    }
    // Compares the whole layer, so a label for the disabled element would fail here too.
    EXPECT_EQ(image->textLayer(), runs);
    // The leader line runs from the middle of the button's top edge to its centre.
    EXPECT_TRUE(tintedBlue(image->pixel(40, 65)) || tintedBlue(image->pixel(39, 65)));
    // Five columns beside the leader line and still inside the box, which has no fill.
    EXPECT_TRUE(isWhite(image->pixel(45, 65)));
}

// The label box's dark fill (the element outlines and leader lines are lighter).
bool labelFill(PixelColor pixel) {
    // The limit lies between the fill, about 77, and the grey element outline, about 165 over
    // white; the blue outline is ruled out by its blue of 255.
    return pixel.red < 140 && pixel.green < 140 && pixel.blue < 140;
}

TEST_F(ObservationAnnotationRendererDrawing, EveryGlyphOfALabelLiesOnItsDarkBox) {
    // Three buttons side by side, each labelled above itself; ids with a descender, a wide
    // last character and a digit last.
    const std::vector<std::string> ids{"elem_1", "btn_W", "field_12"};
    const auto result = annotatedScene({
        annotatedElement(ids[0], ElementType::button, Rect(1005, 525, 15, 10)),
        annotatedElement(ids[1], ElementType::button, Rect(1040, 525, 15, 10)),
        annotatedElement(ids[2], ElementType::button, Rect(1075, 525, 15, 10)),
    });
    ObservationAnnotationRenderer renderer(false);
    const auto image = renderer.renderAnnotatedImage(whiteShot(), result);
    ASSERT_TRUE(image);
    // An element without a placement has no text run, so the count is checked first; otherwise the
    // loop would quietly skip its label.
    ASSERT_EQ(image->textLayer().size(), ids.size());
    for (const auto& run : image->textLayer()) {
        SCOPED_TRACE(run.text);
        // Where the face put each glyph pixel: its coverage, from where the text was drawn.
        const auto mask = face_->rasterize(run.text, 8);
        ASSERT_GT(mask.width, 0);
        // The search area is the text's bounds grown by 8 to the sides and 6 up and down. The
        // label box reaches only 4 and 2 beyond the text, so its edges lie well inside the area
        // and a box of the wrong size would show.
        const Rect box = platform::testing::inkBounds(*image, run.bounds.insetBy(-8, -6), labelFill);
        ASSERT_FALSE(box.isEmpty());
        std::int64_t glyphPixels = 0;
        for (std::int64_t row = 0; row < mask.height; ++row) {
            for (std::int64_t column = 0; column < mask.width; ++column) {
                const auto covered = mask.coverage[static_cast<std::size_t>(row * mask.width + column)];
                if (covered == 0)
                    continue;
                // The mask's left and top are offsets from where the text was drawn, so both are
                // added to reach image pixels.
                const auto x = static_cast<std::int64_t>(run.bounds.minX()) + mask.left + column;
                const auto y = static_cast<std::int64_t>(run.bounds.minY()) + mask.top + row;
                // Tests the middle of the pixel: column 12 covers 12 to 13, and its middle at 12.5
                // cannot fall on a box edge that lies on a whole pixel.
                EXPECT_TRUE(
                    box.contains(platform::Point{static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5}))
                    << "glyph pixel (" << x << ", " << y << ") outside the box " << box.minX() << ", "
                    << box.minY() << ", " << box.width() << " x " << box.height();
                // Drawn there: a pixel the glyph covers whole is white.
                if (covered == 255) {
                    EXPECT_TRUE(isWhite(image->pixel(x, y))) << x << ", " << y;
                }
                ++glyphPixels;
            }
        }
        // Makes sure that a real number of pixels was compared, since a blank mask would pass the
        // checks above without testing anything.
        EXPECT_GT(glyphPixels, 40);
    }
}

TEST_F(ObservationAnnotationRendererDrawing,
       AnElementOutsideTheCapturedAreaGetsAZeroBoxAtTheBottomLeftAndAPlacedLabel) {
    // The capture area ends at (1100, 550), so this element lies wholly outside it. It is enabled
    // all the same, and so still gets an outline and a label.
    const auto result =
        annotatedScene({annotatedElement("away", ElementType::button, Rect(5000, 5000, 10, 10))});
    ObservationAnnotationRenderer renderer(false);
    const auto image = renderer.renderAnnotatedImage(whiteShot(), result);
    ASSERT_TRUE(image);
    // The outline of a box without size is a dot around the bottom-left corner, reaching 0.75
    // pixels each way, which marks the corner pixel but not (1, 97).
    EXPECT_TRUE(tintedBlue(image->pixel(0, 99)));
    EXPECT_TRUE(isWhite(image->pixel(1, 97)));
    ASSERT_EQ(image->textLayer().size(), 1U);
    EXPECT_EQ(image->textLayer()[0].text, "away");
    // Spots above, below, left and at the top right leave the image; the bottom-right one, 3 points
    // right of the corner, is the first that stays.
    const auto size = measured("away");
    // The label box starts 3 pixels from the left and rests on the bottom edge, so the text begins
    // at 3 + 4 = 7 and ends 2 above row 100.
    EXPECT_EQ(image->textLayer()[0].bounds,
              Rect(3 + 4, std::round(100 - 2 - size.lineHeight), size.width, size.lineHeight));
}

TEST_F(ObservationAnnotationRendererDrawing, WritesAnOwnerOnlyPngBesideTheRawShotOrAtTheGivenPath) {
    const platform::testing::TempDir dir;
    // The raw shot is a JPEG, which shows that the result is a PNG with a .png name whatever the
    // input's format.
    platform::fs::writeFileAtomically(dir.path("raw.jpg"), platform::graphics::encodeJPEG(*whiteShot(), 0.9));
    const auto result =
        annotatedScene({annotatedElement("btn", ElementType::button, Rect(1010, 530, 20, 10))});
    ObservationAnnotationRenderer renderer(false);

    const auto beside = renderer.renderAnnotatedScreenshot(dir.path("raw.jpg"), result, std::nullopt);
    ASSERT_EQ(beside, dir.path("raw_annotated.png"));
    EXPECT_EQ(platform::fs::statusFollowingLinks(*beside).permissions, 0600U);
    const auto decoded = platform::graphics::decodePNG(platform::fs::readFileCapped(*beside, 1 << 24));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 200);
    EXPECT_EQ(decoded->height(), 100);
    // The text layer is still there after encoding and decoding, so the label can be checked from
    // the file itself.
    ASSERT_EQ(decoded->textLayer().size(), 1U);
    EXPECT_EQ(decoded->textLayer()[0].text, "btn");

    EXPECT_EQ(renderer.renderAnnotatedScreenshot(dir.path("raw.jpg"), result, dir.path("out.png")),
              dir.path("out.png"));
    EXPECT_TRUE(platform::fs::itemExists(dir.path("out.png")));
}

TEST_F(ObservationAnnotationRendererDrawing, NothingEnabledWritesNothing) {
    const platform::testing::TempDir dir;
    platform::fs::writeFileAtomically(dir.path("raw.png"), platform::graphics::encodePNG(*whiteShot()));
    ObservationAnnotationRenderer renderer(false);
    // Two ways to have nothing enabled: no elements at all, and a disabled one alone. The raw file
    // loads properly, since a load failure would throw instead of returning nothing.
    for (const auto& result :
         {annotatedScene({}),
          annotatedScene({annotatedElement("off", ElementType::button, Rect(1010, 530, 20, 10), false)})}) {
        EXPECT_EQ(renderer.renderAnnotatedScreenshot(dir.path("raw.png"), result, std::nullopt),
                  std::nullopt);
        EXPECT_FALSE(platform::fs::itemExists(dir.path("raw_annotated.png")));
        EXPECT_EQ(renderer.renderAnnotatedImage(whiteShot(), result), nullptr);
    }
}

TEST_F(ObservationAnnotationRendererDrawing, FailuresAreCaptureFailuresThatLeaveNoFile) {
    const platform::testing::TempDir dir;
    platform::fs::writeFileAtomically(dir.path("garbage.png"), platform::Bytes{1, 2, 3});
    platform::fs::writeFileAtomically(dir.path("raw.png"), platform::graphics::encodePNG(*whiteShot()));
    const auto result =
        annotatedScene({annotatedElement("btn", ElementType::button, Rect(1010, 530, 20, 10))});
    ObservationAnnotationRenderer renderer(false);
    // Returns the error that was thrown, or nothing if the call succeeded. Exceptions of other
    // types pass through and fail the test.
    const auto failure = [&](const std::string& path) -> std::optional<TovikError> {
        try {
            (void)renderer.renderAnnotatedScreenshot(path, result, dir.path("out.png"));
        } catch (const TovikError& error) {
            return error;
        }
        return std::nullopt;
    };
    // One file does not exist and the other holds bytes that are no image; both have to give the
    // same message, naming the raw path.
    for (const std::string name : {"missing.png", "garbage.png"}) {
        EXPECT_EQ(failure(dir.path(name)),
                  TovikError::captureFailed("Failed to load screenshot for annotation: " + dir.path(name)));
    }
    // Without a face to draw the labels in, the failure names what to install.
    platform::graphics::installTextFaceLookup([]() -> std::shared_ptr<const platform::graphics::TextFace> {
        return platform::fonts::loadFace("Zz No Such Family:bold", "Zz No Such Family", "fonts-zz-nosuch");
    });
    const auto missingFace = failure(dir.path("raw.png"));
    ASSERT_TRUE(missingFace);
    EXPECT_NE(missingFace->localizedDescription().find("install the fonts-zz-nosuch package"),
              std::string::npos)
        << missingFace->localizedDescription();
    // A match at position 0 means that the message starts with this prefix, so the face's error
    // was turned into a capture failure with its advice kept.
    EXPECT_EQ(missingFace->localizedDescription().rfind("Capture failed: ", 0), 0U);
    // All three failing calls were given this output path, so one check at the end covers them
    // all.
    EXPECT_FALSE(platform::fs::itemExists(dir.path("out.png")));
}

} // namespace
} // namespace tovik::automation
