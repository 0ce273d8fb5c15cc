#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/DescriptorExhaustion.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/CodeSignatureTrustTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/ServedServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeAcceptLoop.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostWorkerPool.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTurnedAwayLog.hpp"

namespace tovik::bridge {
namespace {

using namespace std::chrono_literals;
using testing::connectTo;
using testing::eventually;
using testing::guard;

// How many sockets this process holds open.
std::int64_t openSocketsOfThisProcess() {
    return testing::openDescriptorsOfThisProcess([](const std::string& target) { return target.starts_with("socket:"); });
}

// Every peer is this process, taken as it is, with no byte of the test binary read: its first
// look answered by `admissible`, and `hash`, when given, standing for the hash of its executable,
// which `hashKnown` tells kept or not (kept when empty).
TovikBridgeHostAuthentication peersTakenAsTheyAre(std::function<bool()> admissible = [] { return true; },
                                                  std::function<void()> hash = {},
                                                  std::function<bool()> hashKnown = {}) {
    return TovikBridgeHostAuthenticationTesting::make(
        [hash = std::move(hash),
         live = TovikBridgeLivePeerIdentity(testing::auditOfThisProcess(), 1, std::string(40, 'a'))](std::int32_t) {
            if (hash) hash();
            return live;
        },
        [](const TovikBridgeLivePeerIdentity& identity, const std::set<std::string>&) {
            return std::optional(TovikBridgeHost::peer(identity, std::nullopt, std::nullopt));
        },
        [admissible = std::move(admissible)](std::int32_t, const std::set<std::string>&,
                                             const TovikBridgeOperationReceiptAuthority*) { return admissible(); },
        [hashKnown = std::move(hashKnown)](std::int32_t) { return !hashKnown || hashKnown(); });
}

// The accept loop on a socket of its own, serving every connection with "served" once it has
// read the request, its peers taken as they are (`peersTakenAsTheyAre`); stops as the host stops
// it. With a `hash`, the connections are served by the host's own admission.
class ServingLoop {
public:
    using Admissible = std::function<bool()>;
    using Hash = std::function<void()>;
    using HashKnown = std::function<bool()>;
    using Thread = platform::testing::AllocationRefusal::Thread;

    // `loopThread`, when given, is set to the loop's thread before it looks for a connection.
    // Without `turnedAwayLog` every refusal's line is said as it comes.
    explicit ServingLoop(Admissible admissible, std::shared_ptr<const platform::DeadlineClock> pauseClock = nullptr,
                         TovikBridgeAcceptLoop::StartWork startWork = {}, std::atomic<Thread>* loopThread = nullptr,
                         TovikBridgeAcceptLoop::PeerExecutableDevice executableDevice = {}, Hash hash = {},
                         HashKnown hashKnown = {}, std::shared_ptr<const TovikBridgeTurnedAwayLog> turnedAwayLog = nullptr)
        : lease_(TovikBridgeHostSocketOwnership::acquireLease(path())) {
        auto listening =
            TovikBridgeHostSocketOwnership::makeListeningSocket(path(), std::nullopt, lease_.fileDescriptor.get());
        const std::int32_t listenFD = listening.fileDescriptor.get();
        readiness_ = TovikBridgeListenerReadiness::make(std::move(listening.fileDescriptor));
        context_.connectionTracker = std::make_shared<TovikBridgeConnectionTracker>();
        context_.acceptedConnectionLimiter = std::make_shared<TovikBridgeCapacityLimiter>(40);
        const bool admitting = static_cast<bool>(hash);
        if (admitting) {
            context_.server = std::make_shared<testing::ServedServer>();
            context_.maxMessageBytes = 1 << 20;
            context_.requestTimeoutSec = 60;
            context_.requestTracker = std::make_shared<TovikBridgeRequestTracker>(32);
            context_.bodyReadLimiter = std::make_shared<TovikBridgeCapacityLimiter>(32);
            context_.admissionRefusalLimiter = std::make_shared<TovikBridgeCapacityLimiter>(4);
        }
        context_.authentication = peersTakenAsTheyAre(std::move(admissible), std::move(hash), std::move(hashKnown));
        context_.turnedAwayLog = std::move(turnedAwayLog);
        loop_ = platform::Task<std::optional<std::string>>::detached(
            [listenFD, readiness = readiness_, context = context_, pauseClock, startWork = std::move(startWork),
             loopThread, executableDevice = std::move(executableDevice), served = served_, admitting] {
                if (loopThread) loopThread->store(platform::testing::AllocationRefusal::thisThread());
                return TovikBridgeAcceptLoop::run(
                    listenFD, readiness, context,
                    [served, admitting, context](std::int32_t fd,
                                                 const std::shared_ptr<TovikBridgeConnectionLiveness>& connection) {
                        ++*served;
                        if (admitting) return TovikBridgeHost::handleClient(fd, connection, context);
                        // The test's stand-in for the host's admission: a refusal is never its.
                        const platform::testing::AllocationRefusal::Pause standIn;
                        TovikBridgeBlockingIO::run([fd] {
                            (void)TovikBridgeSocketIO::readAll(fd, 1 << 20, guard());
                            TovikBridgeSocketIO::writeAll(fd, platform::bytesOf("served"), guard());
                        });
                    },
                    pauseClock, startWork, executableDevice);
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

    // A new client that sends nothing: the answer it reads, however the connection ended.
    std::string answerUnasked() const {
        const auto fd = connectTo(path());
        try {
            return platform::stringOf(TovikBridgeSocketIO::readAll(fd.get(), 1 << 20, guard()));
        } catch (const platform::PosixError&) {
            return {};
        }
    }
    platform::fs::UniqueFd connect() const { return connectTo(path()); }

    bool isRunning() const { return loop_ && !loop_->isFinished(); }
    // The connections handed to the handler so far.
    std::int64_t served() const { return served_->load(); }
    std::int32_t listeningDescriptor() const { return readiness_->fileDescriptor(); }
    const TovikBridgeClientContext& context() const { return context_; }

private:
    std::string path() const { return dir_.path("bridge.sock"); }

    platform::testing::TempDir dir_;
    TovikBridgeHostSocketOwnership::SocketLease lease_;
    std::shared_ptr<TovikBridgeListenerReadiness> readiness_;
    TovikBridgeClientContext context_;
    std::optional<platform::Task<std::optional<std::string>>> loop_;
    std::shared_ptr<std::atomic<std::int64_t>> served_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

// Every allocation made for a connection, on the loop's thread or on the worker that vets and
// serves it, refused in turn: the connection it was made for is let go, the loop goes on, a later
// client is served, and no place, registration or descriptor is left behind. Each refusal is
// armed from the first connection's vetting, on the thread it is for, counted from a point where
// what that thread does next does not hang on timing: the worker is at the start of the vetting,
// and the loop, which handed the connection over before the vetting could begin, allocates nothing
// until the next connection comes. In a child process of the test's own.
TEST(TovikBridgeAcceptLoopTest, ARefusedAllocationLetsOneConnectionGoAndTheLoopServesTheNext) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweepOn = [](bool onLoop, std::int64_t& refused) {
        std::string complaints;
        // The refusals meet the binding of the log's vettings too; its clock stands still.
        const auto turnedAwayLog =
            std::make_shared<const TovikBridgeTurnedAwayLog>(platform::ManualDeadlineClock::aheadOfTheContinuousClock());
        for (std::int64_t ordinal = 1; ordinal <= 400; ++ordinal) {
            const std::int64_t socketsBefore = openSocketsOfThisProcess();
            const std::int64_t refusedBefore = AllocationRefusal::refusedCount();
            const std::string at = std::string(onLoop ? "on the loop" : "on the worker") + ", allocation " +
                                   std::to_string(ordinal) + ": ";
            bool met = false;
            {
                std::atomic<bool> armed{false};
                std::atomic<ServingLoop::Thread> loopThread{0};
                ServingLoop loop(
                    [&] {
                        if (!armed.exchange(true))
                            AllocationRefusal::arm(onLoop ? loopThread.load() : AllocationRefusal::thisThread(), ordinal);
                        return true;
                    },
                    nullptr, {}, &loopThread, {}, {}, {}, turnedAwayLog);
                // The refusal meets the first connection's vetting and service or, further on, the
                // second connection's. On the worker, whatever it cuts short, the first client, who
                // sent its whole request, reads an answer (served, or busy), never a reset.
                const std::string first = loop.request();
                (void)loop.request();
                if (!onLoop && first.empty()) complaints += at + "the first client read no answer\n";
                (void)AllocationRefusal::lift();
                met = AllocationRefusal::refusedCount() > refusedBefore;
                const std::string later = loop.request();
                if (later != "served") complaints += at + "a later client was not served: " + later + "\n";
                if (!loop.isRunning()) complaints += at + "the loop ended\n";
                if (!eventually([&] { return loop.context().acceptedConnectionLimiter->active() == 0; }))
                    complaints += at + "a place was not given back\n";
                if (!eventually([&] { return loop.context().connectionTracker->count() == 0; }))
                    complaints += at + "a connection stayed registered\n";
                if (const auto failure = loop.stop()) complaints += at + "the loop failed: " + *failure + "\n";
            }
            // The stop waits for no vetting: one that answers its connection busy may still be
            // closing it.
            if (!eventually([&] { return openSocketsOfThisProcess() == socketsBefore; }))
                complaints += at + "a descriptor was left open\n";
            if (!met) break;
            ++refused;
        }
        return complaints;
    };
    const auto sweep = [&] {
        std::string complaints;
        std::int64_t onLoop = 0;
        std::int64_t onWorker = 0;
        complaints += sweepOn(true, onLoop);
        complaints += sweepOn(false, onWorker);
        if (onLoop == 0 || onWorker == 0) complaints += "a thread's sweep refused nothing\n";
        platform::testing::endSweepWithVerdict(complaints, onLoop + onWorker, "every refusal let one connection go");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every refusal let one connection go");
}

// The same failure of the loop's own (here: no thread for a vetting) again costs a pause, counted
// on the loop's clock; the first of a kind is logged and costs none. A connection whose vetting
// cannot start is answered busy. Once the failures stop, clients are served again.
TEST(TovikBridgeAcceptLoopTest, AFailureThatRepeatsPausesTheLoopOnItsClock) {
    const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    std::atomic<int> failing{2};
    const platform::testing::LogCapture logs;
    ServingLoop loop([] { return true; }, clock, [&](TovikBridgeAcceptLoop::Work work) {
        if (failing.load() > 0) {
            --failing;
            throw platform::PosixError(EAGAIN, "pthread_create");
        }
        TovikBridgeHostWorkerPool::shared().enqueue(std::move(work));
    });
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    const auto start = clock->now();
    EXPECT_EQ(loop.answerUnasked(), busy);
    // The second is the same failure: the loop pauses before it looks for the next connection.
    EXPECT_EQ(loop.answerUnasked(), busy);
    clock->waitForSleeperAt(start + TovikBridgeAcceptLoop::repeatedFailurePause);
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

// A vetting held open (a peer whose executable takes long to judge, or whose /proc reads stall)
// keeps no other client waiting: the next allowed client is vetted and served beside it, and
// the held one is served once its vetting ends.
TEST(TovikBridgeAcceptLoopTest, AVettingHeldOpenDoesNotKeepTheNextAllowedClientFromBeingServed) {
    platform::Latch vetting(1);
    const auto mayJudge = platform::OneShot<bool>::make();
    std::atomic<bool> first{true};
    const platform::ScopeExit release([&] { mayJudge->deliverIfFirst(true); });
    ServingLoop loop([&] {
        if (first.exchange(false)) {
            vetting.countDown();
            (void)mayJudge->wait();
        }
        return true;
    });
    const auto held = platform::Task<std::string>::detached([&] { return loop.request(); });
    vetting.wait();
    EXPECT_EQ(loop.request(), "served");
    EXPECT_FALSE(held.isFinished());
    mayJudge->deliverIfFirst(true);
    EXPECT_EQ(held.value(), "served");
    EXPECT_EQ(loop.stop(), std::nullopt);
}

// A vetting that judges on after the process's backends were swapped (as a test's are when it
// ends while a vetting it left behind still runs) reads the set installed when its connection
// came, never the later one, nor one that is gone.
TEST(TovikBridgeAcceptLoopTest, AVettingKeepsTheBackendsInstalledWhenItsConnectionCame) {
    const platform::ScopedBackends whenItCame{platform::Backends{}};
    const auto installed = platform::installedBackends();
    platform::Latch vetting(1);
    const auto mayJudge = platform::OneShot<bool>::make();
    const auto seen = platform::OneShot<std::shared_ptr<const platform::Backends>>::make();
    const platform::ScopeExit release([&] { mayJudge->deliverIfFirst(true); });
    ServingLoop loop([&] {
        vetting.countDown();
        (void)mayJudge->wait();
        seen->deliverIfFirst(platform::installedBackends());
        return true;
    });
    const auto held = platform::Task<std::string>::detached([&] { return loop.request(); });
    vetting.wait();
    {
        const platform::ScopedBackends later{platform::Backends{}};
        mayJudge->deliverIfFirst(true);
        EXPECT_EQ(held.value(), "served");
    }
    EXPECT_EQ(seen->wait(), installed);
    EXPECT_EQ(loop.stop(), std::nullopt);
}

// Peers whose vettings the test holds: each connects from the file system (device) the test names
// for it, and its judgement hangs, as a read of an executable on a file system that never
// answers does, until the test releases it; the allowed client's judges at once. A held peer's
// hash is not kept, nor a fresh one's, which judges at once; the allowed client's is. The
// vettings' deadlines are counted on the test's clock. Every held judgement is released in
// teardown, which then waits for every vetting to end, so that none closes its connection while a
// later test counts its sockets.
class HeldVettings {
public:
    static constexpr std::int64_t kGates = 64;

    HeldVettings() {
        for (std::int64_t i = 0; i < kGates; ++i) gates_.push_back(platform::OneShot<bool>::make());
    }
    HeldVettings(const HeldVettings&) = delete;
    HeldVettings& operator=(const HeldVettings&) = delete;
    ~HeldVettings() {
        releaseAll();
        EXPECT_TRUE(eventually([&] { return vettingsEnded_.load() == vettingsStarted_.load(); }));
    }

    // A loop judging through these vettings and starting each through `startWork`. What hangs is
    // the first look at the peer (its manifest and its file's status), or with `inTheHash` the
    // hash of its executable, its first look passed at once; the connections are then served by
    // the host's own admission.
    std::unique_ptr<ServingLoop> loop(TovikBridgeAcceptLoop::StartWork startWork = {}, bool inTheHash = false) {
        return std::make_unique<ServingLoop>(
            [this, inTheHash] {
                if (const auto gate = takeFirstLookGate()) gate->wait();
                if (!inTheHash) judge();
                return true;
            },
            clock_,
            [this, startWork = std::move(startWork)](TovikBridgeAcceptLoop::Work work) {
                TovikBridgeAcceptLoop::Work counted = [this, work = std::move(work)] {
                    work();
                    ++vettingsEnded_;
                };
                ++vettingsStarted_;
                try {
                    if (startWork) {
                        startWork(std::move(counted));
                    } else {
                        TovikBridgeHostWorkerPool::shared().enqueue(std::move(counted));
                    }
                } catch (...) {
                    --vettingsStarted_;
                    throw;
                }
            },
            nullptr,
            [this](std::int32_t) {
                ++devicesTold_;
                return std::optional<std::uint64_t>(nextDevice_.load());
            },
            inTheHash ? ServingLoop::Hash([this] { judge(); }) : ServingLoop::Hash(), [this] { return nextKnown_.load(); });
    }

    // A peer on `device` whose vetting hangs, once its vetting began to judge (`waitForVetting`); its
    // end of the connection, which reads the loop's answer.
    platform::fs::UniqueFd hangOn(const ServingLoop& loop, std::uint64_t device, bool waitForVetting = true) {
        nextDevice_ = device;
        nextHangs_ = true;
        nextKnown_ = false;
        const std::int64_t before = begun_.load();
        auto fd = loop.connect();
        if (waitForVetting) {
            EXPECT_TRUE(eventually([&] { return begun_.load() == before + 1; }));
        }
        return fd;
    }
    // The next clients come from `device` and are judged at once.
    void healthyOn(std::uint64_t device) {
        nextDevice_ = device;
        nextHangs_ = false;
        nextKnown_ = true;
    }
    // The next clients come from `device`, their hashes not kept, and are judged at once.
    void freshOn(std::uint64_t device) {
        healthyOn(device);
        nextKnown_ = false;
    }
    // Moves the clock to the deadline of the vettings that began at its present reading, once the
    // watch sleeps towards it.
    void passTheDeadline() {
        clock_->waitForSleeperAt(clock_->now() + TovikBridgeAcceptLoop::vettingDeadline);
        clock_->advance(TovikBridgeAcceptLoop::vettingDeadline);
    }
    // The first look of the next peer vetted waits for `gate` to open.
    void holdNextFirstLook(std::shared_ptr<platform::Latch> gate) {
        const std::lock_guard guard(gateLock_);
        firstLookGate_ = std::move(gate);
    }
    // Lets the `index`th hung judgement return, late.
    void release(std::int64_t index) { gates_.at(static_cast<std::size_t>(index))->deliverIfFirst(true); }
    void releaseAll() {
        for (const auto& gate : gates_) gate->deliverIfFirst(true);
    }

    std::int64_t begun() const { return begun_.load(); }
    std::int64_t held() const { return held_.load(); }
    std::int64_t devicesTold() const { return devicesTold_.load(); }
    // The vettings whose workers have returned.
    std::int64_t vettingsEnded() const { return vettingsEnded_.load(); }
    // The judgements held when the last healthy client was judged.
    std::int64_t heldAtHealthyJudgement() const { return heldAtHealthyJudgement_.load(); }

private:
    std::shared_ptr<platform::Latch> takeFirstLookGate() {
        const std::lock_guard guard(gateLock_);
        return std::exchange(firstLookGate_, nullptr);
    }

    void judge() {
        ++begun_;
        if (!nextHangs_.load()) {
            heldAtHealthyJudgement_ = held_.load();
            return;
        }
        const auto gate = gates_.at(static_cast<std::size_t>(hung_++));
        ++held_;
        (void)gate->wait();
        --held_;
    }

    const std::shared_ptr<platform::ManualDeadlineClock> clock_ = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    std::vector<std::shared_ptr<platform::OneShot<bool>>> gates_;
    std::atomic<std::uint64_t> nextDevice_{0};
    std::atomic<bool> nextHangs_{false};
    std::atomic<bool> nextKnown_{true};
    std::atomic<std::int64_t> begun_{0};
    std::atomic<std::int64_t> hung_{0};
    std::atomic<std::int64_t> held_{0};
    std::atomic<std::int64_t> devicesTold_{0};
    std::atomic<std::int64_t> vettingsStarted_{0};
    std::atomic<std::int64_t> vettingsEnded_{0};
    std::atomic<std::int64_t> heldAtHealthyJudgement_{-1};
    std::mutex gateLock_;
    std::shared_ptr<platform::Latch> firstLookGate_;
};

// What the loop answered a peer: its answer up to the end the loop made.
std::string answerOf(const platform::fs::UniqueFd& fd) {
    try {
        return platform::stringOf(TovikBridgeSocketIO::readAll(fd.get(), 1 << 20, guard()));
    } catch (const platform::PosixError&) {
        return {};
    }
}

constexpr std::uint64_t kHealthyDevice = 1000;

// Sends a whole request on `fd` and ends the sending side, as a client does before it reads.
void sendWholeRequest(const platform::fs::UniqueFd& fd) {
    TovikBridgeSocketIO::writeAll(fd.get(), platform::bytesOf("request"), guard());
    EXPECT_EQ(::shutdown(fd.get(), SHUT_WR), 0);
}

// What a client that sent its whole request reads up to a clean end of file.
std::string answerUpToACleanEnd(const platform::fs::UniqueFd& fd) { return testing::readUpToACleanEnd(fd.get()); }

// More peers than there are vettings, each on a file system of its own whose reads never return:
// at their deadline the vettings give their places back and their peers are answered busy
// and closed, while their workers stay in the reads; the next hung peer takes a freed place, and
// the allowed client is served beside it, every read still outstanding.
TEST(TovikBridgeAcceptLoopTest, VettingsHungPastTheirDeadlineLeaveTheAllowedClientServed) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    HeldVettings vettings;
    const auto loop = vettings.loop();
    std::vector<platform::fs::UniqueFd> hung;
    for (std::int64_t i = 0; i < bound; ++i) hung.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(i + 1)));
    // Every place taken: the next hung peer waits in the backlog until the deadline frees one.
    const auto waiting = vettings.hangOn(*loop, bound + 1, false);
    vettings.passTheDeadline();
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    for (const auto& fd : hung) EXPECT_EQ(answerOf(fd), busy);
    EXPECT_TRUE(eventually([&] { return vettings.held() == bound + 1; }));
    vettings.healthyOn(kHealthyDevice);
    EXPECT_EQ(loop->request(), "served");
    EXPECT_EQ(vettings.held(), bound + 1);
    EXPECT_EQ(loop->served(), 1);
    // The one that took a freed place meets its own deadline in turn.
    vettings.passTheDeadline();
    EXPECT_EQ(answerOf(waiting), busy);
    vettings.releaseAll();
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    EXPECT_EQ(loop->stop(), std::nullopt);
    // What the late judgements said went to no one; the one judged in time was served.
    EXPECT_EQ(loop->served(), 1);
}

// Once a vetting is abandoned, a peer whose executable lives on the same file system is refused at
// once: answered busy without a judgement or a worker of its own, while a peer of a
// healthy file system is still served. When the abandoned read returns, late, the file system is
// given back: its next peer is vetted and served, and the late judgement served no one.
TEST(TovikBridgeAcceptLoopTest, APeerOnAFileSystemWithAnAbandonedReadIsRefusedAtOnceUntilTheReadReturns) {
    HeldVettings vettings;
    std::atomic<std::int64_t> workStarted{0};
    const auto loop = vettings.loop([&](TovikBridgeAcceptLoop::Work work) {
        ++workStarted;
        TovikBridgeHostWorkerPool::shared().enqueue(std::move(work));
    });
    constexpr std::uint64_t kHungDevice = 7;
    const auto hung = vettings.hangOn(*loop, kHungDevice);
    vettings.passTheDeadline();
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    EXPECT_EQ(answerOf(hung), busy);

    const std::int64_t begunBefore = vettings.begun();
    const std::int64_t startedBefore = workStarted.load();
    for (int i = 0; i < 3; ++i) {
        vettings.healthyOn(kHungDevice);
        EXPECT_EQ(loop->request(), busy) << i;
    }
    EXPECT_EQ(vettings.begun(), begunBefore);
    EXPECT_EQ(workStarted.load(), startedBefore);
    vettings.healthyOn(kHealthyDevice);
    EXPECT_EQ(loop->request(), "served");
    EXPECT_EQ(workStarted.load(), startedBefore + 1);

    vettings.release(0);
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    vettings.healthyOn(kHungDevice);
    EXPECT_TRUE(eventually([&] { return loop->request() == "served"; }));
    EXPECT_EQ(loop->served(), 2);
    EXPECT_EQ(loop->stop(), std::nullopt);
}

// At the bound of abandoned vettings, vettings past their deadline are still answered and closed
// but keep their places: with every place so held the next client waits, unjudged, so that no
// further worker is left in a read. An abandoned read that returns makes room: the oldest vetting
// kept at the bound gives its place back and the waiting client is served.
TEST(TovikBridgeAcceptLoopTest, AtTheBoundOfAbandonedVettingsAVettingPastItsDeadlineKeepsItsPlace) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    constexpr std::int64_t abandonedBound = TovikBridgeAcceptLoop::maximumAbandonedVettings;
    static_assert(abandonedBound % bound == 0 && abandonedBound + bound <= HeldVettings::kGates);
    const platform::testing::LogCapture logs;
    HeldVettings vettings;
    const auto loop = vettings.loop();
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    const std::string abandoned = "bridge client check abandoned: 8 peer(s) not judged within " +
                                  std::to_string(TovikBridgeAcceptLoop::vettingDeadline.count()) + " s";
    std::uint64_t device = 0;
    for (std::int64_t wave = 0; wave <= abandonedBound / bound; ++wave) {
        SCOPED_TRACE(wave);
        std::vector<platform::fs::UniqueFd> hung;
        for (std::int64_t i = 0; i < bound; ++i) hung.push_back(vettings.hangOn(*loop, ++device));
        vettings.passTheDeadline();
        for (const auto& fd : hung) EXPECT_EQ(answerOf(fd), busy);
        // Said once the wave is answered: the last one is kept at the bound.
        const std::string said =
            wave < abandonedBound / bound ? abandoned : abandoned + ", 8 keeping their places at the bound of abandoned checks";
        EXPECT_TRUE(eventually([&] {
            const auto messages = logs.messages();
            return std::count(messages.begin(), messages.end(), said) == (wave < abandonedBound / bound ? wave + 1 : 1);
        })) << ::testing::PrintToString(logs.messages());
    }
    EXPECT_EQ(vettings.held(), abandonedBound + bound);
    vettings.healthyOn(kHealthyDevice);
    const auto waiting = platform::Task<std::string>::detached([&] { return loop->request(); });
    // The first abandoned read returns: only then is the waiting client judged.
    vettings.release(0);
    EXPECT_EQ(waiting.value(), "served");
    EXPECT_EQ(vettings.heldAtHealthyJudgement(), abandonedBound + bound - 1);
    vettings.releaseAll();
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    EXPECT_EQ(loop->served(), 1);
    EXPECT_EQ(loop->stop(), std::nullopt);
}

// The host's stop with vettings abandoned in their reads waits for none of them, and the reads
// returning after it serve nothing and leave no socket open.
TEST(TovikBridgeAcceptLoopTest, TheHostsStopWaitsForNoAbandonedRead) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    const std::int64_t socketsBefore = openSocketsOfThisProcess();
    {
        HeldVettings vettings;
        const auto loop = vettings.loop();
        std::vector<platform::fs::UniqueFd> hung;
        for (std::int64_t i = 0; i < bound; ++i) hung.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(i + 1)));
        vettings.passTheDeadline();
        for (const auto& fd : hung) EXPECT_EQ(answerOf(fd), platform::stringOf(TovikBridgeHost::connectionBusyResponse()));
        EXPECT_EQ(loop->stop(), std::nullopt);
        EXPECT_EQ(vettings.held(), bound);
        vettings.releaseAll();
        EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
        EXPECT_EQ(loop->served(), 0);
    }
    EXPECT_TRUE(eventually([&] { return openSocketsOfThisProcess() == socketsBefore; }));
}

// More peers than the host has connection places, each passing the first look at its executable
// (the manifest and the file's status) while the hash of its bytes never ends, as on a file system
// whose server answers those but no read: none of them holds a connection place while it is
// judged, no more of them hash than the bound of vettings that hash and the others are answered
// busy at once, those hashing at their vettings' deadline; the allowed client is served by the
// host's admission, which reads nothing of its executable, and the host's stop ends with every
// hash still reading.
TEST(TovikBridgeAcceptLoopTest, PeersWhoseHashNeverEndsHoldNoConnectionPlaceAndKeepNoStopWaiting) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumHashingVettings;
    constexpr std::int64_t places = 40;
    constexpr std::uint64_t kHungDevice = 7;
    HeldVettings vettings;
    const auto loop = vettings.loop({}, true);
    // Before the loop's stop, which waits for every connection registered.
    const platform::ScopeExit release([&] { vettings.releaseAll(); });
    std::vector<platform::fs::UniqueFd> hung;
    for (std::int64_t i = 0; i < bound; ++i) hung.push_back(vettings.hangOn(*loop, kHungDevice));
    ASSERT_EQ(loop->context().acceptedConnectionLimiter->active(), 0);
    while (static_cast<std::int64_t>(hung.size()) <= places) hung.push_back(vettings.hangOn(*loop, kHungDevice, false));
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    // Those beyond the bound are answered before the deadline frees a place among the hashing.
    for (auto fd = hung.begin() + bound; fd != hung.end(); ++fd) EXPECT_EQ(answerOf(*fd), busy);
    vettings.passTheDeadline();
    for (auto fd = hung.begin(); fd != hung.begin() + bound; ++fd) EXPECT_EQ(answerOf(*fd), busy);
    EXPECT_EQ(vettings.begun(), bound);
    vettings.healthyOn(kHealthyDevice);
    EXPECT_EQ(loop->request(), "served");
    EXPECT_EQ(loop->served(), 1);
    EXPECT_EQ(loop->stop(), std::nullopt);
    EXPECT_EQ(vettings.held(), bound);
    vettings.releaseAll();
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    EXPECT_EQ(loop->served(), 1);
}

// Peers that pass the first look but whose executables' hashes are not kept, each costing a whole
// hash, hash only up to their bound: with that many held in their hashes, the next such peer is
// answered busy at once (said once in the log), its hash never begun, while a peer whose hash is
// kept is judged and served beside them. Once the held hashes end in time, every place of theirs
// is free again: as many fresh peers hash again, and the next is again answered busy.
TEST(TovikBridgeAcceptLoopTest, FreshHashesBeyondTheirBoundAreAnsweredBusyWhileAKeptHashIsServed) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumHashingVettings;
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    const std::string turnedAway = "bridge client turned away: " + std::to_string(bound) +
                                   " checks already hash executables whose hashes are not kept";
    const platform::testing::LogCapture logs;
    HeldVettings vettings;
    const auto loop = vettings.loop({}, true);
    // Before the loop's stop, which waits for every connection registered.
    const platform::ScopeExit release([&] { vettings.releaseAll(); });
    for (std::int64_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<platform::fs::UniqueFd> hashing;
        for (std::int64_t i = 0; i < bound; ++i)
            hashing.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(round * bound + i + 1)));
        const std::int64_t begun = vettings.begun();
        vettings.freshOn(kHealthyDevice);
        EXPECT_EQ(loop->request(), busy);
        EXPECT_EQ(vettings.begun(), begun);
        const auto messages = logs.messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), turnedAway), round + 1)
            << ::testing::PrintToString(messages);
        vettings.healthyOn(kHealthyDevice);
        const std::int64_t servedBefore = loop->served();
        EXPECT_EQ(loop->request(), "served");
        EXPECT_EQ(vettings.held(), bound);
        if (round > 0) break;
        // Judged in time and served (their peers then hang up): each gave its place back.
        for (std::int64_t i = 0; i < bound; ++i) vettings.release(i);
        EXPECT_TRUE(eventually([&] { return loop->served() == servedBefore + 1 + bound; }));
    }
    vettings.releaseAll();
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    EXPECT_EQ(loop->stop(), std::nullopt);
}

// A vetting abandoned in its hash past its deadline gives its place among the hashing vettings
// back at the abandonment, once: as many fresh peers as the bound can then hash beside the
// abandoned reads, and when those reads return, late, nothing is given back twice: the next
// fresh peer is still answered busy.
TEST(TovikBridgeAcceptLoopTest, AHashAbandonedPastItsDeadlineGivesItsPlaceAmongTheHashingBackOnce) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumHashingVettings;
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    HeldVettings vettings;
    const auto loop = vettings.loop({}, true);
    const platform::ScopeExit release([&] { vettings.releaseAll(); });
    std::vector<platform::fs::UniqueFd> abandoned;
    for (std::int64_t i = 0; i < bound; ++i) abandoned.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(i + 1)));
    vettings.passTheDeadline();
    for (const auto& fd : abandoned) EXPECT_EQ(answerOf(fd), busy);
    std::vector<platform::fs::UniqueFd> hashing;
    for (std::int64_t i = 0; i < bound; ++i)
        hashing.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(bound + i + 1)));
    EXPECT_EQ(vettings.begun(), 2 * bound);
    vettings.freshOn(kHealthyDevice);
    EXPECT_EQ(loop->request(), busy);
    // Of the vettings begun so far, only the one answered busy can have ended: the rest are held.
    EXPECT_LE(vettings.vettingsEnded(), 1);
    for (std::int64_t i = 0; i < bound; ++i) vettings.release(i);
    EXPECT_TRUE(eventually([&] { return vettings.vettingsEnded() == bound + 1; }));
    EXPECT_EQ(loop->request(), busy);
    EXPECT_EQ(vettings.begun(), 2 * bound);
    vettings.healthyOn(kHealthyDevice);
    EXPECT_EQ(loop->request(), "served");
    vettings.releaseAll();
    EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
    EXPECT_EQ(loop->stop(), std::nullopt);
}

// Every answer the loop gives before it reads a request reaches a client that had sent its whole
// request first: the answer and a clean end of file, never a reset behind it. Each connection is
// held at the step before its answer until its request is sent: refused by the first look,
// answered busy for want of a connection place, or for want of a thread for its vetting (on the
// loop's own thread). The loop serves the next client afterwards.
TEST(TovikBridgeAcceptLoopTest, AnAnswerGivenBeforeTheRequestIsReadReachesAClientThatSentItWhole) {
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    enum class Way { notAllowed, noPlace, noThread };
    struct Row {
        const char* name;
        Way way;
        std::string answer;
    };
    const std::vector<Row> rows = {
        {"not allowed", Way::notAllowed, platform::stringOf(TovikBridgeHost::unauthorizedResponse({}))},
        {"no connection place", Way::noPlace, busy},
        {"no thread for its vetting", Way::noThread, busy},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::Latch sent(1);
        const platform::ScopeExit openOnExit([&] {
            if (sent.remaining() > 0) sent.countDown();
        });
        // The next client is admitted, with a place and a thread.
        std::atomic<bool> answered{false};
        std::atomic<bool> threadRefused{false};
        ServingLoop loop(
            [&] {
                (void)sent.wait(guard());
                return row.way != Way::notAllowed || answered.load();
            },
            nullptr, [&](TovikBridgeAcceptLoop::Work work) {
                if (row.way == Way::noThread && !threadRefused.exchange(true)) {
                    (void)sent.wait(guard());
                    throw platform::PosixError(EAGAIN, "pthread_create");
                }
                TovikBridgeHostWorkerPool::shared().enqueue(std::move(work));
            });
        std::vector<TovikBridgeCapacityLimiter::Permit> taken;
        if (row.way == Way::noPlace) taken = testing::everyFreePermit(*loop.context().acceptedConnectionLimiter);
        const auto client = loop.connect();
        sendWholeRequest(client);
        sent.countDown();
        EXPECT_EQ(answerUpToACleanEnd(client), row.answer);
        taken.clear();
        answered = true;
        EXPECT_EQ(loop.request(), "served");
        EXPECT_EQ(loop.stop(), std::nullopt);
    }
}

// The same for a connection whose liveness probe gets no descriptor: it is told that the host has
// no descriptor left, and the client that sent its whole request reads that and a clean end. Every descriptor is taken
// from the vetting's first look until the answer is read, so it runs in a child process of the
// test's own, under a low limit. Not in the build with the address and undefined-behaviour
// sanitizers (which come together): the undefined-behaviour checker proves an object's dynamic
// type through a pipe whenever its small cache lacks the type, cannot open one once every
// descriptor is taken, and then reports a false "invalid vptr" wherever the child happens to be.
// Every other build, the thread sanitizer's among them, runs it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(TovikBridgeAcceptLoopTest, TheAnswerForWantOfADescriptorReachesAClientThatSentItsWholeRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        std::string complaints;
        platform::testing::proveErrorTypesBeforeDescriptorsRunOut();
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max > 512) {
            limit.rlim_cur = 512;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) complaints += "the limit could not be set\n";
        }
        std::vector<platform::fs::UniqueFd> taken;
        taken.reserve(1024);
        platform::Latch sent(1);
        platform::Latch allTaken(1);
        std::atomic<bool> first{true};
        {
            ServingLoop loop([&] {
                if (first.exchange(false)) {
                    (void)sent.wait(guard());
                    for (;;) {
                        platform::fs::UniqueFd copy(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
                        if (!copy) break;
                        taken.push_back(std::move(copy));
                    }
                    allTaken.countDown();
                }
                return true;
            });
            const auto client = loop.connect();
            sendWholeRequest(client);
            sent.countDown();
            const std::string answer = answerUpToACleanEnd(client);
            (void)allTaken.wait(guard());
            taken.clear();
            if (answer != platform::stringOf(TovikBridgeHost::noDescriptorResponse()))
                complaints += "answered \"" + answer + "\"\n";
            if (const std::string later = loop.request(); later != "served")
                complaints += "a later client was not served: " + later + "\n";
            if (const auto failure = loop.stop()) complaints += "the loop failed: " + *failure + "\n";
        }
        platform::testing::endWithVerdict(complaints, "told that the host had no descriptor left\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "told that the host had no descriptor left");
}
#endif

// The answers of vettings held up reach clients that sent their whole requests first: vettings past
// their deadline, whose workers close their connections only once their reads return, late; a
// peer on the file system of such a read, answered on the loop's thread, which took it from the
// backlog once the deadline freed a place; and a peer whose fresh hash lies beyond the bound of
// those at once.
TEST(TovikBridgeAcceptLoopTest, TheAnswersOfVettingsHeldUpReachClientsThatSentTheirWholeRequests) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
    {
        HeldVettings vettings;
        const auto loop = vettings.loop();
        std::vector<platform::fs::UniqueFd> hung;
        for (std::int64_t i = 0; i < bound; ++i) {
            hung.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(i + 1)));
            sendWholeRequest(hung.back());
        }
        // Every place taken: this one waits in the backlog, its request sent, until the deadline.
        vettings.healthyOn(1);
        const auto sameFileSystem = loop->connect();
        sendWholeRequest(sameFileSystem);
        vettings.passTheDeadline();
        EXPECT_EQ(answerUpToACleanEnd(sameFileSystem), busy);
        // The late reads return and their workers close the connections answered at the deadline.
        vettings.releaseAll();
        EXPECT_TRUE(eventually([&] { return vettings.vettingsEnded() == bound; }));
        for (const auto& fd : hung) EXPECT_EQ(answerUpToACleanEnd(fd), busy);
        EXPECT_EQ(loop->served(), 0);
        EXPECT_EQ(loop->stop(), std::nullopt);
    }
    {
        constexpr std::int64_t hashing = TovikBridgeAcceptLoop::maximumHashingVettings;
        HeldVettings vettings;
        const auto loop = vettings.loop({}, true);
        const platform::ScopeExit release([&] { vettings.releaseAll(); });
        std::vector<platform::fs::UniqueFd> held;
        for (std::int64_t i = 0; i < hashing; ++i) held.push_back(vettings.hangOn(*loop, static_cast<std::uint64_t>(i + 1)));
        vettings.freshOn(kHealthyDevice);
        const auto gate = std::make_shared<platform::Latch>(1);
        vettings.holdNextFirstLook(gate);
        const auto fresh = loop->connect();
        sendWholeRequest(fresh);
        gate->countDown();
        EXPECT_EQ(answerUpToACleanEnd(fresh), busy);
        vettings.releaseAll();
        EXPECT_TRUE(eventually([&] { return vettings.held() == 0; }));
        EXPECT_EQ(loop->stop(), std::nullopt);
    }
}

// The file system of a live peer's executable is that of the file its process runs.
TEST(TovikBridgeAcceptLoopTest, ALivePeersExecutableDeviceIsThatOfTheFileItRuns) {
    testing::SocketPair pair;
    struct stat running {};
    ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
    EXPECT_EQ(TovikBridgeAcceptLoop::peerExecutableDevice(pair.first.get()), static_cast<std::uint64_t>(running.st_dev));
    EXPECT_EQ(TovikBridgeAcceptLoop::peerExecutableDevice(-1), std::nullopt);
}

// Vettings run side by side only up to their bound: with every vetting held, a further client waits
// in the backlog, unjudged, and is vetted and served as soon as one vetting ends, the others
// still held. No more vettings than the bound ever run at once.
TEST(TovikBridgeAcceptLoopTest, AClientComingWhileEveryVettingIsTakenIsVettedWhenOneEnds) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    platform::Latch allVetting(bound);
    std::vector<std::shared_ptr<platform::OneShot<bool>>> mayJudge;
    for (std::int64_t i = 0; i < bound; ++i) mayJudge.push_back(platform::OneShot<bool>::make());
    const platform::ScopeExit release([&] {
        for (const auto& gate : mayJudge) gate->deliverIfFirst(true);
    });
    std::atomic<std::int64_t> started{0};
    std::atomic<std::int64_t> inFlight{0};
    std::atomic<std::int64_t> peak{0};
    ServingLoop loop([&] {
        const std::int64_t now = ++inFlight;
        std::int64_t seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        const std::int64_t index = started++;
        if (index < bound) {
            allVetting.countDown();
            (void)mayJudge[static_cast<std::size_t>(index)]->wait();
        }
        --inFlight;
        return true;
    });
    std::vector<platform::Task<std::string>> held;
    for (std::int64_t i = 0; i < bound; ++i)
        held.push_back(platform::Task<std::string>::detached([&] { return loop.request(); }));
    allVetting.wait();
    const auto waiting = platform::Task<std::string>::detached([&] { return loop.request(); });
    // One vetting ends (whichever was first to be judged): the waiting client takes its place.
    mayJudge.front()->deliverIfFirst(true);
    EXPECT_EQ(waiting.value(), "served");
    EXPECT_EQ(started.load(), bound + 1);
    for (const auto& gate : mayJudge) gate->deliverIfFirst(true);
    for (const auto& task : held) EXPECT_EQ(task.value(), "served");
    EXPECT_EQ(peak.load(), bound);
    EXPECT_EQ(loop.stop(), std::nullopt);
}

// A place given back between the loop's look, which found every place taken, and its wait for
// one wakes that wait: the loop never sleeps while a place is free. The waiter is held at that
// very point while the place is given back.
TEST(TovikBridgeAcceptLoopTest, APlaceGivenBackBetweenTheLookAndTheWaitWakesTheWait) {
    platform::Latch lookedAndFoundNone(1);
    platform::Latch givenBack(1);
    std::atomic<std::int64_t> waits{0};
    TovikBridgeAcceptLoop::VettingPlaces places([&] {
        if (waits++ == 0) {
            lookedAndFoundNone.countDown();
            givenBack.wait();
        }
    });
    std::vector<TovikBridgeCapacityLimiter::Permit> held;
    for (std::int64_t i = 0; i < TovikBridgeAcceptLoop::maximumVettingsInFlight; ++i) held.push_back(places.acquire());
    EXPECT_EQ(waits.load(), 0);
    TovikBridgeCapacityLimiter::Permit waited;
    const auto waiter = platform::Task<void>::detached([&] { waited = places.acquire(); });
    lookedAndFoundNone.wait();
    held.pop_back();
    givenBack.countDown();
    const bool woken = eventually([&] { return waiter.isFinished(); });
    // A lost wake-up leaves the waiter asleep: a second place given back lets it end.
    if (!woken) held.pop_back();
    waiter.value();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(woken);
    EXPECT_EQ(waits.load(), 1);
    EXPECT_EQ(places.limiter().active(), TovikBridgeAcceptLoop::maximumVettingsInFlight - (woken ? 0 : 1));
    EXPECT_EQ(places.limiter().peak(), TovikBridgeAcceptLoop::maximumVettingsInFlight);
}

// The stop that cancels a wait for a place, arriving between the look and the wait, ends that
// wait and takes nothing: the place given back afterwards is the next taker's at once.
TEST(TovikBridgeAcceptLoopTest, AWaitForAPlaceCancelledByTheStopEndsAndTakesNothing) {
    platform::Latch lookedAndFoundNone(1);
    platform::Latch cancelled(1);
    TovikBridgeAcceptLoop::VettingPlaces places([&] {
        lookedAndFoundNone.countDown();
        cancelled.wait();
    });
    std::vector<TovikBridgeCapacityLimiter::Permit> held;
    for (std::int64_t i = 0; i < TovikBridgeAcceptLoop::maximumVettingsInFlight; ++i) held.push_back(places.acquire());
    TovikBridgeCapacityLimiter::Permit waited;
    const auto waiter = platform::Task<void>::detached([&] { waited = places.acquire(); });
    lookedAndFoundNone.wait();
    waiter.cancel();
    cancelled.countDown();
    EXPECT_THROW(waiter.value(), platform::CancellationError);
    EXPECT_FALSE(waited);
    EXPECT_EQ(places.limiter().active(), TovikBridgeAcceptLoop::maximumVettingsInFlight);
    held.pop_back();
    held.push_back(places.acquire());
    EXPECT_EQ(places.limiter().active(), TovikBridgeAcceptLoop::maximumVettingsInFlight);
}

// The host's stop ends a loop that waits for a place, every vetting held by a peer slow to judge
// and more clients waiting in the backlog behind them: the stop waits for none of the vettings,
// the waiting clients are let go unjudged, and each held vetting, once it has judged after the
// stop, lets its connection go unserved. Nothing is left held: no place, registration or socket.
TEST(TovikBridgeAcceptLoopTest, TheHostsStopEndsALoopWaitingForAPlaceAndVettingsEndingAfterItServeNothing) {
    constexpr std::int64_t bound = TovikBridgeAcceptLoop::maximumVettingsInFlight;
    constexpr std::int64_t waitingClients = 4;
    platform::Latch allVetting(bound);
    platform::Latch allJudged(bound);
    const auto mayJudge = platform::OneShot<bool>::make();
    std::atomic<std::int64_t> started{0};
    const std::int64_t socketsBefore = openSocketsOfThisProcess();
    {
        const platform::ScopeExit release([&] { mayJudge->deliverIfFirst(true); });
        std::optional<ServingLoop> loop;
        loop.emplace([&] {
            ++started;
            allVetting.countDown();
            (void)mayJudge->wait();
            allJudged.countDown();
            return true;
        });
        std::vector<platform::Task<std::string>> held;
        for (std::int64_t i = 0; i < bound; ++i)
            held.push_back(platform::Task<std::string>::detached([&] { return loop->request(); }));
        allVetting.wait();
        std::vector<platform::fs::UniqueFd> waiting;
        for (std::int64_t i = 0; i < waitingClients; ++i) waiting.push_back(loop->connect());
        EXPECT_EQ(loop->stop(), std::nullopt);
        for (const auto& fd : waiting) {
            std::string answer;
            try {
                answer = platform::stringOf(TovikBridgeSocketIO::readAll(fd.get(), 1 << 20, guard()));
            } catch (const platform::PosixError&) {
                // Reset with the listening socket: let go unanswered all the same.
            }
            EXPECT_EQ(answer, "");
        }
        EXPECT_EQ(started.load(), bound);
        mayJudge->deliverIfFirst(true);
        allJudged.wait();
        for (const auto& task : held) EXPECT_EQ(task.value(), "");
        EXPECT_EQ(started.load(), bound);
        EXPECT_TRUE(eventually([&] { return loop->context().acceptedConnectionLimiter->active() == 0; }));
        EXPECT_EQ(loop->context().connectionTracker->count(), 0);
        loop.reset();
    }
    EXPECT_TRUE(eventually([&] { return openSocketsOfThisProcess() == socketsBefore; }));
}

// A connection whose vetting gets no thread (the worker it needs cannot start) is answered busy
// and closed, and gives back its vetting's place: more such failures than there are vettings
// still leave the next client served, holding no place, registration or descriptor.
TEST(TovikBridgeAcceptLoopTest, AVettingWhoseThreadCannotStartClosesItsConnectionAndTheLoopServesTheNext) {
    using platform::detail::ScopedThreadStartFailure;
    const auto clock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    // A pool that keeps no idle worker, so that every vetting starts a thread.
    TovikBridgeHostWorkerPool pool(0);
    std::atomic<std::int64_t> toFail{TovikBridgeAcceptLoop::maximumVettingsInFlight + 1};
    std::atomic<std::int64_t> failed{0};
    const std::int64_t socketsBefore = openSocketsOfThisProcess();
    {
        ServingLoop loop([] { return true; }, clock, [&](TovikBridgeAcceptLoop::Work work) {
            const ScopedThreadStartFailure noThread([&](std::int64_t) { return toFail.load() > 0; });
            try {
                pool.enqueue(std::move(work));
            } catch (const platform::PosixError& error) {
                if (error.errorNumber() == EAGAIN && noThread.failures() == 1) {
                    ++failed;
                    --toFail;
                }
                throw;
            }
        });
        const std::string busy = platform::stringOf(TovikBridgeHost::connectionBusyResponse());
        for (std::int64_t i = 0; i <= TovikBridgeAcceptLoop::maximumVettingsInFlight; ++i) {
            EXPECT_EQ(loop.answerUnasked(), busy) << i;
            // Each failure after the first is the same one again: the loop pauses on its clock.
            if (i > 0) {
                clock->waitForSleeperAt(clock->now() + TovikBridgeAcceptLoop::repeatedFailurePause);
                clock->advance(TovikBridgeAcceptLoop::repeatedFailurePause);
            }
        }
        EXPECT_EQ(failed.load(), TovikBridgeAcceptLoop::maximumVettingsInFlight + 1);
        EXPECT_EQ(loop.request(), "served");
        EXPECT_TRUE(eventually([&] { return loop.context().acceptedConnectionLimiter->active() == 0; }));
        EXPECT_EQ(loop.context().connectionTracker->count(), 0);
        EXPECT_EQ(loop.stop(), std::nullopt);
    }
    EXPECT_EQ(openSocketsOfThisProcess(), socketsBefore);
}

// A listening socket shut down under the loop (any holder of a descriptor of it can) stays
// readable with nothing to accept: the loop ends, saying why, rather than spinning for good.
TEST(TovikBridgeAcceptLoopTest, AListeningSocketShutDownUnderTheLoopEndsItWithTheReason) {
    ServingLoop loop([] { return true; });
    EXPECT_EQ(loop.request(), "served");
    ASSERT_EQ(::shutdown(loop.listeningDescriptor(), SHUT_RDWR), 0);
    EXPECT_TRUE(eventually([&] { return !loop.isRunning(); }));
    EXPECT_EQ(loop.stop(), std::optional<std::string>("the listening socket can no longer accept connections"));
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
    context.authentication = peersTakenAsTheyAre();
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
