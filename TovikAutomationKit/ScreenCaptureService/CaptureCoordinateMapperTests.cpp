/*
 * Checks how a coordinate context is built from capture metadata, how it is written to and read
 * from JSON, and how the mapper uses it. The context tests start from full metadata and pin which
 * source supplies the bounds and scales. The mapper tests skip the metadata and build contexts
 * that hold just bounds and a delivered size, then run a table of points with either a result or
 * an error. The last test fixes the texts that the mapping errors show.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMapper.hpp"
#include "TovikAutomationKit/ScreenCaptureService/CaptureCoordinateMappingError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using Error = CaptureCoordinateMappingError;
using Space = CaptureCoordinateSpace;

const json::CoderOptions kPlain = json::CoderOptions::plain();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const platform::Date kWhen = platform::Date::fromReferenceDateSeconds(0);

// A window whose bounds differ from the viewport's in the first test, so a context that took the
// wrong source would show it.
ServiceWindowInfo window() {
    ServiceWindowInfo info;
    info.windowID = 42;
    info.title = "Untitled";
    info.bounds = platform::Rect(10, 20, 500, 400);
    info.index = 3;
    info.screenIndex = 1;
    info.screenName = "Side";
    return info;
}

// The display starts at x 1440, not at the origin, and has scale 2, so a dropped offset or a
// default scale of 1 would be noticed.
const DisplayInfo kDisplay{1, "Side", platform::Rect(1440, 0, 1920, 1080), 2};

// Sets the two fields the mapper reads and leaves the others at their defaults.
CaptureCoordinateContext context(std::optional<platform::Rect> bounds, platform::Size delivered) {
    CaptureCoordinateContext result;
    result.logicalBounds = bounds;
    result.deliveredImageSize = delivered;
    return result;
}

// The context must take the viewport's last rectangle, 15, 25, 100 by 50, over the window's 10,
// 20, 500 by 400.
TEST(CaptureCoordinateContextTest, ViewportBoundsWinOverTheWindowAndSetTheOutputScale) {
    const CaptureViewport viewport{platform::Rect(10, 20, 500, 400), platform::Rect(5, 5, 100, 50),
                                   platform::Rect(5, 5, 100, 50), platform::Rect(15, 25, 100, 50),
                                   platform::Size{1000, 800}};
    // The third value, 7, is a decoy output scale. It disagrees with the image, so the test can
    // tell a measured scale from a copied one.
    const CaptureDiagnostics diagnostics{CaptureScalePreference::native,
                                         2,
                                         7,
                                         "display",
                                         platform::Size{200, 100},
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt};
    const CaptureMetadata metadata(platform::Size{200, 100}, CaptureMode::window, std::nullopt, std::nullopt,
                                   window(), kDisplay, kWhen, diagnostics, viewport);
    const CaptureCoordinateContext built(metadata, "S1");
    EXPECT_EQ(built.version, 1);
    EXPECT_EQ(built.referenceID, "S1");
    EXPECT_EQ(built.logicalBounds, platform::Rect(15, 25, 100, 50));
    // Measured as 200 delivered pixels over 100 points of viewport width, which gives 2 and not
    // the 7 in the diagnostics.
    EXPECT_EQ(built.outputScale, 2);
    EXPECT_EQ(built.nativeScale, 2);
    EXPECT_EQ(built.requestedScale, CaptureScalePreference::native);
    EXPECT_EQ(built.display, (CaptureCoordinateContext::DisplayIdentity{1, "Side"}));
    EXPECT_EQ(built.window, (CaptureCoordinateContext::WindowIdentity{42, "Untitled", 3, 1, "Side"}));
    EXPECT_EQ(built.viewport, viewport);
    // Encoding and decoding must lose nothing, with the display, window and viewport all present.
    EXPECT_EQ(json::decode<CaptureCoordinateContext>(json::encode(built, kPlain), kPlain), built);
}

// With neither viewport nor window the bounds come from the display. The output scale is then 3840
// pixels over 1920 points, which is 2, the same as the display's own scale.
TEST(CaptureCoordinateContextTest, ScreenCaptureWithoutDiagnosticsTakesTheDisplay) {
    const CaptureMetadata metadata(platform::Size{3840, 2160}, CaptureMode::screen, std::nullopt,
                                   std::nullopt, std::nullopt, kDisplay, kWhen);
    const CaptureCoordinateContext built(metadata, std::nullopt);
    EXPECT_EQ(built.logicalBounds, kDisplay.bounds);
    EXPECT_EQ(built.nativeScale, 2);
    EXPECT_EQ(built.outputScale, 2);
    EXPECT_FALSE(built.requestedScale);
    EXPECT_TRUE(built.display);
    EXPECT_FALSE(built.window);
    // The whole text is compared, so key order counts, and absent members such as the window and
    // requested scale must be left out instead of written as null.
    EXPECT_EQ(
        json::encode(built, kPlain),
        R"({"version":1,"logical_space":"global_display_points","origin":"top_left",)"
        R"("logical_bounds":[[1440,0],[1920,1080]],"delivered_image_size":[3840,2160],"native_scale":2,)"
        R"("output_scale":2,"display":{"index":1,"name":"Side"}})");
}

// An area capture with no window, display or viewport leaves nothing to take bounds from, and
// therefore no width to measure a scale against.
TEST(CaptureCoordinateContextTest, WithoutAnySourceThereAreNoBoundsAndOnlyGlobalPointsMap) {
    const CaptureMetadata bare(platform::Size{10, 10}, CaptureMode::area, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, kWhen);
    const CaptureCoordinateContext built(bare, std::nullopt);
    EXPECT_FALSE(built.logicalBounds);
    EXPECT_FALSE(built.outputScale);
    EXPECT_EQ(json::encode(built, kPlain),
              R"({"version":1,"logical_space":"global_display_points","origin":"top_left",)"
              R"("delivered_image_size":[10,10]})");
    const CaptureDiagnostics diagnostics{CaptureScalePreference::logical1x,
                                         1,
                                         3,
                                         "s",
                                         platform::Size{10, 10},
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt,
                                         std::nullopt};
    // With no bounds to divide by, the output scale falls back to the one in the diagnostics, 3,
    // although the native scale there is 1.
    EXPECT_EQ(CaptureCoordinateContext(bare.withDiagnostics(diagnostics), std::nullopt).outputScale, 3);

    // Global points need no reference, so a negative x passes through unchanged.
    EXPECT_EQ(CaptureCoordinateMapper::globalPoint({-5, 7}, Space::globalDisplayPoints, built),
              (platform::Point{-5, 7}));
    // Checks the error's type alone; the block below also checks which error it is.
    EXPECT_THROW(CaptureCoordinateMapper::globalPoint({0, 0}, Space::imagePixels, built), Error);
    try {
        CaptureCoordinateMapper::globalPoint({0, 0}, Space::normalized, built);
        // Reached only if the call returned, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::missingLogicalBounds());
    }
}

TEST(CaptureCoordinateContextTest, DecodingKeepsTheVersionAndRefusesOtherSpaces) {
    const auto decoded = json::decode<CaptureCoordinateContext>(
        R"({"version":7,"logical_space":"global_display_points","origin":"top_left","delivered_image_size":[1,2],)"
        R"("reference_id":null,"window":{"window_id":5,"title":"","index":0,"screen_index":null}})",
        kPlain);
    // The number read is kept as it is; decoding neither refuses 7 nor resets it to 1.
    EXPECT_EQ(decoded.version, 7);
    EXPECT_FALSE(decoded.referenceID);
    // The null screen index and the screen name that is not there at all both decode as absent,
    // while the empty title is a proper value.
    EXPECT_EQ(decoded.window,
              (CaptureCoordinateContext::WindowIdentity{5, "", 0, std::nullopt, std::nullopt}));
    // The origin is checked and not just read: a known key with another value counts as corrupted
    // data.
    EXPECT_EQ(decodingFailure<CaptureCoordinateContext>(
                  R"({"version":1,"logical_space":"global_display_points","origin":"bottom_left",)"
                  R"("delivered_image_size":[1,2]})")
                  .kind(),
              json::DecodingError::Kind::dataCorrupted);
    // The version has no default when decoding, so leaving it out is an error.
    EXPECT_EQ(
        decodingFailure<CaptureCoordinateContext>(
            R"({"logical_space":"global_display_points","origin":"top_left","delivered_image_size":[1,2]})")
            .kind(),
        json::DecodingError::Kind::keyNotFound);
    // The title may be empty, as above, but it may not be missing.
    EXPECT_EQ(
        decodingFailure<CaptureCoordinateContext::WindowIdentity>(R"({"window_id":5,"index":0})").kind(),
        json::DecodingError::Kind::keyNotFound);
    // This number is one more than the largest signed 64-bit integer, so it must be refused and
    // not wrapped to a negative window number.
    EXPECT_EQ(decodingFailure<CaptureCoordinateContext::WindowIdentity>(
                  R"({"window_id":9223372036854775808,"title":"","index":0})")
                  .kind(),
              json::DecodingError::Kind::dataCorrupted);
    // Half a point of height is enough to make two contexts differ.
    EXPECT_NE(context(platform::Rect(0, 0, 1, 1), {1, 1}), context(platform::Rect(0, 0, 1, 1.5), {1, 1}));
}

// The raw texts are in snake case and are matched exactly, so the enumerator's own spelling is
// refused. Only global points can do without a reference, in line with the mapper's early return.
TEST(CaptureCoordinateSpaceTest, TextsAndReferenceNeeds) {
    EXPECT_EQ(platform::fromRawValue<Space>("image_pixels"), Space::imagePixels);
    EXPECT_FALSE(platform::fromRawValue<Space>("imagePixels"));
    EXPECT_FALSE(requiresReference(Space::globalDisplayPoints));
    EXPECT_TRUE(requiresReference(Space::imagePixels));
    EXPECT_TRUE(requiresReference(Space::normalized));
    EXPECT_EQ(decodingFailure<Space>(R"("points")").kind(), json::DecodingError::Kind::dataCorrupted);
}

TEST(CaptureCoordinateMapperTest, MappingTable) {
    const platform::Rect bounds(100, 200, 800, 600);
    // Each row fills either the expected point or the error, and the loop below relies on that to
    // tell a wrong outcome from a right one.
    struct Row {
        platform::Point point;
        Space space;
        std::optional<platform::Rect> bounds;
        platform::Size delivered;
        std::optional<platform::Point> expected;
        std::optional<Error> error;
    };
    // Half the bounds' 800 by 600 in each direction, so one delivered pixel covers two points.
    const platform::Size delivered{400, 300};
    // The first two rows reach the same centre by different spaces: 0.5 of 800 plus 100, and 200
    // over 400 times 800 plus 100, are both 500. Normalized 1, 1 lands on the far corner at 900,
    // 800, while the last pixel, 399, 299, stops at 898, 798. Other rows fix the order of the
    // checks: NaN is reported even without bounds, and a zero delivered width matters to image
    // pixels but not to normalized points.
    const Row rows[] = {
        {{0.5, 0.5}, Space::normalized, bounds, delivered, platform::Point{500, 500}, std::nullopt},
        {{200, 150}, Space::imagePixels, bounds, delivered, platform::Point{500, 500}, std::nullopt},
        {{1, 1}, Space::normalized, bounds, delivered, platform::Point{900, 800}, std::nullopt},
        {{0, 0}, Space::normalized, bounds, delivered, platform::Point{100, 200}, std::nullopt},
        {{399, 299}, Space::imagePixels, bounds, delivered, platform::Point{898, 798}, std::nullopt},
        {{400, 0}, Space::imagePixels, bounds, delivered, std::nullopt, Error::imagePointOutOfBounds()},
        {{0, 300}, Space::imagePixels, bounds, delivered, std::nullopt, Error::imagePointOutOfBounds()},
        {{-1, 0}, Space::imagePixels, bounds, delivered, std::nullopt, Error::imagePointOutOfBounds()},
        {{1.5, 0}, Space::normalized, bounds, delivered, std::nullopt, Error::normalizedPointOutOfBounds()},
        {{0, -0.1}, Space::normalized, bounds, delivered, std::nullopt, Error::normalizedPointOutOfBounds()},
        {{1, 1}, Space::imagePixels, bounds, {0, 300}, std::nullopt, Error::invalidDeliveredImageSize()},
        {{0.5, 0.5}, Space::normalized, bounds, {0, 300}, platform::Point{500, 500}, std::nullopt},
        {{kInfinity, 0},
         Space::globalDisplayPoints,
         bounds,
         delivered,
         std::nullopt,
         Error::invalidCoordinate()},
        {{0, kNaN}, Space::normalized, bounds, delivered, std::nullopt, Error::invalidCoordinate()},
        {{kNaN, 0}, Space::imagePixels, std::nullopt, delivered, std::nullopt, Error::invalidCoordinate()},
        {{0.5, 0.5},
         Space::normalized,
         platform::Rect(0, 0, 0, 10),
         delivered,
         std::nullopt,
         Error::missingLogicalBounds()},
        {{1, 1},
         Space::imagePixels,
         platform::Rect(0, 0, 10, 0),
         delivered,
         std::nullopt,
         Error::missingLogicalBounds()},
        // Bounds are read standardised.
        {{0.5, 0.5},
         Space::normalized,
         platform::Rect(900, 800, -800, -600),
         delivered,
         platform::Point{500, 500},
         std::nullopt},
    };
    for (const Row& row : rows) {
        // Names the point and space in a failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(std::to_string(row.point.x) + "," + std::to_string(row.point.y) + " " +
                     std::string(platform::rawValue(row.space)));
        const CaptureCoordinateContext reference = context(row.bounds, row.delivered);
        try {
            const platform::Point mapped =
                CaptureCoordinateMapper::globalPoint(row.point, row.space, reference);
            // Ends the test if a row that should fail has mapped, before the empty expected point
            // is read.
            ASSERT_TRUE(row.expected) << "mapped to " << mapped.x << "," << mapped.y;
            EXPECT_EQ(mapped, *row.expected);
        } catch (const Error& error) {
            // The same guard for the other direction: a row that should map but threw stops here
            // and prints the error's text.
            ASSERT_TRUE(row.error) << error.localizedDescription();
            EXPECT_EQ(error, *row.error);
        }
    }
}

// These texts are shown to the caller, so a change in wording has to be made here as well. Two of
// them also say how to recover, by capturing a fresh snapshot.
TEST(CaptureCoordinateMappingErrorTest, MessagesTellTheAgentWhatToDo) {
    const std::pair<Error, const char*> rows[] = {
        {Error::invalidCoordinate(), "Coordinates must contain finite numbers."},
        {Error::missingLogicalBounds(),
         "The coordinate reference has no logical capture bounds. Capture a fresh snapshot."},
        {Error::invalidDeliveredImageSize(),
         "The coordinate reference has an invalid delivered image size. Capture a fresh snapshot."},
        {Error::imagePointOutOfBounds(), "Image-pixel coordinates are outside the delivered image bounds."},
        {Error::normalizedPointOutOfBounds(), "Normalized coordinates must be between 0 and 1 inclusive."},
    };
    for (const auto& [error, message] : rows) {
        EXPECT_EQ(error.localizedDescription(), message);
        // The description carries the whole message, and no separate reason is given.
        EXPECT_FALSE(error.failureReason());
    }
    // The mapping table compares errors by equality, which tells the cases apart only if different
    // kinds are unequal.
    EXPECT_NE(Error::invalidCoordinate(), Error::missingLogicalBounds());
    EXPECT_NE(std::hash<Error>{}(Error::invalidCoordinate()),
              std::hash<Error>{}(Error::imagePointOutOfBounds()));
}

} // namespace
} // namespace tovik::automation
