#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

#include "Platform/Graphics/ImageCodec.hpp"

// Apart from the result's coding, which every program that reads a reply links: a program
// that only reads results need not carry the image codecs and their libraries.
namespace tovik::automation {

std::shared_ptr<const platform::graphics::Image> CaptureResult::decodedImage() const {
    if (image)
        return image;
    return platform::graphics::decodeImage(imageData);
}

} // namespace tovik::automation
