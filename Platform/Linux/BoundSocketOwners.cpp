/*
 * Finds out whether a socket file still has a socket behind it by dumping the kernel's Unix
 * sockets over sock_diag and comparing device and inode. The dump gathers one pair per socket
 * bound to a file, and the lookup converts each device number before it compares. A dump that
 * fails yields no list at all, so a partial answer is never taken as proof that a file is unowned.
 */
#include "Platform/Linux/BoundSocketOwners.hpp"

#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>

#include <span>

#include "Platform/Linux/SockDiag.hpp"

namespace platform::linux_ {

std::optional<std::vector<BoundUnixSocket>> boundUnixSockets() {
    unix_diag_req request{};
    request.sdiag_family = AF_UNIX;
    request.udiag_states = ~0U; // listening, connected and unconnected alike
    request.udiag_show = UDIAG_SHOW_VFS;

    std::vector<BoundUnixSocket> sockets;
    // The VFS attribute of each socket's message; none when the socket is not bound to a file.
    const auto collectVfs = [&sockets](std::span<const std::uint8_t> payload) {
        // A message too short for its fixed header is reported as a failure, not skipped.
        if (payload.size() < sizeof(unix_diag_msg)) return false;
        return forEachNetlinkAttribute(payload, netlinkAligned(sizeof(unix_diag_msg)),
                                       [&sockets](std::uint16_t type, std::span<const std::uint8_t> value) {
                                           if (type != UNIX_DIAG_VFS || value.size() < sizeof(unix_diag_vfs)) return;
                                           const auto vfs = netlinkRecord<unix_diag_vfs>(value, 0);
                                           sockets.push_back(BoundUnixSocket{vfs.udiag_vfs_dev, vfs.udiag_vfs_ino});
                                       });
    };
    if (!sockDiagDump(std::span(reinterpret_cast<const std::uint8_t*>(&request), sizeof request), collectVfs))
        return std::nullopt;
    return sockets;
}

std::uint64_t deviceFromKernel(std::uint32_t kernelDevice) {
    // The low 20 bits are the minor: 8388609, which is 8 << 20 | 1, gives major 8 and minor 1.
    constexpr unsigned kMinorBits = 20;
    constexpr std::uint32_t kMinorMask = (1U << kMinorBits) - 1U;
    return static_cast<std::uint64_t>(makedev(kernelDevice >> kMinorBits, kernelDevice & kMinorMask));
}

BoundSocketOwnerState boundSocketOwnerState(std::uint64_t device, std::uint64_t inode, const BoundUnixSocketQuery& query) {
    const auto sockets = query();
    if (!sockets) return BoundSocketOwnerState::indeterminate;
    // Inode 4294967301 (2^32 + 5) is therefore looked up as 5.
    const auto lowInode = static_cast<std::uint32_t>(inode & 0xFFFF'FFFFU);
    for (const auto& socket : *sockets) {
        if (socket.inode == lowInode && deviceFromKernel(socket.kernelDevice) == device) return BoundSocketOwnerState::owned;
    }
    return BoundSocketOwnerState::unowned;
}

} // namespace platform::linux_
