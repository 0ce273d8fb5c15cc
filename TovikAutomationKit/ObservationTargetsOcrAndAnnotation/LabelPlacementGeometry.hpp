#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/LabelPlacementPositionType.hpp"

namespace tovik::automation {

// The spots a label may take around its element and where its leader line starts, in the drawing
// space of the annotated image (points, origin at the bottom left, so maxY is the top edge).
class LabelPlacementGeometry {
public:
    // One spot; `index` is fixed per spot, not the position in a list.
    struct Candidate {
        platform::Rect rect;
        std::int64_t index = 0;
        LabelPlacementPositionType type = LabelPlacementPositionType::externalAbove;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    LabelPlacementGeometry() = delete;

    // Above, below, the four corners (buttons and links only), right and left, each `spacing` away
    // from `elementRect`, in that order.
    static std::vector<Candidate> candidatePositions(const DetectedElement& element,
                                                     const platform::Rect& elementRect,
                                                     platform::Size labelSize, double spacing);
    // The middle of the edge that faces the spot of `index`, or the centre for a corner; nothing
    // for an inside label or an unknown index.
    static std::optional<platform::Point> connectionPoint(std::int64_t index,
                                                          const platform::Rect& elementRect, bool isExternal);
    // Buttons and links get the corner spots, and a second inside corner.
    static bool placesLabelsAtCorners(const DetectedElement& element);
};

} // namespace tovik::automation
