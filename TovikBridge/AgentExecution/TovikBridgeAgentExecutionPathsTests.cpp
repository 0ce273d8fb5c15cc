/*
 * Drives `validateAndPrepare`, provisioning, the last check and the custody's release against real
 * directories, links and modes in a temporary tree. Failures are compared as text:
 * `runRootFailure` turns a thrown pre-release error into its description, and the tests match that
 * against the expected bounds or run root error. The fixture keeps `base` and `root`, and
 * `request()` builds a valid request from whatever `root` currently holds. The order under test is
 * prepare, write both coordination files, provision, revalidate, release. Descriptor counts taken
 * before and after show whether the custody closed what it opened.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPaths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/SanitizerSymbolizer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {
namespace {

using Paths = TovikBridgeAgentExecutionPaths;
using RunRootPreReleaseError = TovikBridgeAgentExecutionPreReleaseError;

// How many descriptors this process holds.
std::size_t runRootOpenDescriptorCount() {
    // Comes before the table is opened, so descriptors touched by this step cannot fall between
    // the count and its correction by two.
    platform::testing::readSanitizerSymbolsBeforeCountingDescriptors();
    const platform::fs::UniqueFd table = platform::fs::openDirectory("/proc/self/fd");
    // The listing's own descriptor and `table` are open while it counts.
    return platform::fs::listDirectory(table.get()).size() - 2;
}

// The fatal assertions here return from this helper only, so the calling test runs on with a
// failure recorded. `O_EXCL` makes a leftover file of the same name a failure rather than
// something silently reused.
void createRunRootFile(const std::string& path, mode_t mode) {
    platform::fs::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    // The mode passed to `open` is filtered by the creation mask, while `fchmod` sets it exactly.
    // A test asking for 0644 gets 0644 even under a mask of 077.
    ASSERT_EQ(::fchmod(file.get(), mode), 0);
}

// The error `body` throws, as text; "none" when it throws nothing.
std::string runRootFailure(const std::function<void()>& body) {
    // Only the pre-release error is turned into text. Another exception type passes through and
    // fails the test, so it can't be mistaken for an expected refusal.
    try {
        body();
        return "none";
    } catch (const RunRootPreReleaseError& error) {
        return error.errorDescription().value_or("");
    }
}

std::string unsafeRunRootText(const std::string& path) {
    return *RunRootPreReleaseError::unsafeRunRoot(path).errorDescription();
}

struct RunRootFixture : ::testing::Test {
    platform::testing::TempDir dir;
    // A run root reached through a link is refused, so the temporary directory's path is resolved
    // first; otherwise a linked temporary location would fail even the valid requests. `root` is
    // built from `base`, so the member order matters.
    std::string base = platform::fs::resolvingSymlinksInPath(dir.path());
    std::string root = base + "/run";

    void SetUp() override {
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        // `mkdir` applies the creation mask, so the mode is set again to be exactly 0700, which
        // preparation demands.
        ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    }

    // Reads `root` at the time of the call, so a test that points `root` elsewhere gets a request
    // for the new place. Tests alter the returned copy, which keeps one case from leaking into the
    // next.
    TovikBridgeAgentExecutionTraceRequest request() const {
        return TovikBridgeAgentExecutionTraceRequest{
            .task = "open the settings",
            .maxSteps = 10,
            .runRootPath = root,
            .coordinationReceiptPath = root + "/agent-execution-coordination.json",
            .acknowledgementPath = root + "/agent-execution-ack.json",
            .startTimeoutMilliseconds = 1000,
            .runTimeoutMilliseconds = 1000,
        };
    }

    void writeCoordinationFiles() const {
        createRunRootFile(root + "/agent-execution-coordination.json", 0600);
        createRunRootFile(root + "/agent-execution-ack.json", 0600);
    }

    std::vector<std::string> rootEntries() const {
        const platform::fs::UniqueFd directory = platform::fs::openDirectory(root);
        auto names = platform::fs::listDirectory(directory.get());
        // Directory order is unspecified; sorting lets callers compare with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RunRootFixture, BoundsOfTheTaskStepsAndTimeoutsAreCheckedFirst) {
    const std::string invalid =
        *RunRootPreReleaseError::invalidRequest("task, step, or timeout bounds are invalid")
             .errorDescription();
    struct Case {
        std::string name;
        std::function<void(TovikBridgeAgentExecutionTraceRequest&)> alter;
        bool accepted;
    };
    // Limits are probed on both sides: a task of 262144 bytes passes and 262145 fails, a start
    // timeout of 120000 passes and 120001 fails. The NUL case passes an explicit length of 3,
    // because building the string from the bare literal would stop at the NUL and leave a valid
    // task "a".
    const std::vector<Case> cases = {
        {"largest task", [](auto& r) { r.task = std::string(262'144, 't'); }, true},
        {"task one byte too long", [](auto& r) { r.task = std::string(262'145, 't'); }, false},
        {"empty task", [](auto& r) { r.task.clear(); }, false},
        {"task like an option", [](auto& r) { r.task = "-h"; }, false},
        {"task with NUL", [](auto& r) { r.task = std::string("a\0b", 3); }, false},
        {"one step", [](auto& r) { r.maxSteps = 1; }, true},
        {"no steps", [](auto& r) { r.maxSteps = 0; }, false},
        {"101 steps", [](auto& r) { r.maxSteps = 101; }, false},
        {"longest start", [](auto& r) { r.startTimeoutMilliseconds = 120'000; }, true},
        {"no start time", [](auto& r) { r.startTimeoutMilliseconds = 0; }, false},
        {"start too long", [](auto& r) { r.startTimeoutMilliseconds = 120'001; }, false},
        {"longest run", [](auto& r) { r.runTimeoutMilliseconds = 7'200'000; }, true},
        {"no run time", [](auto& r) { r.runTimeoutMilliseconds = 0; }, false},
        {"run too long", [](auto& r) { r.runTimeoutMilliseconds = 7'200'001; }, false},
        // The bounds are judged before any path.
        {"bad bounds and bad path",
         [](auto& r) {
             // Either fault alone is refused, but with different errors. Expecting the bounds text
             // here fixes the order of the two checks.
             r.maxSteps = 0;
             r.runRootPath = "relative";
         },
         false},
    };
    for (const Case& c : cases) {
        auto altered = request();
        c.alter(altered);
        // An accepted case drops the returned paths at the end of the call, which releases the
        // custody. Were the lock kept, the next accepted case on the same run root would fail.
        EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(altered); }),
                  c.accepted ? "none" : invalid)
            << c.name;
    }
}

TEST_F(RunRootFixture, PathsMustNameTheExactRunRootAndItsTwoFixedFiles) {
    // The link and the subdirectory really exist, so the cases using them are refused for the form
    // of the path and not because a component is missing.
    ASSERT_EQ(::symlink(root.c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
    const std::string coordination = "/agent-execution-coordination.json";
    const std::string acknowledgement = "/agent-execution-ack.json";
    struct Case {
        std::string name;
        std::function<void(TovikBridgeAgentExecutionTraceRequest&)> alter;
    };
    // Several spellings, such as `/./run` and `//run`, lead to the very directory that is accepted
    // under its plain name. Resolving to the right place is therefore not enough; the text has to
    // be exact.
    const std::vector<Case> cases = {
        {"trailing slash", [&](auto& r) { r.runRootPath = root + "/"; }},
        {"single dot", [&](auto& r) { r.runRootPath = base + "/./run"; }},
        {"repeated slash", [&](auto& r) { r.runRootPath = base + "//run"; }},
        {"through a link",
         [&](auto& r) {
             // The two file paths move along with the run root, so the three agree with each other
             // and the link is the only thing left to refuse.
             r.runRootPath = base + "/link";
             r.coordinationReceiptPath = base + "/link" + coordination;
             r.acknowledgementPath = base + "/link" + acknowledgement;
         }},
        {"missing run root",
         [&](auto& r) {
             r.runRootPath = base + "/missing";
             r.coordinationReceiptPath = base + "/missing" + coordination;
             r.acknowledgementPath = base + "/missing" + acknowledgement;
         }},
        {"relative run root", [&](auto& r) { r.runRootPath = "run"; }},
        {"empty acknowledgement", [&](auto& r) { r.acknowledgementPath.clear(); }},
        {"NUL in the run root", [&](auto& r) { r.runRootPath = root + std::string("\0x", 2); }},
        {"coordination in a subdirectory",
         [&](auto& r) { r.coordinationReceiptPath = root + "/sub" + coordination; }},
        {"coordination through ..",
         [&](auto& r) { r.coordinationReceiptPath = root + "/sub/.." + coordination; }},
        {"coordination named otherwise",
         [&](auto& r) { r.coordinationReceiptPath = root + "/coordination.json"; }},
        {"names swapped",
         [&](auto& r) {
             r.coordinationReceiptPath = root + acknowledgement;
             r.acknowledgementPath = root + coordination;
         }},
        {"one file for both", [&](auto& r) { r.acknowledgementPath = r.coordinationReceiptPath; }},
    };
    for (const Case& c : cases) {
        auto altered = request();
        c.alter(altered);
        // The expected error names the run root as the altered request spells it, even when the
        // coordination or acknowledgement path is the one at fault.
        EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(altered); }),
                  unsafeRunRootText(altered.runRootPath))
            << c.name;
    }

    // The untouched request still succeeds after the refusals, so none of them left the run root
    // locked.
    const Paths paths = Paths::validateAndPrepare(request());
    EXPECT_EQ(paths.runRoot.path(), root);
    EXPECT_EQ(paths.coordinationReceipt.path(), root + coordination);
    EXPECT_EQ(paths.acknowledgement.path(), root + acknowledgement);
    EXPECT_EQ(paths.operationReceiptDirectory.path(), root + "/agent-operation-receipts");
    EXPECT_EQ(paths.operationReceiptDirectory,
              platform::Url::fileURL(root + "/agent-operation-receipts", true));
}

TEST_F(RunRootFixture, ARunRootThatIsNotPrivateOrHoldsARunsNameFailsAndClosesWhatItOpened) {
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::function<void()> undo;
    };
    // Each `undo` restores the run root for the next case. The dangling link needs a check of the
    // name itself: one that follows links would find no target and take the name as free.
    std::vector<Case> cases = {
        {"group-readable", [&] { ::chmod(root.c_str(), 0750); }, [&] { ::chmod(root.c_str(), 0700); }},
        {"acknowledgement present", [&] { createRunRootFile(root + "/agent-execution-ack.json", 0600); },
         [&] { ::unlink((root + "/agent-execution-ack.json").c_str()); }},
        {"dangling acknowledgement link",
         [&] { ::symlink((base + "/nowhere").c_str(), (root + "/agent-execution-ack.json").c_str()); },
         [&] { ::unlink((root + "/agent-execution-ack.json").c_str()); }},
        {"coordination present",
         [&] { createRunRootFile(root + "/agent-execution-coordination.json", 0600); },
         [&] { ::unlink((root + "/agent-execution-coordination.json").c_str()); }},
        {"receipt directory present", [&] { ::mkdir((root + "/agent-operation-receipts").c_str(), 0700); },
         [&] { ::rmdir((root + "/agent-operation-receipts").c_str()); }},
    };
    // Only the super-user can give the run root away.
    if (::geteuid() == 0)
        cases.push_back({"owned by another user",
                         [&] { ::chown(root.c_str(), 4242, static_cast<gid_t>(-1)); },
                         [&] { ::chown(root.c_str(), ::geteuid(), static_cast<gid_t>(-1)); }});
    // Taken before the first attempt, as the baseline for detecting a descriptor left open on a
    // failure path.
    const std::size_t descriptors = runRootOpenDescriptorCount();
    for (const Case& c : cases) {
        c.prepare();
        EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(request()); }),
                  unsafeRunRootText(root))
            << c.name;
        // Counted before `undo`, so it measures the failed attempt alone.
        EXPECT_EQ(runRootOpenDescriptorCount(), descriptors) << c.name;
        c.undo();
        // Nothing is left locked by the failed attempt.
        EXPECT_EQ(runRootFailure([&] { Paths::validateAndPrepare(request()).directoryCustody->release(); }),
                  "none")
            << c.name;
    }
    EXPECT_EQ(runRootOpenDescriptorCount(), descriptors);
}

TEST_F(RunRootFixture, OneRunHoldsTheRunRootUntilItsCustodyIsReleased) {
    const std::size_t descriptors = runRootOpenDescriptorCount();
    {
        const Paths first = Paths::validateAndPrepare(request());
        EXPECT_GE(first.directoryCustody->runRootDescriptor(), 0);
        // Both attempts come from this one process, so the lock has to exclude a second opening
        // here too, not just other processes.
        EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(request()); }),
                  unsafeRunRootText(root));

        const Paths copy = first;
        // Releasing through the copy must show in `first`, since both point to one custody. The
        // descriptor count then returns to its baseline while both objects are still alive.
        copy.directoryCustody->release();
        EXPECT_EQ(first.directoryCustody->runRootDescriptor(), -1);
        EXPECT_EQ(runRootOpenDescriptorCount(), descriptors);
        // A released custody checks nothing any more.
        writeCoordinationFiles();
        // Both coordination files are in place, so the released custody is what makes provisioning
        // fail. They are unlinked afterwards because a run root already holding those names would
        // be refused to `second`.
        EXPECT_EQ(runRootFailure([&] { first.provisionOperationReceiptDirectoryBeforeRelease(); }),
                  unsafeRunRootText(root));
        ::unlink((root + "/agent-execution-coordination.json").c_str());
        ::unlink((root + "/agent-execution-ack.json").c_str());

        const Paths second = Paths::validateAndPrepare(request());
        EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(request()); }),
                  unsafeRunRootText(root));
    }
    // Dropping the last copy releases too.
    EXPECT_EQ(runRootOpenDescriptorCount(), descriptors);
    EXPECT_EQ(runRootFailure([&] { (void)Paths::validateAndPrepare(request()); }), "none");
}

TEST_F(RunRootFixture, ProvisioningRenamesAnEmptyPrivateDirectoryIntoPlaceOnce) {
    const Paths paths = Paths::validateAndPrepare(request());
    // Before both coordination files exist nothing is created.
    createRunRootFile(root + "/agent-execution-coordination.json", 0600);
    EXPECT_EQ(runRootFailure([&] { paths.provisionOperationReceiptDirectoryBeforeRelease(); }),
              unsafeRunRootText(root));
    createRunRootFile(root + "/agent-execution-ack.json", 0644);
    // The acknowledgement now exists but is readable by others, and presence alone doesn't satisfy
    // provisioning.
    EXPECT_EQ(runRootFailure([&] { paths.provisionOperationReceiptDirectoryBeforeRelease(); }),
              unsafeRunRootText(root));
    EXPECT_EQ(rootEntries(),
              (std::vector<std::string>{"agent-execution-ack.json", "agent-execution-coordination.json"}));
    // Correcting the mode lets the same custody try again: a refused attempt doesn't use up its
    // single provisioning.
    ASSERT_EQ(::chmod((root + "/agent-execution-ack.json").c_str(), 0600), 0);

    // With a mask of 0 nothing trims the mode given at creation, so an overly wide one would show
    // in the check below. The mask belongs to the whole process and is put back before the next
    // fatal assertion can leave the test.
    const mode_t previousMask = ::umask(0);
    const auto restoreMask = [&] { ::umask(previousMask); };
    EXPECT_EQ(runRootFailure([&] { paths.provisionOperationReceiptDirectoryBeforeRelease(); }), "none");
    restoreMask();

    // No staging name is left; the directory is private and empty whatever the creation mask.
    EXPECT_EQ(rootEntries(),
              (std::vector<std::string>{"agent-execution-ack.json", "agent-execution-coordination.json",
                                        "agent-operation-receipts"}));
    struct stat receipts {};
    // `lstat` doesn't follow links, so a link to a directory would fail the type check. The 07777
    // mask also covers the set-id and sticky bits, which must be clear.
    ASSERT_EQ(::lstat((root + "/agent-operation-receipts").c_str(), &receipts), 0);
    EXPECT_TRUE(S_ISDIR(receipts.st_mode));
    EXPECT_EQ(receipts.st_mode & 07777, 0700U);
    const auto identity = paths.directoryCustody->operationReceiptDirectoryIdentity();
    ASSERT_TRUE(identity.has_value());
    // Ties the recorded identity to the directory found under the final name; a rename within a
    // file system keeps the inode.
    EXPECT_EQ(*identity, (Paths::Identity{static_cast<std::uint64_t>(receipts.st_dev),
                                          static_cast<std::uint64_t>(receipts.st_ino)}));
    EXPECT_TRUE(paths.directoryCustody->operationReceiptDirectoryDescriptor().has_value());
    EXPECT_EQ(runRootFailure([&] { paths.revalidateBeforeRelease(); }), "none");

    // The last check has just passed, so the refusal comes from provisioning a second time and not
    // from a damaged run root.
    EXPECT_EQ(runRootFailure([&] { paths.provisionOperationReceiptDirectoryBeforeRelease(); }),
              unsafeRunRootText(root));

    paths.directoryCustody->release();
    EXPECT_FALSE(paths.directoryCustody->operationReceiptDirectoryDescriptor().has_value());
    EXPECT_FALSE(paths.directoryCustody->operationReceiptDirectoryIdentity().has_value());
    // The host removes nothing.
    EXPECT_EQ(rootEntries().size(), 3U);
}

TEST_F(RunRootFixture, TheLastCheckBeforeReleaseSeesEveryChangeToTheRunRoot) {
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    // The lambdas capture `root` and `base` by reference and so act on the directories the loop
    // assigns later. The replacement directories are empty and have a private mode, which leaves
    // identity as the telling difference. The second link is made outside the run root, so no new
    // name appears inside it.
    const std::vector<Case> cases = {
        {"file inside the receipt directory",
         [&] { createRunRootFile(root + "/agent-operation-receipts/early", 0600); }},
        {"receipt directory opened up", [&] { ::chmod((root + "/agent-operation-receipts").c_str(), 0755); }},
        {"receipt directory replaced",
         [&] {
             ::rename((root + "/agent-operation-receipts").c_str(), (root + "/old-receipts").c_str());
             ::mkdir((root + "/agent-operation-receipts").c_str(), 0700);
         }},
        {"acknowledgement with a second link",
         [&] { ::link((root + "/agent-execution-ack.json").c_str(), (base + "/ack-copy").c_str()); }},
        {"acknowledgement replaced by a link",
         [&] {
             ::unlink((root + "/agent-execution-ack.json").c_str());
             // The link's target is itself a private regular file, so a check that followed the
             // link would accept it.
             createRunRootFile(base + "/elsewhere", 0600);
             ::symlink((base + "/elsewhere").c_str(), (root + "/agent-execution-ack.json").c_str());
         }},
        {"coordination removed", [&] { ::unlink((root + "/agent-execution-coordination.json").c_str()); }},
        {"run root opened up", [&] { ::chmod(root.c_str(), 0750); }},
        {"run root replaced by another directory",
         [&] {
             ::rename(root.c_str(), (base + "/moved").c_str());
             ::mkdir(root.c_str(), 0700);
         }},
    };
    for (const Case& c : cases) {
        // Several changes can't be undone simply, so each case gets its own tree. Declared before
        // `paths`, it is destroyed after it.
        platform::testing::TempDir caseDir;
        base = platform::fs::resolvingSymlinksInPath(caseDir.path());
        root = base + "/run";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
        const Paths paths = Paths::validateAndPrepare(request());
        // The last check also fails when nothing has been provisioned yet, so it can't stand in
        // for that step.
        EXPECT_EQ(runRootFailure([&] { paths.revalidateBeforeRelease(); }), unsafeRunRootText(root))
            << c.name;
        writeCoordinationFiles();
        paths.provisionOperationReceiptDirectoryBeforeRelease();
        // Passing here first means the failure below is caused by the change alone.
        ASSERT_EQ(runRootFailure([&] { paths.revalidateBeforeRelease(); }), "none") << c.name;
        c.change();
        EXPECT_EQ(runRootFailure([&] { paths.revalidateBeforeRelease(); }), unsafeRunRootText(root))
            << c.name;
        paths.directoryCustody->release();
        ::chmod(root.c_str(), 0700);
        ::chmod((root + "/agent-operation-receipts").c_str(), 0700);
    }
}

} // namespace
} // namespace tovik::bridge
