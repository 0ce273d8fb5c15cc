// The floor of one client request: what any request must do at the least. It starts as a
// process, opens two connections to a local peer (a handshake, then the request), writes a few
// hundred bytes on each, reads the answer to its end, and signs and verifies one Ed25519
// signature.
//
//   bench-floor-client <socket-path>
//
// Exits with 0 when both answers came back whole and the signature verified, 1 otherwise.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Ed25519PrivateKey.hpp"
#include "Platform/Core/Crypto/Ed25519PublicKey.hpp"
#include "bench/Programs/FloorSocket.hpp"

namespace {

// About the size of a handshake or a listing request of the client, as JSON.
std::string message(const char* kind) {
    std::string text = std::string(R"({"kind":")") + kind + R"(","client":{"identifier":"app.tovik.zef-desktop-client",)"
                       R"("team":"ABCDE12345","pid":)" + std::to_string(::getpid()) + R"(},"padding":")";
    text.append(320 - text.size() % 320, 'x');
    return text + "\"}";
}

// One connection: the whole message out, the end of the client's side, the whole answer in.
bool exchange(const sockaddr_un& address, const std::string& sent) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::string answer;
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          bench::floor::writeAll(fd, sent.data(), sent.size()) && ::shutdown(fd, SHUT_WR) == 0 &&
                          bench::floor::readToEnd(fd, answer);
    ::close(fd);
    return answered && answer == sent;
}

} // namespace

int main(int argc, char** argv) {
    sockaddr_un address{};
    if (argc != 2 || !bench::floor::socketAddress(argv[1], address)) {
        std::fputs("usage: bench-floor-client <socket-path>\n", stderr);
        return 2;
    }
    try {
        const std::string handshake = message("handshake");
        const std::string request = message("request");
        if (!exchange(address, handshake) || !exchange(address, request)) return 1;
        const auto key = platform::crypto::Ed25519PrivateKey::generate();
        const platform::Bytes signed_ = platform::bytesOf(request);
        const platform::Bytes signature = key.signature(signed_);
        return key.publicKey().isValidSignature(signature, signed_) ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}
