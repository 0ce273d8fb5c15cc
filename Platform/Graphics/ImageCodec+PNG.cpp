#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

// libpng reports every error by calling the error function, which must not return; ours jumps back
// to the setjmp of the step that was running. Each such step is a function whose locals are all
// trivial, and the jump crosses only libpng's frames and the C-style callbacks below, so no C++
// destructor is ever skipped. The callers own every resource and release it after the step has
// returned, whichever way it did.

namespace platform::graphics {

namespace {

constexpr const char* kPngFormat = "PNG";
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngSession {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump{};
    char message[256] = {};
    // Decoding.
    const std::uint8_t* input = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    bool opaque = false;
    std::size_t rowBytes = 0;
    // Encoding.
    Bytes* output = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = 0;
    png_text* text = nullptr;
    // Both.
    png_bytep* rows = nullptr;
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
    std::snprintf(session->message, sizeof session->message, "%s",
                  message != nullptr ? message : "unknown error");
    std::longjmp(session->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readInput(png_structp png, png_bytep into, std::size_t length) {
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    if (length > session->size - session->offset)
        png_error(png, "unexpected end of data");
    std::memcpy(into, session->input + session->offset, length);
    session->offset += length;
}

void writeOutput(png_structp png, png_bytep data, std::size_t length) {
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    if (!detail::appendBytes(*session->output, data, length))
        png_error(png, "out of memory");
}

void flushOutput(png_structp) {}

// The setjmp steps. Locals stay trivial (see the top of this file).

bool createReader(PngSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    session->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, session, onError, onWarning);
    if (session->png == nullptr)
        return false;
    session->info = png_create_info_struct(session->png);
    return session->info != nullptr;
}

bool readHeader(PngSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    // A damaged ancillary chunk fails the decode as a damaged critical one does.
    png_set_crc_action(session->png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(session->png, session, readInput);
    png_read_info(session->png, session->info);
    return true;
}

bool readPixels(PngSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    png_set_expand(session->png);
    png_set_strip_16(session->png);
    png_set_gray_to_rgb(session->png);
    if (session->opaque)
        png_set_filler(session->png, 0xFF, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(session->png);
    png_read_update_info(session->png, session->info);
    if (png_get_rowbytes(session->png, session->info) != session->rowBytes)
        png_error(session->png, "unexpected row layout");
    png_read_image(session->png, session->rows);
    png_read_end(session->png, session->info);
    return true;
}

bool createWriter(PngSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    session->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, session, onError, onWarning);
    if (session->png == nullptr)
        return false;
    session->info = png_create_info_struct(session->png);
    return session->info != nullptr;
}

bool writeImage(PngSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    png_set_write_fn(session->png, session, writeOutput, flushOutput);
    png_set_IHDR(session->png, session->info, session->width, session->height, 8, session->colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Rows go unfiltered. What this encoder gets is screen content: flat fills, repeated glyphs
    // and edges, whose runs deflate finds as they are. libpng's own choice tries every filter on
    // every row by the smallest sum of differences, which breaks those runs up: on window
    // captures it took twice the time and wrote files a fifth larger.
    png_set_filter(session->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    if (session->text != nullptr)
        png_set_text(session->png, session->info, session->text, 1);
    png_write_info(session->png, session->info);
    png_write_image(session->png, session->rows);
    png_write_end(session->png, nullptr);
    return true;
}

[[noreturn]] void corruptPng(std::string detail) {
    throw ImageCodecError(ImageCodecError::Kind::corruptData, kPngFormat, std::move(detail));
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The layer from our chunk; a chunk that does not hold a well-formed layer carries none.
std::vector<TextRun> readTextLayer(png_structp png, png_infop info) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        const png_text& text = texts[i];
        if (text.key == nullptr || text.text == nullptr || kTextLayerKeyword != text.key)
            continue;
        if (text.compression != PNG_ITXT_COMPRESSION_NONE && text.compression != PNG_ITXT_COMPRESSION_zTXt)
            continue;
        try {
            auto runs = json::decode<std::vector<TextRun>>(std::string_view(text.text, text.itxt_length),
                                                           json::CoderOptions::plain());
            for (const TextRun& run : runs) {
                if (!std::isfinite(run.bounds.origin.x) || !std::isfinite(run.bounds.origin.y) ||
                    !std::isfinite(run.bounds.size.width) || !std::isfinite(run.bounds.size.height)) {
                    return {};
                }
            }
            return runs;
        } catch (const Error&) {
            return {};
        }
    }
    return {};
}

std::shared_ptr<const Image> decodePng(std::span<const std::uint8_t> data) {
    // The header is judged from the bytes themselves before libpng allocates anything.
    if (data.size() < 33 || std::memcmp(data.data(), kSignature, sizeof kSignature) != 0) {
        corruptPng("the data does not start with a PNG signature and header");
    }
    if (bigEndian32(data.data() + 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        corruptPng("the first chunk is not a header");
    }
    detail::checkDecodableSize(kPngFormat, bigEndian32(data.data() + 16), bigEndian32(data.data() + 20));

    PngSession session;
    session.input = data.data();
    session.size = data.size();
    ScopeExit release([&session] {
        if (session.png != nullptr)
            png_destroy_read_struct(&session.png, &session.info, nullptr);
    });
    if (!createReader(&session))
        corruptPng("libpng could not start a decoder");
    if (!readHeader(&session))
        corruptPng(session.message);

    const png_uint_32 width = png_get_image_width(session.png, session.info);
    const png_uint_32 height = png_get_image_height(session.png, session.info);
    detail::checkDecodableSize(kPngFormat, width, height);
    const png_byte colourType = png_get_color_type(session.png, session.info);
    session.opaque = (colourType & PNG_COLOR_MASK_ALPHA) == 0 &&
                     png_get_valid(session.png, session.info, PNG_INFO_tRNS) == 0;
    session.rowBytes = std::size_t{width} * 4;

    Bytes pixels(session.rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row] = pixels.data() + row * session.rowBytes;
    session.rows = rows.data();
    if (!readPixels(&session))
        corruptPng(session.message);

    auto layer = readTextLayer(session.png, session.info);
    return Image::make(std::int64_t{width}, std::int64_t{height},
                       session.opaque ? ImageAlphaInfo::noneSkipLast : ImageAlphaInfo::last,
                       static_cast<std::int64_t>(session.rowBytes), std::move(pixels), std::move(layer));
}

// Every pixel in straight colour, three or four bytes each. An opaque premultiplied pixel is its own
// straight colour (the division by an alpha of 255 gives each component back exactly), so it is
// copied as it is.
template <typename Layout>
void straightPngRows(const Image& image, Bytes& converted, std::size_t channels, Layout layout) {
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    const std::size_t rowBytes = width * channels;
    const bool alpha = channels == 4;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* from = image.data().data() + y * static_cast<std::size_t>(image.bytesPerRow());
        std::uint8_t* to = converted.data() + y * rowBytes;
        for (std::size_t x = 0; x < width; ++x, from += 4, to += channels) {
            PixelColor colour = detail::storedColor(from, layout());
            if (colour.alpha != 255)
                colour = detail::straightColor(from, layout());
            to[0] = colour.red;
            to[1] = colour.green;
            to[2] = colour.blue;
            if (alpha)
                to[3] = colour.alpha;
        }
    }
}

Bytes encodePng(const Image& image) {
    const bool alpha = detail::hasAlpha(image.alphaInfo());
    const std::size_t channels = alpha ? 4 : 3;
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    const std::size_t rowBytes = width * channels;

    // Files keep straight colour; rows are converted before libpng sees them.
    Bytes converted(rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y)
        rows[y] = converted.data() + y * rowBytes;
    detail::withFourByteLayout(image.alphaInfo(),
                               [&](auto layout) { straightPngRows(image, converted, channels, layout); });

    std::string keyword(kTextLayerKeyword);
    std::string layer;
    png_text text{};
    if (!image.textLayer().empty()) {
        layer = json::encode(image.textLayer(), json::CoderOptions::plain());
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = keyword.data();
        text.text = layer.data();
    }

    Bytes output;
    PngSession session;
    session.output = &output;
    session.width = *narrow<png_uint_32>(image.width());
    session.height = *narrow<png_uint_32>(image.height());
    session.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    session.text = image.textLayer().empty() ? nullptr : &text;
    session.rows = rows.data();
    ScopeExit release([&session] {
        if (session.png != nullptr)
            png_destroy_write_struct(&session.png, &session.info);
    });
    if (!createWriter(&session)) {
        throw ImageCodecError(ImageCodecError::Kind::encodingFailed, kPngFormat,
                              "libpng could not start an encoder");
    }
    if (!writeImage(&session))
        throw ImageCodecError(ImageCodecError::Kind::encodingFailed, kPngFormat, session.message);
    return output;
}

} // namespace

// zlib's CRC-32, fed in pieces its length type holds.
std::uint32_t pngChunkChecksum(std::span<const std::uint8_t> typeAndData) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!typeAndData.empty()) {
        const std::size_t piece = std::min<std::size_t>(typeAndData.size(), std::size_t{1} << 30U);
        crc = ::crc32(crc, typeAndData.data(), static_cast<uInt>(piece));
        typeAndData = typeAndData.subspan(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

std::shared_ptr<const Image> decodePNG(std::span<const std::uint8_t> data) {
    return detail::convertingAllocationFailure(kPngFormat, ImageCodecError::Kind::imageTooLarge,
                                               [&] { return decodePng(data); });
}

Bytes encodePNG(const Image& image) {
    return detail::convertingAllocationFailure(kPngFormat, ImageCodecError::Kind::encodingFailed,
                                               [&] { return encodePng(image); });
}

} // namespace platform::graphics
