#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Graphics/Image.hpp"

namespace platform::graphics {

// Keys of a frame's property dictionary.
inline constexpr std::string_view kCGImagePropertyPixelWidth = "PixelWidth";
inline constexpr std::string_view kCGImagePropertyPixelHeight = "PixelHeight";
inline constexpr std::string_view kCGImagePropertyOrientation = "Orientation";

// How far an image source could read its data, with the platform's numbers.
#define PLATFORM_GRAPHICS_IMAGE_SOURCE_STATUS_CASES(X)                                                       \
    X(unexpectedEOF, -5) X(invalidData, -4) X(unknownType, -3) X(readingHeader, -2) X(incomplete, -1) X(complete, 0)
PLATFORM_ENUM(ImageSourceStatus, PLATFORM_GRAPHICS_IMAGE_SOURCE_STATUS_CASES)
#undef PLATFORM_GRAPHICS_IMAGE_SOURCE_STATUS_CASES

// How a thumbnail is made: always from the full image (never an embedded thumbnail), turned by
// the frame's orientation when `transform` is set, its longer side at most `maxPixelSize` (never
// enlarged; the full size when absent).
struct ThumbnailOptions {
    std::optional<std::int64_t> maxPixelSize;
    bool transform = true;
    friend bool operator==(const ThumbnailOptions&, const ThumbnailOptions&) = default;
};

// The frames of one image file, read without caching anything but what a call decodes. The
// seam callers read images through; `make` gives the codecs' backend, and callers that need
// answers no codec gives (fractional or non-numeric sizes, odd orientations) substitute their
// own. Thread-safe.
//
// The codecs' backend tells the formats apart by their signatures: PNG (an animated one, with an
// "acTL" chunk before its first "IDAT", has that chunk's number of frames), JPEG, TIFF (one frame
// per directory) and GIF (recognised only: no frames). A frame's properties (pixel width and
// height, and the orientation when the file has one: EXIF for JPEG, the tag for TIFF) and its
// status come from the headers and the file's structure, never from decoding a pixel, so that a
// caller can judge the size it may afford before anything is decoded. A frame is complete when
// its file is whole: every PNG chunk framed, its checksum right, image data and the end chunk
// present; every JPEG segment framed, a frame header before the first scan and the end marker
// reached; every TIFF strip or tile of the directory within the data. It is incomplete when the
// data ends before that, and invalid data when the structure is broken. Once a frame has been
// decoded, a decode that failed (an error or a warning of its codec) makes it invalid data too.
// Sizes are judged against kMaximumImagePixelCount before pixel memory is taken, and nothing of
// the libraries' error handling escapes.
class ImageSource {
public:
    virtual ~ImageSource();

    // Told the index of a frame just before the codecs' backend decodes it, once per frame (a
    // decoded frame, or its failure, is kept): the point where pixel memory would be taken.
    using DecodeObserver = std::function<void(std::int64_t index)>;

    // The codecs' backend over `data`; `willDecode`, when set, watches its decodes.
    [[nodiscard]] static std::shared_ptr<ImageSource> make(Bytes data, DecodeObserver willDecode = {});

    // The type identifier ("public.png", "public.jpeg", "public.tiff", "com.compuserve.gif");
    // nothing for data of no known format.
    virtual std::optional<std::string> type() const = 0;
    virtual std::int64_t count() const = 0;
    // The source's status: that of its first frame (complete for a recognised format without
    // frames, unknownType for an unknown one).
    virtual ImageSourceStatus status() const = 0;
    virtual ImageSourceStatus statusAtIndex(std::int64_t index) const = 0;
    // The frame's property dictionary; nothing when its headers cannot be read.
    virtual std::optional<Value> propertiesAtIndex(std::int64_t index) const = 0;
    // The frame fully decoded, as stored (no orientation applied); nothing when it does not
    // decode completely.
    virtual std::shared_ptr<const Image> createImageAtIndex(std::int64_t index) const = 0;
    virtual std::shared_ptr<const Image> createThumbnailAtIndex(std::int64_t index,
                                                                const ThumbnailOptions& options) const;
};

// `image` turned as an EXIF orientation (1 to 8) says its stored pixels are to be shown: 2 mirrors
// it, 3 turns it half round, 4 flips it, 5 to 8 swap its sides (6 turns it a quarter clockwise,
// 8 a quarter anticlockwise, 5 and 7 also mirror). Any other value gives the image itself. The
// text layer is not kept. Nothing when memory runs out.
std::shared_ptr<const Image> orientedImage(std::shared_ptr<const Image> image, std::int64_t orientation);

// `image` scaled down so that its longer side is at most `maxPixelSize` (never enlarged), with
// filtering; the image itself when it fits.
std::shared_ptr<const Image> scaledToFit(std::shared_ptr<const Image> image, std::int64_t maxPixelSize);

namespace detail {
// The TIFF part of the codecs' backend (ImageSource+TIFF.cpp).
struct TiffFrameHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::int64_t> orientation;
    // complete when every strip or tile of the directory lies within the data, incomplete when
    // one runs past its end, invalidData when the directory has none or they cannot be read.
    ImageSourceStatus structure = ImageSourceStatus::invalidData;
};
std::int64_t tiffDirectoryCount(std::span<const std::uint8_t> data);
std::optional<TiffFrameHeader> tiffFrameHeader(std::span<const std::uint8_t> data, std::int64_t index);
// The frame's pixels as stored (premultiplied alpha last); nothing when it does not decode
// without an error or a warning.
std::shared_ptr<const Image> decodeTiffFrame(std::span<const std::uint8_t> data, std::int64_t index);
// The EXIF orientation of a JPEG file (ImageSource+Exif.cpp); nothing without one.
std::optional<std::int64_t> jpegExifOrientation(std::span<const std::uint8_t> data);
} // namespace detail

} // namespace platform::graphics
