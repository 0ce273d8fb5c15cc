#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SmartLabelPlacer.hpp"

#include <algorithm>
#include <utility>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/AcceleratedTextDetector.hpp"

namespace tovik::automation {
namespace {

constexpr double kLabelBoundaryTolerance = 5;
constexpr float kAboveBonus = 1.2F;
constexpr float kBelowBonus = 1.1F;
constexpr float kClearInsideScore = 0.5F;

} // namespace

SmartLabelPlacer::SmartLabelPlacer(std::shared_ptr<const platform::graphics::Image> image, double fontSize,
                                   bool debugMode, ObservationAnnotationLog logger,
                                   std::shared_ptr<SmartLabelPlacerTextDetecting> textDetector)
    : image_(std::move(image)), imageSize_{static_cast<double>(image_->width()),
                                           static_cast<double>(image_->height())},
      textDetector_(textDetector ? std::move(textDetector)
                                 : std::make_shared<AcceleratedTextDetector>(logger)),
      fontSize_(fontSize), debugMode_(debugMode), logger_(logger) {}

std::optional<SmartLabelPlacer::Placement> SmartLabelPlacer::findBestLabelPosition(
    const DetectedElement& element, const platform::Rect& elementRect, platform::Size labelSize,
    const std::vector<PlacedLabel>& existingLabels, const std::vector<ElementBox>& allElements) {
    const auto strict =
        LabelPlacementGeometry::candidatePositions(element, elementRect, labelSize, labelSpacing);
    const auto strictValid =
        filterValidPositions(strict, element, existingLabels, allElements, false, debugMode_);
    if (!strictValid.empty())
        return bestPlacement(scorePositions(strictValid, elementRect), elementRect, strict.size(), false);

    const auto relaxed =
        LabelPlacementGeometry::candidatePositions(element, elementRect, labelSize, relaxedLabelSpacing);
    const auto relaxedValid =
        filterValidPositions(relaxed, element, existingLabels, allElements, true, debugMode_);
    if (!relaxedValid.empty())
        return bestPlacement(scorePositions(relaxedValid, elementRect), elementRect, relaxed.size(), true);

    return findInternalPosition(element, elementRect, labelSize);
}

std::optional<SmartLabelPlacer::Placement>
SmartLabelPlacer::bestPlacement(const std::vector<ScoredCandidate>& scored, const platform::Rect& elementRect,
                                std::size_t generated, bool relaxed) {
    if (scored.empty())
        return std::nullopt;
    const ScoredCandidate* best = &scored.front();
    for (const auto& candidate : scored)
        if (candidate.score > best->score)
            best = &candidate;
    const std::int64_t index = best->candidate.index;
    // In the strict pass an index beyond the generated spots (right and left of an element
    // without corner spots) draws no leader line.
    const bool isExternal = relaxed || (index >= 0 && static_cast<std::size_t>(index) < generated);
    return Placement{best->candidate.rect,
                     LabelPlacementGeometry::connectionPoint(index, elementRect, isExternal)};
}

std::vector<SmartLabelPlacer::Candidate> SmartLabelPlacer::filterValidPositions(
    const std::vector<Candidate>& candidates, const DetectedElement& element,
    const std::vector<PlacedLabel>& existingLabels, const std::vector<ElementBox>& allElements,
    bool allowBoundaryOverflow, bool /*logRejections*/) const {
    std::vector<Candidate> valid;
    for (const auto& candidate : candidates) {
        const platform::Rect& rect = candidate.rect;
        if (!allowBoundaryOverflow && (rect.minX() < -kLabelBoundaryTolerance ||
                                       rect.maxX() > imageSize_.width + kLabelBoundaryTolerance ||
                                       rect.minY() < -kLabelBoundaryTolerance ||
                                       rect.maxY() > imageSize_.height + kLabelBoundaryTolerance))
            continue;
        const bool coversElement =
            std::any_of(allElements.begin(), allElements.end(), [&](const ElementBox& box) {
                return box.element.id != element.id && rect.intersects(box.rect);
            });
        const bool coversLabel =
            std::any_of(existingLabels.begin(), existingLabels.end(),
                        [&](const PlacedLabel& label) { return rect.intersects(label.rect); });
        if (!coversElement && !coversLabel)
            valid.push_back(candidate);
    }
    return valid;
}

std::vector<SmartLabelPlacer::ScoredCandidate>
SmartLabelPlacer::scorePositions(const std::vector<Candidate>& candidates,
                                 const platform::Rect& /*elementRect*/) {
    const platform::Rect imageRect(0, 0, imageSize_.width, imageSize_.height);
    std::vector<ScoredCandidate> scored;
    scored.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        const platform::Rect padded = candidate.rect.insetBy(-scoreRegionPadding, -scoreRegionPadding);
        const platform::Rect clipped = padded.intersection(imageRect);
        float score =
            textDetector_->scoreRegionForLabelPlacement(clipped.isNull() ? padded : clipped, *image_);
        if (candidate.type == LabelPlacementPositionType::externalAbove)
            score *= kAboveBonus;
        else if (candidate.type == LabelPlacementPositionType::externalBelow)
            score *= kBelowBonus;
        scored.push_back({candidate, std::min(score, 1.0F)});
    }
    return scored;
}

SmartLabelPlacer::Placement SmartLabelPlacer::findInternalPosition(const DetectedElement& element,
                                                                   const platform::Rect& elementRect,
                                                                   platform::Size labelSize) {
    const platform::Rect& r = elementRect;
    const double w = labelSize.width;
    const double h = labelSize.height;
    std::vector<platform::Rect> inside{
        platform::Rect(r.minX() + cornerInset, r.maxY() - h - cornerInset, w, h)};
    if (LabelPlacementGeometry::placesLabelsAtCorners(element))
        inside.emplace_back(r.maxX() - w - cornerInset, r.maxY() - h - cornerInset, w, h);
    for (const auto& spot : inside)
        if (r.contains(spot) &&
            textDetector_->scoreRegionForLabelPlacement(spot, *image_) > kClearInsideScore)
            return Placement{spot, std::nullopt};
    return Placement{platform::Rect(r.midX() - w / 2, r.midY() - h / 2, w, h), std::nullopt};
}

} // namespace tovik::automation
