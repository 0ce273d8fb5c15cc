#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElements.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognitionRegion.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"

namespace tovik::automation {

// Recognised text as element evidence, and as the names of buttons the accessibility tree left
// unnamed. OCR text becomes static-text elements that mark themselves as OCR evidence, never
// action targets. Pure and stateless; nothing here throws.
class ObservationOCRMapper {
public:
    ObservationOCRMapper() = delete;

    // One static-text element per observation at least `minConfidence` confident (a confidence
    // that is no number never is) whose box, flipped into the window's top-left coordinates, is
    // wider and taller than 2 points; numbered "<idPrefix>_1", "_2", ... over the elements made.
    static std::vector<DetectedElement> elements(const OCRTextResult& from,
                                                 const platform::Rect& windowBounds, float minConfidence,
                                                 const std::string& idPrefix);
    // A whole detection result made of recognised text alone, its elements in `other`, mapped
    // into the context's window bounds or else the image.
    static ElementDetectionResult detectionResult(const OCRTextResult& from,
                                                  const std::optional<std::string>& snapshotID,
                                                  const std::string& screenshotPath,
                                                  const std::optional<WindowContext>& windowContext,
                                                  double detectionTime, float minConfidence);
    // `into` with its buttons' missing labels recovered and the OCR elements added to `other`;
    // the method gains `methodSuffix` unless it already names OCR, so merging again changes
    // nothing more.
    static ElementDetectionResult merge(const OCRTextResult& ocrResult,
                                        const std::vector<DetectedElement>& ocrElements,
                                        const ElementDetectionResult& into, const std::string& methodSuffix);
    // Whether a button of the result needs its name read from the pixels.
    static bool needsSemanticLabelRecovery(const std::optional<ElementDetectionResult>& in);
    // Where to read those names: each such button grown by `padding`, cut to the window and
    // normalised to it (origin top-left); nothing without a window of positive size.
    static std::vector<OCRRecognitionRegion>
    semanticLabelRecognitionRegions(const std::optional<ElementDetectionResult>& in,
                                    const platform::Rect& windowBounds, double padding);
    // The groups with each button that needs a name given the OCR text lying on it, in reading
    // order, and its label's origin recorded as "labelSource" "ocr".
    static DetectedElements recoverSemanticLabels(const DetectedElements& in,
                                                  const std::vector<DetectedElement>& from);
    // Whether a complete result shows any of the hints (ignoring case), or any text at all
    // without hints.
    static bool matches(const OCRTextResult& result, const std::vector<std::string>& hints);

private:
    static bool needsSemanticLabelRecovery(const DetectedElement& element);
    static DetectedElement recoverSemanticLabel(const DetectedElement& for_,
                                                const std::vector<DetectedElement>& from);
    // The text trimmed, when it says more than that the element is a button.
    static std::optional<std::string> nonGenericButtonText(const std::optional<std::string>& text);
    static std::string normalizedIdentifierLabel(const std::string& text);
};

} // namespace tovik::automation
