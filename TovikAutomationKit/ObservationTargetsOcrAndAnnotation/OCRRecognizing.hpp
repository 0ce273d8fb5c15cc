#pragma once

#include <memory>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Graphics/Image.hpp"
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

    // The same two forms for a capture whose decoded image the caller already holds: `image` is
    // what decoding `imageData` gives, or null when there is none at hand. A recogniser that
    // decodes for itself may read `image` in place of the bytes; by default the bytes are read
    // as above and `image` is ignored.
    virtual OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                                const std::shared_ptr<const platform::graphics::Image>& image,
                                                double timeoutSeconds, OCRRecognitionQuality quality);
    virtual OCRTextResult recognizeCapturedText(const platform::Bytes& imageData,
                                                const std::shared_ptr<const platform::graphics::Image>& image,
                                                double timeoutSeconds,
                                                const std::vector<OCRRecognitionRegion>& regions);
};

} // namespace tovik::automation
