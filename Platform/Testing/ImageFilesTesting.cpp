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
