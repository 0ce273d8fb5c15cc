#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using testing::connectTo;
using testing::eventually;
using testing::guard;

// How many sockets this process holds open.
std::int64_t openSocketsOfThisProcess() {
    std::int64_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (std::filesystem::read_symlink(entry.path(), ignored).string().starts_with("socket:")) ++count;
    return count;
}

// The accept loop on a socket of its own, serving every connection with "served" once it has
// read the request, its admission's first look scripted by the test; stops as the host stops it.
class ServingLoop {
public:
    using Admissible = std::function<bool()>;

    explicit ServingLoop(Admissible admissible, std::shared_ptr<const platform::DeadlineClock> pauseClock = nullptr)
        : lease_(TovikBridgeHostSocketOwnership::acquireLease(path())) {
        auto listening =
            TovikBridgeHostSocketOwnership::makeListeningSocket(path(), std::nullopt, lease_.fileDescriptor.get());
        const std::int32_t listenFD = listening.fileDescriptor.get();
        readiness_ = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
        context_.connectionTracker = std::make_shared<TovikBridgeConnectionTracker>();
        context_.acceptedConnectionLimiter = std::make_shared<TovikBridgeCapacityLimiter>(40);
        context_.authentication = TovikBridgeHostAuthenticationTesting::make(
            [](std::int32_t) -> TovikBridgeLivePeerIdentity { throw platform::PosixError(EPROTO, "unused"); },
            [](const TovikBridgeLivePeerIdentity&, const std::set<std::string>&) { return std::optional<TovikBridgePeer>(); },
            [admissible = std::move(admissible)](std::int32_t, const std::set<std::string>&,
                                                 const TovikBridgeOperationReceiptAuthority*) { return admissible(); });
        loop_ = platform::Task<std::optional<std::string>>::detached(
            [listenFD, readiness = readiness_, context = context_, pauseClock] {
                return TovikBridgeAcceptLoop::run(
                    listenFD, readiness, context,
                    [](std::int32_t fd, const std::shared_ptr<TovikBridgeConnectionLiveness>&) {
                        TovikBridgeBlockingIO::run([fd] {
                            (void)TovikBridgeSocketIO::readAll(fd, 1 << 20, guard());
                            TovikBridgeSocketIO::writeAll(fd, platform::bytesOf("served"), guard());
                        });
                    },
                    pauseClock);
            });
    }
    ServingLoop(const ServingLoop&) = delete;
    ServingLoop& operator=(const ServingLoop&) = delete;
    ~ServingLoop() { (void)stop(); }

    // Why the loop ended, once the host's stop ended it.
    std::optional<std::string> stop() {
        if (!loop_) return std::nullopt;
        readiness_->finish();
        loop_->cancel();
        const auto failure = loop_->value();
        loop_.reset();
        readiness_->waitForCancellation();
        context_.connectionTracker->disconnectAll();
        context_.connectionTracker->waitForIdle();
        return failure;
    }

    // One request from a new client: the answer, however the connection ended.
    std::string request() const {
        const auto fd = connectTo(path());
        try {
            TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf("request"), guard());
        } catch (const platform::PosixError&) {
            // Closed before it read anything: whatever it answered is read below.
        }
        ::shutdown(fd.get(), SHUT_WR);
        try {
            return platform::stringOf(TovikBridgeSocketIO::readAllBeforeReset(fd.get(), 1 << 20, guard()));
        } catch (const platform::PosixError&) {
            return {};
        }
    }

    bool isRunning() const { return loop_ && !loop_->isFinished(); }
    const TovikBridgeClientContext& context() const { return context_; }

private:
    std::string path() const { return dir_.path("bridge.sock"); }

    platform::testing::TempDir dir_;
    TovikBridgeHostSocketOwnership::SocketLease lease_;
    std::shared_ptr<TovikBridgeListenerReadiness> readiness_;
    TovikBridgeClientContext context_;
    std::optional<platform::Task<std::optional<std::string>>> loop_;
};

// Every allocation the loop makes for two connections, and for its looks for the next one,
// refused in turn: the connection it was made for is let go, the loop goes on, a later client is
// served,
// and no place, registration or descriptor is left behind. The refusal is armed on the loop's
// own thread from its first look at the connection, in a child process of the test's own.
TEST(TovikBridgeAcceptLoopTest, ARefusedAllocationLetsOneConnectionGoAndTheLoopServesTheNext) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        for (std::int64_t ordinal = 1; ordinal <= 400; ++ordinal) {
            const std::int64_t socketsBefore = openSocketsOfThisProcess();
            const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
            {
                std::atomic<bool> armed{false};
                ServingLoop loop([&] {
                    if (!armed.exchange(true)) AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                    return true;
                });
                // The refusal meets the first connection's admission or, further on, the second's.
                (void)loop.request();
                (void)loop.request();
                (void)AllocationRefusal::lift();
                const bool met = AllocationRefusal::refusedCount() > refusedBefore;
                const std::string later = loop.request();
                const std::string at = "allocation " + std::to_string(ordinal) + ": ";
                if (later != "served") complaints += at + "a later client was not served: " + later + "\n";
                if (!loop.isRunning()) complaints += at + "the loop ended\n";
                if (!eventually([&] { return loop.context().acceptedConnectionLimiter->active() == 0; }))
                    complaints += at + "a place was not given back\n";
                if (loop.context().connectionTracker->count() != 0)
                    complaints += at + "a connection stayed registered\n";
                if (const auto failure = loop.stop()) complaints += at + "the loop failed: " + *failure + "\n";
                if (!met) break;
                ++refused;
            }
            if (openSocketsOfThisProcess() != socketsBefore)
                complaints += "allocation " + std::to_string(ordinal) + ": a descriptor was left open\n";
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every refusal let one connection go");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refusal let one connection go");
}

// The same failure again costs a pause, counted on the loop's clock; the first of a kind, and a
// different one, are logged and cost none. Once the failures stop, clients are served again.
TEST(TovikBridgeAcceptLoopTest, AFailureThatRepeatsPausesTheLoopOnItsClock) {
    const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    std::atomic<int> failing{2};
    const platform::testing::LogCapture logs;
    ServingLoop loop(
        [&]() -> bool {
            if (failing.load() > 0) {
                --failing;
                throw platform::PosixError(ENOMEM, "admission");
            }
            return true;
        },
        clock);
    const auto start = clock->now();
    EXPECT_EQ(loop.request(), "");
    // The second is the same failure: the loop pauses before it looks for the next connection.
    const auto waiting = platform::Task<std::string>::detached([&] { return loop.request(); });
    clock->waitForSleeperAt(start + TovikBridgeAcceptLoop::repeatedFailurePause);
    EXPECT_EQ(waiting.value(), "");
    const auto served = platform::Task<std::string>::detached([&] { return loop.request(); });
    clock->advance(TovikBridgeAcceptLoop::repeatedFailurePause);
    EXPECT_EQ(served.value(), "served");
    EXPECT_EQ(loop.request(), "served");
    const auto messages = logs.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "accept loop failure: <private>"), 1)
        << ::testing::PrintToString(messages);
    EXPECT_EQ(loop.stop(), std::nullopt);
    // A connection task gives its place back just after it closed its connection.
    EXPECT_TRUE(eventually([&] { return loop.context().acceptedConnectionLimiter->active() == 0; }));
}

// The numbers of this process's open eventfd descriptors.
std::set<std::string> openEventDescriptorsOfThisProcess() {
    std::set<std::string> numbers;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (std::filesystem::read_symlink(entry.path(), ignored).string() == "anon_inode:[eventfd]")
            numbers.insert(entry.path().filename().string());
    return numbers;
}

TEST(TovikBridgeAcceptLoopTest, KeepsAtMostTheLimitOfConnectionsAndAnswersTheRestBusy) {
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
    EXPECT_EQ(platform::stringOf(TovikBridgeSocketIO::readAll(refused.get(), 1 << 20, guard())),
              platform::stringOf(TovikBridgeHost::connectionBusyResponse()));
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
