#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRRecognizing.hpp"

namespace tovik::automation {

OCRTextResult OCRRecognizing::recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                            OCRRecognitionQuality /*quality*/) {
    return recognizeText(imageData, timeoutSeconds);
}

OCRTextResult OCRRecognizing::recognizeText(const platform::Bytes& imageData, double timeoutSeconds,
                                            const std::vector<OCRRecognitionRegion>& /*regions*/) {
    return recognizeText(imageData, timeoutSeconds);
}

} // namespace tovik::automation
