#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/PixelLayout.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The codec's words for an encoder that could not even be started.
constexpr std::string_view kPngEncoderNotStarted = "libpng could not start an encoder";

} // namespace

platform::Bytes pngData(const platform::graphics::Image& image) {
    try {
        return platform::graphics::encodePNG(image);
    } catch (const platform::graphics::ImageCodecError& error) {
        if (error.detail() == kPngEncoderNotStarted) throw TovikError::captureFailed("Failed to create PNG destination");
        throw TovikError::captureFailed("Failed to finalize PNG data");
    }
}

std::shared_ptr<const platform::graphics::Image>
pngRoundTripImage(const std::shared_ptr<const platform::graphics::Image>& image) {
    return platform::graphics::detail::everyPixelOpaque(*image) ? image : nullptr;
}

} // namespace tovik::automation
