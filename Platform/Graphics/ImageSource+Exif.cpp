#include <libexif/exif-data.h>

#include <limits>

#include "Platform/Graphics/ImageSource.hpp"

// The EXIF orientation of a JPEG file through libexif, which finds the APP1 segment itself. The
// data is read as written: libexif is told not to fill in tags the file lacks.

namespace platform::graphics::detail {

std::optional<std::int64_t> jpegExifOrientation(std::span<const std::uint8_t> data) {
    if (data.size() > std::numeric_limits<unsigned int>::max()) return std::nullopt;
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return std::nullopt;
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, data.data(), static_cast<unsigned int>(data.size()));
    std::optional<std::int64_t> orientation;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
        entry->size >= 2) {
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return orientation;
}

} // namespace platform::graphics::detail
