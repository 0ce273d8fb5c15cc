/*
 * Supplies the default bodies that reduce each richer request to the simplest one. A captured-text
 * call drops the image, and the recognizeText form it reaches drops the quality or the regions.
 * Each step is a virtual call, so a subclass's override of a later form is used.
 */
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

OCRTextResult
OCRRecognizing::recognizeCapturedText(const platform::Bytes& imageData,
                                      const std::shared_ptr<const platform::graphics::Image>& /*image*/,
                                      double timeoutSeconds, OCRRecognitionQuality quality) {
    // The quality is still passed on, so an override of that form receives it.
    return recognizeText(imageData, timeoutSeconds, quality);
}

OCRTextResult OCRRecognizing::recognizeCapturedText(
    const platform::Bytes& imageData, const std::shared_ptr<const platform::graphics::Image>& /*image*/,
    double timeoutSeconds, const std::vector<OCRRecognitionRegion>& regions) {
    return recognizeText(imageData, timeoutSeconds, regions);
}

} // namespace tovik::automation
