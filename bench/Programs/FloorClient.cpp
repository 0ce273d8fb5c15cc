// The floor of one client request: what any request must do at the least. It starts as a
// process, opens two connections to a local peer (a handshake, then the request), writes a few
// hundred bytes on each, reads the answer to its end, and signs and verifies one Ed25519
// signature. Given a PNG too, it also does the least an inspect's own work needs: one decode of
// the picture and one encode of it with libpng's own defaults (its level and its per-row filter
// choice), written here rather than through the library's encoder, whose settings are what the
// benchmarks compare against this floor.
//
//   bench-floor-client <socket-path> [<png-path>]
//
// Exits with 0 when both answers came back whole, the signature verified and the picture (if
// any) decoded and encoded, 1 otherwise.

#include <png.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "bench/Programs/FloorSocket.hpp"

namespace {

// About the size of a handshake or a listing request of the client, as JSON.
std::string message(const char* kind) {
    std::string text = std::string(R"({"kind":")") + kind +
                       R"(","client":{"identifier":"app.tovik.zef-desktop-client",)"
                       R"("team":"ABCDE12345","pid":)" +
                       std::to_string(::getpid()) + R"(},"padding":")";
    text.append(320 - text.size() % 320, 'x');
    return text + "\"}";
}

// One connection: the whole message out, the end of the client's side, the whole answer in.
bool exchange(const sockaddr_un& address, const std::string& sent) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    std::string answer;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          bench::floor::writeAll(fd, sent.data(), sent.size()) &&
                          ::shutdown(fd, SHUT_WR) == 0 && bench::floor::readToEnd(fd, answer);
    ::close(fd);
    return answered && answer == sent;
}

void appendEncoded(png_structp png, png_bytep data, png_size_t size) {
    auto* output = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    output->insert(output->end(), data, data + size);
}

void flushNothing(png_structp) {}

// libpng's writing, where its errors jump back to: no object with a destructor lives here.
bool writeRows(png_structp png, png_infop info, std::vector<std::uint8_t>* output, png_bytepp rows,
               png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_write_fn(png, output, appendEncoded, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// The decoded picture's rows (straight colour, four bytes a pixel, as the decoder gives them)
// copied out and written as an 8-bit RGBA PNG, nothing set beyond the header.
bool encodedAtLibpngDefaults(const platform::graphics::Image& picture) {
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    const auto stride = static_cast<std::size_t>(picture.bytesPerRow());
    std::vector<std::uint8_t> pixels(width * 4 * height);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + y * width * 4;
        std::copy_n(picture.data().data() + y * stride, width * 4, rows[y]);
    }
    std::vector<std::uint8_t> output;
    // Room for the worst case up front: nothing is allocated while libpng's frames are below.
    output.reserve(pixels.size() + pixels.size() / 8 + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    const bool written = info != nullptr && writeRows(png, info, &output, rows.data(), static_cast<png_uint_32>(width),
                                                      static_cast<png_uint_32>(height));
    png_destroy_write_struct(&png, info == nullptr ? nullptr : &info);
    return written && !output.empty();
}

} // namespace

int main(int argc, char** argv) {
    sockaddr_un address{};
    if ((argc != 2 && argc != 3) || !bench::floor::socketAddress(argv[1], address)) {
        std::fputs("usage: bench-floor-client <socket-path> [<png-path>]\n", stderr);
        return 2;
    }
    try {
        const std::string handshake = message("handshake");
        const std::string request = message("request");
        if (!exchange(address, handshake) || !exchange(address, request))
            return 1;
        const auto key = platform::crypto::Ed25519PrivateKey::generate();
        const platform::Bytes signed_ = platform::bytesOf(request);
        const platform::Bytes signature = key.signature(signed_);
        if (!key.publicKey().isValidSignature(signature, signed_))
            return 1;
        if (argc == 3) {
            constexpr std::int64_t kPictureLimit = 64 * 1024 * 1024;
            const auto picture =
                platform::graphics::decodePNG(platform::fs::readFileCapped(argv[2], kPictureLimit));
            if (!picture || !encodedAtLibpngDefaults(*picture))
                return 1;
        }
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}
