/*
 * Chooses a decoder by the leading bytes of the data and holds the size check and the error texts
 * for the codecs. decodeImage hands a match on to decodePNG or decodeJPEG. The PNG decoder calls
 * checkDecodableSize twice, on the raw header bytes and again on the size libpng reports, before
 * it allocates pixels. Failures leave as ImageCodecError, except in appendBytes, which returns
 * false.
 */
#include "Platform/Graphics/ImageCodec.hpp"

#include <algorithm>

#include "Platform/Core/Checked.hpp"

namespace platform::graphics {

ImageCodecError::ImageCodecError(Kind kind, std::string format, std::string detail)
    : kind_(kind), format_(std::move(format)), detail_(std::move(detail)) {}

std::optional<std::string> ImageCodecError::errorDescription() const {
    switch (kind_) {
    case Kind::unsupportedFormat:
        return "The data is not a PNG or JPEG image.";
    case Kind::corruptData:
        return "The " + format_ + " data could not be decoded: " + detail_;
    case Kind::imageTooLarge:
        return "The " + format_ + " image is too large to decode: " + detail_;
    case Kind::encodingFailed:
        return "The image could not be encoded as " + format_ + ": " + detail_;
    }
    return std::nullopt;
}

void detail::checkDecodableSize(std::string_view format, std::uint64_t width, std::uint64_t height) {
    const auto size = [&] { return std::to_string(width) + " × " + std::to_string(height) + " pixels"; };
    // Zero is tested first, so an empty image counts as corrupt and not as too large.
    if (width == 0 || height == 0) {
        throw ImageCodecError(ImageCodecError::Kind::corruptData, std::string(format),
                              "the image is " + size());
    }
    const auto pixels = checkedMultiply(width, height);
    // An overflow in either product leaves bytes empty, and the test below then stops before it
    // reads pixels. Two sides of 4294967295 multiply without overflow, but the factor of four no
    // longer fits.
    const auto bytes = pixels ? checkedMultiply(*pixels, std::uint64_t{4}) : std::nullopt;
    if (!bytes || *pixels > static_cast<std::uint64_t>(kMaximumImagePixelCount)) {
        throw ImageCodecError(ImageCodecError::Kind::imageTooLarge, std::string(format),
                              size() + " exceed the limit of " + std::to_string(kMaximumImagePixelCount) +
                                  " pixels");
    }
}

bool detail::appendBytes(Bytes& output, const std::uint8_t* data, std::size_t length) noexcept {
    try {
        output.insert(output.end(), data, data + length);
        return true;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<const Image> decodeImage(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
    const auto startsWith = [&](std::span<const std::uint8_t> signature) {
        // The length is compared first so that std::equal never reads past the end of short data.
        return data.size() >= signature.size() &&
               std::equal(signature.begin(), signature.end(), data.begin());
    };
    if (startsWith(png))
        return decodePNG(data);
    if (startsWith(jpeg))
        return decodeJPEG(data);
    throw ImageCodecError(ImageCodecError::Kind::unsupportedFormat, "", "unknown signature");
}

} // namespace platform::graphics
