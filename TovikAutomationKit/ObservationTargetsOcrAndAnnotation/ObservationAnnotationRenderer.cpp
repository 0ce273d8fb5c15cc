#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationAnnotationRenderer.hpp"

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

ObservationAnnotationRenderer::ObservationAnnotationRenderer(bool debugMode)
    : logger_{debugMode}, debugMode_(debugMode) {}

std::optional<std::string> ObservationAnnotationRenderer::renderAnnotatedScreenshot(
    const std::string& /*originalPath*/, const ElementDetectionResult& /*detectionResult*/,
    const std::optional<std::string>& /*annotatedPath*/) {
    throw TovikError::notImplemented("renderAnnotatedScreenshot");
}

} // namespace tovik::automation
