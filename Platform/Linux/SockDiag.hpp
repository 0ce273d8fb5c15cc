#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

// One dump of the kernel's socket table through sock_diag (NETLINK_SOCK_DIAG), read whole.

namespace platform::linux_ {

// Sends the family's request record `request` (such as an inet_diag_req_v2), as a dump request,
// on a new sock_diag socket and hands the payload of every SOCK_DIAG_BY_FAMILY reply message to
// `message`, in the order the kernel sends them. True only when the dump ended complete: false
// when there is no netlink, a call fails, a reply is cut or interrupted (NLM_F_DUMP_INTR), the
// dump ends with an error, no reply comes within a few seconds, or `message` answers false.
bool sockDiagDump(std::span<const std::uint8_t> request,
                  const std::function<bool(std::span<const std::uint8_t> payload)>& message);

// Calls `attribute` with the type and value of each attribute of `payload` from offset `at`
// on (netlink attributes, padded to 4 bytes). False when one runs past the payload's end.
bool forEachNetlinkAttribute(
    std::span<const std::uint8_t> payload, std::size_t at,
    const std::function<void(std::uint16_t type, std::span<const std::uint8_t> value)>& attribute);

// Netlink messages and their attributes are padded to 4 bytes.
constexpr std::size_t netlinkAligned(std::size_t length) {
    return (length + 3U) & ~std::size_t{3};
}

// A record at offset `at` of a netlink buffer, copied out, never cast in place. The caller
// checks that it fits.
template <typename T> T netlinkRecord(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

} // namespace platform::linux_
