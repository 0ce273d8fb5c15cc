// The trivial local peer of the floor client: listens on a Unix-domain socket and answers every
// connection with exactly what it read from it, once the client ended its side of the stream.
//
//   bench-floor-peer <socket-path>
//
// Prints "ready" once it listens; serves until it is killed.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/Core/Concurrency/Task.hpp"
#include "bench/Programs/FloorSocket.hpp"

namespace {

void answerWithWhatWasRead(int connection) {
    std::string text;
    if (bench::floor::readToEnd(connection, text)) {
        (void)bench::floor::writeAll(connection, text.data(), text.size());
    }
    ::close(connection);
}

} // namespace

int main(int argc, char** argv) {
    sockaddr_un address{};
    if (argc != 2 || !bench::floor::socketAddress(argv[1], address)) {
        std::fputs("usage: bench-floor-peer <socket-path>\n", stderr);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::perror("bench-floor-peer");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A thread per connection (one parked after an earlier connection, or a new one), so that
        // one slow client never holds up the others.
        try {
            (void)platform::Task<void>::detached([connection] { answerWithWhatWasRead(connection); });
        } catch (...) {
            // No thread to be had: this client is not answered.
            ::close(connection);
        }
    }
}
