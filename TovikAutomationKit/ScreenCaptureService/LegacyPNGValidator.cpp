/*
 * Walks PNG bytes chunk by chunk without decoding pixels and answers yes or no. The main loop
 * proves that a whole chunk lies inside the buffer before the helpers, which do no bounds checks
 * of their own, read from it. The colour type, palette and image data seen so far decide which
 * chunk may follow. Only an IEND chunk can end the walk with true.
 */
#include "TovikAutomationKit/ScreenCaptureService/LegacyPNGValidator.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "Platform/Graphics/ImageCodec.hpp"

namespace tovik::automation {

namespace {

constexpr std::array<std::uint8_t, 8> kPNGSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The caller guarantees four readable bytes from at. The bytes 00 00 01 2C give 300.
std::uint32_t bigEndianAt(std::span<const std::uint8_t> data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           std::uint32_t{data[at + 3]};
}

bool isAsciiLetter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

bool chunkTypeIs(std::span<const std::uint8_t> data, std::size_t at, const char (&type)[5]) {
    return std::memcmp(data.data() + at, type, 4) == 0;
}

} // namespace

bool LegacyPNGValidator::isValidChunkType(std::span<const std::uint8_t> data, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (!isAsciiLetter(data[at + i])) return false;
    }
    const std::uint8_t third = data[at + 2];
    return third >= 'A' && third <= 'Z';
}

bool LegacyPNGValidator::validIHDR(std::span<const std::uint8_t> data, std::size_t at) {
    const std::uint32_t width = bigEndianAt(data, at);
    const std::uint32_t height = bigEndianAt(data, at + 4);
    const std::uint8_t bitDepth = data[at + 8];
    const std::uint8_t colourType = data[at + 9];
    // PNG defines only method 0 for compression and filter, and 0 or 1 for interlace.
    if (width == 0 || height == 0 || data[at + 10] != 0 || data[at + 11] != 0 || data[at + 12] > 1) return false;
    switch (colourType) {
    case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 2:
    case 4:
    case 6: return bitDepth == 8 || bitDepth == 16;
    case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    default: return false;
    }
}

bool LegacyPNGValidator::hasValidStructureAndCRC(std::span<const std::uint8_t> data) {
    // 20 bytes are the 8-byte signature plus one chunk without data: 4 for length, 4 for type, 4
    // for checksum.
    if (data.size() < 20 || !std::equal(kPNGSignature.begin(), kPNGSignature.end(), data.begin())) return false;
    std::uint64_t imageDataLength = 0;
    bool paletteSeen = false;
    bool imageDataSeen = false;
    bool imageDataEnded = false;
    std::uint8_t colourType = 0;
    std::size_t offset = kPNGSignature.size();
    while (offset < data.size()) {
        const std::size_t left = data.size() - offset;
        if (left < 12) return false;
        const std::uint32_t length = bigEndianAt(data, offset);
        // Subtracting from left, which is at least 12 here, cannot wrap. With 57 bytes left, a
        // length of 45 fits and 46 is refused.
        if (length > left - 12) return false;
        const std::size_t typeAt = offset + 4;
        const std::size_t dataAt = offset + 8;
        const std::size_t next = dataAt + length + 4;
        if (!isValidChunkType(data, typeAt)) return false;
        // The checksum covers type and data but not the length field.
        const auto typeAndData = data.subspan(typeAt, std::size_t{length} + 4);
        if (bigEndianAt(data, dataAt + length) != platform::graphics::pngChunkChecksum(typeAndData)) return false;

        const bool isFirst = offset == kPNGSignature.size();
        if (chunkTypeIs(data, typeAt, "IHDR")) {
            if (!isFirst || length != 13 || !validIHDR(data, dataAt)) return false;
            colourType = data[dataAt + 9];
        } else if (isFirst) {
            return false;
        } else if (chunkTypeIs(data, typeAt, "IDAT")) {
            if (imageDataEnded) return false;
            imageDataSeen = true;
            if (imageDataLength > UINT64_MAX - length) return false;
            imageDataLength += length;
        } else if (chunkTypeIs(data, typeAt, "PLTE")) {
            // A palette holds 1 to 256 entries of 3 bytes and must precede the image data; grey
            // images, types 0 and 4, may not have one.
            if (paletteSeen || imageDataSeen || length < 3 || length > 768 || length % 3 != 0 || colourType == 0 ||
                colourType == 4)
                return false;
            paletteSeen = true;
        } else if (chunkTypeIs(data, typeAt, "IEND")) {
            return imageDataSeen && imageDataLength != 0 && length == 0 && next == data.size() &&
                   (colourType != 3 || paletteSeen);
        } else {
            const std::uint8_t first = data[typeAt];
            // A lower-case first letter marks an ancillary chunk, which a reader may skip; an
            // unknown critical chunk is refused.
            if (!(first >= 'a' && first <= 'z')) return false;
            if (imageDataSeen) imageDataEnded = true;
        }
        offset = next;
    }
    // The buffer ended on a chunk boundary without an IEND.
    return false;
}

} // namespace tovik::automation
