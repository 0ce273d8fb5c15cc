#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/PlantedEntry.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Gate = ScreenCaptureKitCaptureGate;
using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
using Faults = platform::sim::Desktop::ScreenCaptureKitFaults;

constexpr std::uint64_t kEightSeconds = 8'000'000'000;

std::string gateErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return {};
}

// Captures against the simulated desktop's ScreenCaptureKit, with lock files and a coordinator
// of the test's own, an owner claim that answers (and counts) and a settle clock and sleep of the test's own:
// a sleep moves the clock on by what it slept and is recorded, in milliseconds.
struct CaptureGateTest : ::testing::Test {
    CaptureGateTest() { desktop.setScreenCaptureKitFaults({}); }

    // Runs `work` with the test's bindings, as the capture service's isolated runs do.
    template <typename F> auto bound(F work) {
        return Gate::coordinationOverride().withValue(coordination, [&] {
            return Gate::processOwnerClaimOverride().withValue(
                claim, [&] { return Gate::postCaptureSettleOverride().withValue(settle, work); });
        });
    }
    // A task started with the bindings in force.
    template <typename T, typename F> platform::Task<T> boundTask(F work) {
        return bound([&] { return platform::Task<T>::start(std::move(work)); });
    }

    std::vector<std::string> order() const {
        std::lock_guard guard(orderLock);
        return steps;
    }
    void step(const std::string& name) {
        std::lock_guard guard(orderLock);
        steps.push_back(name);
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::shared_ptr<ScreenCaptureKitOperationCoordinator> coordinator =
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"),
                                                   platform::ReadBudgetClock::shared());
    Gate::Coordination coordination{directory.path("operation.lock"), coordinator};
    std::atomic<int> claims{0};
    std::atomic<bool> ownershipLost{false};
    Gate::OwnerClaim claim = [this] {
        ++claims;
        if (ownershipLost)
            throw LeaseError::ownedByAnotherProcess("/owner.lock", {1, 77, 7, "sha256:x", std::nullopt});
        return Gate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x", std::nullopt};
    };
    std::atomic<std::uint64_t> settleClock{1'000'000'000};
    std::vector<std::uint64_t> settleWaits;
    Gate::SettleTiming settle{[this] { return settleClock.load(); },
                              [this](std::uint64_t nanoseconds) {
                                  step("settle");
                                  settleWaits.push_back(nanoseconds / 1'000'000);
                                  settleClock += nanoseconds;
                              }};
    void advance(std::chrono::milliseconds by) {
        settleClock += static_cast<std::uint64_t>(by.count()) * 1'000'000;
    }
    mutable std::mutex orderLock;
    std::vector<std::string> steps;
};

TEST_F(CaptureGateTest, EveryCallProvesOwnershipTwiceAndNoTwoCallsOverlap) {
    desktop.setScreenCaptureKitFaults({.completion = Faults::Completion::afterDelay, .delay = 2ms});
    std::vector<platform::Task<std::size_t>> callers;
    for (int i = 0; i < 4; ++i)
        callers.push_back(
            boundTask<std::size_t>([] { return Gate::currentShareableContent().displays.size(); }));
    for (auto& caller : callers)
        EXPECT_GE(caller.value(), 1u);
    const auto calls = desktop.screenCaptureKitCalls();
    EXPECT_EQ(calls.started, 4);
    EXPECT_EQ(calls.maximumInFlight, 1);
    EXPECT_EQ(claims, 8) << "before queueing and again right before the call";
    EXPECT_GE(bound([] { return Gate::shareableContent(true, false).displays.size(); }), 1u);
}

TEST_F(CaptureGateTest, WithoutOwnershipNoCallIsMade) {
    ownershipLost = true;
    try {
        bound([] { return Gate::currentShareableContent(); });
        ADD_FAILURE() << "a call was made without ownership";
    } catch (const Diagnostic& diagnostic) {
        EXPECT_EQ(diagnostic.kind(), Diagnostic::Kind::ownedByAnotherProcess);
        EXPECT_EQ(diagnostic.stage(), Diagnostic::Stage::entry);
        EXPECT_EQ(diagnostic.operation(), "SCShareableContent.current");
        EXPECT_EQ(diagnostic.path(), "/owner.lock");
    }
    EXPECT_EQ(claims, 1) << "refused before the coordinator";

    // Ownership lost while the call waited for its turn: refused right before the platform call.
    ownershipLost = false;
    claims = 0;
    claim = [this] {
        if (++claims > 1)
            throw LeaseError::invalidOwnerIdentity("lost");
        return Gate::OwnerReceipt{};
    };
    EXPECT_THROW(bound([] { return Gate::currentShareableContent(); }), Diagnostic);
    EXPECT_EQ(claims, 2);
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0);
}

TEST_F(CaptureGateTest, AHeldCallQuarantinesUntilThePlatformAnswers) {
    coordinator = ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"), clock);
    coordination.coordinator = coordinator;
    const auto start = clock->now();
    desktop.setScreenCaptureKitFaults({.completion = Faults::Completion::never});
    auto entered = std::make_shared<platform::Latch>(1);
    auto returned = std::make_shared<platform::Latch>(1);
    auto caller = boundTask<std::string>([entered, returned] {
        return gateErrorOf([&] {
            // Abandoned by its caller, the call outlives it: it holds what it uses itself.
            Gate::runOwnedOperation(1.0, "SCShareableContent.current", [entered, returned] {
                entered->countDown();
                const auto content = ScreenCaptureKitCallbackBridge::wait<platform::sck::SCShareableContent>(
                    [](ScreenCaptureKitCallbackBridge::Callback<platform::sck::SCShareableContent> done) {
                        platform::sck::backend()->getCurrentShareableContent(
                            [done](std::optional<platform::sck::SCShareableContent> value,
                                   std::exception_ptr error) {
                                if (value)
                                    return done(std::move(*value));
                                done(error);
                            });
                    });
                returned->countDown();
                return content.displays.size();
            });
        });
    });
    entered->wait();
    clock->waitForSleeperAt(start + 1s);
    clock->advance(1s);
    EXPECT_EQ(caller.value(), TovikError::timeout("SCShareableContent.current", 1.0).localizedDescription());

    const std::string quarantined =
        gateErrorOf([&] { bound([] { return Gate::currentShareableContent(); }); });
    EXPECT_EQ(quarantined,
              TovikError::captureFailed(
                  "ScreenCaptureKit is quarantined after an abandoned SCShareableContent.current call")
                  .localizedDescription());
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 1);

    EXPECT_EQ(desktop.completeHeldScreenCaptureKitCalls(), 1);
    returned->wait();
    platform::MainActor::run([] {});
    EXPECT_FALSE(coordinator->isQuarantined());
    desktop.setScreenCaptureKitFaults({});
    EXPECT_GE(bound([] { return Gate::currentShareableContent().displays.size(); }), 1u);
}

TEST_F(CaptureGateTest, AUseDelaysOnlyTheNextTransactionByWhatRemainsOfTheSettle) {
    using Waits = std::vector<std::uint64_t>;
    // A transaction that reached ScreenCaptureKit (nested ones too: no lock and no record of
    // their own, since a wait of 0 would fail at once on the held lock) returns without a pause.
    bound([&] {
        Gate::withExclusiveCaptureOperation("captureScreen", kEightSeconds, [&] {
            (void)Gate::currentShareableContent();
            Gate::withExclusiveCaptureOperation("inner", 0, [] { (void)Gate::currentShareableContent(); });
            platform::Task<void>::start([] {
                Gate::withExclusiveCaptureOperation("child", 0,
                                                    [] { (void)Gate::currentShareableContent(); });
            }).value();
        });
    });
    EXPECT_EQ(settleWaits, Waits{});
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 3);

    // 30 ms later the next transaction waits the remaining 70 ms before its body starts.
    advance(30ms);
    bound([&] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [&] { step("body"); }); });
    EXPECT_EQ(settleWaits, Waits{70});
    EXPECT_EQ(order(), (std::vector<std::string>{"settle", "body"}));
    // 150 ms after the use nothing is left to wait.
    advance(50ms);
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, Waits{70});

    // A transaction whose calls were all refused before reaching ScreenCaptureKit sets no settle.
    ownershipLost = true;
    bound([] {
        Gate::withExclusiveCaptureOperation("captureWindow", kEightSeconds, [] {
            EXPECT_THROW((void)Gate::currentShareableContent(), Diagnostic);
        });
    });
    advance(10ms);
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, Waits{70});

    // A call the platform failed still reached it; the body's error comes back unchanged.
    ownershipLost = false;
    desktop.setScreenCaptureKitFaults({.denial = Faults::Denial::always});
    const std::string failed = gateErrorOf([&] {
        bound([] {
            Gate::withExclusiveCaptureOperation("captureFrontmost", kEightSeconds,
                                                [] { (void)Gate::currentShareableContent(); });
        });
    });
    EXPECT_EQ(failed, "The user declined TCCs for application, window, display capture");
    advance(40ms);
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, (Waits{70, 60}));

    // Outside any transaction a call records nothing.
    desktop.setScreenCaptureKitFaults({});
    advance(200ms);
    (void)bound([] { return Gate::currentShareableContent(); });
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, (Waits{70, 60}));
}

TEST_F(CaptureGateTest, TheSettleRunsFromTheEndOfTheLastCallNotFromTheEndOfTheBody) {
    using Waits = std::vector<std::uint64_t>;
    // Two calls, 10 ms apart, then 40 ms of the body's own work: the use ended 40 ms before the
    // body did, so 30 ms after the body the next transaction waits 30 ms, not 70.
    bound([&] {
        Gate::withExclusiveCaptureOperation("captureWindow", kEightSeconds, [&] {
            (void)Gate::currentShareableContent();
            advance(10ms);
            (void)Gate::currentShareableContent();
            advance(40ms);
        });
    });
    advance(30ms);
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, Waits{30});

    // A call the platform failed ends as well: its end is where the settle starts.
    desktop.setScreenCaptureKitFaults({.denial = Faults::Denial::always});
    bound([&] {
        Gate::withExclusiveCaptureOperation("captureFrontmost", kEightSeconds, [&] {
            EXPECT_ANY_THROW((void)Gate::currentShareableContent());
            advance(25ms);
        });
    });
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, (Waits{30, 75}));
}

TEST_F(CaptureGateTest, TheSettleRecordIsReadFromTheLockFileWhoeverWroteIt) {
    using Waits = std::vector<std::uint64_t>;
    const auto writeRecord = [&](const std::string& bytes) {
        const auto dir = platform::fs::openDirectory(directory.path());
        const auto file = platform::fs::openLockFile(dir.get(), "operation.lock");
        ASSERT_EQ(::pwrite(file.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::ftruncate(file.get(), static_cast<off_t>(bytes.size())), 0);
    };
    const auto littleEndian = [](std::uint64_t value) {
        std::string bytes;
        for (int index = 0; index < 8; ++index, value >>= 8)
            bytes.push_back(static_cast<char>(value & 0xFF));
        return bytes;
    };
    // Another process's use 20 ms ago: the transaction waits 80 ms.
    writeRecord(littleEndian(settleClock - 20'000'000));
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, Waits{80});
    // A record from the future waits one whole pause at most; a damaged one counts as none.
    writeRecord(littleEndian(settleClock + 5'000'000'000));
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    writeRecord("abc");
    bound([] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [] {}); });
    EXPECT_EQ(settleWaits, (Waits{80, 100}));
    // A use writes the record in the same form.
    bound([] {
        Gate::withExclusiveCaptureOperation("captureScreen", kEightSeconds,
                                            [] { (void)Gate::currentShareableContent(); });
    });
    const auto record = platform::fs::readFileCapped(directory.path("operation.lock"), 64);
    EXPECT_EQ(std::string(record.begin(), record.end()), littleEndian(settleClock));
}

TEST_F(CaptureGateTest, TheOperationLockExcludesOtherTransactionsAcrossDescriptions) {
    const auto dir = platform::fs::openDirectory(directory.path());
    const auto other = platform::fs::openLockFile(dir.get(), "operation.lock");
    ASSERT_TRUE(platform::fs::tryLock(other.get(), platform::fs::LockMode::exclusive));
    bool ran = false;
    EXPECT_EQ(gateErrorOf([&] {
                  bound(
                      [&] { Gate::withExclusiveCaptureOperation("captureScreen", 0, [&] { ran = true; }); });
              }),
              TovikError::captureFailed(
                  "Timed out waiting for the exclusive ScreenCaptureKit operation lock before "
                  "captureScreen.")
                  .localizedDescription());
    EXPECT_FALSE(ran);
    // Cancelled while it waits: the cancellation, and the body never runs.
    auto cancelled = boundTask<bool>([] {
        try {
            Gate::withExclusiveCaptureOperation("captureScreen", kEightSeconds, [] {});
        } catch (const platform::CancellationError&) {
            return true;
        }
        return false;
    });
    cancelled.cancel();
    EXPECT_TRUE(cancelled.value());
    platform::fs::unlock(other.get());

    // A cancelled task that finds the lock free still captures.
    {
        std::stop_source stop;
        stop.request_stop();
        const platform::detail::ScopedTaskContext cancelledContext({stop.get_token(), nullptr});
        bound([&] { Gate::withExclusiveCaptureOperation("captureScreen", 0, [&] { ran = true; }); });
    }
    EXPECT_TRUE(ran);

    // A second transaction of this process waits for the first, whenever it arrives.
    auto release = std::make_shared<platform::Latch>(1);
    auto inside = std::make_shared<platform::Latch>(1);
    auto first = boundTask<void>([this, release, inside] {
        Gate::withExclusiveCaptureOperation("first", kEightSeconds, [&] {
            step("first begins");
            inside->countDown();
            release->wait();
            step("first ends");
        });
    });
    inside->wait();
    EXPECT_TRUE(platform::fs::flockHeldByOther(dir.get(), "operation.lock", platform::fs::LockMode::shared));
    auto second = boundTask<void>(
        [this] { Gate::withExclusiveCaptureOperation("second", kEightSeconds, [&] { step("second"); }); });
    release->countDown();
    first.value();
    second.value();
    EXPECT_EQ(order(), (std::vector<std::string>{"first begins", "first ends", "second"}));
}

// A task the transaction's body started runs inside that transaction only while it lasts: once
// the transaction has given the lock back, the task's own transaction waits for the lock like any
// other, here held by another description.
TEST_F(CaptureGateTest, ATaskThatOutlivesItsTransactionTakesTheLockItself) {
    auto outerEnded = std::make_shared<platform::Latch>(1);
    auto lateRan = std::make_shared<std::atomic<bool>>(false);
    std::optional<platform::Task<std::string>> late;
    bound([&] {
        Gate::withExclusiveCaptureOperation("captureScreen", kEightSeconds, [&] {
            late = platform::Task<std::string>::start([outerEnded, lateRan] {
                outerEnded->wait();
                return gateErrorOf(
                    [&] { Gate::withExclusiveCaptureOperation("late", 0, [&] { *lateRan = true; }); });
            });
        });
    });
    const auto dir = platform::fs::openDirectory(directory.path());
    const auto other = platform::fs::openLockFile(dir.get(), "operation.lock");
    ASSERT_TRUE(platform::fs::tryLock(other.get(), platform::fs::LockMode::exclusive));
    outerEnded->countDown();
    EXPECT_EQ(late->value(),
              TovikError::captureFailed(
                  "Timed out waiting for the exclusive ScreenCaptureKit operation lock before late.")
                  .localizedDescription());
    EXPECT_FALSE(*lateRan) << "the task's capture ran while another description held the lock";
    platform::fs::unlock(other.get());
}

// A transaction that fails once it holds the lock (here its settle pause is cancelled) gives the
// lock back itself: a child process with a copy of the locked descriptor, as every child has
// until its exec, keeps nothing held once the transaction has ended.
TEST_F(CaptureGateTest, ATransactionThatFailsHoldingTheLockGivesItBackThoughAChildHasACopy) {
    // A use just now: the next transaction pauses for the settle once it holds the lock.
    bound([] {
        Gate::withExclusiveCaptureOperation("captureScreen", kEightSeconds,
                                            [] { (void)Gate::currentShareableContent(); });
    });
    std::optional<platform::testing::ForkedChild> child;
    settle.sleep = [&child](std::uint64_t) {
        child.emplace([](platform::testing::ChildChannel& channel) {
            channel.send('r');
            (void)channel.receive();
        });
        (void)child->receive();
        throw platform::CancellationError();
    };
    bool ran = false;
    EXPECT_THROW(bound([&] { Gate::withExclusiveCaptureOperation("captureArea", kEightSeconds, [&] { ran = true; }); }),
                 platform::CancellationError);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(child);
    const auto dir = platform::fs::openDirectory(directory.path());
    EXPECT_FALSE(platform::fs::flockHeldByOther(dir.get(), "operation.lock", platform::fs::LockMode::shared))
        << "the child's copy of the descriptor kept the lock after the transaction ended";
    child.reset();
}

TEST_F(CaptureGateTest, GateLockFilesLiveInThePrivateDirectoryAndFailOpen) {
    platform::testing::ScopedEnv environment;
    const platform::testing::TempDir runtime;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    // With the coordination bound, the process's own lock files are not touched.
    bound([] {
        Gate::withExclusiveCaptureOperation("captureScreen", 0,
                                            [] { (void)Gate::currentShareableContent(); });
    });
    EXPECT_FALSE(platform::fs::itemExists(runtime.path("app.tovik.sckit-operation.lock")));
    EXPECT_TRUE(platform::fs::itemExists(directory.path("operation.lock")));

    // Without it, the operation lock is created private beside the owner lease.
    const std::int32_t opened = Gate::openExclusiveOperationLockDescriptor();
    ASSERT_GE(opened, 0);
    const platform::fs::UniqueFd descriptor(opened);
    struct stat status {};
    ASSERT_EQ(::lstat(runtime.path("app.tovik.sckit-operation.lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Where no lock file can be made (its directory is missing), the capture runs without
    // exclusivity.
    coordination.operationLockPath = directory.path("missing/operation.lock");
    bool ran = false;
    bound([&] { Gate::withExclusiveCaptureOperation("captureScreen", 0, [&] { ran = true; }); });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(platform::fs::itemExists(directory.path("missing")));
}

// Whatever stands at either lock's name and is not a single-link regular file of the user
// refuses the capture, naming it, before ScreenCaptureKit is reached, and stays as it was: the
// settle record never lands in a file elsewhere through a link, nor in another user's file.
TEST_F(CaptureGateTest, ALockFileThatIsNotTheUsersOwnRefusesTheCaptureAndStaysAsItWas) {
    using platform::fs::FileCheckFailure;
    using platform::testing::PlantedEntry;
    struct Planting {
        const char* name;
        // Plants at the path and answers the entry to watch.
        std::function<std::string(const std::string& at, const std::string& victim)> plant;
        FileCheckFailure failure;
        bool needsRoot = false;
    };
    const std::vector<Planting> plantings = {
        {"hard link to a file elsewhere",
         [](const std::string& at, const std::string& victim) {
             EXPECT_EQ(::link(victim.c_str(), at.c_str()), 0);
             return victim;
         },
         FileCheckFailure::multipleLinks},
        {"symbolic link to a file elsewhere",
         [](const std::string& at, const std::string& victim) {
             EXPECT_EQ(::symlink(victim.c_str(), at.c_str()), 0);
             return victim;
         },
         FileCheckFailure::wrongType},
        {"another user's file",
         [](const std::string& at, const std::string&) {
             {
                 std::ofstream(at, std::ios::binary) << "IMPORTANT USER DATA";
             }
             EXPECT_EQ(::chmod(at.c_str(), 0666), 0);
             EXPECT_EQ(::chown(at.c_str(), 65534, 65534), 0);
             return at;
         },
         FileCheckFailure::wrongOwner, true},
        {"fifo",
         [](const std::string& at, const std::string&) {
             EXPECT_EQ(::mkfifo(at.c_str(), 0644), 0);
             return at;
         },
         FileCheckFailure::wrongType},
        {"directory",
         [](const std::string& at, const std::string&) {
             EXPECT_EQ(::mkdir(at.c_str(), 0755), 0);
             return at;
         },
         FileCheckFailure::wrongType},
    };
    // Planted at the transaction's operation lock, then at the capture lock of a single call.
    const std::vector<std::pair<const char*, std::function<void()>>> captures = {
        {"operation",
         [] {
             Gate::withExclusiveCaptureOperation("captureScreen", 0,
                                                 [] { (void)Gate::currentShareableContent(); });
         }},
        {"capture", [] { (void)Gate::currentShareableContent(); }},
    };
    int index = 0;
    for (const auto& [lockName, capture] : captures) {
        for (const Planting& planting : plantings) {
            SCOPED_TRACE(std::string(lockName) + " lock: " + planting.name);
            if (planting.needsRoot && ::geteuid() != 0)
                continue;
            const std::string suffix = std::to_string(index++);
            const std::string victim = directory.path("victim" + suffix);
            {
                std::ofstream(victim, std::ios::binary) << "IMPORTANT USER DATA";
            }
            ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
            const std::string lock = directory.path(std::string(lockName) + suffix + ".lock");
            coordination = {directory.path("operation" + suffix + ".lock"),
                            ScreenCaptureKitOperationCoordinator::make(directory.path("capture" + suffix + ".lock"),
                                                                       platform::ReadBudgetClock::shared())};
            const std::string watched = planting.plant(lock, victim);
            const PlantedEntry before = PlantedEntry::at(watched);
            EXPECT_EQ(gateErrorOf([&] { bound(capture); }),
                      TovikError::captureFailed(
                          platform::fs::UnsafeFileError(planting.failure, lock).localizedDescription())
                          .localizedDescription());
            EXPECT_EQ(PlantedEntry::at(watched), before);
        }
    }
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 0) << "a refused capture reached ScreenCaptureKit";

    // The user's own file at the name is the lock: its mode tightened, the settle record kept in it.
    {
        std::ofstream(directory.path("own.lock"), std::ios::binary) << "old";
    }
    ASSERT_EQ(::chmod(directory.path("own.lock").c_str(), 0644), 0);
    coordination = {directory.path("own.lock"), coordinator};
    bound([] {
        Gate::withExclusiveCaptureOperation("captureScreen", 0, [] { (void)Gate::currentShareableContent(); });
    });
    const PlantedEntry own = PlantedEntry::at(directory.path("own.lock"));
    EXPECT_EQ(own.mode, static_cast<std::uint32_t>(S_IFREG | 0600));
    EXPECT_EQ(own.bytes.size(), 8u);
}

TEST(ScreenCaptureKitProcessOwnerLeaseTest, AFailureToMakeTheLeaseIsKeptForTheProcess) {
    std::atomic<int> made{0};
    Gate::ProcessOwnerLease lease([&]() -> ScreenCaptureKitOwnerLease {
        ++made;
        throw LeaseError::unsafeDirectory("/run/user/0");
    });
    for (int i = 0; i < 2; ++i) {
        try {
            lease.claim();
            ADD_FAILURE() << "claimed without a lease";
        } catch (const LeaseError& error) {
            EXPECT_EQ(error, LeaseError::unsafeDirectory("/run/user/0"));
        }
    }
    EXPECT_EQ(made, 1);
}

// A screenshot backend that answers what the test says.
class ScriptedScreenshots final : public platform::sck::Backend {
public:
    std::shared_ptr<const platform::graphics::Image> image;
    std::exception_ptr error;

    void getCurrentShareableContent(ContentHandler handler) override { handler(std::nullopt, nullptr); }
    void getShareableContent(bool, bool, ContentHandler handler) override { handler(std::nullopt, nullptr); }
    bool hasPrivateWindowLookup() override { return false; }
    void fetchWindowForWindowID(std::uint32_t, WindowHandler handler) override { handler(std::nullopt); }
    platform::sck::SCContentFilter makeDisplayFilter(const platform::sck::SCDisplay& display,
                                                     std::vector<std::uint32_t>) override {
        return {platform::sck::SCContentFilter::Kind::display, display.displayID, {}, display.frame, 1};
    }
    platform::sck::SCContentFilter
    makeDesktopIndependentWindowFilter(const platform::sck::SCWindow& window) override {
        return {platform::sck::SCContentFilter::Kind::desktopIndependentWindow,
                window.windowID,
                {},
                window.frame,
                1};
    }
    void captureImage(const platform::sck::SCContentFilter&, const platform::sck::SCStreamConfiguration&,
                      ImageHandler handler) override {
        platform::Task<void>::detached([handler, image = image, error = error] { handler(image, error); });
    }
};

TEST(ScreenCaptureKitCaptureGateScreenshotTest, AnImageWinsOverAnErrorAndSilenceIsAFailure) {
    const auto screenshots = std::make_shared<ScriptedScreenshots>();
    const platform::ScopedBackends backends(platform::Backends{.screenCaptureKit = screenshots});
    const platform::testing::TempDir directory;
    // The call's budget counts on a clock that stands still, so a slow machine cannot time out the
    // answers the test waits for.
    const Gate::Coordination coordination{
        directory.path("operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"),
                                                   std::make_shared<ManualDetectionClock>())};
    const auto capture = [&] {
        return Gate::coordinationOverride().withValue(coordination, [&] {
            return Gate::processOwnerClaimOverride().withValue(
                Gate::OwnerClaim([] { return Gate::OwnerReceipt{}; }), [] {
                    return Gate::captureImage({platform::sck::SCContentFilter::Kind::display, 1, {}, {}, 1},
                                              {});
                });
        });
    };
    const auto image = platform::graphics::Image::make(
        2, 1, platform::graphics::ImageAlphaInfo::premultipliedLast, 8, platform::Bytes(8, 0x7f));
    screenshots->image = image;
    screenshots->error = std::make_exception_ptr(
        platform::ErrorObject("com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3805));
    EXPECT_EQ(capture(), image);
    screenshots->image = nullptr;
    EXPECT_EQ(gateErrorOf([&] { capture(); }),
              platform::ErrorObject("com.apple.ScreenCaptureKit.SCStreamErrorDomain", -3805)
                  .localizedDescription());
    screenshots->error = nullptr;
    EXPECT_EQ(gateErrorOf([&] { capture(); }),
              TovikError::captureFailed("SCScreenshotManager returned neither an image nor an error")
                  .localizedDescription());

    // What the captures answer: PNG bytes of the same pixels.
    const auto decoded = platform::graphics::decodePNG(pngData(*image));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->height(), 1);
}

} // namespace
} // namespace tovik::automation
