/*
 * Checks where a label lands beside a detected element: which spots are offered, which are ruled
 * out, how the rest are scored and what happens once none is left. Apart from the last test,
 * scores come from a scripted rule, so a winner follows from rectangles and plain numbers instead
 * of pixels. The fixture shares its detector with the placer it builds, which lets a test read
 * back the regions that were scored. Rectangles have their origin at the bottom left, so "above"
 * means a larger y.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SmartLabelPlacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Testing/ImageTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using Placer = SmartLabelPlacer;
using Type = LabelPlacementPositionType;

// Scores each spot by a rule of the test's own and records every spot it was asked about.
class ScriptedPlacementDetector final : public SmartLabelPlacerTextDetecting {
public:
    // The rule must hold a callable, since calling an empty std::function throws at the first
    // scored spot.
    explicit ScriptedPlacementDetector(std::function<float(const Rect&)> rule) : rule_(std::move(rule)) {}
    // The image is ignored, so in scripted tests the picture counts for its size and not for its
    // pixels. The region is stored before the rule runs, which keeps `asked` in call order.
    float scoreRegionForLabelPlacement(const Rect& region, const platform::graphics::Image&) override {
        asked.push_back(region);
        return rule_(region);
    }
    std::vector<Rect> asked;

private:
    std::function<float(const Rect&)> rule_;
};

// Sets no position: the tests pass the element's rectangle separately, next to the element.
DetectedElement placedElement(const std::string& id, ElementType type) {
    DetectedElement element;
    element.id = id;
    element.type = type;
    element.isEnabled = true;
    return element;
}

class SmartLabelPlacerTest : public ::testing::Test {
protected:
    // Each call replaces `detector`, so a test that builds several placers reads back the regions
    // of the latest one. The default rule scores each spot 1, which leaves order and validity to
    // decide.
    Placer placer(std::function<float(const Rect&)> rule = [](const Rect&) { return 1.0F; }) {
        detector = std::make_shared<ScriptedPlacementDetector>(std::move(rule));
        return Placer(image, 8, false, ObservationAnnotationLog{}, detector);
    }

    std::shared_ptr<const platform::graphics::Image> image =
        platform::testing::makeSolidImage(400, 300, {255, 255, 255, 255});
    // Shared with the placer, so `asked` can still be read after a search. Null until `placer` has
    // been called.
    std::shared_ptr<ScriptedPlacementDetector> detector;
    const Size label{20, 10};
};

TEST_F(SmartLabelPlacerTest, CandidatesAreGeneratedInTheirFixedOrderAndCornersOnlyForButtonsAndLinks) {
    const Rect r(100, 100, 60, 20);
    const auto button =
        LabelPlacementGeometry::candidatePositions(placedElement("b", ElementType::button), r, label, 3);
    // With a gap of 3, the spot above starts at y = 100 + 20 + 3 = 123 and is centred at x = 100 +
    // (60 - 20) / 2 = 120. Below starts at 100 - 3 - 10 = 87. Left spots start at x = 100 - 3 - 20
    // = 77, right ones at 160 + 3 = 163. Top corners align the label's upper edge with the
    // element's, 120 - 10 = 110, while the plain sides centre it at 105.
    const std::vector<LabelPlacementGeometry::Candidate> expected{
        {Rect(120, 123, 20, 10), 0, Type::externalAbove},
        {Rect(120, 87, 20, 10), 1, Type::externalBelow},
        {Rect(77, 110, 20, 10), 2, Type::externalTopLeft},
        {Rect(163, 110, 20, 10), 3, Type::externalTopRight},
        {Rect(77, 100, 20, 10), 4, Type::externalBottomLeft},
        {Rect(163, 100, 20, 10), 5, Type::externalBottomRight},
        {Rect(163, 105, 20, 10), 6, Type::externalRight},
        {Rect(77, 105, 20, 10), 7, Type::externalLeft},
    };
    EXPECT_EQ(button, expected);
    EXPECT_EQ(
        LabelPlacementGeometry::candidatePositions(placedElement("l", ElementType::link), r, label, 3).size(),
        8u);
    const auto field =
        LabelPlacementGeometry::candidatePositions(placedElement("t", ElementType::textField), r, label, 3);
    // Without corners the remaining spots keep their indices 0, 1, 6 and 7 and are not renumbered.
    // The connection point is looked up by that index, so a renumbered right spot would get the
    // wrong point.
    EXPECT_EQ(field, (std::vector<LabelPlacementGeometry::Candidate>{expected[0], expected[1], expected[6],
                                                                     expected[7]}));

    // Above and below connect at the middle of the top and bottom edges, right and left at the
    // middle of the side edges, and the corner indices at the element's centre (130, 110). Indices
    // outside 0 to 7 have no point.
    const std::vector<std::pair<std::int64_t, std::optional<Point>>> points{
        {0, Point{130, 120}}, {1, Point{130, 100}}, {2, Point{130, 110}}, {5, Point{130, 110}},
        {6, Point{160, 110}}, {7, Point{100, 110}}, {8, std::nullopt},    {-1, std::nullopt}};
    for (const auto& [index, point] : points) {
        SCOPED_TRACE(index);
        EXPECT_EQ(LabelPlacementGeometry::connectionPoint(index, r, true), point);
        // The last argument switches the leader off altogether, even for an index that has a
        // point.
        EXPECT_EQ(LabelPlacementGeometry::connectionPoint(index, r, false), std::nullopt);
    }
    // The raw names are matched in full: the short form "above" is not accepted for
    // `externalAbove`.
    EXPECT_EQ(platform::rawValue(Type::externalTopLeft), "externalTopLeft");
    EXPECT_EQ(platform::fromRawValue<LabelPlacementPositionType>("externalBelow"), Type::externalBelow);
    EXPECT_EQ(platform::fromRawValue<LabelPlacementPositionType>("above"), std::nullopt);
}

TEST_F(SmartLabelPlacerTest, AClearSpotAboveWinsThreePointsOverTheTopEdgeWithItsConnectionPoint) {
    auto p = placer();
    const auto field = placedElement("t", ElementType::textField);
    const Rect r(100, 100, 60, 20);
    // The element's own box is in the list of boxes and must not stop its label from being placed.
    const auto placement = p.findBestLabelPosition(field, r, label, {}, {{field, r}});
    EXPECT_EQ(placement, (Placer::Placement{Rect(120, 123, 20, 10), Point{130, 120}}));
    // Each spot was scored over its 6-point margin.
    EXPECT_EQ(detector->asked.front(), Rect(114, 117, 32, 22));
}

TEST_F(SmartLabelPlacerTest, BonusesCapsAndTiesChooseTheSpot) {
    const auto field = placedElement("t", ElementType::textField);
    const Rect r(100, 100, 60, 20);
    // The spots' padded regions, told apart by their origins.
    const auto aboveRegion = [](const Rect& region) { return region.minY() > 110; };
    const auto belowRegion = [](const Rect& region) { return region.maxY() < 110; };
    struct Row {
        const char* label;
        std::function<float(const Rect&)> rule;
        Type winner;
    };
    // The factor is 1.2 above, 1.1 below and 1 at the sides, with the product capped at 1. In the
    // capped row 0.9 × 1.2 = 1.08 and 0.95 × 1.1 = 1.045 both become 1, so the higher base below
    // gains nothing and the earlier spot wins.
    const std::vector<Row> rows{
        // Equal bases: 0.5 × 1.2 beats 0.5 × 1.1.
        {"equal bases", [](const Rect&) { return 0.5F; }, Type::externalAbove},
        // Below's bonus lifts 0.6 to 0.66 over above's 0.54 and the sides' 0.65.
        {"below lifted past the sides",
         [&](const Rect& region) { return aboveRegion(region)   ? 0.45F
                                          : belowRegion(region) ? 0.6F
                                                                : 0.65F; },
         Type::externalBelow},
        // Both capped at 1: above comes first.
        {"both capped", [&](const Rect& region) { return aboveRegion(region) ? 0.9F : 0.95F; },
         Type::externalAbove},
        // The first of equal scores wins: right before left.
        {"a tie of the sides",
         [&](const Rect& region) { return aboveRegion(region) || belowRegion(region) ? 0.0F : 0.3F; },
         Type::externalRight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto p = placer(row.rule);
        const auto candidates = LabelPlacementGeometry::candidatePositions(field, r, label, 3);
        // No other boxes or labels are passed, so the scores alone decide.
        const auto placement = p.findBestLabelPosition(field, r, label, {}, {});
        ASSERT_TRUE(placement.has_value());
        // A placement carries no position type, so the type is recovered by matching its rectangle
        // against the candidates, which must be built with the same gap of 3.
        const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const auto& c) { return c.rect == placement->labelRect; });
        ASSERT_NE(chosen, candidates.end());
        EXPECT_EQ(chosen->type, row.winner);
    }
    auto p = placer([](const Rect&) { return 0.9F; });
    const auto scored = p.scorePositions(LabelPlacementGeometry::candidatePositions(field, r, label, 3), r);
    ASSERT_EQ(scored.size(), 4u);
    EXPECT_EQ(scored[0].score, 1.0F);
    // The comparison is exact, so the expected value repeats the same float multiplication. A
    // decimal literal such as 0.99F could differ in the last bit.
    EXPECT_EQ(scored[1].score, 0.9F * 1.1F);
    EXPECT_EQ(scored[2].score, 0.9F);
}

TEST_F(SmartLabelPlacerTest, ValidityKeepsLabelsNearTheImageAndOffOtherElementsAndLabels) {
    auto p = placer();
    // A button in the image's top-left corner (y grows upwards): the spots above it and to its left
    // leave the image by more than 5 points.
    const auto button = placedElement("b", ElementType::button);
    // The image is 400 by 300, so this box touches its top edge. The spot above would reach y =
    // 303 + 10 = 313, 13 points outside, and the three left spots start at x = 0 - 3 - 20 = -23.
    // The top right spot ends at exactly 300 and stays.
    const Rect corner(0, 280, 40, 20);
    const auto candidates = LabelPlacementGeometry::candidatePositions(button, corner, label, 3);
    std::vector<Type> kept;
    for (const auto& c : p.filterValidPositions(candidates, button, {}, {{button, corner}}, false, false))
        kept.push_back(c.type);
    EXPECT_EQ(kept, (std::vector<Type>{Type::externalBelow, Type::externalTopRight, Type::externalBottomRight,
                                       Type::externalRight}));
    // With the first flag set, spots far outside the image are kept too, so all eight candidates
    // come back.
    EXPECT_EQ(p.filterValidPositions(candidates, button, {}, {}, true, false).size(), 8u);

    // Another element's box and an earlier label rule spots out; the element's own box does not.
    const auto field = placedElement("t", ElementType::textField);
    const Rect r(100, 100, 60, 20);
    const auto fieldCandidates = LabelPlacementGeometry::candidatePositions(field, r, label, 3);
    const auto other = placedElement("o", ElementType::staticText);
    // The other box spans x 115 to 125 and y 125 to 130, which cuts into the spot above (x from
    // 120, y from 123).
    const std::vector<Placer::ElementBox> boxes{{field, r}, {other, Rect(115, 125, 10, 5)}};
    // This earlier label lies inside the right spot, which spans x 163 to 183 and y 105 to 115.
    const std::vector<Placer::PlacedLabel> labels{{Rect(165, 108, 4, 4), other}};
    kept.clear();
    for (const auto& c : p.filterValidPositions(fieldCandidates, field, labels, boxes, false, false))
        kept.push_back(c.type);
    EXPECT_EQ(kept, (std::vector<Type>{Type::externalBelow, Type::externalLeft}));
}

TEST_F(SmartLabelPlacerTest, SideLabelsOfPlainElementsDrawNoLeaderUntilTheRelaxedPass) {
    const auto text = placedElement("s", ElementType::staticText);
    const Rect r(100, 100, 60, 20);
    // Only the right spot passes: its padded region starts at x = 163 - 6 = 157, or at 160 in the
    // relaxed pass, while the one above starts at 114.
    auto p = placer([](const Rect& region) { return region.minX() > 150 ? 0.8F : 0.0F; });
    const auto strict = p.findBestLabelPosition(text, r, label, {}, {});
    EXPECT_EQ(strict, (Placer::Placement{Rect(163, 105, 20, 10), std::nullopt}));

    // With the strict spots all covered, the relaxed pass 6 points out keeps its leader.
    const auto blocker = placedElement("x", ElementType::other);
    // Each blocker cuts into one strict spot but stays clear of the same spot 6 points out. On the
    // right the blocker ends at x = 165: the strict label starts at 163 and overlaps it, the
    // relaxed one at 166 does not.
    const std::vector<Placer::ElementBox> boxes{{text, r},
                                                {blocker, Rect(95, 121, 70, 5)},
                                                {blocker, Rect(95, 94, 70, 5)},
                                                {blocker, Rect(161, 100, 4, 20)},
                                                {blocker, Rect(94, 100, 5, 20)}};
    const auto relaxed = p.findBestLabelPosition(text, r, label, {}, boxes);
    EXPECT_EQ(relaxed, (Placer::Placement{Rect(166, 105, 20, 10), Point{160, 110}}));
}

TEST_F(SmartLabelPlacerTest, WithEveryOutsideSpotTakenTheLabelGoesInside) {
    const Rect r(100, 100, 60, 30);
    const auto wall = placedElement("w", ElementType::other);
    // This earlier label covers the whole image and far beyond, so both the strict and the relaxed
    // pass run out of spots.
    const std::vector<Placer::PlacedLabel> everywhere{{Rect(-1000, -1000, 3000, 3000), wall}};
    // Corner spots sit 2 points inside the element: x = 100 + 2 = 102 and y = 130 - 2 - 10 = 118
    // on the left, x = 160 - 2 - 20 = 138 on the right.
    const Rect topLeft(102, 118, 20, 10);
    const Rect topRight(138, 118, 20, 10);
    const Rect centre(120, 110, 20, 10);
    struct Row {
        const char* label;
        ElementType type;
        std::function<float(const Rect&)> rule;
        Rect expected;
    };
    // A corner scoring 0.6 is taken and one scoring 0.5 is not; the centre is the fallback and
    // needs no score. The rules compare whole rectangles, so these rows also rely on inside spots
    // being scored without the 6-point margin.
    const std::vector<Row> rows{
        {"a button's clear top left", ElementType::button, [](const Rect&) { return 0.6F; }, topLeft},
        {"a button's top right", ElementType::button,
         [&](const Rect& spot) { return spot == topRight ? 0.6F : 0.5F; }, topRight},
        {"a button's centre", ElementType::button, [](const Rect&) { return 0.5F; }, centre},
        {"a field tries the top left only", ElementType::textField,
         [&](const Rect& spot) { return spot == topRight ? 1.0F : 0.0F; }, centre},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto p = placer(row.rule);
        const auto element = placedElement("e", row.type);
        EXPECT_EQ(p.findBestLabelPosition(element, r, label, everywhere, {}),
                  (Placer::Placement{row.expected, std::nullopt}));
    }
    // A label larger than the element never sits in a corner.
    auto p = placer();
    // The default rule scores 1, so size alone rules the corners out here. Centring the label
    // gives x = (10 - 20) / 2 = -5 and y = (5 - 10) / 2 = -2.5, so it may stick out of the
    // element.
    EXPECT_EQ(p.findInternalPosition(placedElement("e", ElementType::button), Rect(0, 0, 10, 5), label),
              (Placer::Placement{Rect(-5, -2.5, 20, 10), std::nullopt}));
}

TEST_F(SmartLabelPlacerTest, APlacerWithoutADetectorScoresTheScreenshotItself) {
    // A busy checkerboard above the element and white below it.
    const auto busy =
        platform::testing::makeImage(400, 300, platform::graphics::ImageAlphaInfo::premultipliedLast,
                                     [](std::int64_t column, std::int64_t row) {
                                         // Rows count from the top, so row 170 lies at y = 300 -
                                         // 170 = 130. The padded region above the element spans y
                                         // 117 to 139 and reaches into the pattern, while those
                                         // below and at the sides stay in the white part.
                                         const std::uint8_t level =
                                             row < 170 && (column + row) % 2 == 0 ? 0 : 255;
                                         return platform::graphics::PixelColor{level, level, level, 255};
                                     });
    Placer own(busy, 8, false, ObservationAnnotationLog{});
    const auto field = placedElement("t", ElementType::textField);
    const Rect r(100, 100, 60, 20);
    const auto placement = own.findBestLabelPosition(field, r, label, {}, {});
    // Above loses its usual lead to the busy pixels. Below comes next in order and has a bonus
    // over the equally white sides.
    EXPECT_EQ(placement, (Placer::Placement{Rect(120, 87, 20, 10), Point{130, 100}}));
    EXPECT_EQ(own.imageSize(), (Size{400, 300}));
}

} // namespace
} // namespace tovik::automation
