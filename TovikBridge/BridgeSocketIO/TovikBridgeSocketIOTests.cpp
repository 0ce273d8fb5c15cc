/*
 * Exercises the socket functions over real connected pairs, with actual shutdowns, closes, resets
 * and a forked child in place of mocks, then checks the peer identity built from such a pair.
 * Calls expected to fail go through a helper that turns a thrown error into its errno code, so
 * success reads as 0. The readers return only at end of file, so a test that expects data also
 * shuts down or closes the writing end. Deadlines are either far off, already past or a few
 * milliseconds long.
 */
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeLivePeerIdentity.hpp"

namespace tovik::bridge {
namespace {

using platform::Bytes;
using platform::Deadline;
using platform::fs::UniqueFd;

// Two connected stream sockets: `host` plays the bridge's end, `peer` the other process.
struct SocketPair {
    UniqueFd host;
    UniqueFd peer;

    SocketPair() {
        int fds[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw platform::PosixError::fromErrno("socketpair");
        host.reset(fds[0]);
        peer.reset(fds[1]);
    }
};

// Far enough off that only a hang reaches it, which then fails as ETIMEDOUT instead of blocking
// the run.
Deadline guard() { return Deadline::afterSeconds(60); }
Deadline passed() { return Deadline::after(std::chrono::nanoseconds(-1)); }

// The errno code the call throws, or 0 when it returns.
int errnoOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::PosixError& error) {
        return error.errorNumber();
    }
    return 0;
}

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    // 31 is odd, so the values repeat only after 256 bytes: index 9 gives 279, stored as 23. A
    // shift by a few bytes therefore shows in a comparison.
    for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<std::uint8_t>(index * 31U);
    return bytes;
}

TEST(TovikBridgeSocketIO, ReadAllReturnsUpToMaxBytesAndRefusesOneMore) {
    // Sizes around the read buffer, so the limit is checked after appends of every kind.
    constexpr std::int64_t maxBytes = 40'000;
    struct Case {
        std::size_t sent;
        int expectedErrno;
    };
    // 40,000 bytes take at least three reads of up to 16,384 and end exactly on the limit, which
    // is allowed; one more byte is EMSGSIZE. Nothing sent is an empty result, not an error.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{40'000, 0}, Case{40'001, EMSGSIZE}}) {
        SocketPair pair;
        TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
        const Bytes sent = pattern(c.sent);
        // Everything is sent before anyone reads, from one thread, so each size has to fit in the
        // socket's buffer.
        TovikBridgeSocketIO::writeAll(pair.peer.get(), sent, guard());
        ASSERT_EQ(::shutdown(pair.peer.get(), SHUT_WR), 0);
        Bytes received;
        EXPECT_EQ(errnoOf([&] { received = TovikBridgeSocketIO::readAll(pair.host.get(), maxBytes, guard()); }),
                  c.expectedErrno)
            << c.sent;
        if (c.expectedErrno == 0) {
            EXPECT_EQ(received, sent) << c.sent;
        }
    }
}

// A peer that answers and closes with what it was sent still unread resets the connection behind
// its answer: the answer is read whole all the same, where a plain read loses it to the reset.
TEST(TovikBridgeSocketIO, AnAnswerBeforeAResetIsReadWholeAndAResetAloneIsAnError) {
    const auto answeredThenReset = [] {
        auto pair = std::make_unique<SocketPair>();
        TovikBridgeSocketIO::writeAll(pair->peer.get(), platform::bytesOf("request"), guard());
        TovikBridgeSocketIO::writeAll(pair->host.get(), platform::bytesOf("answer"), guard());
        // The unread "request" is what makes this close a reset; had the host read it, the peer
        // would see a plain end of file.
        pair->host.reset();
        return pair;
    };
    {
        const auto pair = answeredThenReset();
        // The first read yields the six bytes of the answer, the next one ECONNRESET, which ends
        // the stream because data is no longer empty.
        EXPECT_EQ(platform::stringOf(TovikBridgeSocketIO::readAllBeforeReset(pair->peer.get(), 1 << 10, guard())),
                  "answer");
    }
    {
        const auto pair = answeredThenReset();
        EXPECT_EQ(errnoOf([&] { (void)TovikBridgeSocketIO::readAll(pair->peer.get(), 1 << 10, guard()); }), ECONNRESET);
    }
    SocketPair unanswered;
    TovikBridgeSocketIO::writeAll(unanswered.peer.get(), platform::bytesOf("request"), guard());
    // Here the reset comes with nothing read before it, so even the tolerant reader reports it.
    unanswered.host.reset();
    EXPECT_EQ(errnoOf([&] { (void)TovikBridgeSocketIO::readAllBeforeReset(unanswered.peer.get(), 1 << 10, guard()); }),
              ECONNRESET);
}

TEST(TovikBridgeSocketIO, SilenceTimesOutAtTheDeadline) {
    SocketPair pair;
    TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::readAll(pair.host.get(), 10, passed()); }), ETIMEDOUT);
    // A short real deadline: nothing is ever sent, so only the deadline can end the read.
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::readAll(pair.host.get(), 10, Deadline::after(std::chrono::milliseconds(5))); }),
              ETIMEDOUT);
    // The socket is connected and writable, yet this times out: the deadline is checked before the
    // first poll.
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::finishConnect(pair.host.get(), passed()); }), ETIMEDOUT);
}

TEST(TovikBridgeSocketIO, APastDeadlineWritesNothingButEmptyDataReturns) {
    SocketPair pair;
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::writeAll(pair.host.get(), pattern(10), passed()); }), ETIMEDOUT);
    // With no bytes to send the loop is never entered, so the deadline is not consulted.
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::writeAll(pair.host.get(), {}, passed()); }), 0);
    pair.host.reset();
    // End of file with nothing before it proves that the timed-out write above left no bytes
    // behind.
    EXPECT_TRUE(TovikBridgeSocketIO::readAll(pair.peer.get(), 100, guard()).empty());
}

TEST(TovikBridgeSocketIO, WritingToAClosedPeerIsAnErrorNotASignal) {
    SocketPair pair;
    pair.peer.reset();
    // Without MSG_NOSIGNAL this would end the test process with SIGPIPE.
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::writeAll(pair.host.get(), pattern(10), guard()); }), EPIPE);
}

TEST(TovikBridgeSocketIO, AFullSocketIsWaitedForUntilTheReaderDrainsItOrTheDeadlinePasses) {
    // The test needs more bytes than the socket holds at once, here 4 MiB, so that writeAll meets
    // EAGAIN and has to wait.
    const Bytes large = pattern(4 << 20);
    {
        SocketPair pair;
        TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
        TovikBridgeSocketIO::configureConnectedSocket(pair.peer.get());
        // The task gets the bare number; `pair` keeps the descriptor open until reader.value() has
        // delivered.
        const std::int32_t peer = pair.peer.get();
        const auto reader = platform::Task<Bytes>::detached(
            [peer] { return TovikBridgeSocketIO::readAll(peer, 8 << 20, guard()); });
        TovikBridgeSocketIO::writeAll(pair.host.get(), large, guard());
        // Without this the reader would take all the bytes and then wait for an end of file until
        // its guard.
        ASSERT_EQ(::shutdown(pair.host.get(), SHUT_WR), 0);
        EXPECT_EQ(reader.value(), large);
    }
    {
        // Nobody reads: the write fills the socket and then waits only until its deadline.
        SocketPair pair;
        TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
        // Bytes sent before the time-out stay in the socket; the error does not tell how many
        // there were.
        EXPECT_EQ(errnoOf([&] {
            TovikBridgeSocketIO::writeAll(pair.host.get(), large, Deadline::after(std::chrono::milliseconds(5)));
        }),
                  ETIMEDOUT);
    }
}

TEST(TovikBridgeSocketIO, ConfiguresTheDescriptorAndReportsBadDescriptors) {
    SocketPair pair;
    TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
    EXPECT_NE(::fcntl(pair.host.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(pair.host.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NO_THROW(TovikBridgeSocketIO::finishConnect(pair.host.get(), guard()));

    // A number far beyond any open descriptor: poll answers POLLNVAL, fcntl EBADF.
    constexpr std::int32_t unopened = 900'000;
    // The three calls take different ways: here the first fcntl fails, readAll gets EBADF from
    // POLLNVAL in `wait`, and peerCanReceiveResponse answers false without throwing.
    EXPECT_EQ(errnoOf([] { TovikBridgeSocketIO::configureConnectedSocket(unopened); }), EBADF);
    EXPECT_EQ(errnoOf([] { TovikBridgeSocketIO::readAll(unopened, 10, guard()); }), EBADF);
    EXPECT_FALSE(TovikBridgeSocketIO::peerCanReceiveResponse(unopened));
}

TEST(TovikBridgeSocketIO, APeerThatOnlyStoppedWritingCanStillReceiveAReplyAndAClosedOneCannot) {
    SocketPair pair;
    EXPECT_TRUE(TovikBridgeSocketIO::peerCanReceiveResponse(pair.host.get()));
    ASSERT_EQ(::shutdown(pair.peer.get(), SHUT_WR), 0);
    // A half-closed peer raises no POLLHUP at this end; that is reported only once both directions
    // are down, as after the close below.
    EXPECT_TRUE(TovikBridgeSocketIO::peerCanReceiveResponse(pair.host.get()));
    pair.peer.reset();
    EXPECT_FALSE(TovikBridgeSocketIO::peerCanReceiveResponse(pair.host.get()));
}

TEST(TovikBridgeSocketIO, ThePeerAuditIdentityNamesThePeerProcess) {
    SocketPair pair;
    // Both ends belong to this process, so the peer is the test itself.
    const auto identity = TovikBridgeSocketIO::peerAuditIdentity(pair.host.get());
    EXPECT_EQ(identity.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(identity.effectiveUserIdentifier, static_cast<std::uint32_t>(::geteuid()));
    const auto token = platform::linux_::PeerToken::decode(identity.token);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->pidVersion, identity.processIdentifierVersion);

    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const UniqueFd readEnd(pipeFds[0]);
    const UniqueFd writeEnd(pipeFds[1]);
    // A pipe is no socket, and ENOTSOCK is a code the C library knows, so it comes through
    // unchanged instead of as EPROTO.
    EXPECT_EQ(errnoOf([&] { TovikBridgeSocketIO::peerAuditIdentity(readEnd.get()); }), ENOTSOCK);
}

// The descriptors this process has open.
std::size_t openDescriptors() {
    std::size_t open = 0;
    // The kernel hands out the lowest free number, so a leaked descriptor shows up below 4096 as
    // long as few are open.
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++open;
    return open;
}

void sendAll(std::int32_t fd, std::string_view text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

void sendWithDescriptor(std::int32_t fd, std::string_view text, std::int32_t passed) {
    // sendmsg takes a non-const pointer but only reads from it. The text must not be empty, since
    // a stream socket carries descriptors only along with at least one byte.
    iovec vector{const_cast<char*>(text.data()), text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
    ASSERT_EQ(::sendmsg(fd, &message, MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

void askForSenders(std::int32_t fd) {
    const int named = 1;
    // Call this before the bytes are sent: a sender is recorded at send time, not at receive time.
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &named, sizeof named), 0);
}

TEST(TovikBridgeSocketIO, ARequestReadForItsSenderIsRefusedOnceAnotherProcessOrNoneSentPartOfItOrItBringsDescriptors) {
    const auto self = static_cast<std::int32_t>(::getpid());
    // Configures the host's end, reads it out and returns the errno code with the text; after an
    // error the text is empty, since nothing was assigned.
    const auto read = [](SocketPair& pair, std::int32_t sender) {
        TovikBridgeSocketIO::configureConnectedSocket(pair.host.get());
        Bytes received;
        const int error = errnoOf([&] { received = TovikBridgeSocketIO::readAllSentBy(pair.host.get(), sender, 1 << 16, guard()); });
        return std::pair{error, std::string(received.begin(), received.end())};
    };
    {
        SocketPair pair;
        askForSenders(pair.host.get());
        sendAll(pair.peer.get(), "whole ");
        sendAll(pair.peer.get(), "request");
        pair.peer.reset();
        EXPECT_EQ(read(pair, self), std::pair(0, std::string("whole request")));
    }
    {
        // Not the process it was judged to be: refused.
        SocketPair pair;
        askForSenders(pair.host.get());
        sendAll(pair.peer.get(), "request");
        pair.peer.reset();
        EXPECT_EQ(read(pair, self + 1).first, EACCES);
    }
    {
        // A child that holds the peer's end speaks after the peer: refused at its first byte.
        SocketPair pair;
        askForSenders(pair.host.get());
        sendAll(pair.peer.get(), "begun by the peer, ");
        // The fork leaves the child a copy of the peer's descriptor. Its bytes travel through the
        // same socket but carry the child's own process number.
        platform::testing::ForkedChild child([&](platform::testing::ChildChannel&) {
            const std::string_view rest = "ended by its child";
            if (::send(pair.peer.get(), rest.data(), rest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(rest.size()))
                throw platform::PosixError::fromErrno("send");
        });
        // Waiting first makes sure the child's bytes are queued before the read begins.
        EXPECT_EQ(child.wait(), 0);
        pair.peer.reset();
        EXPECT_EQ(read(pair, self).first, EACCES);
    }
    {
        // Sent before the socket asked who sends: nobody is named.
        SocketPair pair;
        sendAll(pair.peer.get(), "request");
        askForSenders(pair.host.get());
        pair.peer.reset();
        EXPECT_EQ(read(pair, self).first, EACCES);
    }
    {
        // Bytes that bring a descriptor along are refused, and the descriptor does not stay here.
        SocketPair pair;
        askForSenders(pair.host.get());
        const UniqueFd passed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(passed);
        sendWithDescriptor(pair.peer.get(), "request", passed.get());
        pair.peer.reset();
        // Counted once the peer's end is closed, while the passed descriptor is still in transit
        // and has no number on the receiving side; an equal count afterwards means none stayed
        // open.
        const std::size_t before = openDescriptors();
        EXPECT_EQ(read(pair, self).first, EBADMSG);
        EXPECT_EQ(openDescriptors(), before);
    }
}

TEST(TovikBridgeLivePeerIdentity, RebuildsItsAuditIdentityOnlyWhenTheTokenMatchesItsNumbers) {
    SocketPair pair;
    const auto audit = TovikBridgeSocketIO::peerAuditIdentity(pair.host.get());
    const TovikBridgeLivePeerIdentity live(audit, 42, std::nullopt);
    const auto rebuilt = live.auditIdentity();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->token, audit.token);
    EXPECT_EQ(rebuilt->processIdentifier, audit.processIdentifier);

    auto otherProcess = live;
    // The token still names the old process, so number and token disagree and nothing is rebuilt.
    otherProcess.processIdentifier += 1;
    EXPECT_FALSE(otherProcess.auditIdentity());
    auto otherVersion = live;
    otherVersion.processIdentifierVersion += 1;
    EXPECT_FALSE(otherVersion.auditIdentity());
    auto shortToken = live;
    shortToken.auditToken.pop_back();
    EXPECT_FALSE(shortToken.auditIdentity());
}

TEST(TovikBridgeLivePeerIdentity, AllSixFieldsMakeTheKey) {
    SocketPair pair;
    const auto audit = TovikBridgeSocketIO::peerAuditIdentity(pair.host.get());
    const TovikBridgeLivePeerIdentity base(audit, 42, std::nullopt);
    auto withHash = base;
    // A hash that is present makes another key than none at all.
    withHash.codeSignatureHash = "";
    auto otherStart = base;
    otherStart.processStartIdentity = 43;
    auto otherToken = base;
    otherToken.auditToken.back() ^= 1U;

    // Five values go in and four stay: the last equals `base`.
    const std::unordered_set<TovikBridgeLivePeerIdentity> keys{base, withHash, otherStart, otherToken,
                                                               TovikBridgeLivePeerIdentity(audit, 42, std::nullopt)};
    EXPECT_EQ(keys.size(), 4U);
    EXPECT_EQ(base, TovikBridgeLivePeerIdentity(audit, 42, std::nullopt));
    // Equal keys must hash alike for the set to find them; unequal ones may collide, so their
    // hashes are not compared.
    EXPECT_EQ(std::hash<TovikBridgeLivePeerIdentity>{}(base),
              std::hash<TovikBridgeLivePeerIdentity>{}(TovikBridgeLivePeerIdentity(audit, 42, std::nullopt)));
    EXPECT_NE(base, withHash);
    EXPECT_NE(base, otherToken);
}

} // namespace
} // namespace tovik::bridge
