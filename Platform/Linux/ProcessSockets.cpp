/*
 * Answers questions about a process's open-file limit, its descriptors and the TCP listeners
 * behind them by combining text and links under /proc with sock_diag dumps. A socket's inode
 * number joins the two sources: it is parsed from the descriptor's link target and then looked up
 * among the dumped listeners. Nothing is cached between calls, so each answer is put together from
 * several separate readings while the process keeps running. For that reason the code checks
 * again, after the dump, that a descriptor still holds the same socket. A reading that fails or
 * contradicts an earlier one gives an empty optional rather than a partial answer.
 */
#include "Platform/Linux/ProcessSockets.hpp"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/SockDiag.hpp"

namespace platform::linux_ {

namespace {

// /proc/<pid>/limits is a table of some twenty short lines.
constexpr std::int64_t kLimitsFileLimit = 16 * 1024;

std::string processEntryPath(std::int32_t pid, std::string_view leaf) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(leaf);
}

// Accepts the text only if the whole of it is a number that fits T: "12" gives 12, while "",
// "12a", " 12" and an overflowing value give nothing. A signed T lets a leading minus through, so
// such callers must check the sign themselves.
template <typename T> std::optional<T> parseDescriptorDecimal(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// The hard limit in a "Max open files  <soft>  <hard>  files" line of /proc/<pid>/limits.
std::optional<std::uint64_t> hardOpenFileLimit(std::string_view limits) {
    constexpr std::string_view kName = "Max open files";
    while (!limits.empty()) {
        const std::size_t end = limits.find('\n');
        // Without a final line break `end` is npos, and substr then takes all that is left, so an
        // unterminated last line is still examined.
        std::string_view line = limits.substr(0, end);
        limits = end == std::string_view::npos ? std::string_view() : limits.substr(end + 1);
        if (!line.starts_with(kName))
            continue;
        line.remove_prefix(kName.size());
        std::vector<std::string_view> fields;
        // Columns are padded with runs of spaces, so each round skips a run and then cuts one
        // field. "   1024    524288    files" becomes "1024", "524288", "files", and index 1 is
        // the hard limit.
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            const std::size_t stop = line.find(' ');
            fields.push_back(line.substr(0, stop));
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        if (fields.size() < 2)
            return std::nullopt;
        if (fields[1] == "unlimited")
            return std::numeric_limits<std::uint64_t>::max();
        return parseDescriptorDecimal<std::uint64_t>(fields[1]);
    }
    return std::nullopt;
}

// The inode of a "socket:[<inode>]" link target; nothing for any other target.
std::optional<std::uint64_t> socketInodeOfLink(std::string_view target) {
    constexpr std::string_view kPrefix = "socket:[";
    if (!target.starts_with(kPrefix) || !target.ends_with(']'))
        return std::nullopt;
    // The prefix ends in '[' and the target in ']', so the target has at least 9 characters and
    // the length cannot wrap below zero. For "socket:[123]" it is 12 - 8 - 1 = 3, which leaves
    // "123"; empty brackets are refused by the parser.
    return parseDescriptorDecimal<std::uint64_t>(
        target.substr(kPrefix.size(), target.size() - kPrefix.size() - 1));
}

// The target of the link `name` in the open directory `dirFd`; nothing with `error` set when it
// cannot be read.
std::optional<std::string> descriptorLinkTarget(int dirFd, const std::string& name, int& error) {
    // Link targets of /proc/<pid>/fd are short ("socket:[…]", "pipe:[…]") or paths.
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
    if (length < 0) {
        error = errno;
        return std::nullopt;
    }
    // readlinkat cuts a long target off without an error and adds no terminator. A completely
    // filled buffer may therefore hold a truncated target and is refused.
    if (static_cast<std::size_t>(length) >= target.size()) {
        error = ENAMETOOLONG;
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The socket inode behind descriptor `fd` of the process now; nothing when it is no socket or
// cannot be read.
std::optional<std::uint64_t> socketInodeAt(std::int32_t pid, std::int32_t fd) {
    int error = 0;
    // The path is absolute, so the directory argument plays no part in resolving it.
    const auto target =
        descriptorLinkTarget(AT_FDCWD, processEntryPath(pid, "fd/" + std::to_string(fd)), error);
    return target ? socketInodeOfLink(*target) : std::nullopt;
}

// The open descriptor numbers of the process, ascending (the all-digit entries of its fd
// directory), with the directory kept open for reading their links.
struct OpenDescriptorNumbers {
    fs::UniqueFd directory;
    std::vector<std::int32_t> numbers;
};

std::optional<OpenDescriptorNumbers> openDescriptorNumbers(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    try {
        const std::string path = processEntryPath(pid, "fd");
        OpenDescriptorNumbers result{fs::openDirectory(path), {}};
        for (const std::string& name : fs::listDirectory(result.directory.get(), path)) {
            // Entries such as "." and ".." fail to parse and drop out here.
            if (const auto number = parseDescriptorDecimal<std::int32_t>(name); number && *number >= 0)
                result.numbers.push_back(*number);
        }
        // The cap in openDescriptors keeps the lowest numbers only because the list is sorted
        // first.
        std::sort(result.numbers.begin(), result.numbers.end());
        return result;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Two paths lead to the same namespace when device and inode both match. A failed stat counts as a
// difference, so a namespace that cannot be examined is treated as a foreign one.
bool isSameNamespaceFile(const char* one, const char* other) {
    struct stat first {};
    struct stat second {};
    return ::stat(one, &first) == 0 && ::stat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool inThisNetworkNamespace(std::int32_t pid) {
    return isSameNamespaceFile(processEntryPath(pid, "ns/net").c_str(), "/proc/self/ns/net");
}

// One reply message of the listener dump; false when it is malformed.
bool collectTcpListener(std::span<const std::uint8_t> payload, std::vector<TcpListenerSocket>& sockets) {
    if (payload.size() < sizeof(inet_diag_msg))
        return false;
    const auto message = netlinkRecord<inet_diag_msg>(payload, 0);
    // True here means the message was well formed; the socket is merely left out.
    if (message.idiag_state != TCP_LISTEN)
        return true;
    TcpListenerSocket socket;
    switch (message.idiag_family) {
    case AF_INET:
        socket.family = InternetFamily::inet;
        break;
    case AF_INET6:
        socket.family = InternetFamily::inet6;
        break;
    default:
        return false;
    }
    std::memcpy(socket.localAddress.data(), message.id.idiag_src, socket.localAddress.size());
    // An IPv4 address fills only the first 4 of the 16 copied bytes. Clearing the others keeps
    // them from affecting the defaulted equality of two listeners.
    if (socket.family == InternetFamily::inet)
        std::fill(socket.localAddress.begin() + 4, socket.localAddress.end(), 0);
    socket.localPort = ntohs(message.id.idiag_sport);
    socket.inode = message.idiag_inode;
    // The cookie arrives as two 32-bit halves, low half first: {5, 1} becomes 4294967301.
    socket.cookie = static_cast<std::uint64_t>(message.id.idiag_cookie[0]) |
                    (static_cast<std::uint64_t>(message.id.idiag_cookie[1]) << 32U);
    const bool wellFormed =
        forEachNetlinkAttribute(payload, netlinkAligned(sizeof(inet_diag_msg)),
                                [&socket](std::uint16_t type, std::span<const std::uint8_t> value) {
                                    // Without this attribute v6Only keeps its default of false.
                                    if (type == INET_DIAG_SKV6ONLY && !value.empty())
                                        socket.v6Only = value[0] != 0;
                                });
    if (!wellFormed)
        return false;
    // Added only after the attributes have parsed, so a malformed message leaves no entry behind.
    sockets.push_back(socket);
    return true;
}

bool dumpTcpListeners(std::uint8_t family, std::vector<TcpListenerSocket>& sockets) {
    inet_diag_req_v2 request{};
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask indexed by state number: TCP_LISTEN is 10, so this is 1024 and asks
    // for that state alone.
    request.idiag_states = 1U << TCP_LISTEN;
    return sockDiagDump(
        std::span(reinterpret_cast<const std::uint8_t*>(&request), sizeof request),
        [&sockets](std::span<const std::uint8_t> payload) { return collectTcpListener(payload, sockets); });
}

// SO_REUSEPORT of the socket at descriptor `fd` of the process, read on a copy of the
// descriptor; nothing when the copy is refused or is not the socket `inode`.
std::optional<bool> allowsPortReuseAt(std::int32_t pid, std::int32_t fd, std::uint64_t inode) {
    // The pidfd stays tied to this one process, so reuse of the id before the next call cannot
    // redirect the copy to another process.
    const fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
    if (!process)
        return std::nullopt;
    const fs::UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), fd, 0U)));
    if (!copy)
        return std::nullopt;
    struct stat status {};
    // The descriptor may have been closed and its number reused since `inode` was read, so the
    // copy must prove to be that same socket before its option is believed.
    if (::fstat(copy.get(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_ino != inode)
        return std::nullopt;
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(copy.get(), SOL_SOCKET, SO_REUSEPORT, &value, &length) != 0 || length != sizeof value)
        return std::nullopt;
    return value != 0;
}

} // namespace

std::optional<std::uint64_t> openFileLimit(std::int32_t pid) {
    if (pid < 1)
        return std::nullopt;
    try {
        const Bytes limits = fs::readFileCapped(processEntryPath(pid, "limits"), kLimitsFileLimit);
        return hardOpenFileLimit(
            std::string_view(reinterpret_cast<const char*>(limits.data()), limits.size()));
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> openDescriptorCount(std::int32_t pid) {
    const auto open = openDescriptorNumbers(pid);
    if (!open)
        return std::nullopt;
    return open->numbers.size();
}

std::optional<ProcessDescriptorListing> openDescriptors(std::int32_t pid, std::uint64_t capacity) {
    const auto open = openDescriptorNumbers(pid);
    if (!open)
        return std::nullopt;
    ProcessDescriptorListing listing;
    for (const std::int32_t number : open->numbers) {
        // Tested before the link is read: with 0, 1, 2 and 5 open and a capacity of 3, the listing
        // holds 0, 1, 2 and moreRemain is set. With exactly three open the loop ends first and the
        // flag stays false.
        if (listing.descriptors.size() >= capacity) {
            listing.moreRemain = true;
            break;
        }
        int error = 0;
        // Links are read through the directory handle that produced the numbers, not through a
        // path rebuilt from the process id.
        const auto target = descriptorLinkTarget(open->directory.get(), std::to_string(number), error);
        if (!target) {
            if (error == ENOENT)
                continue; // closed since the directory was listed
            return std::nullopt;
        }
        listing.descriptors.push_back(ProcessDescriptor{number, socketInodeOfLink(*target)});
    }
    return listing;
}

std::optional<std::vector<TcpListenerSocket>> tcpListenerSockets() {
    std::vector<TcpListenerSocket> sockets;
    // A failed second dump also discards the listeners already gathered from the first.
    if (!dumpTcpListeners(AF_INET, sockets) || !dumpTcpListeners(AF_INET6, sockets))
        return std::nullopt;
    return sockets;
}

std::optional<ProcessSocket> processSocket(std::int32_t pid, std::int32_t fd) {
    if (pid < 1 || fd < 0)
        return std::nullopt;
    const auto inode = socketInodeAt(pid, fd);
    // Inodes from another network namespace would be missing from the dump below, and a listener
    // there would pass for an ordinary socket.
    if (!inode || !inThisNetworkNamespace(pid))
        return std::nullopt;
    const auto listeners = tcpListenerSockets();
    if (!listeners)
        return std::nullopt;
    const auto listener =
        std::find_if(listeners->begin(), listeners->end(),
                     [&](const TcpListenerSocket& socket) { return socket.inode == *inode; });
    if (listener == listeners->end()) {
        // Not among the listeners: some other socket, provided the descriptor still holds it
        // (a listener closed during the dump is not there either).
        if (socketInodeAt(pid, fd) != inode)
            return std::nullopt;
        return ProcessSocket{*inode, std::nullopt, false};
    }
    // This branch needs no second link reading, because the copied descriptor is compared with the
    // inode inside the call.
    const auto reuse = allowsPortReuseAt(pid, fd, *inode);
    if (!reuse)
        return std::nullopt;
    return ProcessSocket{*inode, *listener, *reuse};
}

} // namespace platform::linux_
