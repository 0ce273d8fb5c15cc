#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/PeerToken.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace {

using platform::Deadline;
using platform::PosixError;
using platform::linux_::PeerToken;
using platform::process::LaunchRequest;

Deadline guard() { return Deadline::afterSeconds(60); }

int peerTokenErrno(std::int32_t fd) {
    try {
        platform::linux_::peerToken(fd);
    } catch (const PosixError& error) {
        return error.errorNumber();
    }
    return 0;
}

// A child of the test program connected to a listener in a temporary directory.
struct ConnectedChild {
    explicit ConnectedChild(std::vector<std::string> after)
        : listener(dir.path("peer.sock")) {
        std::vector<std::string> verbs{"connect", listener.path()};
        verbs.insert(verbs.end(), after.begin(), after.end());
        child = platform::linux_::ChildRunner().launch(
            LaunchRequest{platform::testing::testProgramPath(), verbs, true, false, false});
        connection = listener.accept(guard());
    }

    platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener;
    std::shared_ptr<platform::process::Child> child;
    platform::fs::UniqueFd connection;
};

TEST(PeerToken, EncodesBigEndianAndDecodesOnlyExactly32Bytes) {
    PeerToken token;
    token.pid = 0x01020304;
    token.pidVersion = -2;
    token.euid = 0x0A0B0C0D;
    token.egid = 65534;
    token.startTicks = 0x1112131415161718ULL;
    token.bootIDPrefix = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    const PeerToken::Bytes expected{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE, 0x0A, 0x0B, 0x0C,
                                    0x0D, 0x00, 0x00, 0xFF, 0xFE, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                    0x17, 0x18, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    EXPECT_EQ(token.bytes(), expected);
    EXPECT_EQ(PeerToken::decode(expected), token);

    std::vector<std::uint8_t> longer(expected.begin(), expected.end());
    longer.push_back(0);
    EXPECT_FALSE(PeerToken::decode(longer).has_value());
    EXPECT_FALSE(PeerToken::decode(std::span(expected).first(31)).has_value());
    EXPECT_FALSE(PeerToken::decode({}).has_value());
}

TEST(PeerToken, AChildsTokenNamesItsGeneration) {
    ConnectedChild peer({"wait"});
    const auto token = platform::linux_::peerToken(peer.connection.get());
    const auto generation = platform::linux_::ProcessGeneration::read(peer.child->processIdentifier());
    ASSERT_TRUE(generation.has_value());

    const auto decoded = PeerToken::decode(token.bytes());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->pid, peer.child->processIdentifier());
    EXPECT_EQ(decoded->pidVersion, static_cast<std::int32_t>(static_cast<std::uint32_t>(generation->startTicks)));
    EXPECT_EQ(decoded->euid, ::geteuid());
    EXPECT_EQ(decoded->egid, ::getegid());
    EXPECT_EQ(decoded->startTicks, generation->startTicks);
    EXPECT_TRUE(std::equal(decoded->bootIDPrefix.begin(), decoded->bootIDPrefix.end(), generation->bootID.begin()));
    // Stable: a second reading is the same bytes.
    EXPECT_EQ(platform::linux_::peerToken(peer.connection.get()).bytes(), token.bytes());
    EXPECT_TRUE(token.isCurrent());

    PeerToken altered = token;
    altered.startTicks += 1;
    EXPECT_FALSE(altered.isCurrent());

    peer.child->closeStandardInput();
    ASSERT_TRUE(peer.child->waitUntilExit(guard()).has_value());
    EXPECT_FALSE(token.isCurrent());
}

TEST(PeerToken, CarriesThePeersEffectiveUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's child needs root";
    constexpr std::uint32_t kNobody = 65534;
    // The other user must reach the socket: a directory in the shared temporary directory
    // rather than in this user's private one.
    platform::testing::ScopedEnv env;
    env.set("TMPDIR", "/tmp");
    platform::testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    platform::testing::ListeningSocket listener(dir.path("peer.sock"));
    ASSERT_EQ(::chmod(listener.path().c_str(), 0666), 0);
    const auto child = platform::linux_::ChildRunner().launch(LaunchRequest{
        platform::testing::testProgramPath(),
        {"become-user", std::to_string(kNobody), "connect", listener.path(), "wait"},
        true});
    const auto connection = listener.accept(guard());
    const auto token = platform::linux_::peerToken(connection.get());
    EXPECT_EQ(token.pid, child->processIdentifier());
    EXPECT_EQ(token.euid, kNobody);
    EXPECT_EQ(token.egid, kNobody);
    EXPECT_TRUE(token.isCurrent());
}

TEST(PeerToken, AReapedPeerIsRefused) {
    ConnectedChild peer({"exit", "0"});
    ASSERT_TRUE(peer.child->waitUntilExit(guard()).has_value());
    EXPECT_EQ(peerTokenErrno(peer.connection.get()), ESRCH);
}

TEST(PeerToken, SocketPairPeerIsThisProcessAndOtherDescriptorsFail) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    const platform::fs::UniqueFd first(ends[0]);
    const platform::fs::UniqueFd second(ends[1]);
    const auto token = platform::linux_::peerToken(first.get());
    EXPECT_EQ(token.pid, ::getpid());
    EXPECT_TRUE(token.isCurrent());

    const platform::fs::UniqueFd notSocket(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(peerTokenErrno(notSocket.get()), ENOTSOCK);
    EXPECT_EQ(peerTokenErrno(-1), EBADF);
}

TEST(PeerToken, PeerOutsideThisPidNamespaceIsAProtocolError) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    const platform::fs::UniqueFd first(ends[0]);
    const platform::fs::UniqueFd second(ends[1]);
    // The pair's credentials are this process's; a reader in a new pid namespace cannot name it.
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        if (::unshare(CLONE_NEWPID) != 0) {
            channel.send('s');
            return;
        }
        const pid_t reader = ::fork();
        if (reader == 0) ::_exit(peerTokenErrno(first.get()) == EPROTO ? 0 : 1);
        int status = 0;
        while (::waitpid(reader, &status, 0) < 0 && errno == EINTR) {
        }
        channel.send(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 'y' : 'n');
    });
    const char outcome = child.receive();
    if (outcome == 's') GTEST_SKIP() << "no new pid namespace without privileges";
    EXPECT_EQ(outcome, 'y');
}

// Enters a pid namespace below this process's for the children it forks from now on, with a
// user namespace of its own when that needs one; false when neither can be had.
bool enterPidNamespaceBelow() {
    if (::unshare(CLONE_NEWPID) == 0) return true;
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return false;
    const auto write = [](const char* path, const std::string& text) {
        const platform::fs::UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
        return file && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    return write("/proc/self/setgroups", "deny") &&
           write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// The first process of a pid namespace below this one connects: it has a pid here, but within
// its namespace a process may name it as the sender of what it writes, so it is no peer here.
TEST(PeerToken, APeerInAPidNamespaceBelowThisOneIsAProtocolError) {
    const platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener(dir.path("below.sock"));
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        if (!enterPidNamespaceBelow()) {
            channel.send('s');
            return;
        }
        const pid_t peer = ::fork();
        if (peer == 0) {
            const platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, listener.path().c_str(), sizeof address.sun_path - 1);
            if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
            channel.send('c');
            (void)channel.receive();
            ::_exit(0);
        }
        int status = 0;
        while (::waitpid(peer, &status, 0) < 0 && errno == EINTR) {
        }
    });
    const char outcome = child.receive();
    if (outcome == 's') GTEST_SKIP() << "no new pid namespace without privileges";
    ASSERT_EQ(outcome, 'c');
    const platform::fs::UniqueFd accepted = listener.accept(guard());
    EXPECT_EQ(peerTokenErrno(accepted.get()), EPROTO);
    child.send('g');
    EXPECT_EQ(child.wait(), 0);
}

// A reader in a user namespace of its own, in this pid namespace (as a sandboxed client is), may
// not inspect a peer outside it, yet tells the peer as one of its pid namespace and takes its
// token.
TEST(PeerToken, AReaderInAUserNamespaceOfItsOwnTakesThePeersToken) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    const platform::fs::UniqueFd first(ends[0]);
    const platform::fs::UniqueFd second(ends[1]);
    const auto self = static_cast<std::int32_t>(::getpid());
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        const auto uid = ::geteuid();
        const auto gid = ::getegid();
        // Made by clone rather than unshare: a child of a process under the thread sanitizer
        // runs the sanitizer's own thread beside it, and unshare refuses a new user namespace
        // to a process of more than one thread; a clone's new process has but the one.
        const long reader = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (reader < 0) {
            channel.send('s');
            return;
        }
        if (reader > 0) {
            int status = 0;
            while (::waitpid(static_cast<pid_t>(reader), &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        const auto write = [](const char* path, const std::string& text) {
            const platform::fs::UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
            return file && ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
        };
        (void)(write("/proc/self/setgroups", "deny") &&
               write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
               write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"));
        try {
            channel.send(platform::linux_::peerToken(first.get()).pid == self ? 'y' : 'n');
        } catch (const platform::PosixError& error) {
            channel.send(static_cast<char>('A' + error.errorNumber() % 26));
        }
        ::_exit(0);
    });
    const char outcome = child.receive();
    if (outcome == 's') GTEST_SKIP() << "no user namespace without privileges";
    EXPECT_EQ(outcome, 'y');
}

} // namespace
