/*
 * Computes where a label can sit around an element and where the line back to the element starts.
 * Each candidate from candidatePositions carries a fixed index, which connectionPoint later turns
 * into a point on the element, so the numbers in the two methods have to agree. Nothing is checked
 * against the image's edges or other labels here.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/LabelPlacementGeometry.hpp"

namespace tovik::automation {

bool LabelPlacementGeometry::placesLabelsAtCorners(const DetectedElement& element) {
    return element.type == ElementType::button || element.type == ElementType::link;
}

std::vector<LabelPlacementGeometry::Candidate>
LabelPlacementGeometry::candidatePositions(const DetectedElement& element, const platform::Rect& elementRect,
                                           platform::Size labelSize, double spacing) {
    using Type = LabelPlacementPositionType;
    const platform::Rect& r = elementRect;
    const double w = labelSize.width;
    const double h = labelSize.height;
    const auto at = [&](double x, double y, std::int64_t index, Type type) {
        return Candidate{platform::Rect(x, y, w, h), index, type};
    };
    // For an element at (100, 100) sized 40 x 20, a 30 x 10 label and spacing 4, above starts at
    // (105, 124) and below at (105, 86).
    std::vector<Candidate> candidates{at(r.midX() - w / 2, r.maxY() + spacing, 0, Type::externalAbove),
                                      at(r.midX() - w / 2, r.minY() - h - spacing, 1, Type::externalBelow)};
    // Other elements skip 2 to 5, so their list holds 0, 1, 6, 7 and an index must not be used as
    // a list position.
    if (placesLabelsAtCorners(element)) {
        // Spacing applies sideways only; the label's top edge lines up with the element's, here at
        // (66, 110).
        candidates.push_back(at(r.minX() - w - spacing, r.maxY() - h, 2, Type::externalTopLeft));
        candidates.push_back(at(r.maxX() + spacing, r.maxY() - h, 3, Type::externalTopRight));
        candidates.push_back(at(r.minX() - w - spacing, r.minY(), 4, Type::externalBottomLeft));
        candidates.push_back(at(r.maxX() + spacing, r.minY(), 5, Type::externalBottomRight));
    }
    candidates.push_back(at(r.maxX() + spacing, r.midY() - h / 2, 6, Type::externalRight));
    candidates.push_back(at(r.minX() - w - spacing, r.midY() - h / 2, 7, Type::externalLeft));
    return candidates;
}

std::optional<platform::Point> LabelPlacementGeometry::connectionPoint(std::int64_t index,
                                                                       const platform::Rect& elementRect,
                                                                       bool isExternal) {
    if (!isExternal)
        return std::nullopt;
    const platform::Rect& r = elementRect;
    switch (index) {
    case 0:
        return platform::Point{r.midX(), r.maxY()};
    case 1:
        return platform::Point{r.midX(), r.minY()};
    case 2:
    case 3:
    case 4:
    case 5:
        return platform::Point{r.midX(), r.midY()};
    case 6:
        return platform::Point{r.maxX(), r.midY()};
    case 7:
        return platform::Point{r.minX(), r.midY()};
    default:
        return std::nullopt;
    }
}

} // namespace tovik::automation
