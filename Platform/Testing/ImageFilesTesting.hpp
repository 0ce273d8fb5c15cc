#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/ImageSource.hpp"

namespace platform::testing {

// Image files of the kinds the codecs only recognise or refuse, built in memory.

// A JPEG of `image` with an APP1 EXIF segment holding only `orientation` (big-endian TIFF header).
Bytes jpegWithOrientation(const graphics::Image& image, std::uint16_t orientation);

// The PNG of `image` with an "acTL" chunk of `frames` frames right after its header.
Bytes animatedPNG(const graphics::Image& image, std::uint32_t frames);

// A TIFF of one 8-bit RGB page per image, written by libtiff, each page with `orientation`
// when one is given.
Bytes tiffPages(const std::vector<std::shared_ptr<const graphics::Image>>& pages,
                std::optional<std::uint16_t> orientation = {});

// The header of a GIF (a format the image source recognises but has no frames of).
Bytes gifHeader(std::uint16_t width, std::uint16_t height);

// Files whose header claims `width` × `height` pixels and whose structure is whole (a PNG's
// chunks with their checksums up to "IEND"; a JPEG's segments, one scan and its end marker; a
// TIFF's one PackBits strip of 8-bit grey within the data), but with a few bytes of pixel data
// only: their sizes can be judged, their pixels not decoded. What a program may put on the
// pasteboard to claim a large image cheaply.
Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height);
Bytes jpegClaimingSize(std::uint16_t width, std::uint16_t height);
Bytes tiffClaimingSize(std::uint32_t width, std::uint32_t height);

// An image source that answers what a test says, for answers no file gives: sizes beyond what
// may be decoded, fractional or textual properties, statuses that change once a frame has been
// decoded. The thumbnail is `thumbnail` when set, otherwise the base class's (the full decode
// turned and scaled). Decoding returns `decoded`. Thread-safe once set up.
class ScriptedImageSource final : public graphics::ImageSource {
public:
    std::optional<std::string> sourceType = "public.png";
    std::int64_t frameCount = 1;
    graphics::ImageSourceStatus sourceStatus = graphics::ImageSourceStatus::complete;
    graphics::ImageSourceStatus frameStatus = graphics::ImageSourceStatus::complete;
    // Frame 0's status once a thumbnail or a full decode was made.
    std::optional<graphics::ImageSourceStatus> frameStatusAfterDecode;
    std::optional<Value> properties;
    std::shared_ptr<const graphics::Image> decoded;
    std::shared_ptr<const graphics::Image> thumbnail;

    // Properties with these pixel sizes and, when given, this orientation value.
    static Value frameProperties(Value width, Value height, std::optional<Value> orientation = std::nullopt);

    std::optional<std::string> type() const override { return sourceType; }
    std::int64_t count() const override { return frameCount; }
    graphics::ImageSourceStatus status() const override { return sourceStatus; }
    graphics::ImageSourceStatus statusAtIndex(std::int64_t index) const override;
    std::optional<Value> propertiesAtIndex(std::int64_t index) const override;
    std::shared_ptr<const graphics::Image> createImageAtIndex(std::int64_t index) const override;
    std::shared_ptr<const graphics::Image>
    createThumbnailAtIndex(std::int64_t index, const graphics::ThumbnailOptions& options) const override;

    // The thumbnail requests made, in order.
    std::vector<graphics::ThumbnailOptions> thumbnailRequests() const;
    std::int64_t decodeCount() const;

private:
    mutable std::mutex mutex_;
    mutable bool wasDecoded_ = false;
    mutable std::int64_t decodes_ = 0;
    mutable std::vector<graphics::ThumbnailOptions> thumbnailRequests_;
};

} // namespace platform::testing
