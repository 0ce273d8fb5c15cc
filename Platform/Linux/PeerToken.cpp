#include "Platform/Linux/PeerToken.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Linux/ProcessInformation.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // Linux 6.5; older C library headers lack it
#endif

namespace platform::linux_ {

namespace {

constexpr std::size_t kPidAt = 0;
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kEuidAt = 8;
constexpr std::size_t kEgidAt = 12;
constexpr std::size_t kTicksAt = 16;
constexpr std::size_t kBootAt = 24;

template <typename T>
void put(PeerToken::Bytes& bytes, std::size_t at, T value) {
    using Unsigned = std::make_unsigned_t<T>;
    auto bits = static_cast<Unsigned>(value);
    for (std::size_t index = sizeof(T); index-- > 0;) {
        bytes[at + index] = static_cast<std::uint8_t>(bits & 0xFFU);
        bits = static_cast<Unsigned>(bits >> 8U);
    }
}

template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t at) {
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned bits = 0;
    for (std::size_t index = 0; index < sizeof(T); ++index) bits = static_cast<Unsigned>((bits << 8U) | bytes[at + index]);
    return static_cast<T>(bits);
}

// The peer's process descriptor; nothing when this kernel does not offer one. Throws ESRCH
// when the kernel has one but the peer is gone.
fs::UniqueFd peerProcessDescriptor(std::int32_t fd) {
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) return fs::UniqueFd(pidfd);
    if (errno == ENOPROTOOPT) return {};
    throw PosixError(ESRCH, "getsockopt");
}

// The pid namespace of `pid` is this process's own. Told by the depths of the two in this /proc's
// namespace, which any process may read (from a user namespace of its own too); only when this
// process does not live in the namespace of its /proc are the namespaces' links compared, which
// needs the right to inspect the peer. Throws ESRCH when the process is gone, and EPROTO when the
// links cannot be read.
bool inThisPidNamespace(std::int32_t pid) {
    const auto own = pidNamespaceDepth(static_cast<std::int32_t>(::getpid()));
    const auto peer = pidNamespaceDepth(pid);
    if (!peer) throw PosixError(ESRCH, "getsockopt");
    if (own == std::size_t{1}) return *peer == 1;
    struct stat ownLink {};
    struct stat peerLink {};
    if (::stat("/proc/self/ns/pid", &ownLink) != 0) throw PosixError(EPROTO, "getsockopt");
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/pid";
    if (::stat(path.c_str(), &peerLink) != 0) throw PosixError(errno == ENOENT ? ESRCH : EPROTO, "getsockopt");
    return ownLink.st_dev == peerLink.st_dev && ownLink.st_ino == peerLink.st_ino;
}

// A process descriptor turns readable when its process ends.
bool hasEnded(const fs::UniqueFd& pidfd) {
    pollfd watched{pidfd.get(), POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, 0);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true; // cannot confirm: counts as ended
    }
}

} // namespace

PeerToken::Bytes PeerToken::bytes() const {
    Bytes bytes{};
    put(bytes, kPidAt, pid);
    put(bytes, kVersionAt, pidVersion);
    put(bytes, kEuidAt, euid);
    put(bytes, kEgidAt, egid);
    put(bytes, kTicksAt, startTicks);
    std::copy(bootIDPrefix.begin(), bootIDPrefix.end(), bytes.begin() + kBootAt);
    return bytes;
}

std::optional<PeerToken> PeerToken::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != size) return std::nullopt;
    PeerToken token;
    token.pid = get<std::int32_t>(bytes, kPidAt);
    token.pidVersion = get<std::int32_t>(bytes, kVersionAt);
    token.euid = get<std::uint32_t>(bytes, kEuidAt);
    token.egid = get<std::uint32_t>(bytes, kEgidAt);
    token.startTicks = get<std::uint64_t>(bytes, kTicksAt);
    std::copy(bytes.begin() + kBootAt, bytes.end(), token.bootIDPrefix.begin());
    return token;
}

bool PeerToken::isCurrent() const {
    const auto now = ProcessGeneration::read(pid);
    return now && now->startTicks == startTicks &&
           std::equal(bootIDPrefix.begin(), bootIDPrefix.end(), now->bootID.begin());
}

PeerToken peerToken(std::int32_t fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) throw PosixError::fromErrno("getsockopt");
    if (length != sizeof credentials || credentials.pid <= 0) throw PosixError(EPROTO, "getsockopt");
    // Within a pid namespace of its own (which any user may make, with a user namespace) a
    // process may name any other process of that namespace as the sender of what it writes on a
    // socket, so the process that connected could be spoken for by another: such a peer is not
    // one of this process's.
    if (!inThisPidNamespace(credentials.pid)) throw PosixError(EPROTO, "getsockopt");

    const fs::UniqueFd pidfd = peerProcessDescriptor(fd);
    const auto generation = ProcessGeneration::read(credentials.pid);
    if (!generation) throw PosixError(ESRCH, "getsockopt");
    // Still running after the reading: the pid was not handed to another process meanwhile.
    if (pidfd && hasEnded(pidfd)) throw PosixError(ESRCH, "getsockopt");

    PeerToken token;
    token.pid = credentials.pid;
    token.pidVersion = static_cast<std::int32_t>(static_cast<std::uint32_t>(generation->startTicks & 0xFFFF'FFFFU));
    token.euid = credentials.uid;
    token.egid = credentials.gid;
    token.startTicks = generation->startTicks;
    std::copy_n(generation->bootID.begin(), token.bootIDPrefix.size(), token.bootIDPrefix.begin());
    return token;
}

} // namespace platform::linux_
