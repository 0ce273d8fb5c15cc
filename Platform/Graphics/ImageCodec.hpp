#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Graphics/Image.hpp"

// PNG and JPEG in and out of memory. Decoding is defensive: the header is read and the size judged
// against kMaximumImagePixelCount before any pixel memory is taken, every byte the libraries
// complain about fails the decode, and nothing of the libraries' error handling escapes.

namespace platform::graphics {

// The keyword of the one iTXt chunk in which PNG files keep an image's text layer.
inline constexpr std::string_view kTextLayerKeyword = "platform.text-layer";

// An image could not be encoded or decoded.
class ImageCodecError : public Error {
public:
    enum class Kind : std::int64_t {
        unsupportedFormat = 1, // the bytes are neither a PNG nor a JPEG file
        corruptData = 2,       // truncated or malformed data; the library's complaint is the detail
        imageTooLarge = 3,     // the header announces more pixels than may be decoded
        encodingFailed = 4,    // the encoder refused; the reason is the detail
    };

    ImageCodecError(Kind kind, std::string format, std::string detail);

    Kind kind() const { return kind_; }
    // "PNG" or "JPEG" (empty when the format is unknown).
    const std::string& format() const { return format_; }
    const std::string& detail() const { return detail_; }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return "platform.graphics.ImageCodecError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }

private:
    Kind kind_;
    std::string format_;
    std::string detail_;
};

// The image as a PNG file: 8-bit RGBA with straight colour when the image has alpha, 8-bit RGB
// otherwise, not interlaced; a non-empty text layer goes into one iTXt chunk keyed
// kTextLayerKeyword ahead of the image data.
Bytes encodePNG(const Image& image);

// The first image of a PNG file (an animation's default image), as 8-bit RGBA with straight
// colour (`last`) when the file has alpha or transparency and with a skipped fourth byte
// (`noneSkipLast`) otherwise; palettes, grey, 16-bit samples and interlacing are converted. The
// text layer comes back from its chunk (a layer that does not parse is dropped with it).
std::shared_ptr<const Image> decodePNG(std::span<const std::uint8_t> data);

// The image as a baseline JPEG file at `quality` from 0 (smallest) to 1 (best). JPEG has no
// alpha: colour is written as if over black, and the text layer is not kept.
Bytes encodeJPEG(const Image& image, double quality);

// A JPEG file as `noneSkipLast` pixels without a text layer. Warnings of the decoder (a truncated
// file it would pad with grey, for one) fail the decode.
std::shared_ptr<const Image> decodeJPEG(std::span<const std::uint8_t> data);

// The first image of a PNG or JPEG file, told apart by its signature.
std::shared_ptr<const Image> decodeImage(std::span<const std::uint8_t> data);

// The CRC-32 a PNG chunk carries over `typeAndData`, its type and data.
std::uint32_t pngChunkChecksum(std::span<const std::uint8_t> typeAndData);

namespace detail {
// Refuses a header whose four bytes per pixel do not fit in 64 bits or whose pixel count exceeds
// kMaximumImagePixelCount, before the decoder takes any pixel memory.
void checkDecodableSize(std::string_view format, std::uint64_t width, std::uint64_t height);
// Appends `length` bytes; false when memory runs out, so that the codecs' C callbacks can report
// it through the library instead of unwinding through its frames.
bool appendBytes(Bytes& output, const std::uint8_t* data, std::size_t length) noexcept;
// Runs `work`, turning a failed allocation into the codec's own error of `kind`.
template <typename F>
auto convertingAllocationFailure(std::string_view format, ImageCodecError::Kind kind, F&& work)
    -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw ImageCodecError(kind, std::string(format), "out of memory");
    }
}
} // namespace detail

} // namespace platform::graphics
