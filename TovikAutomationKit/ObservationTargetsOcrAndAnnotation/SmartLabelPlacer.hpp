#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/LabelPlacementGeometry.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationLog.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SmartLabelPlacerTextDetecting.hpp"

namespace tovik::automation {

// Chooses where an element's id label goes on an annotated screenshot: just outside the element,
// inside the image, over no other element or earlier label, on the quietest spot the text
// detector finds; with relaxed rules when nothing qualifies; inside the element last. All
// geometry is in the drawing space (image points, origin at the bottom left). One per rendering,
// on the main thread; it remembers nothing between calls, so the caller passes the labels placed
// so far each time.
class SmartLabelPlacer {
public:
    using Candidate = LabelPlacementGeometry::Candidate;

    struct ScoredCandidate {
        Candidate candidate;
        float score = 0;
    };
    struct PlacedLabel {
        platform::Rect rect;
        DetectedElement element;
    };
    struct ElementBox {
        DetectedElement element;
        platform::Rect rect;
    };
    struct Placement {
        platform::Rect labelRect;
        std::optional<platform::Point> connectionPoint;

        friend bool operator==(const Placement&, const Placement&) = default;
    };

    static constexpr double labelSpacing = 3;
    static constexpr double relaxedLabelSpacing = 6;
    static constexpr double cornerInset = 2;
    static constexpr double scoreRegionPadding = 6;

    // Without a detector the placer scores with an edge-density detector of its own.
    SmartLabelPlacer(std::shared_ptr<const platform::graphics::Image> image, double fontSize, bool debugMode,
                     ObservationAnnotationLog logger,
                     std::shared_ptr<SmartLabelPlacerTextDetecting> textDetector = nullptr);

    platform::Size imageSize() const { return imageSize_; }
    double fontSize() const { return fontSize_; }
    bool debugMode() const { return debugMode_; }
    const ObservationAnnotationLog& logger() const { return logger_; }

    // Strict pass, relaxed pass, then the inside of the element.
    std::optional<Placement> findBestLabelPosition(const DetectedElement& element,
                                                   const platform::Rect& elementRect,
                                                   platform::Size labelSize,
                                                   const std::vector<PlacedLabel>& existingLabels,
                                                   const std::vector<ElementBox>& allElements);

    // The candidates that stay within 5 points of the image (unless overflow is allowed) and
    // overlap no other element's box and no placed label, in their order.
    std::vector<Candidate> filterValidPositions(const std::vector<Candidate>& candidates,
                                                const DetectedElement& element,
                                                const std::vector<PlacedLabel>& existingLabels,
                                                const std::vector<ElementBox>& allElements,
                                                bool allowBoundaryOverflow, bool logRejections) const;
    // The detector's score of each candidate's padded spot, above and below favoured.
    std::vector<ScoredCandidate> scorePositions(const std::vector<Candidate>& candidates,
                                                const platform::Rect& elementRect);
    // The inside top-left corner (for buttons and links also the top-right one) when clear, else
    // the element's centre; never a leader line.
    Placement findInternalPosition(const DetectedElement& element, const platform::Rect& elementRect,
                                   platform::Size labelSize);

private:
    // The first of the highest-scored candidates as a placement.
    static std::optional<Placement> bestPlacement(const std::vector<ScoredCandidate>& scored,
                                                  const platform::Rect& elementRect, std::size_t generated,
                                                  bool relaxed);

    std::shared_ptr<const platform::graphics::Image> image_;
    platform::Size imageSize_;
    std::shared_ptr<SmartLabelPlacerTextDetecting> textDetector_;
    double fontSize_;
    bool debugMode_;
    ObservationAnnotationLog logger_;
};

} // namespace tovik::automation
