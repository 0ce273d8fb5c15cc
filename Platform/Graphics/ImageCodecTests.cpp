/*
 * Checks the PNG and JPEG codecs by round trips, by files that libpng and libjpeg write directly,
 * and by input damaged on purpose. The PNG helpers split an encoded file into chunks and splice
 * new ones in with valid checksums, so a test reaches the logic behind the checksum test. Failure
 * tests compare the kind of ImageCodecError, which separates corrupt data from a refused size. The
 * tests share no state; each builds its own images and bytes.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Testing/ImageTesting.hpp"

namespace platform::graphics {
namespace {

using testing::makeImage;
using testing::makeSolidImage;

// The casts wrap, so red at x = 20 is 260 - 256 = 4. Alpha is 0 on every third diagonal and 90 + x
// elsewhere, which gives both fully and partly transparent pixels: (1, 2) is {13, 58, 3, 0} and
// (1, 0) is {13, 0, 1, 91}. Colour under zero alpha is kept on purpose, as a straight-colour round
// trip must preserve it.
PixelColor varied(std::int64_t x, std::int64_t y) {
    return {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 29),
            static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 90 + x)};
}

// One chunk of a PNG file. The offset is that of its length field, and data leaves out length,
// type and checksum, so the next chunk starts at offset + 12 + data.size().
struct Chunk {
    std::string type;
    std::size_t offset;
    Bytes data;
};

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::vector<Chunk> chunksOf(const Bytes& png) {
    std::vector<Chunk> chunks;
    // Starts behind the 8-byte signature. The 12 is the length, type and checksum around the data,
    // and the comparison includes equality so that the final chunk, whose data is empty, is still
    // listed. The file has to be well formed, because the length is used as read.
    for (std::size_t offset = 8; offset + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(png.data() + offset);
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(offset) + 4,
                                      png.begin() + static_cast<std::ptrdiff_t>(offset) + 8),
                          offset,
                          Bytes(png.begin() + static_cast<std::ptrdiff_t>(offset) + 8,
                                png.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length))});
        offset += 12 + length;
    }
    return chunks;
}

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    // The shift is signed so that the loop can end at -8. A value of 13 gives the bytes 0, 0, 0,
    // 13.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// `png` with a chunk of `type` and `data` (and a correct checksum) inserted at `offset`.
Bytes withChunk(const Bytes& png, std::size_t offset, const std::string& type, const Bytes& data) {
    Bytes chunk;
    appendBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the 4 bytes left out at the
    // front. It has to be right because the decoder makes libpng stop on a bad checksum even in
    // ancillary chunks.
    const auto crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    appendBigEndian32(chunk, static_cast<std::uint32_t>(crc));
    Bytes result(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(offset));
    result.insert(result.end(), chunk.begin(), chunk.end());
    result.insert(result.end(), png.begin() + static_cast<std::ptrdiff_t>(offset), png.end());
    return result;
}

// An iTXt payload: keyword, no compression, no language, the text.
Bytes itxt(const std::string& keyword, const std::string& text) {
    Bytes data(keyword.begin(), keyword.end());
    // The zeros are, in order, the end of the keyword, the compression flag, the compression
    // method, the end of an empty language tag and the end of an empty translated keyword.
    data.insert(data.end(), {0, 0, 0, 0, 0});
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

// Compares through pixel() and not byte by byte, so two images may differ in component order or
// row layout. A failed ASSERT leaves only this helper; the calling test carries on.
void expectSamePixels(const Image& a, const Image& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (std::int64_t y = 0; y < a.height(); ++y) {
        for (std::int64_t x = 0; x < a.width(); ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
    }
}

// Runs decode and gives the kind of the error it threw. Exceptions of other types pass through and
// fail the test.
template <typename F> ImageCodecError::Kind failureKind(F&& decode) {
    try {
        (void)decode();
    } catch (const ImageCodecError& error) {
        return error.kind();
    }
    // FAIL() cannot be used in a function that returns a value. The kind returned after it is one
    // that no caller expects, so the caller's comparison fails as well.
    ADD_FAILURE() << "decoded";
    return ImageCodecError::Kind::encodingFailed;
}

TEST(ImageCodec, PNGRoundTripKeepsPixelsAndTextLayer) {
    // The runs hold what a text encoding could lose: quotes, a backslash, characters outside
    // ASCII, an empty string, a fraction and a negative origin.
    const std::vector<TextRun> layer{
        {"Save", {10.5, 4, 30, 12}}, {"Größe “quoted” \\ /", {-3, 20, 8, 8}}, {"", {1, 1, 2, 2}}};
    const auto withAlpha = makeImage(37, 23, ImageAlphaInfo::last, varied, layer);
    const Bytes png = encodePNG(*withAlpha);
    const auto decoded = decodePNG(png);
    EXPECT_EQ(decoded->alphaInfo(), ImageAlphaInfo::last);
    EXPECT_EQ(decoded->bitsPerComponent(), 8);
    EXPECT_EQ(decoded->bytesPerRow(), 37 * 4);
    EXPECT_EQ(decoded->textLayer(), layer);
    expectSamePixels(*withAlpha, *decoded);

    // One iTXt chunk with the keyword, ahead of the first image data.
    const auto chunks = chunksOf(png);
    std::vector<std::string> types;
    for (const Chunk& chunk : chunks)
        types.push_back(chunk.type);
    EXPECT_EQ(std::count(types.begin(), types.end(), "iTXt"), 1);
    const auto text = std::find(types.begin(), types.end(), "iTXt");
    EXPECT_LT(text, std::find(types.begin(), types.end(), "IDAT"));
    const Bytes& data = chunks[static_cast<std::size_t>(text - types.begin())].data;
    // The extra byte takes in the zero that ends the keyword, so a longer keyword with the same
    // beginning would not match.
    EXPECT_EQ(
        std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kTextLayerKeyword.size()) + 1),
        std::string(kTextLayerKeyword) + '\0');

    // Opaque images travel as RGB without a chunk.
    const auto opaque = makeImage(5, 4, ImageAlphaInfo::noneSkipFirst, varied);
    const Bytes rgb = encodePNG(*opaque);
    // Byte 25 is the colour type: 8 bytes of signature, 4 of length, 4 of type, 4 each of width
    // and height, and 1 of bit depth come before it.
    EXPECT_EQ(rgb[25], PNG_COLOR_TYPE_RGB);
    for (const Chunk& chunk : chunksOf(rgb))
        EXPECT_NE(chunk.type, "iTXt");
    const auto opaqueBack = decodeImage(rgb);
    // The source was noneSkipFirst, but the decoder puts its filler byte after the colour, so the
    // layout changes while the pixels stay equal.
    EXPECT_EQ(opaqueBack->alphaInfo(), ImageAlphaInfo::noneSkipLast);
    EXPECT_TRUE(opaqueBack->textLayer().empty());
    expectSamePixels(*opaque, *opaqueBack);
}

TEST(ImageCodec, PNGWritesStraightColourOfPremultipliedImages) {
    // The colour given is the stored, premultiplied one. Dividing by alpha gives 50 * 255 / 128 =
    // 99.6, rounded to 100, and 100 * 255 / 128 = 199.2, rounded to 199.
    const auto image = makeSolidImage(2, 2, {50, 100, 0, 128}, {}, ImageAlphaInfo::premultipliedFirst);
    const auto decoded = decodePNG(encodePNG(*image));
    EXPECT_EQ(decoded->pixel(1, 1), (PixelColor{100, 199, 0, 128}));
    const auto clear =
        decodePNG(encodePNG(*makeSolidImage(1, 1, {9, 9, 9, 0}, {}, ImageAlphaInfo::premultipliedLast)));
    // With alpha 0 the division has no answer, so the stored 9s are expected to come back as
    // zeros.
    EXPECT_EQ(clear->pixel(0, 0), (PixelColor{0, 0, 0, 0}));
}

TEST(ImageCodec, PNGDecodesForeignLayouts) {
    // Grey, grey with alpha and a palette, as another program writes them.
    struct Case {
        png_uint_32 format;
        Bytes pixels;
        // Four bytes of RGBA per palette entry; empty for the formats without a palette.
        Bytes colormap;
        PixelColor first;
        ImageAlphaInfo layout;
    };
    // Each file is two pixels wide and one high, and only the first pixel is compared. In the
    // palette case its index is 1, which picks the second entry, {30, 60, 90, 40}. Alpha in that
    // entry is what makes the decoder report `last`.
    const Case cases[] = {
        {PNG_FORMAT_GRAY, {10, 200}, {}, {10, 10, 10, 255}, ImageAlphaInfo::noneSkipLast},
        {PNG_FORMAT_GA, {10, 77, 200, 255}, {}, {10, 10, 10, 77}, ImageAlphaInfo::last},
        {PNG_FORMAT_RGBA_COLORMAP,
         {1, 0},
         {0, 0, 0, 255, 30, 60, 90, 40},
         {30, 60, 90, 40},
         ImageAlphaInfo::last},
    };
    for (const Case& c : cases) {
        png_image description{};
        description.version = PNG_IMAGE_VERSION;
        description.width = 2;
        description.height = 1;
        description.format = c.format;
        description.colormap_entries = static_cast<png_uint_32>(c.colormap.size() / 4);
        png_alloc_size_t size = 0;
        // This call only works out the size, so that the buffer can be allocated before the real
        // write below.
        ASSERT_NE(png_image_write_get_memory_size(description, size, 0, c.pixels.data(), 0,
                                                  c.colormap.empty() ? nullptr : c.colormap.data()),
                  0);
        Bytes file(size);
        ASSERT_NE(png_image_write_to_memory(&description, file.data(), &size, 0, c.pixels.data(), 0,
                                            c.colormap.empty() ? nullptr : c.colormap.data()),
                  0);
        // The write stores the number of bytes it used in size, and the buffer is cut to that.
        file.resize(size);
        const auto decoded = decodePNG(file);
        EXPECT_EQ(decoded->alphaInfo(), c.layout) << c.format;
        EXPECT_EQ(decoded->pixel(0, 0), c.first) << c.format;
    }
}

TEST(ImageCodec, PNGAnimationGivesItsFirstFrame) {
    const Bytes still = encodePNG(*makeSolidImage(4, 3, {10, 20, 30, 255}));
    const auto chunks = chunksOf(still);
    const auto idat =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "IDAT"; });
    const std::size_t afterImageData = idat->offset + 12 + idat->data.size();
    // Animation control ahead of the image data, a further frame after it.
    Bytes animated = withChunk(still, afterImageData, "fdAT", Bytes(40, 0x5A));
    animated = withChunk(animated, afterImageData, "fcTL", Bytes(26, 0));
    animated = withChunk(animated, idat->offset, "acTL", {0, 0, 0, 2, 0, 0, 0, 0});
    const auto decoded = decodePNG(animated);
    EXPECT_EQ(decoded->width(), 4);
    // (3, 2) is the last pixel of the 4 × 3 image, so the rows were read to the end.
    EXPECT_EQ(decoded->pixel(3, 2), (PixelColor{10, 20, 30, 255}));
}

TEST(ImageCodec, PNGLayerThatDoesNotParseIsDropped) {
    const Bytes plain = encodePNG(*makeSolidImage(3, 3, {1, 2, 3, 255}));
    // Signature, the 12 bytes around a chunk's data and the 13 bytes of the header chunk make 33,
    // the first place where another chunk may stand.
    const std::size_t afterHeader = 8 + 12 + 13;
    // In turn: text that is not JSON, a run without bounds, and a width beyond the range of a
    // double. In each case the layer is dropped, but the image still decodes.
    for (const std::string& text : {std::string("not json"), std::string(R"([{"text":"x"}])"),
                                    std::string(R"([{"text":"x","bounds":[[0,0],[1e999,1]]}])")}) {
        const auto decoded =
            decodePNG(withChunk(plain, afterHeader, "iTXt", itxt(std::string(kTextLayerKeyword), text)));
        EXPECT_TRUE(decoded->textLayer().empty()) << text;
        EXPECT_EQ(decoded->pixel(2, 2), (PixelColor{1, 2, 3, 255}));
    }
    // Another keyword is not ours.
    const auto other = decodePNG(
        withChunk(plain, afterHeader, "iTXt", itxt("Comment", R"([{"text":"x","bounds":[[0,0],[1,1]]}])")));
    // The text here is a well-formed layer, so the keyword alone decides that it is ignored.
    EXPECT_TRUE(other->textLayer().empty());
}

TEST(ImageCodec, PNGDecoderRefusesDamagedAndOversizedInput) {
    const Bytes png = encodePNG(*makeImage(16, 9, ImageAlphaInfo::last, varied, {{"Save", {1, 1, 5, 5}}}));
    // Every truncation fails, wherever it cuts.
    for (std::size_t length = 0; length < png.size(); ++length) {
        const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(failureKind([&] { return decodePNG(cut); }), ImageCodecError::Kind::corruptData) << length;
    }
    // A flipped bit in any chunk's type, data or checksum fails.
    for (const Chunk& chunk : chunksOf(png)) {
        // The second letter of the type, the middle of the data and the last byte of the checksum.
        // In the header chunk the middle is byte 6 of 13, which turns the height 9 into 4105; that
        // size is within the limit, so it takes the checksum to refuse it.
        for (std::size_t at : {chunk.offset + 5, chunk.offset + 8 + chunk.data.size() / 2,
                               chunk.offset + 8 + chunk.data.size() + 3}) {
            // For a chunk without data the middle falls on the first checksum byte, and the
            // checksum is already covered by the third position.
            if (chunk.data.empty() && at == chunk.offset + 8)
                continue;
            Bytes damaged = png;
            damaged[at] ^= 0x10;
            EXPECT_EQ(failureKind([&] { return decodePNG(damaged); }), ImageCodecError::Kind::corruptData)
                << chunk.type << " byte " << at;
        }
    }

    // Headers are judged before anything is allocated, checksum or not.
    const auto withSize = [&](std::uint32_t width, std::uint32_t height) {
        // Width sits at bytes 16 to 19 and height at 20 to 23. The checksum is left as it was, so
        // a result of imageTooLarge shows that the size was judged before libpng could complain
        // about the checksum.
        Bytes header = png;
        for (int i = 0; i < 4; ++i) {
            header[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
            header[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
        }
        return header;
    };
    // 8193 × 8192 is 67117056, one column of 8192 pixels over the limit of 67108864.
    EXPECT_EQ(failureKind([&] { return decodePNG(withSize(8193, 8192)); }),
              ImageCodecError::Kind::imageTooLarge);
    // Four bytes per pixel still fit in 64 bits here, as 4 * (2^31 - 1)^2 is 2^64 - 2^34 + 4, so
    // it is the pixel count that refuses this size and not an overflow.
    EXPECT_EQ(failureKind([&] { return decodePNG(withSize(0x7FFFFFFF, 0x7FFFFFFF)); }),
              ImageCodecError::Kind::imageTooLarge);
    EXPECT_EQ(failureKind([&] { return decodePNG(withSize(0, 9)); }), ImageCodecError::Kind::corruptData);

    try {
        (void)decodePNG(withSize(100000, 100000));
        FAIL() << "decoded";
    } catch (const ImageCodecError& error) {
        EXPECT_EQ(error.localizedDescription(), "The PNG image is too large to decode: 100000 × 100000 "
                                                "pixels exceed the limit of 67108864 pixels");
        EXPECT_EQ(error.domain(), "platform.graphics.ImageCodecError");
        // The numeric value of Kind::imageTooLarge; renumbering the enumeration would break this.
        EXPECT_EQ(error.code(), 3);
    }
}

TEST(ImageCodec, JPEGRoundTripKeepsSizeAndQualityMatters) {
    const auto gradient =
        makeImage(64, 48, ImageAlphaInfo::last,
                  [](std::int64_t x, std::int64_t y) {
                      // At 64 × 48 red reaches 252 and green 235, so both are smooth ramps without
                      // a wrap; only blue wraps.
                      return PixelColor{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                                        static_cast<std::uint8_t>((x * y) % 256), 255};
                  },
                  {{"Save", {1, 1, 20, 10}}});
    const Bytes best = encodeJPEG(*gradient, 1.0);
    const Bytes small = encodeJPEG(*gradient, 0.1);
    EXPECT_LT(small.size(), best.size());
    for (const Bytes& jpeg : {best, small, encodeJPEG(*gradient, 0.92)}) {
        const auto decoded = decodeImage(jpeg);
        EXPECT_EQ(decoded->width(), 64);
        EXPECT_EQ(decoded->height(), 48);
        EXPECT_EQ(decoded->alphaInfo(), ImageAlphaInfo::noneSkipLast);
        EXPECT_TRUE(decoded->textLayer().empty());
    }

    // Colour survives at the best quality; half-transparent colour goes out as if over black.
    const auto solid = decodeJPEG(encodeJPEG(*makeSolidImage(16, 16, {200, 100, 40, 255}), 1.0));
    const PixelColor centre = solid->pixel(8, 8);
    // JPEG is lossy even at the best quality, so colours are compared with a tolerance of 2.
    EXPECT_NEAR(centre.red, 200, 2);
    EXPECT_NEAR(centre.green, 100, 2);
    EXPECT_NEAR(centre.blue, 40, 2);
    const auto faded = decodeJPEG(encodeJPEG(*makeSolidImage(16, 16, {200, 100, 40, 128}), 1.0));
    // Over black, red becomes 200 * 128 / 255, about 100.
    EXPECT_NEAR(faded->pixel(8, 8).red, 100, 2);

    EXPECT_THROW((void)encodeJPEG(*gradient, std::numeric_limits<double>::quiet_NaN()), ImageCodecError);
}

TEST(ImageCodec, JPEGDecoderRefusesDamagedAndOversizedInput) {
    const Bytes jpeg = encodeJPEG(*makeImage(24, 16, ImageAlphaInfo::last, varied), 0.9);
    for (std::size_t length = 0; length < jpeg.size(); ++length) {
        const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length));
        // Calls decodeJPEG directly, since decodeImage would report cuts of fewer than three bytes
        // as an unsupported format.
        EXPECT_EQ(failureKind([&] { return decodeJPEG(cut); }), ImageCodecError::Kind::corruptData) << length;
    }
    // The frame header (SOF0: marker, length, precision, then height and width) announces the size.
    const std::uint8_t marker[] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, jpeg.end());
    Bytes huge = jpeg;
    // Skips the marker (2 bytes), the length (2) and the precision (1) to reach the height.
    const auto at = static_cast<std::size_t>(sof - jpeg.begin()) + 5;
    for (std::size_t i = 0; i < 4; ++i)
        huge[at + i] = i % 2 == 0 ? 0xC0 : 0x00; // 49152 × 49152
    EXPECT_EQ(failureKind([&] { return decodeJPEG(huge); }), ImageCodecError::Kind::imageTooLarge);
    // Keeps only the two opening bytes of the file and follows them with filler that holds no
    // marker.
    Bytes garbage(jpeg.begin(), jpeg.begin() + 2);
    garbage.insert(garbage.end(), 64, 0x42);
    EXPECT_EQ(failureKind([&] { return decodeJPEG(garbage); }), ImageCodecError::Kind::corruptData);
}

// A progressive JPEG of a grey-blue 16 × 16 image written by libjpeg with `scans` (the simple
// progression when empty).
Bytes progressiveJPEG(const std::vector<jpeg_scan_info>& scans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on an error, so the scans passed in must form
    // a valid script.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and leaves it to the caller to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the scan script, so the scans are chosen
    // after it.
    jpeg_set_defaults(&info);
    if (scans.empty()) {
        jpeg_simple_progression(&info);
    } else {
        // libjpeg keeps this pointer and does not copy the array, so scans must outlive the
        // compression.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row(16 * 3, 120);
    // jpeg_write_scanlines advances next_scanline; the same row is sent 16 times.
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, and the bytes must be copied
    // before the free below. Destroying the compressor does not release the buffer.
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return file;
}

TEST(ImageCodec, JPEGDecoderBoundsItsScans) {
    EXPECT_EQ(decodeJPEG(progressiveJPEG({}))->pixel(3, 3).red, 120);

    // Every coefficient of every component in its own scan, in three steps of precision: 570 scans.
    std::vector<jpeg_scan_info> scans;
    for (int high = 0; high < 3; ++high) {
        // Successive approximation: ah is the bit position the previous step reached and al the
        // one this step reaches. The pairs are (0, 2), (2, 1) and (1, 0), where a first ah of 0
        // means that nothing was sent before.
        const int ah = high == 0 ? 0 : 3 - high;
        const int al = 2 - high;
        // The first coefficient may be sent for all three components in one scan; the other 63
        // need a scan per component. That makes 1 + 3 * 63 = 190 scans a step.
        scans.push_back({3, {0, 1, 2, 0}, 0, 0, ah, al});
        for (int component = 0; component < 3; ++component) {
            for (int k = 1; k < 64; ++k)
                scans.push_back({1, {component, 0, 0, 0}, k, k, ah, al});
        }
    }
    const Bytes many = progressiveJPEG(scans);
    try {
        (void)decodeJPEG(many);
        FAIL() << "decoded";
    } catch (const ImageCodecError& error) {
        EXPECT_EQ(error.kind(), ImageCodecError::Kind::corruptData);
        // The detail is compared too, because corruptData alone could come from a different
        // complaint.
        EXPECT_EQ(error.detail(), "the file has too many scans");
    }
}

TEST(ImageCodec, DecodeImageTellsFormatsApart) {
    const auto image = makeSolidImage(3, 2, {1, 2, 3, 255});
    // The layout decides, not the pixel values: the image is fully opaque, yet it is written with
    // an alpha channel and comes back as `last`.
    EXPECT_EQ(decodeImage(encodePNG(*image))->alphaInfo(), ImageAlphaInfo::last);
    EXPECT_EQ(decodeImage(encodeJPEG(*image, 0.5))->width(), 3);
    // Empty data, another format's signature, and the JPEG signature cut one byte short.
    for (const Bytes& other : {Bytes{}, bytesOf("GIF89a"), Bytes{0xFF, 0xD8}}) {
        try {
            (void)decodeImage(other);
            FAIL() << "decoded";
        } catch (const ImageCodecError& error) {
            EXPECT_EQ(error.kind(), ImageCodecError::Kind::unsupportedFormat);
            EXPECT_EQ(error.localizedDescription(), "The data is not a PNG or JPEG image.");
        }
    }
}

} // namespace
} // namespace platform::graphics
