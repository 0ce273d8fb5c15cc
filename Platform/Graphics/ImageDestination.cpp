/*
 * Takes one image and encodes it as PNG or JPEG: `make` fixes type and count, `addImage` holds the
 * image, and `finalize` picks the encoder.
 */
#include "Platform/Graphics/ImageDestination.hpp"

#include "Platform/Graphics/ImageCodec.hpp"

namespace platform::graphics {

std::optional<ImageDestination> ImageDestination::make(std::string_view type, std::int64_t count) {
    if ((type != "public.png" && type != "public.jpeg") || count != 1) return std::nullopt;
    return ImageDestination(std::string(type), count);
}

void ImageDestination::addImage(std::shared_ptr<const Image> image, std::optional<double> lossyCompressionQuality) {
    ++added_;
    image_ = std::move(image);
    quality_ = lossyCompressionQuality;
}

std::optional<Bytes> ImageDestination::finalize() {
    if (finalized_ || added_ != count_ || !image_) return std::nullopt;
    // Set before encoding, so a refused encode uses up the destination too; the return above
    // leaves it usable.
    finalized_ = true;
    try {
        if (type_ == "public.png") return encodePNG(*image_);
        return encodeJPEG(*image_, quality_.value_or(0.9));
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace platform::graphics
