#include "Platform/Linux/BoundSocketOwners.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::linux_ {

namespace {

constexpr std::uint32_t kSequence = 1;
// A dump that stalls this long is not complete.
constexpr time_t kReplyTimeoutSeconds = 5;

bool sendRequest(int fd) {
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = kSequence;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = ~0U; // listening, connected and unconnected alike
    message.request.udiag_show = UDIAG_SHOW_VFS;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent == static_cast<ssize_t>(sizeof message)) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// Netlink messages and their attributes are padded to 4 bytes. They are copied out of the
// byte buffer, never cast in place.
constexpr std::size_t aligned(std::size_t length) { return (length + 3U) & ~std::size_t{3}; }

template <typename T>
T read(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The VFS attribute of one socket's message (its payload); nothing when the socket is not bound
// to a file. False when the payload is malformed.
bool collectVfs(std::span<const std::uint8_t> payload, std::vector<BoundUnixSocket>& sockets) {
    if (payload.size() < sizeof(unix_diag_msg)) return false;
    std::size_t at = aligned(sizeof(unix_diag_msg));
    while (at + sizeof(rtattr) <= payload.size()) {
        const auto attribute = read<rtattr>(payload, at);
        if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > payload.size()) return false;
        if (attribute.rta_type == UNIX_DIAG_VFS && attribute.rta_len >= sizeof(rtattr) + sizeof(unix_diag_vfs)) {
            const auto vfs = read<unix_diag_vfs>(payload, at + sizeof(rtattr));
            sockets.push_back(BoundUnixSocket{vfs.udiag_vfs_dev, vfs.udiag_vfs_ino});
        }
        at += aligned(attribute.rta_len);
    }
    return true;
}

} // namespace

std::optional<std::vector<BoundUnixSocket>> boundUnixSockets() {
    const fs::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) return std::nullopt;
    const timeval timeout{kReplyTimeoutSeconds, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return std::nullopt;
    if (!sendRequest(fd.get())) return std::nullopt;

    std::vector<BoundUnixSocket> sockets;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        iovec slice{buffer.data(), buffer.size()};
        sockaddr_nl sender{};
        msghdr received{};
        received.msg_name = &sender;
        received.msg_namelen = sizeof sender;
        received.msg_iov = &slice;
        received.msg_iovlen = 1;
        const ssize_t count = ::recvmsg(fd.get(), &received, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || (received.msg_flags & MSG_TRUNC) != 0 || sender.nl_pid != 0) return std::nullopt;

        const auto reply = std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(count));
        std::size_t at = 0;
        while (at < reply.size()) {
            if (at + sizeof(nlmsghdr) > reply.size()) return std::nullopt;
            const auto header = read<nlmsghdr>(reply, at);
            // A message cut in the middle.
            if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > reply.size()) return std::nullopt;
            if (header.nlmsg_seq != kSequence || (header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) return std::nullopt;
            const auto payload = reply.subspan(at + aligned(sizeof(nlmsghdr)), header.nlmsg_len - aligned(sizeof(nlmsghdr)));
            if (header.nlmsg_type == NLMSG_DONE) {
                // A dump that failed part-way ends with its (negative) error here.
                if (payload.size() >= sizeof(int) && read<int>(payload, 0) < 0) return std::nullopt;
                return sockets;
            }
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || !collectVfs(payload, sockets)) return std::nullopt;
            at += aligned(header.nlmsg_len);
        }
    }
}

std::uint64_t deviceFromKernel(std::uint32_t kernelDevice) {
    constexpr unsigned kMinorBits = 20;
    constexpr std::uint32_t kMinorMask = (1U << kMinorBits) - 1U;
    return static_cast<std::uint64_t>(makedev(kernelDevice >> kMinorBits, kernelDevice & kMinorMask));
}

BoundSocketOwnerState boundSocketOwnerState(std::uint64_t device, std::uint64_t inode, const BoundUnixSocketQuery& query) {
    const auto sockets = query();
    if (!sockets) return BoundSocketOwnerState::indeterminate;
    const auto lowInode = static_cast<std::uint32_t>(inode & 0xFFFF'FFFFU);
    for (const auto& socket : *sockets) {
        if (socket.inode == lowInode && deviceFromKernel(socket.kernelDevice) == device) return BoundSocketOwnerState::owned;
    }
    return BoundSocketOwnerState::unowned;
}

} // namespace platform::linux_
