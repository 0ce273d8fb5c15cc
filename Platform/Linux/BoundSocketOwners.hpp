#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/Core/Enum.hpp"

// Whether some process still holds the Unix socket bound to a file. The kernel is asked for
// every Unix socket with the file its bound name refers to (sock_diag with UNIX_DIAG_VFS),
// because the socket's own name may be a temporary one it was bound under before the file was
// renamed into place, which /proc/net/unix would show.

namespace platform::linux_ {

#define PLATFORM_BOUND_SOCKET_OWNER_STATE_CASES(X) X(owned, "owned") X(unowned, "unowned") X(indeterminate, "indeterminate")
PLATFORM_ENUM(BoundSocketOwnerState, PLATFORM_BOUND_SOCKET_OWNER_STATE_CASES)
#undef PLATFORM_BOUND_SOCKET_OWNER_STATE_CASES

// The file a socket is bound to, as the kernel reports it: its device in the kernel's own
// encoding and the low 32 bits of its inode.
struct BoundUnixSocket {
    std::uint32_t kernelDevice = 0;
    std::uint32_t inode = 0;
    friend bool operator==(const BoundUnixSocket&, const BoundUnixSocket&) = default;
};

// Every Unix socket of this network namespace that is bound to a file; nothing unless the
// kernel's answer was complete (no netlink, an error, a truncated reply).
using BoundUnixSocketQuery = std::function<std::optional<std::vector<BoundUnixSocket>>()>;
std::optional<std::vector<BoundUnixSocket>> boundUnixSockets();

// The kernel's device number (major << 20 | minor) as this C library encodes st_dev.
std::uint64_t deviceFromKernel(std::uint32_t kernelDevice);

// For the socket file with `device` and `inode` (st_dev and st_ino): owned when a live socket is
// bound to it, whoever holds it; unowned only when the kernel's complete answer has none;
// indeterminate when there is no complete answer. The inode is compared in its low 32 bits, as
// the kernel reports it: a collision can only keep a socket. Sockets of other network
// namespaces are not seen. Tests pass their own `query`.
BoundSocketOwnerState boundSocketOwnerState(std::uint64_t device, std::uint64_t inode,
                                            const BoundUnixSocketQuery& query = boundUnixSockets);

} // namespace platform::linux_
