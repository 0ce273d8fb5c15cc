/*
 * Drives the archive maintenance against an in-memory file system and a scripted commit that both
 * record their calls, so a case can check the exact order of move, commit and remove as well as
 * what stays reserved afterwards. A case queues jobs, then either starts a pass and waits for its
 * result or asks performRequired for capacity, which runs a pass only when something blocks it.
 * Passes run on detached tasks, so recorded state is read under a mutex, usually after the pass
 * has given its result. The last case uses the live file system in a temporary directory instead.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptArchiveMaintenance.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::bridge {
namespace {

using Maintenance = TovikBridgeOperationReceiptArchiveMaintenance;
using Owner = Maintenance::Owner;
using Result = Maintenance::Run::Result;

// An in-memory file system of flat entries that records every operation and fails on request.
struct FakeFileSystem {
    std::mutex mutex;
    std::set<std::string> entries;
    std::vector<std::string> operations;
    // Number of coming removals that fail; each failure uses one up, so a value of 1 fails the
    // first attempt and lets the retry through.
    std::int64_t failingRemovals = 0;

    explicit FakeFileSystem(std::set<std::string> initial) : entries(std::move(initial)) {}

    // The three callbacks are given in the order exists, move, remove. Each holds the shared
    // pointer, so a pass still running on its own task keeps the fake alive even if the fixture is
    // gone.
    static TovikBridgeOperationReceiptArchiveFileSystem seam(const std::shared_ptr<FakeFileSystem>& fake) {
        return {
            [fake](const std::string& path) {
                std::lock_guard guard(fake->mutex);
                return fake->entries.count(path) > 0;
            },
            [fake](const std::string& source, const std::string& destination) {
                std::lock_guard guard(fake->mutex);
                // Recorded before the outcome is known, so failed attempts show up in the list
                // too.
                fake->operations.push_back("move " + source);
                // The destination is tested first and the || stops there, so a move onto an
                // existing entry leaves the source in place. A missing source fails with the same
                // error.
                if (fake->entries.count(destination) > 0 || fake->entries.erase(source) == 0)
                    throw platform::PosixError(EEXIST, "rename", source);
                fake->entries.insert(destination);
            },
            [fake](const std::string& path) {
                std::lock_guard guard(fake->mutex);
                fake->operations.push_back("remove " + path);
                if (fake->failingRemovals > 0) {
                    --fake->failingRemovals;
                    throw platform::PosixError(EBUSY, "unlinkat", path);
                }
                fake->entries.erase(path);
            },
        };
    }

    std::vector<std::string> takeOperations() {
        std::lock_guard guard(mutex);
        // Hands over the list and leaves it empty, so a second call reports only the operations
        // since the first.
        return std::exchange(operations, {});
    }
    std::set<std::string> current() {
        std::lock_guard guard(mutex);
        return entries;
    }
};

// A commit whose answers are scripted (true once the script runs out) and whose calls are recorded.
struct ScriptedCommit {
    std::mutex mutex;
    std::vector<bool> answers;
    std::vector<std::string> committed;

    static Maintenance::CommitQuarantine operation(const std::shared_ptr<ScriptedCommit>& script) {
        return [script](const Maintenance::CleanupJob& job) {
            std::lock_guard guard(script->mutex);
            script->committed.push_back(job.source);
            // An empty script accepts, so a case scripts just the refusals it needs: with answers
            // {false}, the first call is refused and the second accepted.
            if (script->answers.empty()) return true;
            const bool answer = script->answers.front();
            script->answers.erase(script->answers.begin());
            return answer;
        };
    }
    std::vector<std::string> calls() {
        std::lock_guard guard(mutex);
        return committed;
    }
};

struct Fixture {
    // Declared before the maintenance because members are initialised in declaration order and the
    // maintenance is built from a seam over these files.
    std::shared_ptr<FakeFileSystem> files;
    std::shared_ptr<ScriptedCommit> commit = std::make_shared<ScriptedCommit>();
    std::shared_ptr<Maintenance> maintenance;

    Fixture(std::set<std::string> entries, std::int64_t limit)
        : files(std::make_shared<FakeFileSystem>(std::move(entries))),
          maintenance(std::make_shared<Maintenance>(FakeFileSystem::seam(files), limit)) {}

    Result pass() {
        const auto run = maintenance->scheduleRun(ScriptedCommit::operation(commit));
        // This check does not stop the test, so the return below must cope with a null run; the
        // completed value it then gives merely avoids a null dereference in a case that has
        // already failed.
        EXPECT_TRUE(run);
        return run ? run->waitForResult() : Result::completed();
    }
    bool performRequired() { return maintenance->performRequired(ScriptedCommit::operation(commit)); }
    std::int64_t reserved() {
        // The Locked methods do not take the lock themselves; the caller must hold it for the
        // whole read.
        std::lock_guard guard(maintenance->lock());
        return maintenance->reservedSourceCountLocked();
    }
    bool uncommittedRetiredWork() {
        std::lock_guard guard(maintenance->lock());
        return maintenance->jobsContainUncommittedRetiredSessionLocked();
    }
};

const platform::UUID kSession = platform::UUID::random();

TEST(TovikBridgeOperationReceiptArchiveMaintenance, QueuesEachSourceOnceAndCleansRetiredSessionsFirst) {
    Fixture fixture({"a", "b", "c"}, 64);
    EXPECT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "a", "a.q"));
    EXPECT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "b", "b.q"));
    EXPECT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "c", "c.q"));
    // The source alone decides what counts as a duplicate: a different owner and a different
    // quarantine do not get "a" queued a second time.
    EXPECT_FALSE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "a", "other.q"));
    EXPECT_EQ(fixture.reserved(), 3);
    EXPECT_TRUE(fixture.uncommittedRetiredWork());

    EXPECT_EQ(fixture.pass(), Result::completed());
    // The orphans were appended as a, b and the retired session then went to the front, which
    // gives c, a, b.
    EXPECT_EQ(fixture.commit->calls(), (std::vector<std::string>{"c", "a", "b"}));
    // Each job is carried through to its removal before the next one begins, rather than all moves
    // coming first.
    EXPECT_EQ(fixture.files->takeOperations(), (std::vector<std::string>{"move c", "remove c.q", "move a", "remove a.q",
                                                                         "move b", "remove b.q"}));
    EXPECT_TRUE(fixture.files->current().empty());
    EXPECT_EQ(fixture.reserved(), 0);
    // With nothing queued and no active run there is nothing to start, so the answer is empty.
    EXPECT_FALSE(fixture.maintenance->scheduleRun(ScriptedCommit::operation(fixture.commit)));

    // The drained pass cleared the active run: new work starts a new one.
    EXPECT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "a", "a.q"));
    EXPECT_EQ(fixture.pass(), Result::completed());
    // Finishing "a" released its reservation, so it could be queued again. Its entry is already
    // gone, yet the commit is still asked, making three calls plus one.
    EXPECT_EQ(fixture.commit->calls().size(), 4U);
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, AMissingSourceIsCommittedWithoutAMove) {
    Fixture fixture({}, 64);
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "gone", "gone.q"));
    EXPECT_EQ(fixture.pass(), Result::completed());
    EXPECT_EQ(fixture.commit->calls(), std::vector<std::string>{"gone"});
    // Neither a move nor a removal is tried, since the source and its quarantine are both absent.
    // The commit still has to happen so that the owner learns the source is gone.
    EXPECT_TRUE(fixture.files->takeOperations().empty());
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, ARefusedCommitKeepsTheMovedSourceInQuarantineAndIsAskedAgain) {
    Fixture fixture({"s"}, 64);
    // Refuses once; the second pass finds the script used up and is accepted.
    fixture.commit->answers = {false};
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "s", "s.q"));

    // Uncommitted retired-session work failed: no capacity, even far below the backlog limit.
    EXPECT_FALSE(fixture.performRequired());
    // The move is not undone on a refusal, and the quarantine is not deleted either, because the
    // owner has not yet let go of the session.
    EXPECT_EQ(fixture.files->current(), std::set<std::string>{"s.q"});
    EXPECT_TRUE(fixture.uncommittedRetiredWork());
    EXPECT_EQ(fixture.reserved(), 1);

    // The next pass finds the source gone, asks again and deletes the quarantine.
    EXPECT_TRUE(fixture.performRequired());
    EXPECT_EQ(fixture.commit->calls(), (std::vector<std::string>{"s", "s"}));
    // This list covers both passes. The single move shows that the second pass went on from the
    // quarantine instead of moving again.
    EXPECT_EQ(fixture.files->takeOperations(), (std::vector<std::string>{"move s", "remove s.q"}));
    EXPECT_TRUE(fixture.files->current().empty());
    EXPECT_EQ(fixture.reserved(), 0);
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, AFailedRemovalAfterTheCommitIsRetriedWithoutASecondCommit) {
    Fixture fixture({"s"}, 64);
    // The removal fails after the move and the commit have succeeded, so the job is queued again
    // with only its removal left.
    fixture.files->failingRemovals = 1;
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "s", "s.q"));
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "o", "o.q"));

    // The committed session counts as progress, and the backlog is below its limit.
    EXPECT_TRUE(fixture.performRequired());
    EXPECT_FALSE(fixture.uncommittedRetiredWork());
    EXPECT_EQ(fixture.reserved(), 2);

    // Requeued at the back, behind the orphan, in its later stage.
    EXPECT_EQ(fixture.pass(), Result::completed());
    // "s" appears once although two passes worked on it: a commit that was accepted is not asked
    // for again.
    EXPECT_EQ(fixture.commit->calls(), (std::vector<std::string>{"s", "o"}));
    // The first "remove s.q" is the failed attempt and the second the retry. The orphan "o" has no
    // entry in the fake, so it adds a commit but no file operation.
    EXPECT_EQ(fixture.files->takeOperations(), (std::vector<std::string>{"move s", "remove s.q", "remove s.q"}));
    EXPECT_TRUE(fixture.files->current().empty());
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, ASourceAndQuarantineThatBothExistAreLeftAsTheyAre) {
    struct Case {
        std::int64_t limit;
        Result expected;
    };
    // One source stays reserved after the failure. With a limit of 64 that leaves room, while with
    // a limit of 1 the backlog is full and the failure prevents capacity. Neither pass commits a
    // retired session, so the second flag is false in both.
    for (const Case& c : {Case{64, Result::failed(false, false)}, Case{1, Result::failed(true, false)}}) {
        Fixture fixture({"s", "s.q"}, c.limit);
        ASSERT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "s", "s.q"));
        EXPECT_EQ(fixture.pass(), c.expected) << c.limit;
        // With both present, the pass can tell neither that the move was done nor that it may be
        // done, so it touches neither entry and does not ask for a commit.
        EXPECT_EQ(fixture.files->current(), (std::set<std::string>{"s", "s.q"}));
        EXPECT_TRUE(fixture.files->takeOperations().empty());
        EXPECT_TRUE(fixture.commit->calls().empty());
        EXPECT_EQ(fixture.reserved(), 1);
    }
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, AFailedOrphanAfterACommittedSessionReportsCapacityByTheBacklog) {
    struct Case {
        std::int64_t limit;
        bool expected;
    };
    for (const Case& c : {Case{64, true}, Case{1, false}}) {
        // "o" and "o.q" both exist, so the orphan cannot be finished, while "r" has a free
        // quarantine and can.
        Fixture fixture({"r", "o", "o.q"}, c.limit);
        ASSERT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "o", "o.q"));
        ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "r", "r.q"));
        // The retired session goes first and is finished; then the orphan fails and stays
        // reserved. The answer follows from comparing that 1 with the limit: below 64 is true, not
        // below 1 is false.
        EXPECT_EQ(fixture.performRequired(), c.expected) << c.limit;
        EXPECT_EQ(fixture.commit->calls(), std::vector<std::string>{"r"});
        EXPECT_EQ(fixture.reserved(), 1);
    }
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, CapacityIsAnsweredWithoutAPassWhenNothingBlocksIt) {
    Fixture fixture({"o"}, 2);
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "o", "o.q"));
    // One reserved source is below the limit of 2 and an orphan does not block capacity by itself,
    // so the job simply stays queued.
    EXPECT_TRUE(fixture.performRequired());
    EXPECT_TRUE(fixture.files->takeOperations().empty());
    EXPECT_TRUE(fixture.commit->calls().empty());

    // At the backlog limit a pass has to make room first.
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::orphan(), "p", "p.q"));
    // Two reserved sources reach the limit of 2. The pass drains the whole queue, including the
    // "o" left from before, and not just enough to get below the limit.
    EXPECT_TRUE(fixture.performRequired());
    EXPECT_EQ(fixture.commit->calls(), (std::vector<std::string>{"o", "p"}));
    EXPECT_EQ(fixture.reserved(), 0);
}

TEST(TovikBridgeOperationReceiptArchiveMaintenance, ConcurrentCallersWaitForTheOneActivePass) {
    Fixture fixture({"s"}, 64);
    auto entered = std::make_shared<platform::Latch>(1);
    auto release = std::make_shared<platform::Latch>(1);
    auto commits = std::make_shared<std::atomic<std::int64_t>>(0);
    const Maintenance::CommitQuarantine held = [entered, release, commits](const Maintenance::CleanupJob&) {
        // Only the first commit blocks. The counter also shows whether any later pass asked again.
        if (commits->fetch_add(1) == 0) {
            entered->countDown();
            release->wait();
        }
        return true;
    };
    ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "s", "s.q"));
    const auto run = fixture.maintenance->scheduleRun(held);
    ASSERT_TRUE(run);
    // Once this returns, the pass is inside its commit and stays there until released, so the
    // checks below see a stable state.
    ASSERT_TRUE(entered->wait());
    EXPECT_EQ(fixture.maintenance->scheduleRun(held), run);
    // The job has left the queue by now and is held as the active one; it must still count as
    // uncommitted until its commit is accepted.
    EXPECT_TRUE(fixture.uncommittedRetiredWork());

    const auto maintenance = fixture.maintenance;
    std::vector<platform::Task<bool>> callers;
    for (int index = 0; index < 2; ++index) {
        // The tasks capture the shared pointer by value and so keep the maintenance alive
        // independently of the fixture.
        callers.push_back(platform::Task<bool>::detached([maintenance, held] { return maintenance->performRequired(held); }));
    }
    release->countDown();
    // The result does not depend on timing: a caller that arrives during the pass waits for it,
    // and one that arrives later finds the capacity free.
    for (const auto& caller : callers) EXPECT_TRUE(caller.value());
    EXPECT_EQ(run->waitForResult(), Result::completed());
    EXPECT_EQ(commits->load(), 1);
}

// A pass whose thread cannot be started is reported to the one that started it, is not left the
// active run (or every later scheduling would wait on it and none would start), and answers the
// callers that joined it meanwhile.
TEST(TovikBridgeOperationReceiptArchiveMaintenance, APassWhoseThreadCannotStartIsNotLeftActive) {
    for (const bool waitingForCapacity : {false, true}) {
        SCOPED_TRACE(waitingForCapacity ? "performRequired" : "scheduleRun");
        Fixture fixture({"s"}, 64);
        ASSERT_TRUE(fixture.maintenance->enqueue(Owner::retiredSession(kSession), "s", "s.q"));
        const auto commit = ScriptedCommit::operation(fixture.commit);
        std::shared_ptr<Maintenance::Run> joined;
        {
            // While the pass's start is under way, another caller finds it active and joins it.
            platform::detail::ScopedThreadStartFailure noThread([&](std::int64_t) {
                // Calling back into the maintenance from here works only because the thread is
                // started without the maintenance lock held. The nested call finds the active run
                // and returns it without starting a thread.
                joined = fixture.maintenance->scheduleRun(commit);
                return true;
            });
            try {
                if (waitingForCapacity) {
                    (void)fixture.performRequired();
                } else {
                    (void)fixture.maintenance->scheduleRun(commit);
                }
                ADD_FAILURE() << "started";
            } catch (const platform::PosixError& error) {
                EXPECT_EQ(error.errorNumber(), EAGAIN);
                EXPECT_EQ(error.operation(), "pthread_create");
            }
            // One failure, not two, confirms that the nested call did not try to start a thread of
            // its own.
            EXPECT_EQ(noThread.failures(), 1);
        }
        ASSERT_TRUE(joined);
        // The injected failure ended with the block above, so this pass can get its thread. The
        // job must still be queued for it to have work.
        const auto next = fixture.maintenance->scheduleRun(commit);
        ASSERT_TRUE(next);
        // Compared before either run is waited for, so that a run left active without a thread
        // fails the test here instead of blocking it.
        ASSERT_NE(next, joined) << "the pass that never started is still the active one";
        // Capacity is prevented because the uncommitted retired session is still queued, and no
        // progress was made because no job was performed.
        EXPECT_EQ(joined->waitForResult(), Result::failed(true, false));
        EXPECT_EQ(next->waitForResult(), Result::completed());
        EXPECT_EQ(fixture.commit->calls(), std::vector<std::string>{"s"});
        EXPECT_EQ(fixture.reserved(), 0);
    }
}

TEST(TovikBridgeOperationReceiptArchiveFileSystem, TheLiveFileSystemMovesWithoutReplacingAndRemovesWithoutFollowingLinks) {
    const platform::testing::TempDir temp;
    const auto& live = TovikBridgeOperationReceiptArchiveFileSystem::live();
    ASSERT_EQ(::mkdir(temp.path("session").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temp.path("kept").c_str(), 0700), 0);
    std::ofstream(temp.path("kept/file")) << "kept";
    std::ofstream(temp.path("session/1.json")) << "{}";
    // A link to a directory outside the session, which a removal that followed links would empty.
    ASSERT_EQ(::symlink(temp.path("kept").c_str(), temp.path("session/link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.path("missing").c_str(), temp.path("dangling").c_str()), 0);

    // A link whose target is missing still counts as existing, so the check looks at the entry
    // itself and not at what it points to.
    EXPECT_TRUE(live.fileExists(temp.path("dangling")));
    EXPECT_FALSE(live.fileExists(temp.path("missing")));
    // The destination exists, so the move is refused; the source has to survive this for the next
    // move to succeed.
    EXPECT_THROW(live.moveItem(temp.path("session"), temp.path("kept")), platform::PosixError);
    live.moveItem(temp.path("session"), temp.path("quarantine"));
    EXPECT_FALSE(live.fileExists(temp.path("session")));
    live.removeItem(temp.path("quarantine"));
    EXPECT_FALSE(live.fileExists(temp.path("quarantine")));
    // The quarantine held a link to "kept"; the link went with it, but the file behind it remains.
    EXPECT_TRUE(live.fileExists(temp.path("kept/file")));
}

} // namespace
} // namespace tovik::bridge
