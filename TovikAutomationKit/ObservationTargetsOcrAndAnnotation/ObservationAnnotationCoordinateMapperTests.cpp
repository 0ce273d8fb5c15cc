#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationCoordinateMapper.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovik::automation {
namespace {

using Mapper = ObservationAnnotationCoordinateMapper;
using platform::Point;
using platform::Rect;
using platform::Size;

DetectedElement mappedElement(const std::string& id, Rect bounds) {
    DetectedElement element;
    element.id = id;
    element.bounds = bounds;
    return element;
}

ElementDetectionResult mappedResult(std::optional<Rect> windowBounds, std::optional<Rect> logicalBounds,
                                    std::vector<DetectedElement> elements = {}) {
    DetectionMetadata metadata(0, 0, "Ulmark", {}, std::nullopt, false);
    if (windowBounds) {
        metadata.windowContext = WindowContext();
        metadata.windowContext->windowBounds = windowBounds;
    }
    if (logicalBounds) {
        metadata.captureCoordinateContext = CaptureCoordinateContext();
        metadata.captureCoordinateContext->logicalBounds = logicalBounds;
    }
    ElementDetectionResult result{"snap", "", {}, metadata};
    result.elements.other = std::move(elements);
    return result;
}

TEST(ObservationAnnotationCoordinateMapper, TheCapturedAreaComesFromTheCaptureThenTheWindowThenTheElements) {
    const Size image{400, 300};
    const Rect window(50, 60, 800, 600);
    const Rect captured(40, 50, 820, 620);
    EXPECT_EQ(Mapper::logicalBounds(mappedResult(window, captured), image), captured);
    EXPECT_EQ(Mapper::logicalBounds(mappedResult(window, std::nullopt), image), window);
    EXPECT_EQ(Mapper::windowOrigin(mappedResult(window, captured)), (Point{50, 60}));

    EXPECT_EQ(Mapper::windowOrigin(mappedResult(std::nullopt, std::nullopt)), (Point{0, 0}));
    const auto loose =
        mappedResult(std::nullopt, std::nullopt,
                     {mappedElement("a", Rect(100, 200, 10, 10)), mappedElement("b", Rect(300, 50, 5, 5))});
    EXPECT_EQ(Mapper::windowOrigin(loose), (Point{100, 50}));
    EXPECT_EQ(Mapper::logicalBounds(loose, image), Rect(100, 50, 400, 300));
    // An element starting at that origin lands in the image's top-left corner.
    EXPECT_EQ(Mapper::drawingRect(mappedElement("c", Rect(100, 50, 20, 10)), image, Point{100, 50}),
              Rect(0, 290, 20, 10));
}

TEST(ObservationAnnotationCoordinateMapper, ElementsAreClippedScaledAndFlippedIntoTheImage) {
    // Twice as many image points as screen points.
    const Size image{400, 200};
    const Rect logical(100, 100, 200, 100);
    struct Row {
        const char* label;
        Rect bounds;
        Rect expected;
    };
    const std::vector<Row> rows{
        {"inside", Rect(150, 120, 20, 10), Rect(100, 140, 40, 20)},
        {"reaching past the bottom right", Rect(250, 150, 100, 100), Rect(300, 0, 100, 100)},
        {"wholly outside", Rect(0, 0, 50, 50), Rect()},
        {"touching an edge only", Rect(300, 100, 10, 10), Rect()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Mapper::drawingRect(mappedElement("e", row.bounds), image, logical), row.expected);
    }
    EXPECT_EQ(Mapper::drawingRect(mappedElement("e", Rect(150, 120, 20, 10)), image, Rect(100, 100, 0, 100)),
              Rect());
}

} // namespace
} // namespace tovik::automation
