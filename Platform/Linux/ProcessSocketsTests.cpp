/*
 * Tests the queries about a process's descriptors and sockets by asking about this very process
 * and comparing the answers with what the kernel says directly of the same descriptors.
 * loopbackSocket opens the sockets, and inodeOf, cookieOf and localPortOf supply the expected
 * values through fstat, getsockopt and getsockname. UniqueFd locals keep the descriptors open
 * while they are looked up; one case closes its socket first on purpose.
 */
#include "Platform/Linux/ProcessSockets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::linux_ {
namespace process_sockets_tests {

std::int32_t ownPid() {
    return static_cast<std::int32_t>(::getpid());
}

std::uint64_t inodeOf(const fs::UniqueFd& fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd.get(), &status), 0);
    return status.st_ino;
}

// The cookie is the kernel's own identifier for a socket, the same one that sock_diag reports, so
// it ties a listed listener to this exact socket.
std::uint64_t cookieOf(const fs::UniqueFd& fd) {
    std::uint64_t cookie = 0;
    socklen_t length = sizeof cookie;
    EXPECT_EQ(::getsockopt(fd.get(), SOL_SOCKET, SO_COOKIE, &cookie, &length), 0);
    return cookie;
}

std::uint16_t localPortOf(const fs::UniqueFd& fd) {
    // The larger of the two address types, so that getsockname has room for either family.
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    return ntohs(address.sin6_port); // at the same place in sockaddr_in
}

// A TCP (or UDP) socket of this process bound to an ephemeral port of IPv4 loopback or of ::1.
fs::UniqueFd loopbackSocket(bool ipv6, bool listen, bool reusePort = false, int type = SOCK_STREAM) {
    fs::UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0));
    EXPECT_TRUE(fd);
    const int on = 1;
    // Set before bind, because the kernel looks at the option when it decides whether a port may
    // be shared.
    if (reusePort) {
        EXPECT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
    }
    if (ipv6) {
        // Must also come before bind: Linux refuses to change this option on a bound socket.
        EXPECT_EQ(::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on), 0);
        // The port stays zero, which makes the kernel choose a free one, so sockets of parallel
        // runs do not collide.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    if (listen) {
        EXPECT_EQ(::listen(fd.get(), 4), 0);
    }
    return fd;
}

TEST(ProcessSockets, ReadTheOpenFileLimitAndDescriptorsOfAProcess) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The hard limit is what is expected, not the soft one: with 1024 soft and 4096 hard the
    // answer is 4096. An unlimited process is expected to give UINT64_MAX.
    EXPECT_EQ(openFileLimit(ownPid()), limit.rlim_max == RLIM_INFINITY ? UINT64_MAX : limit.rlim_max);

    const auto socket = loopbackSocket(false, true);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const fs::UniqueFd readEnd(pipeEnds[0]);
    const fs::UniqueFd writeEnd(pipeEnds[1]);

    const auto count = openDescriptorCount(ownPid());
    ASSERT_TRUE(count.has_value());
    // The 16 spare places keep the list whole if a few more descriptors are open now than when
    // they were counted.
    const auto all = openDescriptors(ownPid(), *count + 16);
    ASSERT_TRUE(all.has_value());
    EXPECT_FALSE(all->moreRemain);
    EXPECT_TRUE(
        std::is_sorted(all->descriptors.begin(), all->descriptors.end(),
                       [](const auto& a, const auto& b) { return a.fileDescriptor < b.fileDescriptor; }));
    // Gives the end iterator for an absent descriptor, so each dereference below follows an
    // ASSERT_NE against it.
    const auto find = [&](int fd) {
        return std::find_if(all->descriptors.begin(), all->descriptors.end(),
                            [fd](const ProcessDescriptor& d) { return d.fileDescriptor == fd; });
    };
    ASSERT_NE(find(socket.get()), all->descriptors.end());
    EXPECT_EQ(find(socket.get())->socketInode, inodeOf(socket));
    ASSERT_NE(find(readEnd.get()), all->descriptors.end());
    // A pipe has an inode too, but it is no socket, so none may be reported.
    EXPECT_EQ(find(readEnd.get())->socketInode, std::nullopt);

    // At least the socket and both pipe ends are open, so a limit of one must leave some out. The
    // one kept has to be the lowest number, the first of the full sorted list.
    const auto first = openDescriptors(ownPid(), 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->moreRemain);
    ASSERT_EQ(first->descriptors.size(), 1U);
    EXPECT_EQ(first->descriptors[0], all->descriptors[0]);

    // Neither value is the ID of a process, and each query must answer with nothing rather than
    // with the caller's own data.
    for (const std::int32_t pid : {0, -1}) {
        EXPECT_EQ(openFileLimit(pid), std::nullopt);
        EXPECT_EQ(openDescriptorCount(pid), std::nullopt);
        EXPECT_FALSE(openDescriptors(pid, 10).has_value());
        EXPECT_EQ(processSocket(pid, socket.get()), std::nullopt);
    }
}

TEST(ProcessSockets, NameTheListenersOfBothFamiliesAsTheKernelDoes) {
    const auto v4 = loopbackSocket(false, true);
    const auto v6 = loopbackSocket(true, true);
    const auto listeners = tcpListenerSockets();
    ASSERT_TRUE(listeners.has_value());
    // Matches by inode and returns an empty optional for a missing listener, so the comparisons
    // below fail cleanly instead of reading past the list.
    const auto listenerOn = [&](const fs::UniqueFd& fd) -> std::optional<TcpListenerSocket> {
        const auto found = std::find_if(listeners->begin(), listeners->end(),
                                        [&](const TcpListenerSocket& s) { return s.inode == inodeOf(fd); });
        if (found == listeners->end())
            return std::nullopt;
        return *found;
    };

    // The port is expected in host byte order, as localPortOf has already converted it.
    TcpListenerSocket expected{InternetFamily::inet, {127, 0, 0, 1}, localPortOf(v4), false,
                               inodeOf(v4),          cookieOf(v4)};
    EXPECT_EQ(listenerOn(v4), expected);
    // Looking up one descriptor must give the same listener as the full table did.
    EXPECT_EQ(processSocket(ownPid(), v4.get()), (ProcessSocket{inodeOf(v4), expected, false}));

    TcpListenerSocket expected6{InternetFamily::inet6, {}, localPortOf(v6), true, inodeOf(v6), cookieOf(v6)};
    // The address ::1 is fifteen zero bytes followed by a one.
    expected6.localAddress[15] = 1;
    EXPECT_EQ(listenerOn(v6), expected6);
    EXPECT_EQ(processSocket(ownPid(), v6.get()), (ProcessSocket{inodeOf(v6), expected6, false}));

    const auto shared = loopbackSocket(false, true, true);
    const auto sharedSocket = processSocket(ownPid(), shared.get());
    ASSERT_TRUE(sharedSocket.has_value());
    EXPECT_TRUE(sharedSocket->allowsPortReuse);
}

TEST(ProcessSockets, TellOtherSocketsAndDescriptorsApart) {
    // Bound but not listening: the inode is known, yet there is no listener to describe.
    const auto bound = loopbackSocket(false, false);
    EXPECT_EQ(processSocket(ownPid(), bound.get()), (ProcessSocket{inodeOf(bound), std::nullopt, false}));
    // SO_REUSEPORT is on here, yet the expected record has the same shape as for the plain bound
    // socket: an inode, no listener and false.
    const auto udp = loopbackSocket(false, false, true, SOCK_DGRAM);
    EXPECT_EQ(processSocket(ownPid(), udp.get()), (ProcessSocket{inodeOf(udp), std::nullopt, false}));

    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const fs::UniqueFd readEnd(pipeEnds[0]);
    const fs::UniqueFd writeEnd(pipeEnds[1]);
    EXPECT_EQ(processSocket(ownPid(), readEnd.get()), std::nullopt);

    auto closed = loopbackSocket(false, true);
    const int number = closed.get();
    closed.reset();
    // The number may already belong to a descriptor opened elsewhere in the process, so the lookup
    // is checked only while it is unused.
    if (::fcntl(number, F_GETFD) == -1) {
        EXPECT_EQ(processSocket(ownPid(), number), std::nullopt);
    }
}

} // namespace process_sockets_tests
} // namespace platform::linux_
