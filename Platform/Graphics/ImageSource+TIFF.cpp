#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/ImageSource.hpp"

// TIFF through libtiff, read from memory: every complaint of the library (an error, or while
// decoding also a warning) fails the read, and the library's own handlers never run.

namespace platform::graphics::detail {

namespace {

// No single allocation of the library may exceed what one decoded image may hold.
constexpr tmsize_t kTiffAllocationLimit = static_cast<tmsize_t>(kMaximumImagePixelCount) * 4;

struct TiffMemory {
    std::span<const std::uint8_t> data;
    std::uint64_t offset = 0;
};

struct TiffComplaints {
    bool error = false;
    bool warning = false;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<TiffMemory*>(handle);
    if (size < 0) return -1;
    if (file->offset >= file->data.size()) return 0;
    const auto available = static_cast<std::uint64_t>(file->data.size()) - file->offset;
    const auto count = std::min<std::uint64_t>(available, static_cast<std::uint64_t>(size));
    std::memcpy(buffer, file->data.data() + file->offset, static_cast<std::size_t>(count));
    file->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<TiffMemory*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->offset;
    if (whence == SEEK_END) base = file->data.size();
    // Offsets are unsigned: a step back arrives as a wrapped value, which the sum undoes.
    file->offset = base + offset;
    return file->offset;
}

int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->data.size(); }

int tiffMap(thandle_t, void**, toff_t*) { return 0; }

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffOnError(TIFF*, void* complaints, const char*, const char*, va_list) {
    static_cast<TiffComplaints*>(complaints)->error = true;
    return 1; // handled: the library's default handler stays silent
}

int tiffOnWarning(TIFF*, void* complaints, const char*, const char*, va_list) {
    static_cast<TiffComplaints*>(complaints)->warning = true;
    return 1;
}

// One open file over the bytes; `tiff` is null when libtiff refused to open them.
class TiffFile {
public:
    explicit TiffFile(std::span<const std::uint8_t> data) : memory_{data, 0} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, tiffOnError, &complaints_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, tiffOnWarning, &complaints_);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffAllocationLimit);
        // "m": never map the file (there is no file).
        tiff_ = TIFFClientOpenExt("memory", "rm", &memory_, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                  tiffMap, tiffUnmap, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffFile() {
        if (tiff_ != nullptr) TIFFClose(tiff_);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* get() const { return tiff_; }
    TiffComplaints& complaints() { return complaints_; }

    // Makes directory `index` current and reads its header; nothing when it cannot be read.
    std::optional<TiffFrameHeader> header(std::int64_t index) {
        if (tiff_ == nullptr || index < 0 || index > std::numeric_limits<tdir_t>::max()) return std::nullopt;
        if (TIFFSetDirectory(tiff_, static_cast<tdir_t>(index)) != 1 || complaints_.error) return std::nullopt;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) != 1 ||
            width == 0 || height == 0) {
            return std::nullopt;
        }
        TiffFrameHeader header{width, height, std::nullopt};
        std::uint16_t orientation = 0;
        if (TIFFGetField(tiff_, TIFFTAG_ORIENTATION, &orientation) == 1) header.orientation = orientation;
        header.structure = structure();
        return header;
    }

private:
    // Whether the current directory's strips (or tiles) all lie within the data, read from their
    // offsets and byte counts alone.
    ImageSourceStatus structure() {
        const bool tiled = TIFFIsTiled(tiff_) != 0;
        const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff_) : TIFFNumberOfStrips(tiff_);
        if (pieces == 0) return ImageSourceStatus::invalidData;
        // More pieces than bytes cannot all be present (and are not worth counting).
        if (pieces > memory_.data.size()) return ImageSourceStatus::incomplete;
        const std::uint64_t size = memory_.data.size();
        ImageSourceStatus status = ImageSourceStatus::complete;
        for (std::uint32_t piece = 0; piece < pieces; ++piece) {
            int failed = 0;
            const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff_, piece, &failed);
            if (failed != 0) return ImageSourceStatus::invalidData;
            const std::uint64_t length = TIFFGetStrileByteCountWithErr(tiff_, piece, &failed);
            if (failed != 0 || length == 0) return ImageSourceStatus::invalidData;
            if (offset > size || length > size - offset) status = ImageSourceStatus::incomplete;
        }
        return complaints_.error ? ImageSourceStatus::invalidData : status;
    }

    TiffMemory memory_;
    TiffComplaints complaints_;
    TIFF* tiff_ = nullptr;
};

} // namespace

std::int64_t tiffDirectoryCount(std::span<const std::uint8_t> data) {
    TiffFile file(data);
    if (file.get() == nullptr || file.complaints().error) return 0;
    return TIFFNumberOfDirectories(file.get());
}

std::optional<TiffFrameHeader> tiffFrameHeader(std::span<const std::uint8_t> data, std::int64_t index) {
    TiffFile file(data);
    return file.header(index);
}

std::shared_ptr<const Image> decodeTiffFrame(std::span<const std::uint8_t> data, std::int64_t index) {
    TiffFile file(data);
    const auto header = file.header(index);
    if (!header) return nullptr;
    try {
        checkDecodableSize("TIFF", static_cast<std::uint64_t>(header->width), static_cast<std::uint64_t>(header->height));
    } catch (const ImageCodecError&) {
        return nullptr;
    }
    const auto width = static_cast<std::uint32_t>(header->width);
    const auto height = static_cast<std::uint32_t>(header->height);
    std::vector<std::uint32_t> raster;
    Bytes pixels;
    try {
        raster.resize(static_cast<std::size_t>(width) * height);
        pixels.resize(raster.size() * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Asked for its own orientation the library turns nothing: the rows come as stored, top first.
    std::uint16_t stored = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(file.get(), TIFFTAG_ORIENTATION, &stored);
    file.complaints() = {};
    const int read = TIFFReadRGBAImageOriented(file.get(), width, height, raster.data(), stored, 0);
    if (read != 1 || file.complaints().error || file.complaints().warning) return nullptr;
    // The library's pixels carry associated alpha.
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t pixel = raster[i];
        pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(pixel));
        pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
        pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
        pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(pixel));
    }
    return Image::make(width, height, ImageAlphaInfo::premultipliedLast, static_cast<std::int64_t>(width) * 4, std::move(pixels));
}

} // namespace platform::graphics::detail
