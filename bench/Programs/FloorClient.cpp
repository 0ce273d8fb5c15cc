// The floor of one client request: what any request must do at the least. It starts as a
// process, opens two connections to a local peer (a handshake, then the request), writes a few
// hundred bytes on each, reads the answer to its end, and signs and verifies one Ed25519
// signature. Given a PNG too, it also does the least an inspect's own work needs: one decode of
// the picture and one encode of it (libpng at its default level).
//
//   bench-floor-client <socket-path> [<png-path>]
//
// Exits with 0 when both answers came back whole, the signature verified and the picture (if
// any) decoded and encoded, 1 otherwise.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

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
            if (!picture || platform::graphics::encodePNG(*picture).empty())
                return 1;
        }
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}
