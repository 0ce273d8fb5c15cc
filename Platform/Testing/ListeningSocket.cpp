#include "Platform/Testing/ListeningSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Platform/Core/Error.hpp"

namespace platform::testing {

ListeningSocket::ListeningSocket(const std::string& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw PosixError(ENAMETOOLONG, "bind", path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_) throw PosixError::fromErrno("socket");
    // Like the host's own listener, its connections name the sender of each byte they receive.
    const int named = 1;
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_PASSCRED, &named, sizeof named) != 0)
        throw PosixError::fromErrno("setsockopt");
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw PosixError::fromErrno("bind", path);
    }
    if (::listen(fd_.get(), 16) != 0) throw PosixError::fromErrno("listen", path);
}

platform::fs::UniqueFd ListeningSocket::accept(const Deadline& deadline) {
    // poll passes over a negative descriptor: nothing wakes this wait but a connection.
    return *accept(deadline, -1);
}

std::optional<platform::fs::UniqueFd> ListeningSocket::accept(const Deadline& deadline, std::int32_t wake) {
    for (;;) {
        if (deadline.hasPassed()) throw PosixError(ETIMEDOUT, "accept", path_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remaining());
        pollfd watched[2] = {{fd_.get(), POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready =
            ::poll(watched, 2, static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 1000)));
        if (ready < 0 && errno != EINTR) throw PosixError::fromErrno("poll", path_);
        if (ready <= 0) continue;
        if (watched[0].revents == 0) {
            if (watched[1].revents != 0)
                return std::nullopt;
            continue;
        }
        const int connection = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return platform::fs::UniqueFd(connection);
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) throw PosixError::fromErrno("accept", path_);
    }
}

} // namespace platform::testing
