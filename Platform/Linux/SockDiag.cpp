/*
 * Asks the kernel for a socket dump over netlink and walks the replies, treating whatever falls
 * short of a clean end as failure. sockDiagDump opens a socket, has sendSockDiagRequest frame and
 * send the caller's record, then receives datagrams until the closing message. Payloads go to the
 * callback as they arrive, so it may have seen some before the result turns out false.
 * forEachNetlinkAttribute then serves to take apart the attributes within a payload.
 */
#include "Platform/Linux/SockDiag.hpp"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::linux_ {

namespace {

constexpr std::uint32_t kSockDiagSequence = 1;
// A dump that stalls this long is not complete.
constexpr time_t kSockDiagReplyTimeoutSeconds = 5;

bool sendSockDiagRequest(int fd, std::span<const std::uint8_t> record) {
    nlmsghdr header{};
    // The length covers header and record: a 56-byte inet_diag_req_v2 after the 16-byte header
    // gives 72.
    header.nlmsg_len = static_cast<std::uint32_t>(netlinkAligned(sizeof header) + record.size());
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = kSockDiagSequence;
    std::vector<std::uint8_t> request(header.nlmsg_len);
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + netlinkAligned(sizeof header), record.data(), record.size());
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t sent = ::sendto(fd, request.data(), request.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent == static_cast<ssize_t>(request.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

bool sockDiagDump(std::span<const std::uint8_t> request,
                  const std::function<bool(std::span<const std::uint8_t> payload)>& message) {
    const fs::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd)
        return false;
    // The limit applies to each receive, not to the whole dump. When it expires, recvmsg fails and
    // the dump counts as incomplete.
    const timeval timeout{kSockDiagReplyTimeoutSeconds, 0};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return false;
    if (!sendSockDiagRequest(fd.get(), request))
        return false;

    // Reused for every datagram, so the payload spans handed to `message` are valid only during
    // that call.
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
        if (count < 0 && errno == EINTR)
            continue;
        // Port ID 0 is the kernel's; a datagram from another sender, or one too large for the
        // buffer, ends the dump.
        if (count <= 0 || (received.msg_flags & MSG_TRUNC) != 0 || sender.nl_pid != 0)
            return false;

        const auto reply = std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(count));
        std::size_t at = 0;
        // One datagram can carry several messages.
        while (at < reply.size()) {
            if (at + sizeof(nlmsghdr) > reply.size())
                return false;
            const auto header = netlinkRecord<nlmsghdr>(reply, at);
            // A message cut in the middle.
            if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > reply.size())
                return false;
            if (header.nlmsg_seq != kSockDiagSequence || (header.nlmsg_flags & NLM_F_DUMP_INTR) != 0)
                return false;
            const auto payload = reply.subspan(at + netlinkAligned(sizeof(nlmsghdr)),
                                               header.nlmsg_len - netlinkAligned(sizeof(nlmsghdr)));
            // A dump that failed part-way ends with its (negative) error here.
            if (header.nlmsg_type == NLMSG_DONE)
                return payload.size() < sizeof(int) || netlinkRecord<int>(payload, 0) >= 0;
            // An NLMSG_ERROR reply ends here too, since its type is not the expected one.
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || !message(payload))
                return false;
            // A message of 73 bytes moves the offset by 76. Padding may carry it past the end of
            // the reply, which just ends the loop.
            at += netlinkAligned(header.nlmsg_len);
        }
    }
}

bool forEachNetlinkAttribute(
    std::span<const std::uint8_t> payload, std::size_t at,
    const std::function<void(std::uint16_t type, std::span<const std::uint8_t> value)>& attribute) {
    // Fewer than four bytes left over cannot hold a header and are ignored.
    while (at + sizeof(nlattr) <= payload.size()) {
        const auto header = netlinkRecord<nlattr>(payload, at);
        // Also rejects a length of zero, which would keep the loop at the same offset forever.
        // Attributes before the bad one have already been reported.
        if (header.nla_len < sizeof(nlattr) || at + header.nla_len > payload.size())
            return false;
        attribute(header.nla_type, payload.subspan(at + sizeof(nlattr), header.nla_len - sizeof(nlattr)));
        // A length of 5 means one byte of value, and the next header starts 8 bytes on.
        at += netlinkAligned(header.nla_len);
    }
    return true;
}

} // namespace platform::linux_
