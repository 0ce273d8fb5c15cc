/*
 * Moves whole messages over raw socket descriptors under a deadline and turns each failure into
 * one PosixError. The readers share one loop that waits until the descriptor is readable, takes a
 * chunk and repeats until end of file, either with a plain read or with a receive that also checks
 * which process sent the bytes. The writer works the other way round: it sends first and waits
 * only when the socket is full. Nothing is kept between calls, but the deadline binds a transfer
 * fully only on a non-blocking descriptor, so configure a connection before using it.
 */
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"

namespace tovik::bridge {

namespace {

constexpr std::size_t kReadBufferSize = 16'384;
constexpr std::chrono::milliseconds kPollSlice{250};

// `code` when the C library knows it, `fallback` otherwise.
int knownCode(int code, int fallback = EIO) { return ::strerrordesc_np(code) != nullptr ? code : fallback; }

// errno is read before anything else runs here, so call this straight after the failed call; a
// library call in between may overwrite it.
[[noreturn]] void throwErrno(const char* operation, int fallback = EIO) {
    throw platform::PosixError(knownCode(errno, fallback), operation);
}

// The poll time-out for what remains: a slice of 250 ms, or the rest rounded up to a whole
// millisecond (at least 1).
std::int32_t pollTimeout(std::chrono::nanoseconds remaining) {
    // With 3 s left this is 250, with 1.2 ms it is 2. Rounding down would end the poll before the
    // deadline, and a time-out of 0 would make the loop in `wait` spin.
    if (remaining > kPollSlice) return static_cast<std::int32_t>(kPollSlice.count());
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return milliseconds < 1 ? 1 : static_cast<std::int32_t>(milliseconds);
}

// What one receive brings, like `read`, when the kernel names `sender` as its sender; EACCES when
// it names another or none, EBADMSG when the bytes came with descriptors (closed here, never
// used). With senders asked for, one receive never joins bytes of two senders.
ssize_t receiveSentBy(std::int32_t fd, std::int32_t sender, std::span<std::uint8_t> buffer) {
    iovec vector{buffer.data(), buffer.size()};
    // Room for the sender alone: descriptors that do not fit are closed by the kernel.
    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(ucred))> control{};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // A descriptor that does get installed is close-on-exec from the start, so a fork and exec on
    // another thread cannot inherit it before it is closed below.
    const ssize_t count = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    // End of file and failures carry no sender to check; errno stays as recvmsg set it for
    // `readUntilEnd` to judge.
    if (count <= 0) return count;
    bool plain = (message.msg_flags & MSG_CTRUNC) == 0;
    bool named = false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) {
            plain = false;
        } else if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            named = credentials.pid == sender;
        } else {
            if (header->cmsg_type == SCM_RIGHTS) {
                // The descriptors are already open in this process, so refusing the bytes is not
                // enough. On a 64-bit system a cmsg_len of 24 less the 16-byte header leaves 8
                // bytes, two descriptors at offsets 0 and 4.
                const std::size_t bytes = header->cmsg_len - CMSG_LEN(0);
                for (std::size_t at = 0; at + sizeof(int) <= bytes; at += sizeof(int)) {
                    int passed = -1;
                    std::memcpy(&passed, CMSG_DATA(header) + at, sizeof passed);
                    if (passed >= 0) (void)::close(passed);
                }
            }
            plain = false;
        }
    }
    // Checked only after the loop, so the descriptors are closed before the throw; unexpected
    // control data takes precedence over a wrong sender.
    if (!plain) throw platform::PosixError(EBADMSG, "recvmsg");
    if (!named) throw platform::PosixError(EACCES, "recvmsg");
    return count;
}

} // namespace

std::int16_t TovikBridgeSocketIO::wait(std::int32_t fd, std::int16_t events, const platform::Deadline& deadline) {
    for (;;) {
        const auto remaining = deadline.remaining();
        if (remaining <= std::chrono::nanoseconds::zero()) throw platform::PosixError(ETIMEDOUT, "poll");
        const auto outcome = platform::fs::pollDescriptor(fd, events, pollTimeout(remaining));
        if (outcome.ready == 0) continue;
        if (outcome.ready < 0) {
            if (outcome.errorNumber == EINTR) continue;
            throw platform::PosixError(knownCode(outcome.errorNumber), "poll");
        }
        // poll reports a bad descriptor as an event, not as a failure. POLLERR and POLLHUP are
        // passed back instead, because the caller's next read, send or getsockopt fetches the real
        // error or the data still queued.
        if ((outcome.returnedEvents & POLLNVAL) != 0) throw platform::PosixError(EBADF, "poll");
        return outcome.returnedEvents;
    }
}

void TovikBridgeSocketIO::setCloseOnExec(std::int32_t fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) throwErrno("fcntl");
    if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) throwErrno("fcntl");
}

void TovikBridgeSocketIO::configureConnectedSocket(std::int32_t fd) {
    setCloseOnExec(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) throwErrno("fcntl");
    // Without O_NONBLOCK a read or send could block inside the kernel, where the deadline is not
    // looked at. The flag belongs to the open file description, so duplicates of the descriptor
    // become non-blocking too.
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throwErrno("fcntl");
}

void TovikBridgeSocketIO::finishConnect(std::int32_t fd, const platform::Deadline& deadline) {
    wait(fd, POLLOUT, deadline);
    int pending = 0;
    socklen_t length = sizeof pending;
    // A socket turns writable when the connect has failed as well as when it succeeded; SO_ERROR
    // tells which, and reading it clears it.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) throwErrno("getsockopt");
    if (pending != 0) throw platform::PosixError(knownCode(pending), "connect");
}

platform::Bytes TovikBridgeSocketIO::readAll(std::int32_t fd, std::int64_t maxBytes, const platform::Deadline& deadline) {
    return readUntilEnd(fd, maxBytes, deadline, false);
}

platform::Bytes TovikBridgeSocketIO::readAllBeforeReset(std::int32_t fd, std::int64_t maxBytes,
                                                        const platform::Deadline& deadline) {
    return readUntilEnd(fd, maxBytes, deadline, true);
}

platform::Bytes TovikBridgeSocketIO::readAllSentBy(std::int32_t fd, std::int32_t sender, std::int64_t maxBytes,
                                                   const platform::Deadline& deadline) {
    return readUntilEnd(fd, maxBytes, deadline, false, sender);
}

platform::Bytes TovikBridgeSocketIO::readUntilEnd(std::int32_t fd, std::int64_t maxBytes,
                                                  const platform::Deadline& deadline, bool resetAfterDataEnds,
                                                  std::optional<std::int32_t> sender) {
    platform::Bytes data;
    std::array<std::uint8_t, kReadBufferSize> buffer{};
    for (;;) {
        // The deadline covers the whole stream: it is asked again before each chunk, so a peer
        // that trickles bytes cannot extend it.
        wait(fd, POLLIN, deadline);
        const ssize_t count = sender ? receiveSentBy(fd, *sender, buffer) : ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            data.insert(data.end(), buffer.begin(), buffer.begin() + count);
            // A negative limit counts as 0: an empty stream still returns, the first byte throws.
            if (static_cast<std::uint64_t>(data.size()) > static_cast<std::uint64_t>(maxBytes < 0 ? 0 : maxBytes))
                throw platform::PosixError(EMSGSIZE, "read");
            continue;
        }
        if (count == 0) return data;
        // Readiness is only a hint, so a read that finds nothing goes back to `wait`.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (resetAfterDataEnds && errno == ECONNRESET && !data.empty()) return data;
        throwErrno("read");
    }
}

void TovikBridgeSocketIO::writeAll(std::int32_t fd, const platform::Bytes& data, const platform::Deadline& deadline) {
    std::size_t written = 0;
    while (written < data.size()) {
        if (deadline.hasPassed()) throw platform::PosixError(ETIMEDOUT, "send");
        // MSG_NOSIGNAL: a peer that is gone is EPIPE here, not a SIGPIPE for the whole process.
        const ssize_t count = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            // A stream socket may take only part: if 10 bytes are offered and 4 accepted, the next
            // send starts at offset 4 with 6 left.
            written += static_cast<std::size_t>(count);
            continue;
        }
        // A write of nothing sets no errno; it still means the bytes cannot be delivered.
        if (count == 0) throw platform::PosixError(EIO, "send");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait(fd, POLLOUT, deadline);
            continue;
        }
        throwErrno("send");
    }
}

TovikBridgePeerAuditIdentity TovikBridgeSocketIO::peerAuditIdentity(std::int32_t fd) {
    platform::linux_::PeerToken token;
    try {
        token = platform::linux_::peerToken(fd);
    } catch (const platform::PosixError& error) {
        // A code the C library does not know becomes EPROTO here, not the usual EIO; a known one,
        // such as ENOTSOCK for a pipe, passes through.
        throw platform::PosixError(knownCode(error.errorNumber(), EPROTO), "getsockopt");
    }
    if (token.pid <= 0) throw platform::PosixError(EPROTO, "getsockopt");
    TovikBridgePeerAuditIdentity identity;
    identity.token = token.bytes();
    identity.processIdentifier = token.pid;
    identity.processIdentifierVersion = token.pidVersion;
    identity.effectiveUserIdentifier = token.euid;
    return identity;
}

bool TovikBridgeSocketIO::peerCanReceiveResponse(std::int32_t fd) {
    for (;;) {
        const auto outcome = platform::fs::pollDescriptor(fd, POLLOUT, 0);
        // Not writable at this moment, with no error or hang-up: the send buffer is full but the
        // peer is there. The zero time-out means this never waits.
        if (outcome.ready == 0) return true;
        if (outcome.ready < 0) {
            if (outcome.errorNumber == EINTR) continue;
            return false;
        }
        return (outcome.returnedEvents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
}

} // namespace tovik::bridge
