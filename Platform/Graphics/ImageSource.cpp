/*
 * Recognises an image held in memory by its leading bytes, reads size, frame count and
 * completeness from the container's structure, and decodes pixels when a frame is first asked for.
 * PNG and JPEG are parsed once, at construction; for TIFF only the directory count is kept, and
 * each later query opens the data again. Decode results, failures included, are cached behind a
 * mutex, and a cached failure makes that frame's status invalid from then on. Thumbnails start
 * from the same cache, are turned by the file's orientation and then shrunk.
 */
#include "Platform/Graphics/ImageSource.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>

#include "Platform/Core/Checked.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

namespace platform::graphics {

namespace {

enum class SourceFormat : std::uint8_t { unknown, png, jpeg, tiff, gif };

// The size test comes first, so data shorter than the signature is a mismatch and is not read past
// its end.
bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

SourceFormat formatOf(std::span<const std::uint8_t> data) {
    if (startsWith(data, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return SourceFormat::png;
    if (startsWith(data, {0xFF, 0xD8, 0xFF})) return SourceFormat::jpeg;
    // The number 42 follows the file's own byte order: little-endian after "II", big-endian after
    // "MM".
    if (startsWith(data, {'I', 'I', 42, 0}) || startsWith(data, {'M', 'M', 0, 42})) return SourceFormat::tiff;
    if (startsWith(data, {'G', 'I', 'F', '8', '7', 'a'}) || startsWith(data, {'G', 'I', 'F', '8', '9', 'a'})) {
        return SourceFormat::gif;
    }
    return SourceFormat::unknown;
}

// Callers must have checked that four bytes lie at `at`. Each byte is widened before its shift, as
// a bare `uint8_t` would become a signed int and a top byte of 0x80 or more would reach the sign
// bit.
std::uint32_t bigEndian32(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 24U | static_cast<std::uint32_t>(data[at + 1]) << 16U |
           static_cast<std::uint32_t>(data[at + 2]) << 8U | data[at + 3];
}

std::uint32_t bigEndian16(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 8U | data[at + 1];
}

// The size is as stored, before `orientation` is applied; orientations 5 to 8 swap the two sides
// for display.
struct FrameHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::int64_t> orientation;
};

// What a PNG or JPEG file says of its first frame without a pixel being decoded: its header, the
// number of frames, and whether its structure is whole.
struct FileHeader {
    std::optional<FrameHeader> frame;
    std::int64_t frames = 0;
    // Invalid by default, so a parser that gives up early can return the header as it stands.
    ImageSourceStatus structure = ImageSourceStatus::invalidData;
};

// PNG's four-byte integers (lengths, sizes) stop at 2^31 - 1.
constexpr std::uint32_t kLargestPngInteger = 0x7FFFFFFF;

bool isChunkType(std::span<const std::uint8_t> type, std::string_view name) {
    return std::equal(type.begin(), type.end(), name.begin(), name.end());
}

bool isChunkTypeByte(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// The chunks of a PNG file whose header has been read, up to "IEND": each framed within the data
// with its checksum right, the image data in one run, no second header and no critical chunk the
// decoder does not know. An "acTL" before the image data sets `frames`.
ImageSourceStatus pngStructure(std::span<const std::uint8_t> data, std::int64_t& frames) {
    bool imageData = false;
    bool imageDataEnded = false;
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and checksum, four each. Running short
    // here or at the length test below means a cut file, reported as incomplete and not as
    // invalid.
    while (at + 12 <= data.size()) {
        const std::uint32_t length = bigEndian32(data, at);
        if (length > kLargestPngInteger) return ImageSourceStatus::invalidData;
        // Subtracting from the size avoids an overflowing sum, and the loop condition keeps the
        // result from wrapping. With 100 bytes and `at` 33, 55 data bytes still fit and 56 do not.
        if (length > data.size() - at - 12) break;
        const auto type = data.subspan(at + 4, 4);
        // The checksum covers type and data, not the length field: IHDR at 8 with 13 data bytes is
        // summed over 17 bytes from offset 12 and compared with the value at 29.
        if (!std::all_of(type.begin(), type.end(), isChunkTypeByte) ||
            bigEndian32(data, at + 8 + length) != pngChunkChecksum(data.subspan(at + 4, std::size_t{length} + 4)) ||
            (at != 8 && isChunkType(type, "IHDR"))) {
            return ImageSourceStatus::invalidData;
        }
        // Bytes after IEND are not looked at.
        if (isChunkType(type, "IEND")) return imageData ? ImageSourceStatus::complete : ImageSourceStatus::invalidData;
        if (isChunkType(type, "IDAT")) {
            if (imageDataEnded) return ImageSourceStatus::invalidData;
            imageData = true;
        } else {
            // Stays set once a different chunk has followed an IDAT, because `imageData` is never
            // reset; a later IDAT is then refused above.
            imageDataEnded = imageData;
            // An upper-case first letter marks a critical chunk. All four bytes are known to be
            // letters by now, so comparing with 'Z' is enough: "tEXt" is skipped, an unknown
            // "ABCD" fails the file.
            const bool critical = type[0] <= 'Z';
            if (critical && !isChunkType(type, "IHDR") && !isChunkType(type, "PLTE")) {
                return ImageSourceStatus::invalidData;
            }
        }
        // The frame count is the first four data bytes; a count of 0 still gives one frame.
        if (!imageData && isChunkType(type, "acTL") && length >= 8) {
            frames = std::max<std::int64_t>(1, bigEndian32(data, at + 8));
        }
        at += std::size_t{length} + 12;
    }
    return ImageSourceStatus::incomplete;
}

// PNG: the size from IHDR (the first chunk), then the structure of its chunks.
FileHeader pngHeader(std::span<const std::uint8_t> data) {
    FileHeader header;
    // 33 bytes are the signature (8) and a whole IHDR chunk (12 + 13). This test must come first,
    // since the fixed-offset reads here and below rely on it.
    if (data.size() < 33 || bigEndian32(data, 8) != 13 || !isChunkType(data.subspan(12, 4), "IHDR")) {
        return header;
    }
    const std::uint32_t width = bigEndian32(data, 16);
    const std::uint32_t height = bigEndian32(data, 20);
    if (width == 0 || height == 0 || width > kLargestPngInteger || height > kLargestPngInteger) return header;
    header.frame = FrameHeader{width, height, std::nullopt};
    header.frames = 1;
    // Runs after the frame is filled in, so a PNG that is cut or damaged further on still reports
    // its size and at least one frame.
    header.structure = pngStructure(data, header.frames);
    return header;
}

// The three values left out share the range but start no frame: 0xC4 defines Huffman tables, 0xC8
// is reserved and 0xCC sets arithmetic conditioning.
bool isStartOfFrame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The first byte after the entropy-coded data of a scan that begins at `at`: a marker's 0xFF, or
// the end of the data. Stuffed zeros, restart markers and fill bytes belong to the scan.
std::size_t endOfScan(std::span<const std::uint8_t> data, std::size_t at) {
    while (at < data.size()) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        if (at + 1 >= data.size()) return data.size();
        const std::uint8_t next = data[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
        } else if (next == 0xFF) {
            // Steps one byte only, because the second 0xFF may itself begin a marker: in FF FF D9
            // the scan ends at the second FF.
            ++at;
        } else {
            return at;
        }
    }
    return at;
}

// JPEG: the size from the start-of-frame marker before the first scan, and the segments up to
// the end-of-image marker: each framed within the data, one frame header with its components,
// every scan after it.
FileHeader jpegHeader(std::span<const std::uint8_t> data) {
    FileHeader header;
    // Keeps a frame that was already found, so damage after the frame header leaves size and count
    // readable beside the invalid status.
    const auto broken = [&header] {
        header.structure = ImageSourceStatus::invalidData;
        return header;
    };
    bool scanSeen = false;
    std::size_t at = 2;
    while (at + 1 < data.size()) {
        if (data[at] != 0xFF) return broken();
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xD9) {
            if (!scanSeen) return broken();
            header.structure = ImageSourceStatus::complete;
            return header;
        }
        if (marker == 0x00 || marker == 0xD8) return broken();
        // These markers stand alone; reading a length after them would misread the bytes that
        // follow.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 4 > data.size()) break;
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and the
        // step of `2 + length`.
        const std::size_t length = bigEndian16(data, at + 2);
        if (length < 2) return broken();
        if (at + 2 + length > data.size()) break;
        // In the test below, `length < 11` has to precede the read of the component count at `at +
        // 9`, which it keeps inside the segment. Three components need a length of 8 + 3 * 3 = 17.
        if (isStartOfFrame(marker)) {
            // Precision, height, width, and three bytes for each of at least one component.
            if (header.frame || length < 11 || length != 8 + 3 * std::size_t{data[at + 9]}) return broken();
            const std::uint32_t height = bigEndian16(data, at + 5);
            const std::uint32_t width = bigEndian16(data, at + 7);
            if (width == 0 || height == 0) return broken();
            // The orientation is passed on as found, even outside 1 to 8; `orientedImage` leaves
            // such values unturned.
            header.frame = FrameHeader{width, height, detail::jpegExifOrientation(data)};
            header.frames = 1;
        }
        at += 2 + length;
        if (marker == 0xDA) {
            if (!header.frame) return broken();
            scanSeen = true;
            // Scan data carries no length, so its end has to be searched for. The loop then goes
            // on, as a file may hold several scans.
            at = endOfScan(data, at);
        }
    }
    // The data ended before the end-of-image marker. If it ended before the frame header too,
    // `frames` is 0 and `status` answers invalid instead.
    header.structure = ImageSourceStatus::incomplete;
    return header;
}

// All members but the cache are settled in the constructor, so const methods read them without
// locking. `mutex_` guards `decoded_` and also lets only one decode run at a time.
class CodecImageSource final : public ImageSource {
public:
    CodecImageSource(Bytes data, DecodeObserver willDecode)
        : data_(std::move(data)), format_(formatOf(data_)), willDecode_(std::move(willDecode)) {
        switch (format_) {
        case SourceFormat::png: header_ = pngHeader(data_); break;
        case SourceFormat::jpeg: header_ = jpegHeader(data_); break;
        // `header_.structure` keeps its invalid default for TIFF; `statusAtIndex` asks the
        // directory itself.
        case SourceFormat::tiff: header_.frames = detail::tiffDirectoryCount(data_); break;
        case SourceFormat::gif:
        case SourceFormat::unknown: break;
        }
    }

    std::optional<std::string> type() const override {
        switch (format_) {
        case SourceFormat::png: return "public.png";
        case SourceFormat::jpeg: return "public.jpeg";
        case SourceFormat::tiff: return "public.tiff";
        case SourceFormat::gif: return "com.compuserve.gif";
        case SourceFormat::unknown: return std::nullopt;
        }
        return std::nullopt;
    }

    std::int64_t count() const override { return header_.frames; }

    ImageSourceStatus status() const override {
        if (format_ == SourceFormat::unknown) return ImageSourceStatus::unknownType;
        // GIF is recognised but not parsed, so it has no frames and still counts as complete. For
        // the other formats no frames means the header could not be read.
        if (header_.frames == 0) {
            return format_ == SourceFormat::gif ? ImageSourceStatus::complete : ImageSourceStatus::invalidData;
        }
        return statusAtIndex(0);
    }

    ImageSourceStatus statusAtIndex(std::int64_t index) const override {
        if (index < 0 || index >= header_.frames) return ImageSourceStatus::invalidData;
        ImageSourceStatus structure = header_.structure;
        if (format_ == SourceFormat::tiff) {
            const auto tiff = detail::tiffFrameHeader(data_, index);
            structure = tiff ? tiff->structure : ImageSourceStatus::invalidData;
        }
        if (structure != ImageSourceStatus::complete) return structure;
        // A whole structure does not prove that the pixels decode. The answer stays complete until
        // `createImageAtIndex` has tried this frame and stored a null.
        std::lock_guard lock(mutex_);
        const auto decoded = decoded_.find(index);
        return decoded != decoded_.end() && decoded->second == nullptr ? ImageSourceStatus::invalidData : structure;
    }

    std::optional<Value> propertiesAtIndex(std::int64_t index) const override {
        if (index < 0 || index >= header_.frames) return std::nullopt;
        // Later frames of an animated PNG get the same size as the first, the one from IHDR.
        std::optional<FrameHeader> header = header_.frame;
        if (format_ == SourceFormat::tiff) {
            const auto tiff = detail::tiffFrameHeader(data_, index);
            if (tiff) header = FrameHeader{tiff->width, tiff->height, tiff->orientation};
        }
        if (!header) return std::nullopt;
        Value::Dictionary entries{
            {Value::string(std::string(kCGImagePropertyPixelWidth)), Value::integer(header->width)},
            {Value::string(std::string(kCGImagePropertyPixelHeight)), Value::integer(header->height)},
        };
        // A file without an orientation gets no entry, not a default of 1.
        if (header->orientation) {
            entries.emplace_back(Value::string(std::string(kCGImagePropertyOrientation)), Value::integer(*header->orientation));
        }
        return Value::dictionary(std::move(entries));
    }

    std::shared_ptr<const Image> createImageAtIndex(std::int64_t index) const override {
        if (index < 0 || index >= header_.frames) return nullptr;
        // Held through the decode, so callers asking for one frame together share a single decode.
        // The observer runs under it as well and must not ask this source for an image or a
        // status, as the mutex is not recursive.
        std::lock_guard lock(mutex_);
        // A stored null is returned too: a failed frame is neither retried nor announced to the
        // observer again.
        if (auto decoded = decoded_.find(index); decoded != decoded_.end()) return decoded->second;
        if (willDecode_) willDecode_(index);
        std::shared_ptr<const Image> image;
        switch (format_) {
        case SourceFormat::png:
        case SourceFormat::jpeg:
            // Frames of an animation after its first are counted, never decoded.
            if (index == 0) {
                try {
                    image = format_ == SourceFormat::png ? decodePNG(data_) : decodeJPEG(data_);
                } catch (const Error&) {
                    image = nullptr;
                }
            }
            break;
        case SourceFormat::tiff: image = detail::decodeTiffFrame(data_, index); break;
        case SourceFormat::gif:
        case SourceFormat::unknown: break;
        }
        // Later PNG frames arrive here as null without a decode, and `statusAtIndex` calls them
        // invalid from then on.
        decoded_.emplace(index, image);
        return image;
    }

private:
    // Must stay declared before `format_`, whose initialiser reads it: members are initialised in
    // order of declaration.
    Bytes data_;
    SourceFormat format_;
    DecodeObserver willDecode_;
    FileHeader header_; // the frame header of PNG and JPEG only; TIFF reads each directory's own
    mutable std::mutex mutex_;
    mutable std::map<std::int64_t, std::shared_ptr<const Image>> decoded_; // failures too (null)
};

} // namespace

ImageSource::~ImageSource() = default;

// Succeeds for unrecognised or damaged bytes as well; callers learn of those from `status`.
std::shared_ptr<ImageSource> ImageSource::make(Bytes data, DecodeObserver willDecode) {
    return std::make_shared<CodecImageSource>(std::move(data), std::move(willDecode));
}

std::shared_ptr<const Image> ImageSource::createThumbnailAtIndex(std::int64_t index, const ThumbnailOptions& options) const {
    auto image = createImageAtIndex(index);
    if (!image) return nullptr;
    if (options.transform) {
        // `decodeTiffFrame` delivers rows as stored, so the turn still has to be made here.
        const auto properties = propertiesAtIndex(index);
        const Value* orientation = properties ? properties->find(kCGImagePropertyOrientation) : nullptr;
        const auto value = orientation != nullptr ? orientation->int64Value() : std::nullopt;
        if (value) image = orientedImage(std::move(image), *value);
    }
    // Tested again because `orientedImage` returns null when memory runs out.
    if (image && options.maxPixelSize) image = scaledToFit(std::move(image), *options.maxPixelSize);
    return image;
}

std::shared_ptr<const Image> orientedImage(std::shared_ptr<const Image> image, std::int64_t orientation) {
    // Orientation 1 and unknown values hand back the same image object, not a copy.
    if (!image || orientation < 2 || orientation > 8) return image;
    const std::int64_t width = image->width();
    const std::int64_t height = image->height();
    // Orientations 5 to 8 include a quarter turn: 400 x 300 becomes 300 x 400.
    const bool swapped = orientation >= 5;
    const std::int64_t outWidth = swapped ? height : width;
    const std::int64_t outHeight = swapped ? width : height;
    // Where the pixel shown at (x, y) is stored.
    const auto sourceOf = [&](std::int64_t x, std::int64_t y) -> std::pair<std::int64_t, std::int64_t> {
        // For orientation 6 and a stored 4 x 3 image the output is 3 x 4: (0, 0) reads stored (0,
        // 2), the bottom left, and (2, 0) reads stored (0, 0), which is a clockwise quarter turn.
        switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {y, height - 1 - x};
        case 7: return {width - 1 - y, height - 1 - x};
        default: return {width - 1 - y, x}; // 8
        }
    };
    Bytes pixels;
    try {
        pixels.resize(static_cast<std::size_t>(outWidth * outHeight * 4));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (std::int64_t y = 0; y < outHeight; ++y) {
        for (std::int64_t x = 0; x < outWidth; ++x) {
            const auto [sx, sy] = sourceOf(x, y);
            // Source rows are `bytesPerRow` apart and may be padded, while output rows are packed.
            // Pixels move as whole groups of four bytes, so the source's alpha layout still holds
            // for the result.
            const std::uint8_t* from = image->data().data() + sy * image->bytesPerRow() + sx * 4;
            std::copy(from, from + 4, pixels.data() + (y * outWidth + x) * 4);
        }
    }
    return Image::make(outWidth, outHeight, image->alphaInfo(), outWidth * 4, std::move(pixels));
}

std::shared_ptr<const Image> scaledToFit(std::shared_ptr<const Image> image, std::int64_t maxPixelSize) {
    // A limit below 1 is ignored, and an image already within the limit is never enlarged.
    if (!image || maxPixelSize < 1) return image;
    const std::int64_t longer = std::max(image->width(), image->height());
    if (longer <= maxPixelSize) return image;
    const double scale = static_cast<double>(maxPixelSize) / static_cast<double>(longer);
    // The longer side takes the limit exactly, free of rounding, and the shorter never falls to 0:
    // 4000 x 3 limited to 100 has scale 0.025, and 0.075 rounds to 0 and is raised to 1.
    const auto side = [&](std::int64_t length) {
        return length == longer ? maxPixelSize
                                : std::max<std::int64_t>(1, std::llround(static_cast<double>(length) * scale));
    };
    const std::int64_t width = side(image->width());
    const std::int64_t height = side(image->height());
    // Only whether the source has alpha is carried over, not its exact layout: the result is
    // premultiplied or has an ignored fourth byte.
    const ImageAlphaInfo layout =
        detail::hasAlpha(image->alphaInfo()) ? ImageAlphaInfo::premultipliedLast : ImageAlphaInfo::noneSkipLast;
    auto context = BitmapContext::make(width, height, 8, 0, ColorSpace::deviceRGB, static_cast<std::uint32_t>(rawValue(layout)));
    if (!context) return nullptr;
    context->setInterpolationQuality(InterpolationQuality::high);
    context->draw(*image, Rect(0, 0, static_cast<double>(width), static_cast<double>(height)));
    return context->makeImage();
}

} // namespace platform::graphics
