#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// The kernel's view of the process at the other end of a connected Unix socket, as 32 stable
// bytes that name one process generation. Two tokens of the same peer process are equal byte
// for byte, whenever and over whichever connection they are taken; a later process that
// reuses the id has another token.
//
// Layout, big-endian: pid (int32), pid version (the low 32 bits of the start ticks, read as
// int32), effective uid, effective gid (uint32 each), start ticks (uint64), the first 8 bytes
// of the boot id.

namespace platform::linux_ {

struct PeerToken {
    static constexpr std::size_t size = 32;
    using Bytes = std::array<std::uint8_t, size>;

    std::int32_t pid = 0;
    std::int32_t pidVersion = 0;
    std::uint32_t euid = 0;
    std::uint32_t egid = 0;
    std::uint64_t startTicks = 0;
    std::array<std::uint8_t, 8> bootIDPrefix{};

    friend bool operator==(const PeerToken&, const PeerToken&) = default;

    Bytes bytes() const;
    // The token of exactly 32 bytes; nothing for any other length.
    [[nodiscard]] static std::optional<PeerToken> decode(std::span<const std::uint8_t> bytes);

    // Whether the generation the token names still runs: its pid has the same start ticks in
    // the same boot now.
    bool isCurrent() const;
};

// The token of the peer of the connected Unix socket `fd`, from the credentials the kernel
// recorded when the socket was connected. Throws PosixError: the errno of a failed query;
// EPROTO when the peer has no pid here or lives in another pid namespace than this process (one
// below it, where a process may write on behalf of another), or its namespace cannot be read;
// ESRCH when the peer process has ended (its generation could not be read or confirmed).
//
// Where the kernel offers SO_PEERPIDFD (Linux 6.5 and later), the peer's process descriptor
// confirms after the reading that the process still runs, so the start ticks cannot belong to
// a later process that reused the id. Without it that gap remains between the peer's end and
// the reading; it is bounded by who may connect at all (the listening socket's mode 0600).
PeerToken peerToken(std::int32_t fd);

} // namespace platform::linux_
