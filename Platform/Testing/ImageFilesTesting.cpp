#include "Platform/Testing/ImageFilesTesting.hpp"

#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::testing {

namespace {

void appendImageFileBigEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

Bytes jpegWithOrientation(const graphics::Image& image, std::uint16_t orientation) {
    const Bytes jpeg = graphics::encodeJPEG(image, 0.8);
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    appendImageFileBigEndian(exif, 8, 4);      // the first directory
    appendImageFileBigEndian(exif, 1, 2);      // one entry
    appendImageFileBigEndian(exif, 0x0112, 2); // orientation
    appendImageFileBigEndian(exif, 3, 2);      // SHORT
    appendImageFileBigEndian(exif, 1, 4);
    appendImageFileBigEndian(exif, orientation, 2);
    appendImageFileBigEndian(exif, 0, 2);
    appendImageFileBigEndian(exif, 0, 4); // no next directory
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
    appendImageFileBigEndian(out, static_cast<std::uint32_t>(exif.size() + 2), 2);
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes animatedPNG(const graphics::Image& image, std::uint32_t frames) {
    const Bytes png = graphics::encodePNG(image);
    Bytes chunk;
    appendImageFileBigEndian(chunk, 8, 4);
    const Bytes body = {'a',
                        'c',
                        'T',
                        'L',
                        static_cast<std::uint8_t>(frames >> 24),
                        static_cast<std::uint8_t>(frames >> 16),
                        static_cast<std::uint8_t>(frames >> 8),
                        static_cast<std::uint8_t>(frames),
                        0,
                        0,
                        0,
                        0};
    chunk.insert(chunk.end(), body.begin(), body.end());
    appendImageFileBigEndian(
        chunk, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))), 4);
    Bytes out(png.begin(), png.begin() + 33); // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

Bytes tiffPages(const std::vector<std::shared_ptr<const graphics::Image>>& pages,
                std::optional<std::uint16_t> orientation) {
    TempDir directory;
    const std::string path = directory.path("pages.tiff");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    for (const auto& page : pages) {
        const auto width = static_cast<std::uint32_t>(page->width());
        const auto height = static_cast<std::uint32_t>(page->height());
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        if (orientation)
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, *orientation);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const graphics::PixelColor c = page->pixel(x, y);
                row[x * 3] = c.red;
                row[x * 3 + 1] = c.green;
                row[x * 3 + 2] = c.blue;
            }
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    return fs::readFileCapped(path, 1 << 26);
}

Bytes gifHeader(std::uint16_t width, std::uint16_t height) {
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(height >> 8),
            0,
            0,
            0,
            ';'};
}

Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&out](const char(&type)[5], const Bytes& body) {
        appendImageFileBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        appendImageFileBigEndian(out, graphics::pngChunkChecksum(typed), 4);
    };
    Bytes header;
    appendImageFileBigEndian(header, width, 4);
    appendImageFileBigEndian(header, height, 4);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, not interlaced
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}); // one zero byte, deflated
    chunk("IEND", {});
    return out;
}

Bytes jpegClaimingSize(std::uint16_t width, std::uint16_t height) {
    Bytes out = {0xFF, 0xD8};
    // A baseline frame of three components, then a scan of them all.
    out.insert(out.end(), {0xFF, 0xC0, 0, 17, 8});
    appendImageFileBigEndian(out, height, 2);
    appendImageFileBigEndian(out, width, 2);
    out.insert(out.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    out.insert(out.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});
    out.insert(out.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

Bytes tiffClaimingSize(std::uint32_t width, std::uint32_t height) {
    Bytes out = {'M', 'M', 0, 42};
    appendImageFileBigEndian(out, 8, 4); // the directory follows
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type; // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    const std::uint32_t pixelsAt = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {
        {256, 4, width}, {257, 4, height},   {258, 3, 8}, {259, 3, 32773}, // PackBits
        {262, 3, 1},     {273, 4, pixelsAt}, {277, 3, 1}, {278, 4, height}, {279, 4, 4},
    };
    appendImageFileBigEndian(out, static_cast<std::uint32_t>(std::size(entries)), 2);
    for (const Entry& entry : entries) {
        appendImageFileBigEndian(out, entry.tag, 2);
        appendImageFileBigEndian(out, entry.type, 2);
        appendImageFileBigEndian(out, 1, 4);
        // A SHORT sits in the first two bytes of the value field.
        appendImageFileBigEndian(out, entry.type == 3 ? entry.value << 16U : entry.value, 4);
    }
    appendImageFileBigEndian(out, 0, 4);       // no next directory
    out.insert(out.end(), {0x81, 0, 0x81, 0}); // the strip: twice 128 zeros
    return out;
}

Value ScriptedImageSource::frameProperties(Value width, Value height, std::optional<Value> orientation) {
    Value::Dictionary entries;
    entries.emplace_back(Value::string(std::string(graphics::kCGImagePropertyPixelWidth)), std::move(width));
    entries.emplace_back(Value::string(std::string(graphics::kCGImagePropertyPixelHeight)),
                         std::move(height));
    if (orientation)
        entries.emplace_back(Value::string(std::string(graphics::kCGImagePropertyOrientation)),
                             std::move(*orientation));
    return Value::dictionary(std::move(entries));
}

graphics::ImageSourceStatus ScriptedImageSource::statusAtIndex(std::int64_t index) const {
    std::lock_guard lock(mutex_);
    if (index != 0)
        return graphics::ImageSourceStatus::invalidData;
    return wasDecoded_ && frameStatusAfterDecode ? *frameStatusAfterDecode : frameStatus;
}

std::optional<Value> ScriptedImageSource::propertiesAtIndex(std::int64_t index) const {
    if (index != 0)
        return std::nullopt;
    return properties;
}

std::shared_ptr<const graphics::Image> ScriptedImageSource::createImageAtIndex(std::int64_t index) const {
    std::lock_guard lock(mutex_);
    if (index != 0)
        return nullptr;
    wasDecoded_ = true;
    ++decodes_;
    return decoded;
}

std::shared_ptr<const graphics::Image>
ScriptedImageSource::createThumbnailAtIndex(std::int64_t index,
                                            const graphics::ThumbnailOptions& options) const {
    {
        std::lock_guard lock(mutex_);
        thumbnailRequests_.push_back(options);
        if (thumbnail) {
            wasDecoded_ = true;
            return index == 0 ? thumbnail : nullptr;
        }
    }
    return ImageSource::createThumbnailAtIndex(index, options);
}

std::vector<graphics::ThumbnailOptions> ScriptedImageSource::thumbnailRequests() const {
    std::lock_guard lock(mutex_);
    return thumbnailRequests_;
}

std::int64_t ScriptedImageSource::decodeCount() const {
    std::lock_guard lock(mutex_);
    return decodes_;
}

} // namespace platform::testing
