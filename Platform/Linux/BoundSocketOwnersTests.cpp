/*
 * Checks the socket owner lookup twice over: against the running kernel, with real listening
 * sockets in a temporary directory, and against made-up answers passed in as the query. The real
 * sockets prove that a file's st_dev and st_ino lead back to its socket, also after a rename. The
 * made-up answers cover what a test cannot bring about at will, a failed dump and chosen device
 * and inode numbers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "Platform/Linux/BoundSocketOwners.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace {

using platform::linux_::boundSocketOwnerState;
using platform::linux_::BoundSocketOwnerState;
using platform::linux_::BoundUnixSocket;

// Throws when the file is missing, so a vanished socket file cannot pass for an unowned one.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path);
    return status;
}

BoundSocketOwnerState stateOf(const std::string& path) {
    const auto status = statusOf(path);
    return boundSocketOwnerState(status.st_dev, status.st_ino);
}

TEST(BoundSocketOwners, LiveListenerIsOwnedUntilClosed) {
    platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener(dir.path("bridge.sock"));
    EXPECT_EQ(stateOf(listener.path()), BoundSocketOwnerState::owned);
    listener.close();
    // The file outlasts the socket bound to it, so its status can still be read here.
    EXPECT_EQ(stateOf(listener.path()), BoundSocketOwnerState::unowned);
}

TEST(BoundSocketOwners, SocketPublishedByRenameIsOwnedAtItsFinalPath) {
    platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener(dir.path("Xq7temporary"));
    const std::string published = dir.path("bridge.sock");
    // A rename keeps the inode, while the socket goes on carrying the name it was bound under.
    ASSERT_EQ(std::rename(listener.path().c_str(), published.c_str()), 0);
    EXPECT_EQ(stateOf(published), BoundSocketOwnerState::owned);
}

TEST(BoundSocketOwners, NoCompleteAnswerIsIndeterminate) {
    platform::testing::TempDir dir;
    platform::testing::ListeningSocket listener(dir.path("bridge.sock"));
    const auto status = statusOf(listener.path());
    const auto failing = [] { return std::optional<std::vector<BoundUnixSocket>>(); };
    EXPECT_EQ(boundSocketOwnerState(status.st_dev, status.st_ino, failing), BoundSocketOwnerState::indeterminate);
}

TEST(BoundSocketOwners, ComparesTheKernelsDeviceAndTheLow32BitsOfTheInode) {
    // A minor of 300 needs more than eight bits: a conversion that kept just its low byte would
    // give 44 and fail here.
    const std::uint32_t kernelDevice = (259U << 20U) | 300U;
    const auto device = static_cast<std::uint64_t>(makedev(259, 300));
    EXPECT_EQ(platform::linux_::deviceFromKernel(kernelDevice), device);
    EXPECT_EQ(platform::linux_::deviceFromKernel((8U << 20U) | 1U), static_cast<std::uint64_t>(makedev(8, 1)));

    const auto answer = [&] { return std::optional(std::vector<BoundUnixSocket>{{kernelDevice, 5}}); };
    struct Case {
        std::uint64_t device;
        std::uint64_t inode;
        BoundSocketOwnerState expected;
    };
    // The second row's inode is 2^32 + 5, whose low 32 bits are 5, so it matches the answer's
    // inode.
    for (const auto& [caseDevice, inode, expected] : std::vector<Case>{
             {device, 5, BoundSocketOwnerState::owned},
             {device, (std::uint64_t{1} << 32U) | 5U, BoundSocketOwnerState::owned},
             {device, 6, BoundSocketOwnerState::unowned},
             {kernelDevice, 5, BoundSocketOwnerState::unowned}, // the unconverted number is another device
         }) {
        EXPECT_EQ(boundSocketOwnerState(caseDevice, inode, answer), expected) << caseDevice << " " << inode;
    }
}

} // namespace
