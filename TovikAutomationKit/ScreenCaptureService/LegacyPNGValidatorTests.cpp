/*
 * Builds tiny PNG files by hand, sound ones and broken ones, and runs them through both the
 * validator and the LegacyCapturedRaster constructor that depends on it. The chunk helpers supply
 * the pieces, and pngFile joins them behind a signature with lengths and checksums. One test
 * covers files that must pass, among them real encoder output; the other covers files that must be
 * refused, including one that only the decoder can reject.
 */
#include "TovikAutomationKit/ScreenCaptureService/LegacyPNGValidator.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Platform/Graphics/ImageCodec.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyCapturedRaster.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Bytes;

// One chunk for pngFile to write. badCRC spoils the stored checksum, and declaredLength replaces
// the length field while the data keeps its real size, so a file can claim more bytes than it
// holds.
struct PNGChunk {
    std::string type;
    Bytes data;
    bool badCRC = false;
    std::optional<std::uint32_t> declaredLength = std::nullopt;
};

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    // Shifts of 24, 16, 8 and 0 write the highest byte first, so 300 becomes 00 00 01 2C. The
    // counter must be signed, or the loop would never end.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Bytes pngFile(const std::vector<PNGChunk>& chunks) {
    Bytes out{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const PNGChunk& chunk : chunks) {
        appendBigEndian32(out, chunk.declaredLength.value_or(static_cast<std::uint32_t>(chunk.data.size())));
        Bytes body(chunk.type.begin(), chunk.type.end());
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        out.insert(out.end(), body.begin(), body.end());
        // The checksum is taken over type and data, the same range the validator checks. Flipping
        // its lowest bit is enough to guarantee a mismatch.
        auto crc = static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size())));
        appendBigEndian32(out, chunk.badCRC ? crc ^ 1U : crc);
    }
    return out;
}

Bytes headerData(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                 std::uint8_t compression = 0, std::uint8_t filter = 0, std::uint8_t interlace = 0) {
    Bytes data;
    appendBigEndian32(data, width);
    appendBigEndian32(data, height);
    // These five single bytes follow two 4-byte sizes, which makes the 13 bytes an IHDR must have.
    data.insert(data.end(), {depth, colour, compression, filter, interlace});
    return data;
}

// One row of one pixel (filter byte first), deflated.
Bytes imageData(Bytes row) {
    // compressBound gives the worst-case size for the buffer; compress then overwrites size with
    // the bytes really written, and the resize cuts the unused tail.
    uLongf size = compressBound(static_cast<uLong>(row.size()));
    Bytes out(size);
    EXPECT_EQ(::compress(out.data(), &size, row.data(), static_cast<uLong>(row.size())), Z_OK);
    out.resize(size);
    return out;
}

PNGChunk ihdr(Bytes data) { return {"IHDR", std::move(data)}; }
// A filter byte and three samples: one 8-bit truecolour pixel.
PNGChunk idat() { return {"IDAT", imageData({0, 10, 20, 30})}; }
// A filter byte and palette index 0, which even a palette of one entry can resolve.
PNGChunk indexedIdat() { return {"IDAT", imageData({0, 0})}; }
PNGChunk iend() { return {"IEND", {}}; }
// The explicit length of 9 keeps the zero byte that separates keyword and text; without it the
// string would end after Comment.
PNGChunk text() { return {"tEXt", platform::bytesOf(std::string("Comment\0x", 9))}; }
// The argument counts bytes, not entries: 3 makes a palette of one colour.
PNGChunk palette(std::size_t bytes) { return {"PLTE", Bytes(bytes, 7)}; }
const Bytes kTruecolour = headerData(1, 1, 8, 2);
const Bytes kIndexed = headerData(1, 1, 8, 3);
const Bytes kGrey = headerData(1, 1, 8, 0);

// True only for a captureFailed error with exactly this reason. Success or another TovikError
// gives false, and an exception of another type escapes and fails the test.
bool refusedAsScreencaptureOutput(const Bytes& bytes) {
    try {
        LegacyCapturedRaster raster(bytes);
    } catch (const TovikError& error) {
        const auto* failed = error.as<TovikError::CaptureFailed>();
        return failed != nullptr && failed->reason == "Failed to decode screencapture output";
    }
    return false;
}

// Follows the length fields without checking them, so it suits only well-formed files. From the
// signature's end at 8, a 13-byte IHDR leads to the next chunk at 8 + 13 + 12 = 33.
std::int64_t chunkCount(const Bytes& png, std::string_view type) {
    std::int64_t count = 0;
    for (std::size_t offset = 8; offset + 8 <= png.size();) {
        const std::uint32_t length = (std::uint32_t{png[offset]} << 24) | (std::uint32_t{png[offset + 1]} << 16) |
                                     (std::uint32_t{png[offset + 2]} << 8) | png[offset + 3];
        if (std::string_view(reinterpret_cast<const char*>(png.data() + offset + 4), 4) == type) ++count;
        offset += std::size_t{length} + 12;
    }
    return count;
}

TEST(LegacyPNGValidator, AcceptsTheEncodersOutputAndDecodesItUnchanged) {
    // Noise does not compress, so the encoder splits the image data into several chunks; the
    // text layer travels in an ancillary iTXt chunk.
    const std::int64_t side = 200;
    platform::Bytes pixels(static_cast<std::size_t>(side * side * 4));
    // A fixed seed gives the same noise on each run, and unsigned arithmetic may wrap. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525U + 1013904223U;
        // Premultiplied colour may not exceed its alpha, so with alpha at 255 every random value
        // is a legal sample.
        pixels[i] = i % 4 == 0 ? 255 : static_cast<std::uint8_t>(state >> 24); // opaque, alpha first
    }
    const auto image = platform::graphics::Image::make(side, side, platform::graphics::ImageAlphaInfo::premultipliedFirst,
                                                       side * 4, pixels, {{"Save", platform::Rect(1, 2, 30, 10)}});
    const Bytes png = platform::graphics::encodePNG(*image);
    // Stops the test if the encoder writes a single IDAT, because the run of several image-data
    // chunks would then go untested.
    ASSERT_GE(chunkCount(png, "IDAT"), 2);
    ASSERT_EQ(chunkCount(png, "iTXt"), 1);
    EXPECT_TRUE(LegacyPNGValidator::hasValidStructureAndCRC(png));

    const LegacyCapturedRaster raster(png);
    ASSERT_NE(raster.image, nullptr);
    EXPECT_EQ(raster.image->width(), side);
    EXPECT_EQ(raster.image->height(), side);
    EXPECT_EQ(raster.image->textLayer().size(), 1U);
    // The kept bytes must equal the input, not a newly encoded version of it.
    EXPECT_EQ(raster.pngData, png);

    for (const auto& accepted : {pngFile({ihdr(kTruecolour), idat(), iend()}),
                                 pngFile({ihdr(kIndexed), palette(3), indexedIdat(), iend()}),
                                 pngFile({ihdr(kTruecolour), text(), idat(), text(), iend()})}) {
        EXPECT_TRUE(LegacyPNGValidator::hasValidStructureAndCRC(accepted));
        EXPECT_FALSE(refusedAsScreencaptureOutput(accepted));
    }
}

TEST(LegacyPNGValidator, RefusesEveryBrokenRuleBeforeDecoding) {
    const Bytes valid = pngFile({ihdr(kTruecolour), idat(), iend()});
    Bytes wrongSignature = valid;
    // Turns the G of the signature into a lower-case g.
    wrongSignature[3] = 'g';
    Bytes trailing = valid;
    trailing.push_back(0);
    struct Case {
        std::string name;
        Bytes bytes;
    };
    // Several cases sit right at a limit: 19 bytes is one below the minimum, 771 palette bytes are
    // 257 entries where 256 are allowed, and 4 bytes are not a multiple of 3.
    const std::vector<Case> cases = {
        {"fewer than 20 bytes", Bytes(valid.begin(), valid.begin() + 19)},
        {"a wrong signature byte", wrongSignature},
        {"a first chunk other than IHDR", pngFile({text(), ihdr(kTruecolour), idat(), iend()})},
        {"an IHDR of 12 bytes", pngFile({{"IHDR", Bytes(kTruecolour.begin(), kTruecolour.end() - 1)}, idat(), iend()})},
        {"a wrong image-data checksum", pngFile({ihdr(kTruecolour), {"IDAT", idat().data, true}, iend()})},
        {"a wrong end checksum", pngFile({ihdr(kTruecolour), idat(), {"IEND", {}, true}})},
        {"a second IHDR", pngFile({ihdr(kTruecolour), ihdr(kTruecolour), idat(), iend()})},
        {"a lower-case third letter", pngFile({ihdr(kTruecolour), {"tExt", {}}, idat(), iend()})},
        {"a non-letter in a type", pngFile({ihdr(kTruecolour), {"t3Xt", {}}, idat(), iend()})},
        {"an unknown critical chunk", pngFile({ihdr(kTruecolour), {"ABCD", {}}, idat(), iend()})},
        {"an ancillary chunk between image data", pngFile({ihdr(kTruecolour), idat(), text(), idat(), iend()})},
        {"no image data", pngFile({ihdr(kTruecolour), iend()})},
        {"only empty image data", pngFile({ihdr(kTruecolour), {"IDAT", {}}, {"IDAT", {}}, iend()})},
        {"a palette in a grey image", pngFile({ihdr(kGrey), palette(3), idat(), iend()})},
        {"a palette image without palette", pngFile({ihdr(kIndexed), indexedIdat(), iend()})},
        {"a palette after the image data", pngFile({ihdr(kIndexed), indexedIdat(), palette(3), iend()})},
        {"a palette of 771 bytes", pngFile({ihdr(kIndexed), palette(771), indexedIdat(), iend()})},
        {"a palette not of whole entries", pngFile({ihdr(kIndexed), palette(4), indexedIdat(), iend()})},
        {"a second palette", pngFile({ihdr(kIndexed), palette(3), palette(3), indexedIdat(), iend()})},
        {"an IEND with data", pngFile({ihdr(kTruecolour), idat(), {"IEND", {0}}})},
        {"a byte after IEND", trailing},
        {"no IEND", pngFile({ihdr(kTruecolour), idat()})},
        {"a length past the end", pngFile({ihdr(kTruecolour), {"IDAT", idat().data, false, 4096}, iend()})},
        {"width 0", pngFile({ihdr(headerData(0, 1, 8, 2)), idat(), iend()})},
        {"height 0", pngFile({ihdr(headerData(1, 0, 8, 2)), idat(), iend()})},
        {"compression method 1", pngFile({ihdr(headerData(1, 1, 8, 2, 1)), idat(), iend()})},
        {"filter method 1", pngFile({ihdr(headerData(1, 1, 8, 2, 0, 1)), idat(), iend()})},
        {"interlace method 2", pngFile({ihdr(headerData(1, 1, 8, 2, 0, 0, 2)), idat(), iend()})},
        {"bit depth 16 for an indexed image", pngFile({ihdr(headerData(1, 1, 16, 3)), palette(3), idat(), iend()})},
        {"bit depth 4 for truecolour", pngFile({ihdr(headerData(1, 1, 4, 2)), idat(), iend()})},
        {"bit depth 3 for grey", pngFile({ihdr(headerData(1, 1, 3, 0)), idat(), iend()})},
        {"colour type 5", pngFile({ihdr(headerData(1, 1, 8, 5)), idat(), iend()})},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since all cases share the same two checks.
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LegacyPNGValidator::hasValidStructureAndCRC(c.bytes));
        EXPECT_TRUE(refusedAsScreencaptureOutput(c.bytes));
    }
    // Sound structure around image data that does not inflate: the decoder refuses it.
    const Bytes undecodable = pngFile({ihdr(kTruecolour), {"IDAT", {1, 2, 3, 4}}, iend()});
    // Shows that the structure check lets this file through, so the refusal below must come from a
    // later step.
    EXPECT_TRUE(LegacyPNGValidator::hasValidStructureAndCRC(undecodable));
    EXPECT_TRUE(refusedAsScreencaptureOutput(undecodable));
}

} // namespace
} // namespace tovik::automation
