#pragma once

#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognitionQuality.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognitionRegion.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRTextResult.hpp"

namespace tovik::automation {

// Recognises the text in an encoded image (PNG, JPEG, ...). A recogniser need implement only
// the first form: the others fall back to it, ignoring the quality and the regions. A subclass
// that overrides only the first brings the others in with `using OCRRecognizing::recognizeText;`.
class OCRRecognizing {
public:
    virtual ~OCRRecognizing() = default;

    virtual OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds) = 0;
    virtual OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                        OCRRecognitionQuality quality);
    virtual OCRTextResult recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                        const std::vector<OCRRecognitionRegion>& regions);
};

} // namespace tovik::automation
