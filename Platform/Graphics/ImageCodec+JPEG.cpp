/*
 * Decodes JPEG data into four-byte images and encodes images as JPEG through libjpeg. In both
 * directions a session struct in the caller's frame carries the library's state, the buffers and
 * the error message, and a step function (`readHeader`, `readPixels`, `writeImage`) runs the
 * library calls and returns false after an error. `decode` and `encode` then turn the message into
 * an `ImageCodecError`, while a `ScopeExit` destroys the library object on every way out. Decoding
 * takes two steps so that the size can be checked before the pixels are allocated.
 */
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/PixelLayout.hpp"

// libjpeg reports errors (and, here, warnings) through the error manager, whose exit must not
// return; ours jumps back to the setjmp of the step that was running. Each such step is a function
// whose locals are all trivial, and the jump crosses only libjpeg's frames and the C-style
// callbacks below, so no C++ destructor is ever skipped. The callers own every resource and
// release it after the step has returned. Output goes through our own destination so that no
// buffer of the library's outlives an error.

namespace platform::graphics {

namespace {

constexpr const char* kFormat = "JPEG";

// Where a failing step is resumed, and the library's complaint.
struct JpegErrorSink {
    // Valid only while the function that called `setjmp` is still running, so each step sets it
    // again before its first library call.
    std::jmp_buf jump{};
    // `format_message` writes up to `JMSG_LENGTH_MAX` characters without being told the size, so
    // the buffer must not be smaller.
    char message[JMSG_LENGTH_MAX] = {};
};

JpegErrorSink* sinkOf(j_common_ptr info) {
    return static_cast<JpegErrorSink*>(info->client_data);
}

[[noreturn]] void fail(JpegErrorSink* sink, const char* message) {
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    std::longjmp(sink->jump, 1);
}

[[noreturn]] void onError(j_common_ptr info) {
    JpegErrorSink* sink = sinkOf(info);
    (*info->err->format_message)(info, sink->message);
    std::longjmp(sink->jump, 1);
}

// Warnings (level -1) mean the data was damaged and the library patched it up; they fail too.
void onMessage(j_common_ptr info, int level) {
    // Trace messages (level 0 and up) are dropped. Truncated data raises a warning in libjpeg, so
    // a file that was cut short is rejected instead of coming out partly grey.
    if (level < 0)
        onError(info);
}

// Has to run before the library object is created, since creation can already report an error;
// libjpeg keeps `err` and `client_data` when it clears the struct. `jpeg_std_error` fills in every
// handler, so ours are set after it. The pointer is stored as `JpegErrorSink*`, the type `sinkOf`
// casts back to.
void installErrorManager(j_common_ptr info, jpeg_error_mgr* errors, JpegErrorSink* sink) {
    info->err = jpeg_std_error(errors);
    errors->error_exit = onError;
    errors->emit_message = onMessage;
    info->client_data = sink;
}

// Bounds on what one file may make the decoder spend: its working memory (a progressive file keeps
// every coefficient of the image) and its scans (each of which passes over the whole image).
constexpr long kMaximumDecoderMemory = 512L * 1024 * 1024;
constexpr int kMaximumScans = 500;

// libjpeg calls this repeatedly while it works, so a file with too many scans is stopped on
// reaching scan 501. The cast holds because only the decoder installs this callback.
void onProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaximumScans) {
        fail(sinkOf(info), "the file has too many scans");
    }
}

// Filled in stages: `decode` sets the input, `readHeader` the library state, then `decode` the
// size and pixel buffer that `readPixels` writes to. It lives outside the functions that call
// `setjmp`, so its fields keep their values after a jump.
struct JpegDecodeSession : JpegErrorSink {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    const std::uint8_t* input = nullptr;
    unsigned long size = 0;
    std::uint8_t* pixels = nullptr;
    std::size_t rowBytes = 0;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
};

bool readHeader(JpegDecodeSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    // Set before the call so that a failure halfway through creation is still cleaned up;
    // destroying a zeroed or partly built object is allowed.
    session->created = true;
    jpeg_CreateDecompress(&session->info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    // Creation clears the struct and sets up `mem`, so the memory limit and the progress monitor
    // can only be set after it.
    session->info.mem->max_memory_to_use = kMaximumDecoderMemory;
    session->progress.progress_monitor = onProgress;
    session->info.progress = &session->progress;
    // The library reads straight from the caller's bytes, which must stay in place until decoding
    // ends.
    jpeg_mem_src(&session->info, session->input, session->size);
    if (jpeg_read_header(&session->info, TRUE) != JPEG_HEADER_OK)
        fail(session, "the data holds no image");
    return true;
}

bool readPixels(JpegDecodeSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    // Has to be set between reading the header, which picks a default, and starting to decompress.
    // This format writes red, green, blue and a filler byte, matching `noneSkipLast`.
    session->info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&session->info);
    // The buffer was sized from the header at four bytes per pixel; any other output would write
    // past its end or leave gaps.
    if (session->info.output_components != 4 || session->info.output_width != session->width ||
        session->info.output_height != session->height) {
        fail(session, "unexpected output layout");
    }
    while (session->info.output_scanline < session->info.output_height) {
        JSAMPROW row = session->pixels + std::size_t{session->info.output_scanline} * session->rowBytes;
        if (jpeg_read_scanlines(&session->info, &row, 1) != 1)
            fail(session, "unexpected end of data");
    }
    // Reads on to the end of the image, so damage found after the last row still makes the step
    // fail.
    jpeg_finish_decompress(&session->info);
    return true;
}

struct JpegEncodeSession : JpegErrorSink {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    bool created = false;
    // libjpeg writes here first; full chunks are appended to `output`, which `encode` owns and
    // which therefore survives an error.
    JOCTET chunk[64 * 1024] = {};
    Bytes* output = nullptr;
    const std::uint8_t* rgb = nullptr;
    std::size_t rowBytes = 0;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int quality = 0;
};

// Going from the sink to the session is valid only for compressors, whose `client_data` always
// points into a `JpegEncodeSession`.
JpegEncodeSession* encodeSessionOf(j_compress_ptr info) {
    return static_cast<JpegEncodeSession*>(sinkOf(reinterpret_cast<j_common_ptr>(info)));
}

void startChunk(j_compress_ptr info) {
    JpegEncodeSession* session = encodeSessionOf(info);
    session->destination.next_output_byte = session->chunk;
    session->destination.free_in_buffer = sizeof session->chunk;
}

// libjpeg expects the whole buffer to be written here, whatever `free_in_buffer` says, and the
// pointers to be reset before returning.
boolean flushChunk(j_compress_ptr info) {
    JpegEncodeSession* session = encodeSessionOf(info);
    if (!detail::appendBytes(*session->output, session->chunk, sizeof session->chunk))
        fail(session, "out of memory");
    startChunk(info);
    return TRUE;
}

// Only the filled part of the last chunk counts: with 65000 of 65536 bytes free, 536 are appended.
void finishChunks(j_compress_ptr info) {
    JpegEncodeSession* session = encodeSessionOf(info);
    const std::size_t used = sizeof session->chunk - session->destination.free_in_buffer;
    if (!detail::appendBytes(*session->output, session->chunk, used))
        fail(session, "out of memory");
}

// The order is fixed by libjpeg: the defaults depend on `in_color_space`, and they set a quality
// of their own that `jpeg_set_quality` then replaces.
bool writeImage(JpegEncodeSession* session) {
    if (setjmp(session->jump) != 0)
        return false;
    session->created = true;
    jpeg_CreateCompress(&session->info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    session->destination.init_destination = startChunk;
    session->destination.empty_output_buffer = flushChunk;
    session->destination.term_destination = finishChunks;
    session->info.dest = &session->destination;
    session->info.image_width = session->width;
    session->info.image_height = session->height;
    session->info.input_components = 3;
    session->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&session->info);
    jpeg_set_quality(&session->info, session->quality, TRUE);
    jpeg_start_compress(&session->info, TRUE);
    while (session->info.next_scanline < session->info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(session->rgb + std::size_t{session->info.next_scanline} * session->rowBytes);
        (void)jpeg_write_scanlines(&session->info, &row, 1);
    }
    jpeg_finish_compress(&session->info);
    return true;
}

// Takes the message as its own string, because the session holding the original is destroyed as
// the exception leaves `decode`.
[[noreturn]] void corrupt(std::string detail) {
    throw ImageCodecError(ImageCodecError::Kind::corruptData, kFormat, std::move(detail));
}

std::shared_ptr<const Image> decode(std::span<const std::uint8_t> data) {
    const auto size = narrow<unsigned long>(data.size());
    if (data.empty() || !size)
        corrupt("the data is empty");

    JpegDecodeSession session;
    installErrorManager(reinterpret_cast<j_common_ptr>(&session.info), &session.errors, &session);
    session.input = data.data();
    session.size = *size;
    ScopeExit release([&session] {
        if (session.created)
            jpeg_destroy_decompress(&session.info);
    });
    if (!readHeader(&session))
        corrupt(session.message);

    session.width = session.info.image_width;
    session.height = session.info.image_height;
    // Comes before the allocation, so a short file claiming a huge size does not get a buffer of
    // that size.
    detail::checkDecodableSize(kFormat, session.width, session.height);
    session.rowBytes = std::size_t{session.width} * 4;
    Bytes pixels(session.rowBytes * session.height);
    session.pixels = pixels.data();
    if (!readPixels(&session))
        corrupt(session.message);

    return Image::make(std::int64_t{session.width}, std::int64_t{session.height},
                       ImageAlphaInfo::noneSkipLast, static_cast<std::int64_t>(session.rowBytes),
                       std::move(pixels));
}

Bytes encode(const Image& image, double quality) {
    if (!std::isfinite(quality)) {
        throw ImageCodecError(ImageCodecError::Kind::encodingFailed, kFormat,
                              "the quality is not a finite number");
    }
    // The quality becomes a whole percentage: 0.9 gives 90 and 1.7 is clamped to 100. A quality of
    // 0 gives 0, which is raised to 1 below, the lowest libjpeg uses.
    const double percent = std::round(std::clamp(quality, 0.0, 1.0) * 100);

    // JPEG has no alpha: the colour goes out as if laid over black.
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    Bytes rgb(width * 3 * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Source rows may have padding, so they are stepped by `bytesPerRow`; the RGB rows are
        // packed at three bytes per pixel.
        const std::uint8_t* from = image.data().data() + y * static_cast<std::size_t>(image.bytesPerRow());
        std::uint8_t* to = rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
            const auto colour = detail::premultipliedColor(from, image.alphaInfo());
            for (std::size_t c = 0; c < 3; ++c)
                to[c] = detail::roundedComponent(colour[c]);
        }
    }

    Bytes output;
    JpegEncodeSession session;
    installErrorManager(reinterpret_cast<j_common_ptr>(&session.info), &session.errors, &session);
    session.output = &output;
    session.rgb = rgb.data();
    session.rowBytes = width * 3;
    // An image has at most 2^26 pixels, so both sides fit. libjpeg has a lower limit of 65500 per
    // side; a longer one fails inside `writeImage` and is reported as `encodingFailed`.
    session.width = *narrow<JDIMENSION>(image.width());
    session.height = *narrow<JDIMENSION>(image.height());
    session.quality = std::max(1, *truncatingInteger<int>(percent));
    ScopeExit release([&session] {
        if (session.created)
            jpeg_destroy_compress(&session.info);
    });
    if (!writeImage(&session))
        throw ImageCodecError(ImageCodecError::Kind::encodingFailed, kFormat, session.message);
    return output;
}

} // namespace

// Running out of memory while decoding is reported as `imageTooLarge`, and while encoding as
// `encodingFailed`.
std::shared_ptr<const Image> decodeJPEG(std::span<const std::uint8_t> data) {
    return detail::convertingAllocationFailure(kFormat, ImageCodecError::Kind::imageTooLarge,
                                               [&] { return decode(data); });
}

Bytes encodeJPEG(const Image& image, double quality) {
    return detail::convertingAllocationFailure(kFormat, ImageCodecError::Kind::encodingFailed,
                                               [&] { return encode(image, quality); });
}

} // namespace platform::graphics
