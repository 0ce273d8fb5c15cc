/*
 * Runs the lane coordinator against real lock files in a temporary root and checks who waits, who
 * is refused and which files remain. A fixture supplies the root, a simulated clock and probes
 * that ask from outside whether a lock is held. Other users of the lanes are played by forked
 * children, detached tasks, threads with coordinators of their own, or a descriptor the test locks
 * itself. Children report by single bytes, so a test goes on once a lane is known to be held, and
 * time-outs are recognised by the path in their message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

namespace fs = platform::fs;
using platform::testing::ChildChannel;
using platform::testing::ForkedChild;
using Access = DesktopOperationAccess;
using Coordinator = DesktopOperationLaneCoordinator;

// Both windows below belong to this process generation, so their calls share its process lane and
// part only at the window lane.
const ApplicationProcessIdentity kProcess{812, 1700000000123456};
// The bounds play no part in the lane: its file name is made from the process number, the start
// identity and the window number, here "window-812-1700000000123456-47.lock".
const WindowMutationIdentity kWindow{47, 812, 1700000000123456, platform::Rect(0, 0, 10, 10), std::nullopt};
const WindowMutationIdentity kSibling{48, 812, 1700000000123456, std::nullopt, std::nullopt};
// Giving a file to this user takes root's rights, so the cases that use it are skipped when the
// effective user is not 0.
const std::uint32_t kForeignUser = 54321;

// A clock that moves one second per pause between attempts: time-outs are reached after a
// fixed number of attempts instead of after real seconds.
struct SteppingClock {
    // Atomic because a coordinator on this clock is also run from detached tasks, while the clock
    // belongs to the fixture.
    std::atomic<std::int64_t> seconds{0};
    Coordinator::Now now() {
        // Captures the clock by address, as the step function does, so the clock has to outlive
        // the coordinators made with it. As a fixture member it outlives the locals of a test
        // body.
        return [this] { return Coordinator::Clock::time_point(std::chrono::seconds(seconds.load())); };
    }
    Coordinator::RetrySleep step() {
        return [this] { ++seconds; };
    }
};

class LaneCoordinatorTest : public ::testing::Test {
protected:
    // Declared before the root path, whose initialiser asks it for a name. The root itself is not
    // made here: some tests need to meet a name at which nothing stands yet, or to put something
    // unsuitable there.
    platform::testing::TempDir temp;
    std::string root = temp.path(".tovik");
    SteppingClock clock;

    // Gives up after three attempts on a busy lock.
    std::unique_ptr<Coordinator> impatient() {
        // Coordinators made here share the fixture's clock, which keeps its value between calls.
        // That does no harm, as a call counts its wait from the time it starts: with the clock at
        // 5 the deadline is 8, reached after three pauses of one second.
        return std::make_unique<Coordinator>(root, std::chrono::seconds(3), clock.now(), clock.step());
    }

    std::string pathOf(const std::string& name) const { return root + "/" + name; }

    // The names in the coordination root.
    std::set<std::string> rootEntries() const {
        fs::UniqueFd directory = fs::openDirectory(root);
        // Returned as a set, so that comparing with an expected set ignores the listing order and
        // fails for an extra name as well as for an absent one.
        const auto names = fs::listDirectory(directory.get(), root);
        return {names.begin(), names.end()};
    }

    bool heldByOther(const std::string& name, fs::LockMode mode) {
        fs::UniqueFd directory = fs::openDirectory(root);
        // Asking with exclusive mode is true when anybody holds the lock in either mode; asking
        // with shared mode is true only when somebody holds it exclusively. A flock belongs to an
        // open file, not to a process, so locks held by a coordinator of this same process count
        // as somebody else's. A lane whose file has been removed is expected to read as not held.
        return fs::flockHeldByOther(directory.get(), name, mode);
    }

    // Runs `operation` in a forked child holding the lanes of `scope` until the test sends a byte.
    // The child sends 'H' once it holds them, or 'F' when it failed.
    std::unique_ptr<ForkedChild> holdInChild(DesktopOperationScope scope, Access access) {
        auto child = std::make_unique<ForkedChild>([this, scope, access](ChildChannel& channel) {
            // Made in the child, after the fork, so that the lane descriptors are the child's
            // alone. A descriptor opened before the fork would share its lock with the parent.
            Coordinator coordinator(root);
            try {
                coordinator.run(scope, access, [&] {
                    // Sent from inside the operation, when the lanes are already taken. The
                    // receive that follows keeps the operation, and with it the lanes, going until
                    // the test sends its byte.
                    channel.send('H');
                    channel.receive();
                });
            } catch (...) {
                channel.send('F');
            }
        });
        // Waiting for the byte here means that a caller of this helper starts with the lanes held,
        // without any sleeping or guessing.
        EXPECT_EQ(child->receive(), 'H');
        return child;
    }

    // The time-out failure of a call, or a test failure when the call did something else.
    template <typename F>
    std::string timedOutPath(F&& call) {
        // Only the coordinator's own failure type is caught, so a cancellation or a
        // nested-acquisition error leaves this helper and fails the test under its own name.
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.standardErrorCode(), std::optional<StandardErrorCode>(StandardErrorCode::timeout));
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure.outcome().refusalReason(),
                      std::optional(DesktopActionOutcome::RefusalReason::targetUnavailable));
            EXPECT_EQ(failure.outcome().route(), DesktopActionOutcome::Route::local);
            EXPECT_EQ(failure.hint(), std::nullopt);
            static const std::string prefix = "Timed out waiting for the desktop operation lane lock at ";
            const std::string& message = failure.message();
            // The last character is looked at only when the prefix matched, so the message is not
            // empty there. As the prefix ends in a space, a message ending in a full stop is
            // longer than the prefix, and the subtraction below cannot go under zero.
            if (message.rfind(prefix, 0) != 0 || message.back() != '.') {
                ADD_FAILURE() << message;
                return {};
            }
            // Cuts off the prefix and the final full stop, leaving the path: "... lane lock at
            // /r/global.lock." gives "/r/global.lock". Tests compare it to learn at which lane or
            // turnstile the call was stuck.
            return message.substr(prefix.size(), message.size() - prefix.size() - 1);
        }
        ADD_FAILURE() << "the call did not time out";
        return {};
    }
};

// A call stopped by any allocation that fails before, while or after it takes its lanes gives
// back every lane and turnstile it took, and leaves its task free to take them again: each
// allocation of a window's write call is refused once in turn, in a child process of the test's
// own, which nothing refused there reaches.
TEST_F(LaneCoordinatorTest, NoAllocationThatFailsKeepsALaneOrATurnstile) {
    using platform::testing::AllocationRefusal;
    // In this style the child runs the test binary afresh up to the death test instead of going on
    // from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        const auto coordinator = impatient();
        // A first call with nothing refused makes the root and the global pair and uses up the
        // coordinator's one-time sweep, so the calls in the loop below take the ordinary path.
        coordinator->run(DesktopOperationScope::window(kWindow), Access::write, [] {});
        const std::string processLane = Coordinator::processFileName(kProcess);
        const std::string windowLane = Coordinator::windowFileName(kWindow);
        std::vector<std::string> lanes{"global.lock", processLane, windowLane};
        // Goes over a copy, because adding to the vector being walked could move its elements.
        // Three lanes become six names.
        for (const std::string& lane : std::vector<std::string>(lanes))
            lanes.push_back(Coordinator::turnstileFileName(lane));
        std::string complaints;
        std::int64_t refused = 0;
        // Refuses the first allocation, then the second, and so on. If a call makes N allocations,
        // rounds 1 to N each meet a refusal and round N + 1 does not, which ends the sweep with a
        // count of N. The bound of 5000 and the first complaint end it too.
        for (std::int64_t ordinal = 1; ordinal <= 5000 && complaints.empty(); ++ordinal) {
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                coordinator->run(DesktopOperationScope::window(kWindow), Access::write, [] {});
            } catch (...) {
            }
            // Lifted before the strings below are built: a refusal still pending would otherwise
            // strike the test's own allocations. The result tells whether the call ended without
            // reaching the chosen allocation.
            const bool unmet = AllocationRefusal::lift();
            const std::string at = "allocation " + std::to_string(ordinal) + ": ";
            for (const std::string& lane : lanes) {
                // Asked in exclusive mode, so that a lock left behind in shared mode is noticed as
                // well.
                if (heldByOther(lane, fs::LockMode::exclusive))
                    complaints += at + lane + " stayed locked\n";
            }
            try {
                // Needs the global lane exclusively, so a global lock left in either mode stops
                // it, with a time-out after three simulated seconds instead of a hang. It would
                // also be refused as nested if the failed call had left its coordination domain
                // marked as active in this task.
                coordinator->run(DesktopOperationScope::global(), Access::write, [] {});
            } catch (...) {
                complaints += at + "the next call failed: " + platform::descriptionOf(std::current_exception()) + "\n";
            }
            // Tested after the checks, so the closing round, in which the call ran undisturbed, is
            // checked like the others.
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "nothing left behind");
    };
    // The sweep has to end the child itself, with code 0 and the expected words on its standard
    // error; complaints therefore show up as a failed match.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "nothing left behind");
}

TEST_F(LaneCoordinatorTest, LaneFileNamesSpellEveryNumberInDecimal) {
    // The numbers sit at the ends of their ranges: a negative process number gives two hyphens in
    // a row, and the start identity is the largest unsigned 64-bit value. The window number below
    // is the largest signed one; it comes first in the identity but last in the name.
    EXPECT_EQ(Coordinator::processFileName({-3, 18446744073709551615ULL}), "process--3-18446744073709551615.lock");
    EXPECT_EQ(Coordinator::windowFileName({9223372036854775807LL, 812, 7, std::nullopt, true}),
              "window-812-7-9223372036854775807.lock");
    EXPECT_EQ(Coordinator::turnstileFileName("global.lock"), "global.turnstile.lock");
    EXPECT_EQ(Coordinator::turnstileFileName("process-1-2.lock"), "process-1-2.turnstile.lock");

    // What a coordinator may remove: a process or window lane pair in exactly this spelling.
    for (const char* name : {"process--3-18446744073709551615.lock", "process-1-2.turnstile.lock",
                             "window-812-7-9223372036854775807.lock", "window-1-2--3.turnstile.lock"})
        EXPECT_TRUE(Coordinator::isRemovableLaneFileName(name)) << name;
    // Names that come close, each off in its own way: the global pair, which stays for good; a
    // number one above the unsigned 64-bit range; a leading zero; no suffix; a doubled turnstile
    // part; too few or too many numbers; a stray hyphen or space; and a file of another purpose.
    // Reading a name loosely would let a coordinator remove files it did not spell.
    for (const char* name : {"global.lock", "global.turnstile.lock", "process-1-18446744073709551616.lock",
                             "process-01-2.lock", "process-1-2", "process-1-2.turnstile.turnstile.lock",
                             "window-1-2.lock", "window-1-2-3-4.lock", "process-1-2-.lock", "process-1 -2.lock",
                             "desktop-mutation-watermark.lock"})
        EXPECT_FALSE(Coordinator::isRemovableLaneFileName(name)) << name;
}

TEST_F(LaneCoordinatorTest, RunMakesItsLockFilesEmptyAndPrivateAndLeavesOnlyTheGlobalPair) {
    Coordinator coordinator(root);
    const std::vector<std::string> names{"global.lock",
                                         "global.turnstile.lock",
                                         "process-812-1700000000123456.lock",
                                         "process-812-1700000000123456.turnstile.lock",
                                         "window-812-1700000000123456-47.lock",
                                         "window-812-1700000000123456-47.turnstile.lock"};
    // Noted while the lane is held and compared at the end: the same inode shows that the global
    // file stayed, rather than being removed and made again under the same name.
    std::uint64_t globalInode = 0;
    EXPECT_EQ(coordinator.run(DesktopOperationScope::window(kWindow), Access::write,
                              [&] {
                                  for (const std::string& name : names) {
                                      SCOPED_TRACE(name);
                                      struct stat status {};
                                      // Looks at the entry itself rather than at what a link would
                                      // lead to, so a symbolic link at a lane name would fail the
                                      // check for a regular file.
                                      EXPECT_EQ(::lstat(pathOf(name).c_str(), &status), 0);
                                      EXPECT_TRUE(S_ISREG(status.st_mode));
                                      EXPECT_EQ(status.st_mode & 07777, 0600u);
                                      EXPECT_EQ(status.st_size, 0);
                                      if (name == "global.lock") globalInode = status.st_ino;
                                  }
                                  return 42;
                              }),
              42);
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}))
        << "a lane nobody holds any more goes with its turnstile";
    // Repeats the round with a read, whose locks are all shared: leaving removes the process and
    // window pairs just as it does after a write.
    EXPECT_EQ(coordinator.run(DesktopOperationScope::window(kWindow), Access::read, [] { return 7; }), 7);
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
    for (const std::string& name : {std::string("global.lock"), std::string("global.turnstile.lock")}) {
        EXPECT_FALSE(heldByOther(name, fs::LockMode::exclusive)) << name << " released after the call";
    }
    struct stat global {};
    ASSERT_EQ(::lstat(pathOf("global.lock").c_str(), &global), 0);
    EXPECT_EQ(global.st_ino, globalInode) << "the global lane is made once and kept";
    struct stat directory {};
    ASSERT_EQ(::lstat(root.c_str(), &directory), 0);
    EXPECT_EQ(directory.st_mode & 07777, 0700u);
}

// The six files of a window write on kWindow, as they stand while it runs.
std::set<std::string> windowLaneFiles() {
    std::set<std::string> names{"global.lock", "global.turnstile.lock"};
    for (const std::string& lane : {Coordinator::processFileName(kProcess), Coordinator::windowFileName(kWindow)}) {
        names.insert(lane);
        names.insert(Coordinator::turnstileFileName(lane));
    }
    return names;
}

TEST_F(LaneCoordinatorTest, ALaneInUseKeepsItsFilesUntilItsLastHolderLetsGo) {
    auto reader = holdInChild(DesktopOperationScope::window(kWindow), Access::read);
    Coordinator coordinator(root);
    // Both calls read, so this one gets in beside the child. On leaving it cannot have the lane
    // files to itself, and so it leaves them in place.
    coordinator.run(DesktopOperationScope::window(kWindow), Access::read, [] {});
    EXPECT_EQ(rootEntries(), windowLaneFiles()) << "the other reader still holds the window and its process";

    // A sibling window's own pair goes; the process lane it shared with the reader stays.
    coordinator.run(DesktopOperationScope::window(kSibling), Access::write, [] {});
    EXPECT_EQ(rootEntries(), windowLaneFiles());

    reader->send('R');
    // The child ends after its call has released the lanes, so once the wait returns its removals
    // are done and the listing below is settled.
    EXPECT_EQ(reader->wait(), 0);
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}))
        << "the last holder removes what nobody needs any more";
}

// A caller that opened a turnstile just before its last user removed it, and is granted the lock
// on the unlinked file afterwards, does not count itself in the turnstile: it opens the name
// again. Else a reader arriving later would make a new turnstile, pass it, and share the lane
// with the reader the waiting writer waits for.
TEST_F(LaneCoordinatorTest, ATurnstileRemovedUnderAWaitingCallerIsOpenedAgainAndStillHoldsLaterReaders) {
    const DesktopOperationScope window = DesktopOperationScope::window(kWindow);
    auto reader = holdInChild(window, Access::read);
    const std::string turnstileName = Coordinator::turnstileFileName(Coordinator::windowFileName(kWindow));
    const std::string turnstile = pathOf(turnstileName);
    // The test stands for a caller of another process that holds the turnstile and then, as its
    // last user, removes it while the writer below waits for it.
    fs::UniqueFd directory = fs::openDirectory(root);
    fs::UniqueFd leaving = fs::openLockFile(directory.get(), turnstileName);
    // Taken before the writer exists. The writer's first call sweeps idle lane files, and the held
    // lock keeps this turnstile from being swept as well as making the writer wait at it.
    ASSERT_TRUE(fs::tryLock(leaving.get(), fs::LockMode::exclusive));

    platform::Event waitsForTheLane;
    std::int64_t pauses = 0;
    // Run by the writer itself between two attempts, so the count tells where it stands. The first
    // pause is at the window's turnstile, held by the test; the second, after the name was opened
    // again, is at the lane, held by the reading child.
    Coordinator writer(root, std::chrono::seconds(60), Coordinator::defaultNow(), [&] {
        if (++pauses == 1) {
            // Waiting at the turnstile, whose file it opened: it is removed and let go.
            EXPECT_EQ(::unlink(turnstile.c_str()), 0);
            // Removal and release both happen within one pause of the writer, so its next attempt
            // cannot fall between them: it is granted a lock on a file that no longer has a name.
            leaving.reset();
        } else if (pauses == 2) {
            waitsForTheLane.set();
        }
        std::this_thread::yield();
    });
    auto writing = platform::Task<bool>::detached([&] { return writer.run(window, Access::write, [] { return true; }); });
    waitsForTheLane.wait();

    // This must run while the child still reads. The lane is then locked in shared mode alone, so
    // a reader that got past the turnstile would be let in, and only the writer's hold on the new
    // turnstile can stop it.
    auto lateReader = impatient();
    EXPECT_EQ(timedOutPath([&] { lateReader->run(window, Access::read, [] {}); }), turnstile)
        << "the waiting writer holds the turnstile that now stands at the name";
    reader->send('R');
    EXPECT_EQ(reader->wait(), 0);
    EXPECT_TRUE(writing.value());
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
}

// A writer waiting for a lane whose holder, its last user, removes the lane's file meanwhile is
// granted the lock on the unlinked file; it opens the name again and holds the lane in the file
// that now stands there, so the next writer is held out instead of locking a new file of its own.
TEST_F(LaneCoordinatorTest, ALaneFileRemovedUnderAWaitingWriterIsOpenedAgainAndExcludesTheNextWriter) {
    const DesktopOperationScope window = DesktopOperationScope::window(kWindow);
    const std::string laneName = Coordinator::windowFileName(kWindow);
    // Makes the root and the global pair, so that the directory can be opened below before the
    // writer has run.
    Coordinator(root).run(DesktopOperationScope::global(), Access::read, [] {});
    // The test stands for a caller of another process holding the lane, which lets go and, as its
    // last user, removes the file while the writer below waits for it.
    fs::UniqueFd directory = fs::openDirectory(root);
    fs::UniqueFd leaving = fs::openLockFile(directory.get(), laneName);
    // Held before the writer's first call, whose sweep would otherwise find the lane file idle and
    // remove it. Nobody holds the turnstile here, so the writer passes it and its first pause is
    // at the lane.
    ASSERT_TRUE(fs::tryLock(leaving.get(), fs::LockMode::exclusive));
    // Kept open (unlocked), so that the removed file's inode cannot come back at the name.
    const fs::UniqueFd removedFile(::open(pathOf(laneName).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat removed {};
    ASSERT_EQ(::fstat(removedFile.get(), &removed), 0);

    std::int64_t pauses = 0;
    Coordinator writer(root, std::chrono::seconds(60), Coordinator::defaultNow(), [&] {
        if (++pauses == 1) {
            EXPECT_EQ(::unlink(pathOf(laneName).c_str()), 0);
            // The file has lost its name by now. The writer's descriptor still refers to it and
            // gets the lock at the next attempt, which is the case under test.
            leaving.reset();
        }
        std::this_thread::yield();
    });
    auto next = impatient();
    const bool ran = writer.run(window, Access::write, [&] {
        struct stat named {};
        EXPECT_EQ(::lstat(pathOf(laneName).c_str(), &named), 0);
        EXPECT_NE(named.st_ino, removed.st_ino) << "a new file stands at the name";
        // Asked in shared mode, so it is true only because the lock on the file now at the name is
        // exclusive.
        EXPECT_TRUE(heldByOther(laneName, fs::LockMode::shared)) << "and the writer holds it";
        // Detached on purpose: a child task would inherit the held domain, which is the same for
        // both coordinators as they share a root, and would be refused as nested instead of
        // waiting.
        auto nextWriter = platform::Task<std::string>::detached(
            [&] { return timedOutPath([&] { next->run(window, Access::write, [] {}); }); });
        // The path is the lane's and not its turnstile's, since a holder lets go of the turnstile
        // once it has the lane.
        EXPECT_EQ(nextWriter.value(), pathOf(laneName));
        return true;
    });
    EXPECT_TRUE(ran);
    // The retry that gets the unlinked file is followed by opening the name again, where a new
    // file is free at once, so no second pause comes about.
    EXPECT_EQ(pauses, 1) << "granted the lock on the unlinked file at its first retry";
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
}

// Of two holders of a lane letting go at once, the one that tries to remove its files first may
// still find the other holding the lane, and gives up; the other one then finds it at the
// turnstile, and must not give up for it. The test stands for the first one, half-way through
// its attempt (it holds the turnstile as a remover does) when the lane's last holder lets go.
TEST_F(LaneCoordinatorTest, ARemoverHalfWayAtTheTurnstileDoesNotKeepTheLastHolderFromRemovingTheFiles) {
    const std::string processLane = Coordinator::processFileName(kProcess);
    const std::string turnstile = Coordinator::turnstileFileName(processLane);
    Coordinator coordinator(root);
    // Declared outside the operation so that the shared lock on the turnstile is still held while
    // the call releases its lanes.
    fs::UniqueFd halfWay;
    coordinator.run(DesktopOperationScope::process(kProcess), Access::read, [&] {
        fs::UniqueFd directory = fs::openDirectory(root);
        halfWay = fs::openLockFile(directory.get(), turnstile);
        // Shared mode is what lets two removers meet at the turnstile without shutting each other
        // out; with an exclusive lock here the call could not tell a remover from a waiting
        // caller.
        ASSERT_TRUE(fs::tryLock(halfWay.get(), fs::LockMode::shared));
    });
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
}

// Callers each with a coordinator of their own, as callers of different processes have, take and
// leave four windows of one process (which share its lane) as fast as they can, while the lanes'
// files are removed and made again under them: no two are ever inside one window at once, and
// once all have left, none of them left a lane's files behind (of callers letting go of a lane
// at once, the last one removes its files).
TEST_F(LaneCoordinatorTest, CallersComingAndGoingNeverShareAWindowAndTheLastToLeaveRemovesItsFiles) {
    // Eight callers on four windows: in any round callers 0 and 4 want the same one, as do 1 and
    // 5, so there is real contention, and 1200 calls in all.
    constexpr int kCallers = 8;
    constexpr int kRounds = 150;
    const WindowMutationIdentity windows[] = {kWindow, kSibling,
                                              {49, kProcess.processIdentifier, kProcess.processStartIdentity, std::nullopt, std::nullopt},
                                              {50, kProcess.processIdentifier, kProcess.processStartIdentity, std::nullopt, std::nullopt}};
    // Counts who is inside each window at the moment. The counter is raised on entry, and finding
    // it other than 0 means that two writers hold the same window's lane.
    std::atomic<int> inside[4] = {0, 0, 0, 0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::string firstFailure;
    platform::Latch start(kCallers);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            // A long wait and the real clock, so that a slow machine does not turn contention into
            // time-outs, which would be counted as failures.
            Coordinator coordinator(root, std::chrono::seconds(600), Coordinator::defaultNow(),
                                    [] { std::this_thread::yield(); });
            start.countDown();
            // Holds the threads until all eight have arrived; otherwise the early ones could
            // finish many rounds before the last one starts.
            start.wait();
            for (int round = 0; round < kRounds; ++round) {
                const int which = (caller + round) % 4;
                try {
                    coordinator.run(DesktopOperationScope::window(windows[which]), Access::write, [&] {
                        if (inside[which].fetch_add(1) != 0) ++overlaps;
                        // Gives way while inside, which makes it likelier that a second writer, if
                        // one were let in, is seen by the counter.
                        std::this_thread::yield();
                        inside[which].fetch_sub(1);
                    });
                } catch (...) {
                    // Only the thread that raises the count from 0 to 1 writes the string, and it
                    // is read after the threads are joined, so it needs no lock.
                    if (++failures == 1) firstFailure = platform::localizedDescriptionOf(std::current_exception());
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0) << firstFailure;
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
}

// A call that fails after it made a lane's files, with nobody else there to remove them, removes
// them itself: here its deadline passes once it holds the process lane's turnstile (the clock
// reads before the fifth check: the deadline, the check before the first attempt, the checks
// after the global turnstile and the global lane, then the one after the process's turnstile).
TEST_F(LaneCoordinatorTest, ACallThatFailsAfterMakingALanesFilesRemovesThem) {
    std::atomic<std::int64_t> reads{0};
    // Reads 1 to 4 give 0 and later ones 100. The first sets the deadline to 0 + 1 = 1, the next
    // three lie before it and the fifth is far beyond it. Another clock read added to the
    // acquisition moves the failure to an earlier lane, and the expected path below then has to
    // follow.
    Coordinator coordinator(root, std::chrono::seconds(1), [&reads] {
        return Coordinator::Clock::time_point(std::chrono::seconds(++reads < 5 ? 0 : 100));
    }, clock.step());
    EXPECT_EQ(timedOutPath([&] { coordinator.run(DesktopOperationScope::window(kWindow), Access::write, [] {}); }),
              pathOf(Coordinator::turnstileFileName(Coordinator::processFileName(kProcess))));
    EXPECT_EQ(rootEntries(), (std::set<std::string>{"global.lock", "global.turnstile.lock"}));
}

// A holder that dies mid-call leaves its lane files; the next coordinator's first call removes
// every idle pair of the coordinator's own spelling, and nothing else.
TEST_F(LaneCoordinatorTest, LaneFilesADeadHolderLeftAreSweptByTheNextCoordinatorAndNothingElse) {
    ForkedChild dying([this](ChildChannel&) {
        Coordinator coordinator(root);
        // Leaves without unwinding, so nothing of the coordinator's release runs. The system drops
        // the locks with the process, and the files stay.
        coordinator.run(DesktopOperationScope::window(kWindow), Access::write, [] { ::_exit(0); });
    });
    ASSERT_EQ(dying.wait(), 0);
    ASSERT_EQ(rootEntries(), windowLaneFiles()) << "a holder killed mid-call removes nothing";
    // This child has a coordinator of its own, whose first call sweeps too. The entries below are
    // therefore made after it holds its lanes, so that they are still there for the last
    // coordinator to meet.
    auto living = holdInChild(DesktopOperationScope::window(kSibling), Access::write);

    fs::UniqueFd directory = fs::openDirectory(root);
    // A turnstile whose lane file is not there. It is left out of the expected names, so the sweep
    // has to remove it on its own.
    const std::string orphanTurnstile = "process-5-6.turnstile.lock";
    // Ordinary files whose names are not spelt as the coordinator spells a lane: a leading zero, a
    // plus sign, too few numbers, no lane at all, something after the suffix.
    const std::vector<std::string> regularStrangers{"process-01-2.lock", "process-+1-2.lock", "window-1-2.lock",
                                                    "notes.lock", "process-1-2.lock.old"};
    for (const std::string& name : regularStrangers) fs::createFileExclusive(directory.get(), name);
    fs::createFileExclusive(directory.get(), orphanTurnstile);
    // From here on the names are well spelt and the kind of entry is wrong: a pipe, a directory,
    // and a file with a second link outside the root. They have to stay although their names
    // qualify.
    ASSERT_EQ(::mkfifo(pathOf("process-7-8.lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(pathOf("window-812-1700000000123456-49.lock").c_str(), 0700), 0);
    const std::string twiceLinked = "process-9-10.lock";
    fs::createFileExclusive(directory.get(), twiceLinked);
    ASSERT_EQ(::link(pathOf(twiceLinked).c_str(), temp.path("elsewhere").c_str()), 0);

    std::set<std::string> expected{"global.lock", "global.turnstile.lock", "process-7-8.lock",
                                   "window-812-1700000000123456-49.lock", twiceLinked};
    expected.insert(regularStrangers.begin(), regularStrangers.end());
    // The process lane stays along with the sibling's window lane, because the living window
    // writer holds it in shared mode.
    for (const std::string& lane : {Coordinator::processFileName(kProcess), Coordinator::windowFileName(kSibling)}) {
        expected.insert(lane);
        expected.insert(Coordinator::turnstileFileName(lane));
    }
    Coordinator next(root);
    // The smallest call will do: the sweep comes with a coordinator's first acquisition, whatever
    // its scope.
    next.run(DesktopOperationScope::global(), Access::read, [] {});
    EXPECT_EQ(rootEntries(), expected) << "the living holder's lanes and what is not a lane pair stay";

    living->send('R');
    EXPECT_EQ(living->wait(), 0);
}

TEST_F(LaneCoordinatorTest, OperationErrorsPassUnchangedAndReleaseTheLanes) {
    Coordinator coordinator(root);
    // A type of the test's own with no base class, so the coordinator cannot know it, and reaching
    // the handler below with the code intact shows that the error was not wrapped or translated.
    struct Refusal {
        int code;
    };
    try {
        coordinator.run(DesktopOperationScope::process(kProcess), Access::write, []() -> int { throw Refusal{9}; });
        ADD_FAILURE() << "no error";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.code, 9);
    }
    EXPECT_FALSE(heldByOther("global.lock", fs::LockMode::exclusive));
    EXPECT_FALSE(heldByOther(Coordinator::processFileName(kProcess), fs::LockMode::exclusive));
}

TEST_F(LaneCoordinatorTest, ClaimsTakeTheCoarserLanesShared) {
    Coordinator coordinator(root);
    struct Case {
        const char* name;
        DesktopOperationScope scope;
        Access access;
        const char* exclusiveLane;  // the one lane held exclusively, if any
    };
    // These strings must live as long as the table below, which keeps pointers into them.
    const std::string processLane = Coordinator::processFileName(kProcess);
    const std::string windowLane = Coordinator::windowFileName(kWindow);
    const Case cases[] = {
        {"global write", DesktopOperationScope::global(), Access::write, "global.lock"},
        {"global read", DesktopOperationScope::global(), Access::read, nullptr},
        {"process write", DesktopOperationScope::process(kProcess), Access::write, processLane.c_str()},
        {"window write", DesktopOperationScope::window(kWindow), Access::write, windowLane.c_str()},
        {"window read", DesktopOperationScope::window(kWindow), Access::read, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.run(c.scope, c.access, [&] {
            for (const std::string& lane : {std::string("global.lock"), processLane, windowLane}) {
                const bool exclusive = c.exclusiveLane != nullptr && lane == c.exclusiveLane;
                // In shared mode the probe is true for an exclusive lock alone. During a window
                // write that is the window's lane, while the global and process lanes are held
                // shared and read false. Lanes a narrower set of claims does not include read
                // false as well.
                EXPECT_EQ(heldByOther(lane, fs::LockMode::shared), exclusive) << lane;
            }
            // The exclusive probe sees shared holders too, which shows that the global lane is
            // held even by a read of one window.
            EXPECT_TRUE(heldByOther("global.lock", fs::LockMode::exclusive)) << "every scope holds the desktop lane";
            for (const char* turnstile : {"global.turnstile.lock"}) {
                EXPECT_FALSE(heldByOther(turnstile, fs::LockMode::exclusive)) << "turnstiles are let go";
            }
        });
    }
}

TEST_F(LaneCoordinatorTest, NestedAcquisitionFailsAtOnceInTheTaskAndItsChildren) {
    Coordinator coordinator(root);
    Coordinator other(temp.path("other-root"));
    const std::string expected = "Desktop operation attempted a nested lane acquisition in " + root +
                                 "; the execution owner must acquire once and call an owned-leaf helper";
    coordinator.run(DesktopOperationScope::window(kWindow), Access::read, [&] {
        try {
            // Both calls only read, so their locks would not conflict. The refusal comes from the
            // domain noted in the task, before any lock is tried.
            coordinator.run(DesktopOperationScope::global(), Access::read, [] {});
            ADD_FAILURE() << "nested call ran";
        } catch (const DesktopOperationLaneError& error) {
            ASSERT_TRUE(error.is<DesktopOperationLaneError::NestedAcquisition>());
            EXPECT_EQ(error.localizedDescription(), expected);
        }

        auto child = platform::Task<std::string>::start([&] {
            try {
                coordinator.run(DesktopOperationScope::global(), Access::read, [] {});
                return std::string("ran");
            } catch (const DesktopOperationLaneError& error) {
                return error.localizedDescription();
            }
        });
        EXPECT_EQ(child.value(), expected) << "a child task inherits the held domain";

        // A detached task is somebody else: it shares the read lanes like any other reader.
        auto detached = platform::Task<bool>::detached(
            [&] { return coordinator.run(DesktopOperationScope::window(kWindow), Access::read, [] { return true; }); });
        EXPECT_TRUE(detached.value());

        // Works inside the outer call although it wants an exclusive lock, since that lock lies in
        // other files. While it runs, the task holds both domains.
        EXPECT_TRUE(other.run(DesktopOperationScope::global(), Access::write, [] { return true; }))
            << "another root is another domain";
    });
    // Run in the same task that held the domain before. It would be refused as nested if the
    // previous call had not taken its mark away.
    EXPECT_TRUE(coordinator.run(DesktopOperationScope::global(), Access::write, [] { return true; }))
        << "the domain is given up when the call ends";
}

TEST_F(LaneCoordinatorTest, WritersOfOneLaneExcludeEachOtherInsideOneProcess) {
    Coordinator coordinator(root);
    auto waiting = impatient();
    coordinator.run(DesktopOperationScope::window(kWindow), Access::write, [&] {
        // Detached so that it does not inherit the domain and really waits for the lock, although
        // it runs in the process of the holder.
        auto detached = platform::Task<std::string>::detached([&] {
            return timedOutPath(
                [&] { waiting->run(DesktopOperationScope::window(kWindow), Access::write, [] {}); });
        });
        // Both writers hold the global and process lanes shared, so the window lane is the first
        // place where they conflict.
        EXPECT_EQ(detached.value(), pathOf(Coordinator::windowFileName(kWindow)));
        auto sibling = platform::Task<bool>::detached([&] {
            return waiting->run(DesktopOperationScope::window(kSibling), Access::write, [] { return true; });
        });
        EXPECT_TRUE(sibling.value()) << "another window of the same process is another lane";
    });
}

TEST_F(LaneCoordinatorTest, LanesAreSharedOrExcludedAcrossProcesses) {
    auto coordinator = impatient();
    struct Case {
        const char* name;
        DesktopOperationScope held;
        Access heldAccess;
        DesktopOperationScope wanted;
        Access wantedAccess;
        std::string blockedLane;  // empty: proceeds at once
    };
    const std::string processLane = Coordinator::processFileName(kProcess);
    const std::string windowLane = Coordinator::windowFileName(kWindow);
    // Lanes are taken from the global one down to the window, and the blocked lane is the first
    // where the two calls' modes clash. A process write holds its lane exclusively, so a window
    // read stops there without reaching the window. A process read holds it shared and does not
    // keep out a window write, which takes that lane shared too. The last case has the same
    // process number with another start identity, hence another file.
    const Case cases[] = {
        {"two window reads", DesktopOperationScope::window(kWindow), Access::read,
         DesktopOperationScope::window(kWindow), Access::read, ""},
        {"process read and window write", DesktopOperationScope::process(kProcess), Access::read,
         DesktopOperationScope::window(kWindow), Access::write, ""},
        {"two window writes", DesktopOperationScope::window(kWindow), Access::write,
         DesktopOperationScope::window(kWindow), Access::write, windowLane},
        {"process write and window read", DesktopOperationScope::process(kProcess), Access::write,
         DesktopOperationScope::window(kWindow), Access::read, processLane},
        {"window write and process write", DesktopOperationScope::window(kWindow), Access::write,
         DesktopOperationScope::process(kProcess), Access::write, processLane},
        {"window read and global write", DesktopOperationScope::window(kWindow), Access::read,
         DesktopOperationScope::global(), Access::write, "global.lock"},
        {"global write and process read", DesktopOperationScope::global(), Access::write,
         DesktopOperationScope::process(kProcess), Access::read, "global.lock"},
        {"other process generation", DesktopOperationScope::process(kProcess), Access::write,
         DesktopOperationScope::process({812, 1}), Access::write, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = holdInChild(c.held, c.heldAccess);
        if (c.blockedLane.empty()) {
            EXPECT_TRUE(coordinator->run(c.wanted, c.wantedAccess, [] { return true; }));
        } else {
            EXPECT_EQ(timedOutPath([&] { coordinator->run(c.wanted, c.wantedAccess, [] {}); }),
                      pathOf(c.blockedLane));
        }
        child->send('R');
        // Waited for before the checks, as the child holds the global lane in shared mode and
        // would make the exclusive probe true.
        EXPECT_EQ(child->wait(), 0);
        EXPECT_FALSE(heldByOther("global.lock", fs::LockMode::exclusive)) << "nothing stays held";
        EXPECT_FALSE(heldByOther("global.turnstile.lock", fs::LockMode::exclusive));
    }
}

TEST_F(LaneCoordinatorTest, AWaitingWriterHoldsLaterReadersAtTheTurnstile) {
    const DesktopOperationScope window = DesktopOperationScope::window(kWindow);
    auto reader = holdInChild(window, Access::read);

    // The writer reports its first pause, i.e. that it holds the turnstile and waits for the lane.
    ForkedChild writer([&](ChildChannel& channel) {
        // The byte is sent for the first pause only. Further ones would queue up ahead of the 'H'
        // and be read in its place.
        bool reported = false;
        Coordinator coordinator(root, std::chrono::seconds(60), Coordinator::defaultNow(), [&] {
            if (!reported) channel.send('W');
            reported = true;
            platform::taskSleep(std::chrono::milliseconds(10));
        });
        coordinator.run(window, Access::write, [&] {
            channel.send('H');
            channel.receive();
        });
    });
    // Once this byte is in, the writer is in line for the lane and the late reader is sure to come
    // after it.
    ASSERT_EQ(writer.receive(), 'W');

    auto lateReader = impatient();
    const std::string turnstile = pathOf(Coordinator::turnstileFileName(Coordinator::windowFileName(kWindow)));
    EXPECT_EQ(timedOutPath([&] { lateReader->run(window, Access::read, [] {}); }), turnstile)
        << "a reader arriving after the writer waits behind it, although the lane is only shared";

    reader->send('R');
    ASSERT_EQ(writer.receive(), 'H') << "the writer gets the lane once the earlier reader has left";
    // The same reader is now stopped one step further on: the writer has the lane and has let go
    // of the turnstile, so the path changes from the turnstile's to the lane's.
    EXPECT_EQ(timedOutPath([&] { lateReader->run(window, Access::read, [] {}); }),
              pathOf(Coordinator::windowFileName(kWindow)));
    writer.send('R');
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_TRUE(lateReader->run(window, Access::read, [] { return true; }));
}

TEST_F(LaneCoordinatorTest, CancellationWhileWaitingReleasesEverything) {
    auto holder = holdInChild(DesktopOperationScope::process(kProcess), Access::write);
    platform::Event waiting;
    Coordinator coordinator(root, std::chrono::seconds(60), Coordinator::defaultNow(), [&] {
        // Set again at each pause; the test needs the first time, which shows that the task has
        // begun to wait.
        waiting.set();
        // Also the point where cancellation takes effect: the sleep ends with the cancellation
        // error, which passes out through the acquisition.
        platform::taskSleep(std::chrono::milliseconds(10));
    });
    auto task = platform::Task<void>::start(
        [&] { coordinator.run(DesktopOperationScope::process(kProcess), Access::read, [] {}); });
    waiting.wait();
    task.cancel();
    EXPECT_THROW(task.value(), platform::CancellationError);
    // The child is ended before the probes below, because it holds the global lane as well. What
    // the probes could still find is then the cancelled call's own: the global lane it took first
    // and the turnstile it kept while waiting for the lane.
    holder->send('R');
    EXPECT_EQ(holder->wait(), 0);
    EXPECT_FALSE(heldByOther("global.lock", fs::LockMode::exclusive));
    EXPECT_FALSE(heldByOther(Coordinator::turnstileFileName(Coordinator::processFileName(kProcess)),
                             fs::LockMode::exclusive));
}

TEST_F(LaneCoordinatorTest, ADeadlinePassedBeforeTheFirstAttemptNamesTheLastLane) {
    // With no time to wait, the deadline equals the present instant, and that already counts as
    // passed. No lane has been tried, so there is no busy one to name, and the message gives the
    // last of the claims, the window's.
    Coordinator coordinator(root, std::chrono::seconds(0), clock.now(), clock.step());
    EXPECT_EQ(timedOutPath([&] { coordinator.run(DesktopOperationScope::window(kWindow), Access::read, [] {}); }),
              pathOf(Coordinator::windowFileName(kWindow)));
}

// The lanes that cannot be taken refuse the operation, which never runs, in the fault's words.
std::string laneErrorText(Coordinator& coordinator) {
    bool ran = false;
    try {
        coordinator.run(DesktopOperationScope::global(), Access::write, [&] { ran = true; });
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                   DesktopActionOutcome::RefusalReason::targetUnavailable));
        EXPECT_FALSE(ran);
        return failure.message();
    }
    // Reached when the call was let through. The text matches none of the expected messages, so
    // the comparison at the caller fails.
    return "no lane error";
}

TEST_F(LaneCoordinatorTest, UnsafeCoordinationRootsAreRefusedAndLeftAlone) {
    // The place the link case points to. It is looked into after each case to see that no lock
    // file was made there.
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<void()> make;
        std::uint32_t modeAfter;  // of the entry itself, 0 for a link
    };
    // The writable cases set their mode a second time after making the directory, because the
    // process's umask may take bits away from the mode given at creation.
    const Case cases[] = {
        {"link to a directory", [&] { ASSERT_EQ(::symlink(real.c_str(), root.c_str()), 0); }, 0},
        {"group-writable", [&] { ASSERT_EQ(::mkdir(root.c_str(), 0770), 0); ::chmod(root.c_str(), 0770); }, 0770},
        {"other-writable", [&] { ASSERT_EQ(::mkdir(root.c_str(), 0707), 0); ::chmod(root.c_str(), 0707); }, 0707},
        {"owned by another user",
         [&] {
             ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
             ASSERT_EQ(::chown(root.c_str(), kForeignUser, kForeignUser), 0);
         },
         0700},
        {"a plain file",
         [&] { fs::createFileExclusive(fs::atCurrentDirectory, root, 0600); }, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "owned by another user" && ::geteuid() != 0) continue;
        c.make();
        Coordinator coordinator(root);
        EXPECT_EQ(laneErrorText(coordinator), "Desktop operation coordination directory is unsafe: " + root);
        struct stat status {};
        ASSERT_EQ(::lstat(root.c_str(), &status), 0);
        if (c.modeAfter != 0) {
            EXPECT_EQ(status.st_mode & 07777, c.modeAfter) << "nothing changed";
        }
        EXPECT_NE(::access(fs::join(real, "global.lock").c_str(), F_OK), 0) << "nothing created through a link";
        // Clears the name for the next case. For the link this removes the link and leaves the
        // directory behind it, since the path has no trailing slash.
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
}

TEST_F(LaneCoordinatorTest, AReadableRootIsTightenedAndMissingParentsAreCreated) {
    // Others may read this directory but not write to it, which is the difference from the refused
    // modes 0770 and 0707: it is accepted and brought to 0700.
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ::chmod(root.c_str(), 0755);
    Coordinator coordinator(root);
    coordinator.run(DesktopOperationScope::global(), Access::read, [] {});
    struct stat status {};
    ASSERT_EQ(::lstat(root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    const std::string deep = temp.path("a/b/.tovik");
    // The trailing "/./" is dropped when the root is standardised. Without that, two spellings of
    // one directory would be two domains, and a nested call through the other spelling would wait
    // for its own lock.
    Coordinator nested(deep + "/./");
    EXPECT_EQ(nested.coordinationRootURL(), deep);
    EXPECT_EQ(nested.coordinationDomain(), deep);
    nested.run(DesktopOperationScope::global(), Access::read, [] {});
    EXPECT_EQ(::access(fs::join(deep, "global.lock").c_str(), F_OK), 0);
}

TEST_F(LaneCoordinatorTest, UnsafeLockFilesAreRefused) {
    Coordinator coordinator(root);
    // Makes the root with an ordinary global lock, which each case then replaces. The same
    // coordinator is used throughout, so the cases also show that the lane file is opened and
    // checked anew at each call.
    coordinator.run(DesktopOperationScope::global(), Access::read, [] {});
    const std::string lane = pathOf("global.lock");
    const std::string elsewhere = temp.path("elsewhere.lock");
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string expected;
    };
    // The link and the directory fail when they are opened, so their message carries the system's
    // error text. The other two can be opened and are turned down for what the file is, a second
    // link being reported in the same words as a foreign owner.
    const Case cases[] = {
        {"a symbolic link",
         [&] {
             ::unlink(lane.c_str());
             fs::createFileExclusive(fs::atCurrentDirectory, elsewhere, 0600);
             ASSERT_EQ(::symlink(elsewhere.c_str(), lane.c_str()), 0);
         },
         "Desktop operation coordination failed during open of " + lane + ": " + std::strerror(ELOOP)},
        {"a second hard link",
         [&] {
             ::unlink(lane.c_str());
             fs::createFileExclusive(fs::atCurrentDirectory, lane, 0600);
             ASSERT_EQ(::link(lane.c_str(), elsewhere.c_str()), 0);
         },
         "Desktop operation coordination lock is not a regular file owned by the current user: " + lane},
        {"owned by another user",
         [&] {
             ::unlink(lane.c_str());
             fs::createFileExclusive(fs::atCurrentDirectory, lane, 0600);
             ASSERT_EQ(::chown(lane.c_str(), kForeignUser, kForeignUser), 0);
         },
         "Desktop operation coordination lock is not a regular file owned by the current user: " + lane},
        {"a directory",
         [&] {
             ::unlink(lane.c_str());
             ASSERT_EQ(::mkdir(lane.c_str(), 0700), 0);
         },
         "Desktop operation coordination failed during open of " + lane + ": " + std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "owned by another user" && ::geteuid() != 0) continue;
        c.make();
        EXPECT_EQ(laneErrorText(coordinator), c.expected);
        ::rmdir(lane.c_str());
        ::unlink(lane.c_str());
        ::unlink(elsewhere.c_str());
    }
}

TEST_F(LaneCoordinatorTest, ALooseLockFileIsSetBackToPrivate) {
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    // Readable by others but owned by the user and with a single link, so it is put right rather
    // than refused.
    fs::createFileExclusive(fs::atCurrentDirectory, pathOf("global.lock"), 0644);
    Coordinator coordinator(root);
    coordinator.run(DesktopOperationScope::global(), Access::write, [] {});
    struct stat status {};
    ASSERT_EQ(::lstat(pathOf("global.lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST(DesktopCoordinationRuntimeRootTest, TheRootIsDotTovikUnderThePhysicalHome) {
    EXPECT_EQ(DesktopCoordinationRuntimeRoot::physicalHomeDirectoryURL(), fs::physicalHomeDirectory());
    EXPECT_EQ(DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL(),
              fs::standardizedPath(fs::physicalHomeDirectory() + "/.tovik"));
    EXPECT_EQ(DesktopCoordinationRuntimeRoot::coordinationRootURL("/var/empty"), "/var/empty/.tovik");
    // The parent step cancels the component before it and the trailing slash goes, so
    // "/home/a/../b/" becomes "/home/b" before the directory name is added.
    EXPECT_EQ(DesktopCoordinationRuntimeRoot::coordinationRootURL("/home/a/../b/"), "/home/b/.tovik");
    // The shared coordinator is asked for its settings and runs nothing, so this test takes no
    // lane in the user's real home.
    EXPECT_EQ(Coordinator::shared().coordinationRootURL(), DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL());
    EXPECT_EQ(Coordinator::shared().lockWait(), std::chrono::seconds(15));
}

} // namespace
} // namespace tovik::automation
