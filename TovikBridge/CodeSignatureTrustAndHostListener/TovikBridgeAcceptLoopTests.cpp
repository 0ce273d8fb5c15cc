#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using testing::connectTo;
using testing::eventually;
using testing::guard;

// The numbers of this process's open eventfd descriptors.
std::set<std::string> openEventDescriptorsOfThisProcess() {
    std::set<std::string> numbers;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == "anon_inode:[eventfd]")
            numbers.insert(entry.path().filename().string());
    return numbers;
}

TEST(TovikBridgeAcceptLoopTest, KeepsAtMostTheLimitOfConnectionsAndClosesTheRestWithoutAByte) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("bridge.sock");
    auto lease = TovikBridgeHostSocketOwnership::acquireLease(path);
    auto listening = TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
    const std::int32_t listenFD = listening.fileDescriptor.get();
    const auto readiness = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));

    TovikBridgeClientContext context;
    context.connectionTracker = std::make_shared<TovikBridgeConnectionTracker>();
    context.acceptedConnectionLimiter = std::make_shared<TovikBridgeCapacityLimiter>(40);
    std::atomic<int> served{0};
    // Each handler holds its connection until its client hangs up.
    const TovikBridgeAcceptLoop::ClientHandler handler =
        [&](std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>&) {
            ++served;
            try {
                TovikBridgeBlockingIO::run([fd] { return TovikBridgeSocketIO::readAll(fd, 1 << 20, guard()); });
            } catch (...) {
            }
        };
    const auto loop = platform::Task<void>::detached([&] { TovikBridgeAcceptLoop::run(listenFD, readiness, context, handler); });

    std::vector<platform::fs::UniqueFd> clients;
    for (int i = 0; i < 40; ++i) clients.push_back(connectTo(path));
    EXPECT_TRUE(eventually([&] { return served == 40; }));
    EXPECT_EQ(context.connectionTracker->count(), 40);

    const auto refused = connectTo(path);
    EXPECT_TRUE(TovikBridgeSocketIO::readAll(refused.get(), 1, guard()).empty());
    EXPECT_EQ(served, 40);
    EXPECT_EQ(context.acceptedConnectionLimiter->peak(), 40);

    clients.front().reset();
    EXPECT_TRUE(eventually([&] { return context.acceptedConnectionLimiter->active() == 39; }));
    clients.push_back(connectTo(path));
    EXPECT_TRUE(eventually([&] { return served == 41; }));

    readiness->finish();
    loop.cancel();
    loop.value();
    readiness->waitForCancellation();
    context.connectionTracker->disconnectAll();
    context.connectionTracker->waitForIdle();
    // Each task gives its permit back right after unregistering.
    EXPECT_TRUE(eventually([&] { return context.acceptedConnectionLimiter->active() == 0; }));
    // The listening descriptor is closed: nothing accepts any more.
    EXPECT_FALSE(testing::connects(path));
}

TEST(TovikBridgeAcceptLoopTest, AReadinessCancelledTwiceClosesItsDescriptorOnce) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("bridge.sock");
    auto lease = TovikBridgeHostSocketOwnership::acquireLease(path);
    auto listening = TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
    const auto readiness = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
    const auto client = connectTo(path);
    EXPECT_TRUE(readiness->nextEvent());
    EXPECT_EQ(readiness->notificationCount(), 1);
    readiness->cancel();
    readiness->cancel();
    readiness->waitForCancellation();
    EXPECT_FALSE(readiness->nextEvent());
    EXPECT_FALSE(testing::connects(path));
}

// A host's stop waits for the cancellation, not for the readiness to go: the accept task that
// shares it may let go of it later, so the cancellation closes every descriptor it holds.
TEST(TovikBridgeAcceptLoopTest, AReadinessStillHeldAfterItsCancellationHoldsNoDescriptor) {
    platform::testing::TempDir dir;
    const std::string path = dir.path("bridge.sock");
    auto lease = TovikBridgeHostSocketOwnership::acquireLease(path);
    auto listening =
        TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
    const auto before = openEventDescriptorsOfThisProcess();
    const auto readiness = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
    // Its watch wakes through a descriptor of its own.
    EXPECT_EQ(openEventDescriptorsOfThisProcess().size(), before.size() + 1);
    readiness->cancel();
    readiness->waitForCancellation();
    EXPECT_EQ(openEventDescriptorsOfThisProcess(), before);
    EXPECT_FALSE(testing::connects(path));
}

// A readiness whose watch cannot start, for want of a thread or of memory, fails its making with
// that start's error and leaves neither the listening socket nor a descriptor of its own open.
TEST(TovikBridgeAcceptLoopTest, AReadinessWhoseWatchCannotStartFailsAndHoldsNothing) {
    using platform::detail::ScopedThreadStartFailure;
    for (const auto failure : {ScopedThreadStartFailure::Failure::noThread, ScopedThreadStartFailure::Failure::noMemory}) {
        SCOPED_TRACE(failure == ScopedThreadStartFailure::Failure::noThread ? "no thread" : "no memory");
        platform::testing::TempDir dir;
        const std::string path = dir.path("bridge.sock");
        auto lease = TovikBridgeHostSocketOwnership::acquireLease(path);
        auto listening =
            TovikBridgeHostSocketOwnership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
        const auto before = openEventDescriptorsOfThisProcess();
        bool refused = false;
        {
            const ScopedThreadStartFailure noStart({}, failure);
            try {
                (void)TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
            } catch (const std::bad_alloc&) {
                refused = failure == ScopedThreadStartFailure::Failure::noMemory;
            } catch (const platform::PosixError& error) {
                refused = failure == ScopedThreadStartFailure::Failure::noThread && error.errorNumber() == EAGAIN;
            }
            EXPECT_GE(noStart.failures(), 1);
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(openEventDescriptorsOfThisProcess(), before);
        EXPECT_FALSE(testing::connects(path));
    }
}

} // namespace
} // namespace tovik::bridge
