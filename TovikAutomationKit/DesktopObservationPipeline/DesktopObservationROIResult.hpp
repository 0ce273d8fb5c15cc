#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

namespace tovik::automation {

// An observation's capture, elements and recognised text reduced to one region of the window.
struct DesktopObservationROIResult {
    CaptureResult capture;
    std::optional<ElementDetectionResult> elements;
    std::optional<OCRTextResult> ocr;
};

} // namespace tovik::automation
