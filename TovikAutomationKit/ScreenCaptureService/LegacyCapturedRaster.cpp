/*
 * Decodes the screenshot tool's PNG bytes, with the structure check in front and a test for a
 * complete bitmap behind.
 */
#include "TovikAutomationKit/ScreenCaptureService/LegacyCapturedRaster.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyPNGValidator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

std::shared_ptr<const platform::graphics::Image> decodedScreencapturePNG(const platform::Bytes& bytes) {
    const auto undecodable = [] { return TovikError::captureFailed("Failed to decode screencapture output"); };
    if (!LegacyPNGValidator::hasValidStructureAndCRC(bytes)) throw undecodable();
    const auto source = platform::graphics::ImageSource::make(bytes);
    auto image = source ? source->createImageAtIndex(0) : nullptr;
    if (!image) throw undecodable();
    // An image of 200 rows at 800 bytes each needs 160000 bytes; fewer are refused, as is a
    // product that overflows.
    const auto needed = platform::checkedMultiply(image->bytesPerRow(), image->height());
    if (!needed || *needed < 1 || platform::narrow<std::int64_t>(image->data().size()).value_or(INT64_MAX) < *needed)
        throw undecodable();
    return image;
}

} // namespace

// Members are initialised in declaration order, image before pngData, so the bytes are decoded
// before they are moved away.
LegacyCapturedRaster::LegacyCapturedRaster(platform::Bytes systemScreencapturePNG)
    : image(decodedScreencapturePNG(systemScreencapturePNG)), pngData(std::move(systemScreencapturePNG)) {}

} // namespace tovik::automation
