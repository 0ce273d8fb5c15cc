/*
 * Runs the watermark store against real files in a temporary directory, replacing through its
 * environment the clock, the process table and the removal of pending records. Tests mostly begin,
 * complete, cancel or advance a mutation, then check both the answer and what was written: the
 * legacy watermark file, the ledger of targets and the folder of pending records. The rule checked
 * throughout is that a running mutation holds the watermark of the scopes it concerns at the
 * clock's present time, while a finished one leaves it at its cutoff. Forked children supply what
 * one process cannot: a lock held elsewhere, an owner that dies and a writer killed before its
 * rename.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/KilledAtSystemCall.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace fs = platform::fs;
using platform::Date;
using platform::testing::ChildChannel;
using platform::testing::ForkedChild;
using Store = DesktopMutationWatermarkStore;
using Files = DesktopMutationWatermarkFiles;

// The identity that stores made by the fixture take for their own process. The fixture's process
// table lists it with this start identity, so records these stores begin belong to a living owner.
constexpr std::int32_t kSelf = 1000;
constexpr std::uint64_t kSelfStart = 555;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// The process scope covers both windows, since they carry its id and start identity, while the
// windows are siblings that do not concern each other. In the ledger the first window has the key
// "812:77:1": process id, start identity, window id.
const ApplicationProcessIdentity kProcess{812, 77};
const WindowMutationIdentity kW1{1, 812, 77, std::nullopt, std::nullopt};
const WindowMutationIdentity kW2{2, 812, 77, std::nullopt, std::nullopt};

// Times in these tests are small numbers of seconds after the reference date, so they compare
// exactly with the numbers written into the files.
Date at(double seconds) { return Date::fromReferenceDateSeconds(seconds); }

// Each test gets its own fixture and with it a fresh directory. The clock, the process table and
// the failure switch are shared pointers that the environment's functions copy, so a change made
// by a test reaches stores that already exist.
class WatermarkStoreTest : public ::testing::Test {
protected:
    // Declared before the directory path, which is built from it: members are initialised in the
    // order of their declaration.
    platform::testing::TempDir temp;
    // Only the path is set here. A test that writes a file before a store has created the
    // directory must create it first.
    std::string directory = temp.path(".tovik");
    std::shared_ptr<platform::FixedWallClock> clock = std::make_shared<platform::FixedWallClock>(at(1000));
    // The processes that exist, with their start identities (nothing: unreadable).
    std::shared_ptr<std::map<std::int32_t, std::optional<std::uint64_t>>> processes =
        std::make_shared<std::map<std::int32_t, std::optional<std::uint64_t>>>(
            std::map<std::int32_t, std::optional<std::uint64_t>>{{kSelf, kSelfStart}});
    // While true, removing a pending record throws before the file is touched, so the record stays
    // on disk.
    std::shared_ptr<bool> removalFails = std::make_shared<bool>(false);

    // Builds on the default environment, so whatever is not replaced here behaves as it does for
    // an ordinary store.
    Store::Environment environment() {
        Store::Environment result = Store::defaultEnvironment();
        result.wallClock = clock;
        result.currentProcessIdentifier = [] { return kSelf; };
        // Being alive means having an entry, even one without a start identity. That keeps "exists
        // but unreadable" apart from "gone", which the start identity alone cannot tell.
        result.processIsAlive = [processes = processes](std::int32_t pid) { return processes->count(pid) != 0; };
        // Gives nothing both for a missing process and for one whose start identity is unreadable;
        // the liveness function above separates the two.
        result.processStartIdentityProvider = [processes = processes](std::int32_t pid) -> std::optional<std::uint64_t> {
            const auto it = processes->find(pid);
            return it == processes->end() ? std::nullopt : it->second;
        };
        // The lambda copies the default remover into its own capture before the assignment
        // replaces it, so the call below reaches the real removal and not this wrapper again.
        result.pendingRecordRemover = [removalFails = removalFails, remove = result.pendingRecordRemover](
                                          std::int32_t dir, const std::string& name) {
            if (*removalFails) throw platform::PosixError(EBUSY, "unlink", name);
            remove(dir, name);
        };
        return result;
    }

    // Each call makes a separate store on the same directory, so two of them share state only
    // through the files and the fixture's environment.
    Store store() { return Store(directory, environment()); }

    std::string pendingPath() const { return directory + "/desktop-mutation-pending"; }

    // A pending folder that cannot be opened or listed gives an empty list, so an empty result
    // covers both "no records" and "no folder yet". Hidden names are included.
    std::vector<std::string> pendingNames() {
        try {
            fs::UniqueFd pending = fs::openDirectory(pendingPath());
            return fs::listDirectory(pending.get());
        } catch (const platform::PosixError&) {
            return {};
        }
    }

    std::string contents(const std::string& name) {
        fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, directory + "/" + name, O_RDONLY);
        // A single read into a 65536 byte buffer is enough for the small files here; a longer file
        // would be cut off. A failed read gives an empty text.
        std::string text(1 << 16, '\0');
        const ssize_t count = ::read(fd.get(), text.data(), text.size());
        text.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
        return text;
    }

    // Writes straight to the final name, without the store's lock or a temporary, as a foreign
    // writer might. The directory must exist. A failed assertion returns from this helper only,
    // and the test goes on.
    void put(const std::string& name, const std::string& text) {
        fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, directory + "/" + name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Plants a record as if another process had begun a mutation, creating the folders on the way;
    // mkdir failing because they exist does no harm. Without a target the record concerns every
    // scope.
    void putPending(const std::string& name, std::int32_t owner, std::optional<std::uint64_t> start,
                    std::optional<DesktopOperationScope> target = std::nullopt) {
        ::mkdir(directory.c_str(), 0700);
        ::mkdir(pendingPath().c_str(), 0700);
        Files::PendingMutationRecord record;
        record.ownerProcessIdentifier = owner;
        record.ownerProcessStartIdentity = start;
        record.startedAtReferenceDateSeconds = 1;
        record.target = target;
        const platform::Bytes bytes = Files::encodeRecord(record);
        put("desktop-mutation-pending/" + name, std::string(bytes.begin(), bytes.end()));
    }

    // The older file format, which holds a version, one global cutoff and one completion
    // generation, in the order used by the expected values below.
    Files::Record legacy() {
        return platform::json::decode<Files::Record>(contents("desktop-mutation-watermark.json"),
                                                     platform::json::CoderOptions::plain());
    }
    // The ledger keeps a mark (cutoff, generation) for each scope, an aggregate, and a shadow of
    // the legacy file as the store last knew it.
    Files::ScopedLedger ledger() {
        return platform::json::decode<Files::ScopedLedger>(contents("desktop-mutation-targets.json"),
                                                           platform::json::CoderOptions::plain());
    }
};

TEST_F(WatermarkStoreTest, EntriesLiveInTheGivenDirectory) {
    Store s = store();
    EXPECT_EQ(s.directoryURL(), directory);
    EXPECT_EQ(s.watermarkURL(), directory + "/desktop-mutation-watermark.json");
    EXPECT_EQ(s.lockURL(), directory + "/desktop-mutation-watermark.lock");
    EXPECT_EQ(s.pendingDirectoryURL(), directory + "/desktop-mutation-pending");
    EXPECT_EQ(s.scopedLedgerURL(), directory + "/desktop-mutation-targets.json");
    EXPECT_EQ(Store().directoryURL(), DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL());
    EXPECT_EQ(Store::defaultExclusiveWaitNanoseconds, 15'000'000'000u);
}

// Follows one mutation from begin to completion. The clock stands at 1000 and the begin is given
// 990, so an answer of 1000 shows that a running mutation counts up to now and not from its start.
TEST_F(WatermarkStoreTest, BeginHoldsTheWatermarkAtNowUntilCompletionRaisesIt) {
    Store s = store();
    EXPECT_EQ(s.effectiveWatermark(), std::nullopt);
    const Store::PendingMutation mutation = s.beginMutation(at(990), DesktopOperationScope::window(kW1));
    EXPECT_EQ(mutation.startedAt, at(990));
    EXPECT_EQ(mutation.relevantGenerationAtStart, 0u);
    ASSERT_EQ(pendingNames(), (std::vector<std::string>{Files::pendingRecordFileName(mutation.id)}));
    platform::testing::expectJsonEquals(
        contents("desktop-mutation-pending/" + Files::pendingRecordFileName(mutation.id)),
        R"({"version":1,"ownerProcessIdentifier":1000,"ownerProcessStartIdentity":555,)"
        R"("startedAtReferenceDateSeconds":990,"target":{"window":{"_0":{"windowID":1,)"
        R"("ownerProcessIdentifier":812,"ownerProcessStartIdentity":77}}}})");

    EXPECT_EQ(s.effectiveWatermark(), at(1000));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::process(kProcess)), at(1000));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW2)), std::nullopt) << "a sibling is not concerned";
    // The caller's own mutation is left out of the answer. Nothing has completed yet, so no
    // watermark remains; otherwise a mutation would find its own observations stale while it runs.
    EXPECT_EQ(Store::withPendingMutationVisible(mutation, [&] { return s.effectiveWatermark(); }), std::nullopt);
    EXPECT_EQ(Store::withPendingMutationVisible(mutation, [&] {
                  return platform::Task<std::optional<Date>>::start([&] { return s.effectiveWatermark(); }).value();
              }),
              std::nullopt)
        << "child tasks see the mutation as their own too";

    // The clock moves on to 1005 and the completion is given 1003, so the values below show that
    // the cutoff is the time passed in and not the present one.
    clock->set(at(1005));
    const Store::MutationCompletion completion = s.completeMutation(mutation, at(1003));
    EXPECT_EQ(completion.cutoff, at(1003));
    EXPECT_TRUE(completion.allowsObservationPreservation);
    EXPECT_EQ(completion.preservationFence, (Store::PreservationFence{DesktopOperationScope::window(kW1), 1}));
    EXPECT_TRUE(pendingNames().empty());
    // Compared as exact text, so the order of the keys and the absence of extra ones count as
    // well.
    EXPECT_EQ(contents("desktop-mutation-watermark.json"),
              R"({"version":1,"cutoffReferenceDateSeconds":1003,"completionGeneration":1})");
    EXPECT_EQ(s.effectiveWatermark(), at(1003));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW2)), std::nullopt);
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::process(kProcess)), at(1003));
    const Files::ScopedLedger written = ledger();
    EXPECT_EQ(written.aggregate, (Files::ScopedMark{1003, 1}));
    EXPECT_EQ(written.windows.at("812:77:1"), (Files::ScopedMark{1003, 1}));
    // The shadow matches the legacy file just written. A later difference between the two is how a
    // write by somebody else is noticed.
    EXPECT_EQ(written.legacyShadow, (Files::LegacyShadow{1003, 1}));
}

// The files are compared as text, so neither a cutoff nor a generation may move. The answer falls
// back to the 900 of the earlier advance once the record is gone.
TEST_F(WatermarkStoreTest, CancellationChangesNothingButTheRecord) {
    Store s = store();
    s.advance(at(900), DesktopOperationScope::global());
    const std::string legacyBefore = contents("desktop-mutation-watermark.json");
    const std::string ledgerBefore = contents("desktop-mutation-targets.json");
    const auto mutation = s.beginMutation(at(950), DesktopOperationScope::process(kProcess));
    s.cancelMutation(mutation);
    EXPECT_TRUE(pendingNames().empty());
    EXPECT_EQ(contents("desktop-mutation-watermark.json"), legacyBefore);
    EXPECT_EQ(contents("desktop-mutation-targets.json"), ledgerBefore);
    EXPECT_EQ(s.effectiveWatermark(), at(900));
}

// Beginning does not wait for a mutation already running, even one whose scope overlaps. Neither
// completion may preserve observations, each for its own reason: the window finishes while the
// process mutation still runs, and the process finishes after its generation has moved from 0 to
// 1.
TEST_F(WatermarkStoreTest, TwoBeginsProceedAndEachCompletionSeesTheOther) {
    Store s = store();
    const auto first = s.beginMutation(at(1), DesktopOperationScope::process(kProcess));
    const auto second = s.beginMutation(at(2), DesktopOperationScope::window(kW1));
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(pendingNames().size(), 2u);
    EXPECT_FALSE(s.completeMutation(second, at(3)).allowsObservationPreservation)
        << "the running process mutation concerns the window";
    EXPECT_FALSE(s.completeMutation(first, at(4)).allowsObservationPreservation)
        << "the window completion moved the process's generation";
}

// Generations come from one counter for the whole store, but each scope remembers only the number
// of the last completion that concerned it. Preservation compares that remembered number at begin
// and at completion.
TEST_F(WatermarkStoreTest, PreservationDependsOnWhatMovedSinceTheBegin) {
    Store s = store();
    s.advance(at(10), DesktopOperationScope::window(kW1));
    s.advance(at(11), DesktopOperationScope::window(kW1));
    s.advance(at(12), DesktopOperationScope::window(kW1));
    s.advance(at(13), DesktopOperationScope::window(kW1));
    const auto window = s.beginMutation(at(20), DesktopOperationScope::window(kW1));
    EXPECT_EQ(window.relevantGenerationAtStart, 4u);
    const auto process = s.beginMutation(at(20), DesktopOperationScope::process(kProcess));
    // A cancelled mutation that overlapped the window leaves no trace in the generations, so it
    // does not cost the window its preservation.
    s.cancelMutation(process);
    s.advance(at(21), DesktopOperationScope::window(kW2));
    const Store::MutationCompletion windowDone = s.completeMutation(window, at(22));
    EXPECT_TRUE(windowDone.allowsObservationPreservation) << "a sibling's completion does not concern the window";
    // The four advances end at 4, the sibling's advance takes 5 and this completion takes 6. The
    // window's own number was still 4 just before the completion, as at its begin, hence the
    // preservation.
    EXPECT_EQ(windowDone.preservationFence.relevantGeneration, 6u);

    const auto again = s.beginMutation(at(23), DesktopOperationScope::process(kProcess));
    // The same sibling window does concern the process it belongs to, so this advance moves the
    // process's generation between its begin and its completion.
    s.advance(at(24), DesktopOperationScope::window(kW2));
    EXPECT_FALSE(s.completeMutation(again, at(25)).allowsObservationPreservation);
}

// A fence names a scope and its generation, here 1. It is current only while no relevant mutation
// is running and the scope's generation is unchanged, so a cancelled mutation suspends it for a
// time but a completed one ends it for good.
TEST_F(WatermarkStoreTest, FencesStayCurrentUntilSomethingRelevantHappens) {
    Store s = store();
    const auto mutation = s.beginMutation(at(1), DesktopOperationScope::process(kProcess));
    const Store::PreservationFence fence = s.completeMutation(mutation, at(2)).preservationFence;
    EXPECT_TRUE(s.isPreservationFenceCurrent(fence));
    // This advance raises the store's counter to 2, yet the fence holds, since it is compared with
    // the generation of its own scope and not with the counter.
    s.advance(at(3), DesktopOperationScope::process({999, 1}));
    EXPECT_TRUE(s.isPreservationFenceCurrent(fence)) << "an unrelated process";
    const auto pending = s.beginMutation(at(4), DesktopOperationScope::window(kW1));
    EXPECT_FALSE(s.isPreservationFenceCurrent(fence)) << "a relevant mutation is running";
    s.cancelMutation(pending);
    EXPECT_TRUE(s.isPreservationFenceCurrent(fence));
    s.advance(at(5), DesktopOperationScope::window(kW1));
    EXPECT_FALSE(s.isPreservationFenceCurrent(fence));

    // The fence also has a JSON form that gives back an equal value, so it can be kept as text and
    // checked later.
    const std::string text = platform::json::encode(fence, platform::json::CoderOptions::plain());
    platform::testing::expectJsonEquals(
        text, R"({"target":{"process":{"_0":{"processIdentifier":812,"processStartIdentity":77}}},)"
              R"("relevantGeneration":1})");
    EXPECT_EQ(platform::json::decode<Store::PreservationFence>(text, platform::json::CoderOptions::plain()), fence);
}

// An advance to an earlier time answers the scope's later cutoff and takes no new generation. The
// first advance makes generation 1, the one to 40 nothing, the second window 2.
TEST_F(WatermarkStoreTest, AdvanceNeverMovesAScopeBack) {
    Store s = store();
    EXPECT_EQ(s.advance(at(50), DesktopOperationScope::window(kW1)), at(50));
    const std::string ledgerBefore = contents("desktop-mutation-targets.json");
    EXPECT_EQ(s.advance(at(40), DesktopOperationScope::window(kW1)), at(50));
    EXPECT_EQ(contents("desktop-mutation-targets.json"), ledgerBefore) << "nothing of its own is written";
    EXPECT_EQ(s.advance(at(45), DesktopOperationScope::window(kW2)), at(45));
    // The global scope has had no advance of its own, but the legacy cutoff is already 50, which
    // covers 44. The generation therefore stays at 2.
    EXPECT_EQ(s.advance(at(44), DesktopOperationScope::global()), at(50)) << "the legacy cutoff is the global time";
    EXPECT_EQ(legacy(), (Files::Record{1, 50, 2})) << "the global advance was already covered";

    // Completing through an earlier time keeps the later legacy cutoff.
    const auto mutation = s.beginMutation(at(60), DesktopOperationScope::window(kW2));
    // The window's own mark is 45, so the 50 shows that a completion answers the global cutoff,
    // whereas an advance answers that of its scope.
    EXPECT_EQ(s.completeMutation(mutation, at(30)).cutoff, at(50));
}

// A record's owner counts as gone when its id is not that of a living process, or when the
// recorded and the live start identity are both known and differ, which means the id was reused.
// If either is unknown, the owner is taken to live, so a running mutation is not completed too
// early.
TEST_F(WatermarkStoreTest, AbandonedRecordsAreCompletedByTheNextLookerWhenTheirOwnerIsGone) {
    struct Case {
        const char* name;
        std::int32_t owner;
        std::optional<std::uint64_t> recordedStart;
        // Two levels of optional: the outer one is empty when the process does not exist, the
        // inner one when it exists but its start identity cannot be read.
        std::optional<std::optional<std::uint64_t>> liveStart;  // nothing: no such process
        bool dead;
    };
    const Case cases[] = {
        {"owner gone", 4242, 7, std::nullopt, true},
        {"owner id reused", 4242, 7, std::optional<std::uint64_t>(8), true},
        {"owner id zero", 0, std::nullopt, std::nullopt, true},
        {"negative owner id", -4, std::nullopt, std::nullopt, true},
        {"owner alive", 4242, 7, std::optional<std::uint64_t>(7), false},
        {"owner alive, start unreadable", 4242, 7, std::optional<std::uint64_t>(), false},
        {"no recorded start, id alive", 4242, std::nullopt, std::optional<std::uint64_t>(9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, since a cutoff or generation carried over would
        // change the expected numbers.
        ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
        // The entry is removed first, so a case without a live process does not inherit the one
        // before it.
        processes->erase(4242);
        if (c.liveStart) (*processes)[4242] = *c.liveStart;
        const std::string name = "6F9619FF-8B86-4011-B42D-00C04FC964FF.json";
        putPending(name, c.owner, c.recordedStart);
        clock->set(at(2000));
        Store s = store();
        // The first look answers 2000 either way: a dead owner's record is completed at that
        // moment, a live one holds the watermark at now. Only the second look, at 2100, tells them
        // apart.
        EXPECT_EQ(s.effectiveWatermark(), at(2000));
        if (c.dead) {
            EXPECT_TRUE(pendingNames().empty());
            EXPECT_EQ(legacy(), (Files::Record{1, 2000, 1})) << "completed at the moment it was found";
            clock->set(at(2100));
            EXPECT_EQ(s.effectiveWatermark(), at(2000));
        } else {
            EXPECT_EQ(pendingNames(), (std::vector<std::string>{name}));
            clock->set(at(2100));
            EXPECT_EQ(s.effectiveWatermark(), at(2100)) << "a live owner's record counts without age limit";
        }
    }
}

// An entry that cannot be read as a record might stand for any mutation, so it counts as running
// for every scope and also denies preservation. Names that begin with a dot are passed over.
TEST_F(WatermarkStoreTest, AStrayEntryCountsAsRunningAndHiddenOnesAreIgnored) {
    ::mkdir(directory.c_str(), 0700);
    ::mkdir(pendingPath().c_str(), 0700);
    put("desktop-mutation-pending/.DS_Store", "junk");
    Store s = store();
    // Nothing has completed and the only entry is hidden, so there is no watermark at all.
    EXPECT_EQ(s.effectiveWatermark(), std::nullopt);
    put("desktop-mutation-pending/notes.txt", "hello");
    EXPECT_EQ(s.effectiveWatermark(), at(1000));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW1)), at(1000));
    const auto mutation = s.beginMutation(at(1), DesktopOperationScope::window(kW1));
    EXPECT_FALSE(s.completeMutation(mutation, at(2)).allowsObservationPreservation);
    ::unlink((pendingPath() + "/notes.txt").c_str());
    ASSERT_EQ(::mkdir((pendingPath() + "/subdirectory").c_str(), 0700), 0);
    EXPECT_EQ(s.effectiveWatermark(), at(1000)) << "a subdirectory is read as a record too, and is unreadable";
    // The two names are the hidden file and the subdirectory; the record of the mutation completed
    // above is already gone.
    EXPECT_EQ(pendingNames().size(), 2u) << "unreadable entries are never removed";
}

// The mutation handed back by the begin carries its scope, so completion can raise the watermark
// without reading the record. The missing file is neither an error nor written anew.
TEST_F(WatermarkStoreTest, ACompletionWithoutItsRecordStillRaisesEverything) {
    Store s = store();
    const auto mutation = s.beginMutation(at(5), DesktopOperationScope::process(kProcess));
    ::unlink((pendingPath() + "/" + Files::pendingRecordFileName(mutation.id)).c_str());
    const auto completion = s.completeMutation(mutation, at(6));
    EXPECT_EQ(completion.cutoff, at(6));
    EXPECT_EQ(legacy(), (Files::Record{1, 6, 1}));
    EXPECT_TRUE(pendingNames().empty());
}

// Completion marks the record as resolved before removing it. When the removal fails, the mutation
// is still complete, and what remains is a file that a later scan can delete.
TEST_F(WatermarkStoreTest, FailedCleanupIsLoggedAndRetriedByTheNextScan) {
    Store s = store();
    const auto mutation = s.beginMutation(at(5), DesktopOperationScope::global());
    *removalFails = true;
    {
        platform::testing::LogCapture capture;
        s.completeMutation(mutation, at(6));
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_EQ(capture.messages()[0], "Resolved desktop mutation record cleanup will be retried: " +
                                             platform::PosixError(EBUSY, "unlink", Files::pendingRecordFileName(mutation.id))
                                                 .localizedDescription());
    }
    // The resolved record is still on disk, and the clock stands at 1000. Were it taken for a
    // running one, the next look would answer 1000 instead of 6.
    EXPECT_EQ(pendingNames().size(), 1u);
    EXPECT_EQ(s.effectiveWatermark(), at(6)) << "a resolved record holds nothing back";
    *removalFails = false;
    const std::string ledgerBefore = contents("desktop-mutation-targets.json");
    EXPECT_EQ(s.effectiveWatermark(), at(6));
    EXPECT_TRUE(pendingNames().empty());
    // The generation is still 1: finding the resolved record again does not count as another
    // completion.
    EXPECT_EQ(legacy(), (Files::Record{1, 6, 1})) << "reconciling again changes nothing";
}

// A writer that knows only the legacy file says nothing about the scope it changed. When that file
// no longer matches the ledger's shadow, the store takes the change as global, so even a window it
// has never seen gets the new cutoff.
TEST_F(WatermarkStoreTest, ForeignLegacyWritesCountAsGlobalMutations) {
    Store s = store();
    for (int i = 0; i < 7; ++i) s.advance(at(10 + i), DesktopOperationScope::window(kW1));
    // The seven advances left the shadow at cutoff 16 and generation 7. This text has cutoff 500
    // and no generation, so it differs from the shadow.
    put("desktop-mutation-watermark.json", R"({"version":1,"cutoffReferenceDateSeconds":500})");
    // A look is enough to bring the ledger up to date; no mutation is needed. The foreign write
    // gets generation 8, the next after 7, while the shadow records 0 for the generation that the
    // file lacks.
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW2)), at(500));
    Files::ScopedLedger written = ledger();
    EXPECT_EQ(written.aggregate, (Files::ScopedMark{500, 8}));
    EXPECT_EQ(written.globalExclusive, (Files::ScopedMark{500, 8}));
    EXPECT_EQ(written.legacyShadow, (Files::LegacyShadow{500, 0}));

    ::unlink((directory + "/desktop-mutation-targets.json").c_str());
    put("desktop-mutation-watermark.json",
        R"({"version":1,"cutoffReferenceDateSeconds":600,"completionGeneration":5})");
    // With the ledger gone, it is rebuilt from the legacy file and takes over that file's
    // generation 5 instead of counting from the start.
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::process(kProcess)), at(600));
    written = ledger();
    EXPECT_EQ(written.aggregate, (Files::ScopedMark{600, 5}));
    EXPECT_EQ(written.globalExclusive, (Files::ScopedMark{600, 5}));
    EXPECT_EQ(written.legacyShadow, (Files::LegacyShadow{600, 5}));
}

// The generation stops at 18446744073709551615, where adding one would wrap to 0. The cutoff still
// rises, but a number that can no longer grow cannot show that nothing happened in between, so
// preservation is denied.
TEST_F(WatermarkStoreTest, TheLargestGenerationSaturates) {
    Store s = store();
    ::mkdir(directory.c_str(), 0700);
    put("desktop-mutation-watermark.json",
        R"({"version":1,"cutoffReferenceDateSeconds":1,"completionGeneration":18446744073709551615})");
    const auto mutation = s.beginMutation(at(2), DesktopOperationScope::global());
    const auto completion = s.completeMutation(mutation, at(3));
    EXPECT_FALSE(completion.allowsObservationPreservation);
    EXPECT_EQ(completion.preservationFence.relevantGeneration, kLargest);
    EXPECT_EQ(legacy(), (Files::Record{1, 3, kLargest}));
}

// A file with an unknown version is treated like one that is not JSON at all. Its modification
// time stands in for the cutoff, so damage to the file does not make earlier changes disappear.
TEST_F(WatermarkStoreTest, AnUnreadableLegacyFileFallsBackToItsTimestamp) {
    ::mkdir(directory.c_str(), 0700);
    for (const char* text : {R"({"version":2,"cutoffReferenceDateSeconds":9})", "garbage"}) {
        SCOPED_TRACE(text);
        put("desktop-mutation-watermark.json", text);
        struct stat status {};
        // The time is read after the write and before the store looks. It comes from the real
        // clock, so the fixture's 1000 cannot pass for it.
        ASSERT_EQ(::stat((directory + "/desktop-mutation-watermark.json").c_str(), &status), 0);
        const Date modified = Date::fromSecondsSince1970(static_cast<double>(status.st_mtim.tv_sec) +
                                                         static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
        platform::testing::LogCapture capture;
        Store s = store();
        const std::optional<Date> watermark = s.effectiveWatermark();
        ASSERT_TRUE(watermark.has_value());
        // A present-day time in seconds since 1970 held in a double has steps of about 0.0000002,
        // so the comparison leaves room for rounding instead of asking for equality.
        EXPECT_NEAR(watermark->timeIntervalSinceReferenceDate(), modified.timeIntervalSinceReferenceDate(), 1e-6);
        ASSERT_FALSE(capture.messages().empty());
        EXPECT_EQ(capture.messages()[0], "Desktop mutation watermark is unreadable; using its file timestamp instead");
    }
}

// The store's directory is a symbolic link here, which the store refuses to lock through. Writers
// fail with the lock's path in the error, while readers still answer, with the cautious value.
TEST_F(WatermarkStoreTest, AnUnsafeDirectoryFailsWritersAndSendsReadersToTheLocklessRead) {
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), directory.c_str()), 0);
    Store s = store();
    try {
        s.beginMutation(at(1), DesktopOperationScope::global());
        ADD_FAILURE() << "began";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EACCES);
        EXPECT_EQ(error.path(), directory + "/desktop-mutation-watermark.lock");
    }
    EXPECT_THROW(s.advance(at(1), DesktopOperationScope::global()), platform::PosixError);
    platform::testing::LogCapture capture;
    EXPECT_EQ(s.effectiveWatermark(), at(1000)) << "a directory that is not safely ours vouches for nothing";
    ASSERT_EQ(capture.messages().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the appended cause open.
    EXPECT_EQ(capture.messages()[0].rfind("Failed to lock desktop mutation watermark; using lockless read: ", 0), 0u);
    // Nothing has completed, so generation 0 would fit. The answer is false because without the
    // lock the store cannot vouch for a fence.
    EXPECT_FALSE(s.isPreservationFenceCurrent({DesktopOperationScope::global(), 0}));
    // The temporary descriptor lives until the end of the whole expression, so it is still open
    // while the listing runs.
    EXPECT_TRUE(fs::listDirectory(fs::openDirectory(real).get()).empty()) << "nothing was written through the link";
}

TEST_F(WatermarkStoreTest, TheCancellableBeginWaitsBoundedlyAndWritesNothingWhenItGivesUp) {
    Store s = store();
    s.advance(at(100), DesktopOperationScope::global());
    // The lock is held by another process, so these waits meet real contention between processes.
    WatermarkLockHoldingChild holder(s.lockURL());
    ASSERT_TRUE(holder.held());

    // A wait of 0 and one of 30 milliseconds end with the same error; the length changes only how
    // long the caller is held up.
    for (std::uint64_t wait : {std::uint64_t{0}, std::uint64_t{30'000'000}}) {
        SCOPED_TRACE(wait);
        try {
            s.beginMutationCancellable(at(1), DesktopOperationScope::global(), wait);
            ADD_FAILURE() << "began";
        } catch (const TovikError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
        }
    }
    // The wait allowed is 15 seconds, so it is the cancellation that ends this call, with its own
    // error and not the one for a timeout.
    auto task = platform::Task<void>::start([&] {
        s.beginMutationCancellable(at(1), DesktopOperationScope::global(), Store::defaultExclusiveWaitNanoseconds);
    });
    task.cancel();
    EXPECT_THROW(task.value(), platform::CancellationError);
    EXPECT_TRUE(pendingNames().empty());

    platform::testing::LogCapture capture;
    EXPECT_EQ(s.effectiveWatermark(), at(100)) << "the lockless read while the lock is busy";
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW1)), at(100)) << "scoped readers fall back unscoped";
    // The same fence is current once the lock is released below, so a busy lock alone makes the
    // answer false. The caller then loses a preservation it could have had but does not keep a
    // stale observation.
    EXPECT_FALSE(s.isPreservationFenceCurrent({DesktopOperationScope::global(), 1}));
    holder.release();
    EXPECT_TRUE(s.isPreservationFenceCurrent({DesktopOperationScope::global(), 1}));
    const auto mutation =
        s.beginMutationCancellable(at(1), DesktopOperationScope::global(), Store::defaultExclusiveWaitNanoseconds);
    EXPECT_EQ(pendingNames().size(), 1u);
    s.cancelMutation(mutation);
}

// An advance whose task bound a deadline for the wait (an observation publishing its snapshot)
// gives up at it while another process holds the lock, writing nothing, in that task and in the
// tasks it starts; the bounded wait also ends with the task's cancellation. A free lock is taken
// at the first attempt whatever the deadline.
TEST_F(WatermarkStoreTest, AnAdvanceBoundByItsTasksDeadlineGivesUpWhileAnotherProcessHoldsTheLock) {
    Store s = store();
    s.advance(at(100), DesktopOperationScope::global());
    const std::string ledgerBefore = contents("desktop-mutation-targets.json");
    WatermarkLockHoldingChild holder(s.lockURL());
    ASSERT_TRUE(holder.held());

    // The deadline is given as a function, which the store asks when it begins to wait. The count
    // shows how often that happens; it is read only after the call or task has ended, so a child
    // task's change is visible by then.
    std::int64_t asked = 0;
    const Store::ExclusiveWaitDeadline passed = [&asked] {
        ++asked;
        // The epoch of the continuous clock lies in the past, so the wait is over as soon as the
        // first attempt at the lock has failed.
        return platform::Deadline::at(platform::ContinuousClock::time_point{});
    };
    const auto expectTimedOut = [](const std::function<void()>& advancing) {
        try {
            advancing();
            ADD_FAILURE() << "advanced while another process held the lock";
        } catch (const TovikError& error) {
            EXPECT_EQ(
                error.localizedDescription(),
                "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
        }
    };
    expectTimedOut([&] {
        Store::advanceWaitDeadline().withValue(
            passed, [&] { (void)s.advance(at(200), DesktopOperationScope::global()); });
    });
    EXPECT_EQ(asked, 1) << "asked once, as the wait begins";
    // The task is started while the deadline is bound but waited for after the binding has ended.
    // It still times out, so it took the value over when it was started.
    auto started = Store::advanceWaitDeadline().withValue(passed, [&] {
        return platform::Task<platform::Date>::start(
            [&] { return s.advance(at(200), DesktopOperationScope::window(kW1)); });
    });
    expectTimedOut([&] { (void)started.value(); });
    EXPECT_EQ(asked, 2);
    // Without a deadline that can pass, only the cancellation can end this wait.
    auto cancelled = Store::advanceWaitDeadline().withValue(
        [] { return platform::Deadline::never(); },
        [&] {
            return platform::Task<platform::Date>::start(
                [&] { return s.advance(at(200), DesktopOperationScope::global()); });
        });
    cancelled.cancel();
    EXPECT_THROW((void)cancelled.value(), platform::CancellationError);
    EXPECT_EQ(contents("desktop-mutation-targets.json"), ledgerBefore);
    EXPECT_EQ(legacy().cutoffReferenceDateSeconds, 100);

    holder.release();
    // The deadline has passed here too, but the lock is free and the advance succeeds: a deadline
    // limits waiting, not the first attempt.
    EXPECT_EQ(Store::advanceWaitDeadline().withValue(
                  passed, [&] { return s.advance(at(200), DesktopOperationScope::global()); }),
              at(200));
    EXPECT_EQ(legacy().cutoffReferenceDateSeconds, 200);
}

TEST_F(WatermarkStoreTest, TheLocklessReadSeesRunningAndCompletedRecords) {
    Store s = store();
    s.advance(at(100), DesktopOperationScope::global());
    // The owner, 4242, is not in the process table. With the lock, a look would complete this
    // record; without it the look may not change anything, so the record still counts as running.
    putPending("6F9619FF-8B86-4011-B42D-00C04FC964FF.json", 4242, std::nullopt);
    WatermarkLockHoldingChild holder(s.lockURL());
    ASSERT_TRUE(holder.held());
    platform::testing::LogCapture capture;
    EXPECT_EQ(s.effectiveWatermark(), at(1000)) << "liveness is not tested without the lock";
    ::unlink((pendingPath() + "/6F9619FF-8B86-4011-B42D-00C04FC964FF.json").c_str());
    // A record already marked as completed, with cutoff 150 and generation 9, while the watermark
    // file still says 100. The lockless read takes the later of the two, so a completion counts
    // even before the file has caught up.
    Files::PendingMutationRecord completed;
    completed.ownerProcessIdentifier = 4242;
    completed.resolution = Files::PendingMutationResolution::completed(150, 9);
    const platform::Bytes bytes = Files::encodeRecord(completed);
    put("desktop-mutation-pending/0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.json", std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(s.effectiveWatermark(), at(150));
}

// A mutation that completes while the lockless read is under way (it raises the watermark, then
// removes its record) is seen through one of the two: a snapshot taken during it never counts as
// fresh.
TEST_F(WatermarkStoreTest, TheLocklessReadSeesAMutationThatCompletesBetweenItsReads) {
    Store s = store();
    s.advance(at(100), DesktopOperationScope::global());
    const Store::PendingMutation running = s.beginMutation(at(200), DesktopOperationScope::global());
    // Kept behind a pointer so that the hook below can end the holder, and so free the lock, in
    // the middle of the read.
    auto holder = std::make_unique<WatermarkLockHoldingChild>(s.lockURL());
    ASSERT_TRUE(holder->held());

    // A second store with a hook that runs between its two lockless reads. The records are looked
    // at first and the watermark second. In the opposite order the read could see the old 100,
    // then find the record already removed, and miss the mutation altogether.
    Store::Environment interleaved = environment();
    std::int64_t completions = 0;
    interleaved.betweenLocklessReads = [&] {
        // The mutation may be completed only once, so later calls do nothing but count, and the
        // assertion below would notice them.
        if (completions++ != 0) return;
        holder.reset();
        (void)s.completeMutation(running, at(300));
    };
    Store reader(directory, interleaved);
    platform::testing::LogCapture capture;
    const std::optional<Date> watermark = reader.effectiveWatermark();
    ASSERT_EQ(completions, 1) << "the read fell back to the lockless one and completed the mutation in between";
    EXPECT_TRUE(pendingNames().empty());
    EXPECT_EQ(legacy().cutoffReferenceDateSeconds, 300);
    // The record was still running when it was looked at: everything so far is stale.
    EXPECT_EQ(watermark, at(1000));
}

// Real processes: a mutation begun by another process holds every reader's watermark at now
// while that process lives, and is completed on its behalf once it has died.
TEST_F(WatermarkStoreTest, ADeadProcesssMutationIsCompletedOnItsBehalf) {
    // The process functions stay the real ones and only the clock is replaced, so whether the
    // owner lives is decided by the system.
    Store::Environment real = Store::defaultEnvironment();
    real.wallClock = clock;
    Store s(directory, real);
    s.advance(at(100), DesktopOperationScope::global());
    // After the fork the child has its own copy of the clock, which stays at 1000 when the parent
    // moves its own. The child then waits on the channel, so the mutation remains open while its
    // owner lives.
    ForkedChild owner([&](ChildChannel& channel) {
        Store::Environment inChild = Store::defaultEnvironment();
        inChild.wallClock = clock;
        Store own(directory, inChild);
        own.beginMutation(at(200), DesktopOperationScope::process(kProcess));
        channel.send('B');
        channel.receive();
    });
    ASSERT_EQ(owner.receive(), 'B');
    const std::vector<std::string> names = pendingNames();
    ASSERT_EQ(names.size(), 1u);
    const auto record = platform::json::decode<Files::PendingMutationRecord>(
        contents("desktop-mutation-pending/" + names[0]), platform::json::CoderOptions::plain());
    EXPECT_EQ(record.ownerProcessIdentifier, owner.pid());
    EXPECT_EQ(record.ownerProcessStartIdentity, platform::linux_::processStartIdentity(owner.pid()));

    clock->set(at(1100));
    EXPECT_EQ(s.effectiveWatermark(), at(1100));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::window(kW1)), at(1100));
    // The same process id with another start identity is a different process, so the mutation does
    // not concern it and only the global 100 applies.
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::process({kProcess.processIdentifier, 1})), at(100));

    // Waiting also reaps the child, so its id no longer belongs to any process when the next look
    // tests it.
    EXPECT_EQ(owner.wait(), 0);
    clock->set(at(1200));
    EXPECT_EQ(s.effectiveWatermark(DesktopOperationScope::process(kProcess)), at(1200));
    EXPECT_TRUE(pendingNames().empty());
    // Generation 1 was the advance to 100, and completing the dead owner's mutation is 2. The
    // cutoff is the moment of discovery, 1200, since nobody knows when the mutation really
    // stopped.
    EXPECT_EQ(legacy(), (Files::Record{1, 1200, 2}));
    clock->set(at(1300));
    EXPECT_EQ(s.effectiveWatermark(), at(1200));
}

// A completion or cancellation that cannot be written (here the pending folder has become a file)
// is kept: the call answers a completion as not recorded, the record stays pending, every look at
// its scope counting it as mutating, and the store writes what it kept once it can, at its next
// operation that has the lock or when its owner asks it to finish what it kept.
TEST_F(WatermarkStoreTest, WhatCannotBeWrittenIsKeptAndWrittenOnceItCan) {
    const DesktopOperationScope scope = DesktopOperationScope::window(kW1);
    // Four runs: a completion or a cancellation, finished either by an explicit request or by the
    // next look.
    for (const bool completes : {true, false}) {
        for (const bool finishedByTheOwner : {true, false}) {
            SCOPED_TRACE(std::string(completes ? "a completion" : "a cancellation") +
                         (finishedByTheOwner ? " the owner finishes" : " the next operation finishes"));
            Store s = store();
            const auto mutation = s.beginMutation(at(100), scope);
            const std::string aside = directory + "/pending-aside";
            // The folder is moved away with the record in it, and a plain file takes its name. The
            // record survives as it was begun and can be put back later.
            ASSERT_EQ(::rename(pendingPath().c_str(), aside.c_str()), 0);
            std::ofstream(pendingPath()) << "not a folder";
            if (completes) {
                const Store::MutationCompletion completion = s.completeMutation(mutation, at(200));
                // The answer carries the requested cutoff even though nothing was written, so a
                // caller has to look at this flag to know whether the store has recorded it.
                EXPECT_FALSE(completion.recorded);
                EXPECT_FALSE(completion.allowsObservationPreservation);
                EXPECT_EQ(completion.cutoff, at(200));
            } else {
                s.cancelMutation(mutation);
            }
            EXPECT_FALSE(s.finishDeferredResolutions(0)) << "nothing can be written yet";
            EXPECT_EQ(s.effectiveWatermark(scope), at(1000)) << "the scope counts as mutating";

            ASSERT_EQ(::unlink(pendingPath().c_str()), 0);
            ASSERT_EQ(::rename(aside.c_str(), pendingPath().c_str()), 0);
            // In the other runs nothing is asked for, and the look that follows writes the kept
            // result itself before it answers.
            if (finishedByTheOwner)
                EXPECT_TRUE(s.finishDeferredResolutions(0));
            // A completion leaves its cutoff of 200. A cancellation leaves nothing, because the
            // directory starts empty in each run and no earlier cutoff exists.
            EXPECT_EQ(s.effectiveWatermark(scope), completes ? std::optional(at(200)) : std::nullopt);
            EXPECT_TRUE(pendingNames().empty());
            EXPECT_TRUE(s.finishDeferredResolutions(0)) << "nothing is left to finish";
            // Without this the 200 of one run would show up in the next one, where a cancellation
            // expects no watermark.
            std::filesystem::remove_all(directory);
        }
    }
}

// What a writer killed mid-write leaves is the temporary of its atomic write: every write happens
// under the store's lock, so the next change, which holds it, knows no live writer fills one and
// removes those of the watermark, the ledger and the pending records. Other names, and what is no
// regular file, stay.
TEST_F(WatermarkStoreTest, TheTemporariesOfWritesKilledMidWayGoWithTheNextChange) {
    // The first advance finishes normally. The second is ended at its first rename, when the
    // temporary is written but not yet in place. The system gives the lock back when the process
    // ends, so the parent can take it.
    ForkedChild killed([this](ChildChannel&) {
        Store s = store();
        (void)s.advance(at(100), DesktopOperationScope::global());
        // The next write's rename, which would replace the watermark with its temporary.
        platform::testing::endAtTheFirstOf({{__NR_renameat2, 0U}});
        (void)s.advance(at(200), DesktopOperationScope::global());
    });
    ASSERT_EQ(killed.wait(), -1) << "the writer was not ended at its rename";
    // Lists only the names that begin with a dot, sorted, because the order of a directory listing
    // is not fixed and the lists are compared as a whole.
    const auto hidden = [this] {
        std::vector<std::string> names = fs::listDirectory(fs::openDirectory(directory).get());
        std::erase_if(names, [](const std::string& name) { return name.front() != '.'; });
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> leftByTheKill = hidden();
    // A single temporary, of the watermark file: an advance replaces that file first, so the kill
    // came before any temporary of the ledger existed.
    ASSERT_EQ(leftByTheKill.size(), 1u);
    EXPECT_TRUE(leftByTheKill.front().starts_with(".desktop-mutation-watermark.json.")) << leftByTheKill.front();

    // Leaves text that breaks off after the version, like a write that was cut short.
    const auto place = [](const std::string& path) { std::ofstream(path) << "{\"version\":1"; };
    place(directory + "/.desktop-mutation-targets.json.0123456789abcdef");
    // The call must create the folder, which shows that advances alone do not; only a pending
    // record needs it.
    ASSERT_EQ(::mkdir(pendingPath().c_str(), 0700), 0);
    const std::string pendingTemporary = ".11111111-2222-4333-8444-555555555555.json.fedcba9876543210";
    place(pendingPath() + "/" + pendingTemporary);
    // What no write of the store leaves.
    const std::vector<std::string> kept{".desktop-mutation-watermark.json.0123456789ABCDEF",
                                        ".desktop-mutation-watermark.lock.0123456789abcdef",
                                        ".notes.json.0123456789abcdef"};
    for (const std::string& name : kept) place(directory + "/" + name);
    // This folder and the link after it have names that fit the pattern exactly, so only their
    // kind can save them. The link points to nothing, so it has to be judged as a link and not by
    // its target.
    const std::string folder = ".desktop-mutation-targets.json.00000000000000ff";
    ASSERT_EQ(::mkdir((directory + "/" + folder).c_str(), 0700), 0);
    const std::string link = ".desktop-mutation-targets.json.0000000000000abc";
    ASSERT_EQ(::symlink("elsewhere", (directory + "/" + link).c_str()), 0);

    Store s = store();
    (void)s.beginMutation(at(300), DesktopOperationScope::global());
    std::vector<std::string> expected = kept;
    expected.push_back(folder);
    expected.push_back(link);
    std::sort(expected.begin(), expected.end());
    // Gone are the temporary left by the kill and the planted one of the ledger; the five others
    // remain.
    EXPECT_EQ(hidden(), expected);
    for (const std::string& name : pendingNames()) EXPECT_NE(name.front(), '.') << name;
    EXPECT_EQ(pendingNames().size(), 1u) << "the begun mutation's own record";
}

} // namespace
} // namespace tovik::automation
