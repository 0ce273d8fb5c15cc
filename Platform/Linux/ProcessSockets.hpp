#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Core/Enum.hpp"

// The descriptors of a process and the TCP listeners behind its sockets, as Linux tells them:
// /proc/<pid>/limits and /proc/<pid>/fd (readable for processes of the same user), sock_diag for
// the state, addresses and cookie of TCP sockets, and pidfd_getfd for a socket's options. A
// process id of 0 or less names no process: every function answers nothing for it.

namespace platform::linux_ {

// The hard limit on the open files of the process ("Max open files" in /proc/<pid>/limits);
// "unlimited" reads as the largest value. Nothing when it cannot be read.
std::optional<std::uint64_t> openFileLimit(std::int32_t pid);

// One open descriptor of a process and, when it is a socket, the socket's inode.
struct ProcessDescriptor {
    std::int32_t fileDescriptor = 0;
    std::optional<std::uint64_t> socketInode;
    friend bool operator==(const ProcessDescriptor&, const ProcessDescriptor&) = default;
};

struct ProcessDescriptorListing {
    // The lowest-numbered descriptors open at the listing, ascending.
    std::vector<ProcessDescriptor> descriptors;
    // More descriptors were open than were listed.
    bool moreRemain = false;
};

// How many descriptors the process has open (the entries of /proc/<pid>/fd).
std::optional<std::uint64_t> openDescriptorCount(std::int32_t pid);
// At most `capacity` of the process's open descriptors; a descriptor closed while it is listed is
// left out. Nothing when the directory or a link in it cannot be read.
std::optional<ProcessDescriptorListing> openDescriptors(std::int32_t pid, std::uint64_t capacity);

#define PLATFORM_INTERNET_FAMILY_CASES(X) X(inet, "inet") X(inet6, "inet6")
PLATFORM_ENUM(InternetFamily, PLATFORM_INTERNET_FAMILY_CASES)
#undef PLATFORM_INTERNET_FAMILY_CASES

// A TCP socket in the listening state of this network namespace, as sock_diag reports it.
struct TcpListenerSocket {
    InternetFamily family = InternetFamily::inet;
    // The bound address in network order: the first 4 bytes for `inet`, all 16 for `inet6`.
    std::array<std::uint8_t, 16> localAddress{};
    std::uint16_t localPort = 0; // host order
    // IPV6_V6ONLY of an `inet6` socket; false for `inet`.
    bool v6Only = false;
    std::uint64_t inode = 0;
    // The kernel's cookie of the socket: never shared by two sockets of one boot.
    std::uint64_t cookie = 0;
    friend bool operator==(const TcpListenerSocket&, const TcpListenerSocket&) = default;
};

// Every listening TCP socket of both families in this network namespace; nothing unless both
// dumps were complete.
std::optional<std::vector<TcpListenerSocket>> tcpListenerSockets();

// What the socket open at one descriptor of a process is.
struct ProcessSocket {
    std::uint64_t inode = 0;
    // Set when it is a listening TCP socket.
    std::optional<TcpListenerSocket> tcpListener;
    // SO_REUSEPORT of a listening TCP socket; false for every other socket.
    bool allowsPortReuse = false;
    friend bool operator==(const ProcessSocket&, const ProcessSocket&) = default;
};

// The socket open at descriptor `fd` of the process. Nothing unless everything could be read: the
// descriptor is no longer a socket, or no longer the same one, by the end of the reading; the
// process lives in another network namespace (whose sockets sock_diag here does not see); the
// kernel's answer was incomplete; or, for a listener, its SO_REUSEPORT could not be read. That
// option of another process's socket is only readable on a copy of its descriptor
// (pidfd_getfd), which the kernel refuses without ptrace access to the process.
std::optional<ProcessSocket> processSocket(std::int32_t pid, std::int32_t fd);

} // namespace platform::linux_
