/*
 * Exercises a SnapshotStorageActor against real files in a temporary directory: saving and loading
 * the record snapshot.json, and taking and settling the mutation lease mutation-receipt.json
 * beside it. The tests damage, swap, pad or link those files between calls, then check both the
 * answer and what is left on disk. Faults that are hard to cause from outside come in through
 * FileSeams hooks, which run at chosen points inside a load or a begin. Two tests starve a forked
 * child of descriptors or memory and have it report single y or n characters to the parent. The
 * shared rule is that a load removes a damaged record but keeps one it merely failed to read,
 * while a lease that cannot be read goes on blocking.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DescriptorExhaustion.hpp"
#include "Platform/Testing/DirectoryEvents.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStorageActor.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikFoundation/SharedVocabulary/JSONCoding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using testing::makeMarkedDirectory;
using testing::readTextFile;
using testing::writeTextFile;
const std::string kId = "ps1_0123456789abcdef0123456789abcdef";
// Built from kId at run time. Constants in one source file are initialised from top to bottom, so
// this one has to stay below kId.
const std::string kStale =
    "Snapshot is stale: Snapshot '" + kId +
    "' already drove a mutation whose result requires a fresh observation. Inspect the window again with "
    "desktop_inspect for a fresh snapshot.";

// GoogleTest builds a new fixture for each test, so no test sees another's files. Members are
// initialised in the order declared, and directory needs temp to exist first.
class SnapshotStorageActorTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    // The clock stands still, so two calls of record() give equal values. The comparisons of a
    // loaded snapshot with a fresh record() depend on that.
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(800000000));
    SnapshotStorageActor storage{clock};
    // The directory carries the ownership marker for kId. A plain mkdir lacks it, which is how the
    // first test gets a directory that saving must refuse.
    std::string directory = makeMarkedDirectory(temp.path(), kId, kId);

    // The smallest record in use here: layout version 1, no image paths and no elements. Tests
    // that need bulk take recordOfElements instead.
    UIAutomationSnapshot record() const {
        return UIAutomationSnapshot(1, 42, std::nullopt, std::nullopt, {}, clock->now());
    }
    std::string leasePath() const { return platform::fs::join(directory, "mutation-receipt.json"); }
    // Decodes the lease from disk rather than trusting what beginMutation returned, so it shows
    // what another process would find.
    StoredSnapshotMutationLease storedLease() const {
        return JSONCoding::makeDecoder().decode<StoredSnapshotMutationLease>(readTextFile(leasePath()));
    }
    // Returns the message of a refused settlement, or "no failure" once the settlement went
    // through, in which case the lease file has really changed or gone. An exception that is not a
    // SnapshotError passes through and fails the test.
    std::string leaseFailure(const SnapshotMutationLease& lease, bool requiresFreshObservation) {
        try {
            storage.finishMutation(lease, requiresFreshObservation, directory);
        } catch (const SnapshotError& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }
    // Probes whether the snapshot is blocked. If it is not, the call takes a lease that nobody
    // here holds or releases, so use it where a refusal is expected.
    std::string beginFailure() {
        try {
            storage.beginMutation(kId, directory);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }
};

TEST_F(SnapshotStorageActorTest, RecordsAreSavedOnlyIntoOwnedDirectoriesAndUnusableOnesAreDropped) {
    storage.saveSnapshot(kId, record(), directory);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record());

    const std::string unowned = "ps1_11111111111111111111111111111111";
    // The directory exists and can be written to but has no marker, so the refusal below is about
    // ownership and not about access.
    ASSERT_EQ(::mkdir(temp.path(unowned).c_str(), 0700), 0);
    EXPECT_THROW(storage.saveSnapshot(unowned, record(), temp.path(unowned)), SnapshotError);
    EXPECT_FALSE(platform::fs::itemExists(temp.path(unowned + "/snapshot.json")));

    // A record of another version is not read but kept, whatever it holds besides its version;
    // only a damaged one goes.
    auto version2 = readTextFile(platform::fs::join(directory, "snapshot.json"));
    // 13 is the length of "version" : 1 with its quotes and the spaces the encoder puts round the
    // colon. If the encoder's spacing changed, find would return npos and replace would throw
    // std::out_of_range.
    version2.replace(version2.find("\"version\" : 1"), 13, "\"version\" : 2");
    // A record is kept when it is a whole JSON object whose version is an integer other than 1.
    // The half-length text began as version 2 but no longer parses, so it counts as damaged.
    const struct {
        std::string name;
        std::string content;
        bool kept;
    } records[] = {
        {"this layout, version 2", version2, true},
        {"another layout, version 0", R"({"version":0,"elements":[]})", true},
        {"version 2 cut off", version2.substr(0, version2.size() / 2), false},
        {"version 1 without its elements", R"({"version":1,"lastUpdateTime":"2026-01-01T00:00:00Z"})", false},
        {"a version that is no integer", R"({"version":"2"})", false},
        {"a version with a fraction", R"({"version":2.5})", false},
        {"no version", R"({"uiMap":{}})", false},
        {"no object", "[2]", false},
    };
    // Inside this loop the name record means the table row and hides the fixture's record()
    // method.
    for (const auto& record : records) {
        SCOPED_TRACE(record.name);
        writeTextFile(platform::fs::join(directory, "snapshot.json"), record.content);
        // The image stands beside each bad record to show that dropping the record leaves its
        // neighbours in place.
        writeTextFile(platform::fs::join(directory, "raw.png"), "png");
        EXPECT_FALSE(storage.loadSnapshot(kId, directory));
        EXPECT_EQ(platform::fs::itemExists(platform::fs::join(directory, "snapshot.json")), record.kept);
        if (record.kept) {
            EXPECT_EQ(readTextFile(platform::fs::join(directory, "snapshot.json")), record.content);
        }
        EXPECT_TRUE(platform::fs::itemExists(platform::fs::join(directory, "raw.png")));
    }

    // The link leads to a perfectly good record, so the failed load can only be due to the link.
    // The last row of the table must be one that gets removed: a leftover snapshot.json would make
    // symlink fail with EEXIST.
    writeTextFile(temp.path("elsewhere.json"), JSONCoding::makeEncoder().encode(record()));
    ASSERT_EQ(::symlink(temp.path("elsewhere.json").c_str(),
                        platform::fs::join(directory, "snapshot.json").c_str()),
              0);
    EXPECT_FALSE(storage.loadSnapshot(kId, directory));
    EXPECT_THROW(storage.saveSnapshot(kId, record(), directory), SnapshotError);
    EXPECT_TRUE(platform::fs::itemExists(platform::fs::join(directory, "snapshot.json")))
        << "a link is left alone";
}

TEST_F(SnapshotStorageActorTest, OneLeaseAtATimeAndAConsumedSnapshotStaysBlocked) {
    EXPECT_THROW(storage.beginMutation(kId, directory), SnapshotError) << "no record yet";
    storage.saveSnapshot(kId, record(), directory);

    const auto first = storage.beginMutation(kId, directory);
    EXPECT_EQ(beginFailure(), kStale);
    EXPECT_EQ(storedLease().lease, first);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::pending);
    EXPECT_NE(readTextFile(leasePath()).find(first.token.uuidString()), std::string::npos)
        << "upper-case token";

    // The right snapshot with a different token. The refusal must leave the stored lease
    // untouched, because first is settled successfully straight after.
    const SnapshotMutationLease other{kId, platform::UUID::random()};
    EXPECT_EQ(leaseFailure(other, false),
              "Storage error: Mutation lease for snapshot '" + kId + "' changed before completion");
    // Settling with false deletes the lease file. That frees the snapshot for second, and it is
    // why settling first again reports that the lease disappeared.
    storage.finishMutation(first, false, directory);
    EXPECT_FALSE(platform::fs::itemExists(leasePath()));
    EXPECT_EQ(leaseFailure(first, false),
              "Storage error: Mutation lease for snapshot '" + kId + "' disappeared before completion");

    const auto second = storage.beginMutation(kId, directory);
    EXPECT_NE(second.token, first.token);
    // Settling with true keeps the file and changes its state, so the snapshot stays blocked after
    // the mutation has ended.
    storage.finishMutation(second, true, directory);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::requiresFreshObservation);
    EXPECT_EQ(storedLease().lease, second);
    EXPECT_EQ(beginFailure(), kStale);
    // The holder may settle again without an error, but a later false does not lift the block: the
    // state stays requiresFreshObservation.
    storage.finishMutation(second, false, directory);
    storage.finishMutation(second, true, directory);
    EXPECT_EQ(storedLease().state, StoredSnapshotMutationLease::State::requiresFreshObservation);
    // The file now holds second's token, so the old lease is told that it changed, not that it
    // disappeared.
    EXPECT_EQ(leaseFailure(first, true),
              "Storage error: Mutation lease for snapshot '" + kId + "' changed before completion");
}

TEST_F(SnapshotStorageActorTest, AnUnreadableLeaseBlocksFailClosed) {
    storage.saveSnapshot(kId, record(), directory);
    const auto lease = storage.beginMutation(kId, directory);
    auto text = readTextFile(leasePath());
    // Tokens are compared by value: a lower-case token still names the lease.
    const auto token = lease.token.uuidString();
    auto lower = token;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text.replace(text.find(token), token.size(), lower);
    writeTextFile(leasePath(), text);
    // This must succeed despite the lower-case token, and it also writes the state name that the
    // next step looks for.
    storage.finishMutation(lease, true, directory);

    text = readTextFile(leasePath());
    // 24 is the length of requiresFreshObservation. The word put in its place is no state the
    // decoder accepts, so the file is still valid JSON but not a readable lease.
    text.replace(text.find("requiresFreshObservation"), 24, "released");
    writeTextFile(leasePath(), text);
    EXPECT_EQ(leaseFailure(lease, false), "Storage error: Mutation lease for snapshot '" + kId +
                                              "' is unreadable; the snapshot remains blocked");
    EXPECT_EQ(beginFailure(), kStale);
    EXPECT_EQ(readTextFile(leasePath()), text) << "a failed settlement changes nothing";
}

TEST_F(SnapshotStorageActorTest, TheLeaseIsCreatedInPlaceWithoutTheRenameSomeFileSystemsRefuse) {
    storage.saveSnapshot(kId, record(), directory);
    // Watching starts after the save, so the events of writing the record are not in the list
    // compared below.
    platform::testing::DirectoryEvents events(directory);
    // With a mask of 0 the file gets exactly the mode it was created with. Under a mask such as
    // 077, a lease created with 0666 would also come out as 0600 and the permission check would
    // prove nothing. The mask belongs to the whole process, so it is put back right after the
    // call.
    const mode_t previous = ::umask(0);
    const auto lease = storage.beginMutation(kId, directory);
    ::umask(previous);
    EXPECT_EQ(events.drain(), std::vector<std::string>{"create mutation-receipt.json"})
        << "no temporary renamed into place: NFS and many FUSE file systems refuse RENAME_NOREPLACE";
    EXPECT_EQ(storedLease().lease, lease);
    EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, leasePath()).permissions, 0600u);
    EXPECT_EQ(beginFailure(), kStale);
}

TEST_F(SnapshotStorageActorTest, ALeaseWhoseDirectorySyncFailsIsRemovedSoNothingStaysBlocked) {
    // The seam below holds this variable by reference, so assigning a new function later changes
    // what failingSync does although the actor is already built.
    std::function<void()> meanwhile = [] {};
    SnapshotStorageActor::FileSeams failingSyncSeams;
    failingSyncSeams.leaseDirectorySync = [&](std::int32_t, const std::string&) {
        meanwhile();
        throw platform::PosixError(EIO, "fsync", directory);
    };
    SnapshotStorageActor failingSync{clock, failingSyncSeams};
    storage.saveSnapshot(kId, record(), directory);
    // Both returns must have the same type for the lambda's return type to be deduced, hence the
    // explicit std::string at the end.
    const auto beginFailing = [&] {
        try {
            failingSync.beginMutation(kId, directory);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return std::string("no failure");
    };
    const auto reported = beginFailing();
    EXPECT_TRUE(reported.starts_with("Storage error: Could not reserve snapshot '" + kId + "' for mutation: "))
        << reported;
    EXPECT_FALSE(platform::fs::itemExists(leasePath())) << "a lease that nobody holds would block the snapshot";
    // A full begin and release by the ordinary actor shows that the snapshot is free, and leaves
    // no lease behind for the second half of the test.
    storage.finishMutation(storage.beginMutation(kId, directory), false, directory);

    // A lease file that is no longer the one this call made is somebody else's: it stays, and
    // the snapshot is reported as held.
    meanwhile = [&] {
        // The same snapshot under another token: a lease that a different process could have
        // taken.
        const StoredSnapshotMutationLease theirs{SnapshotMutationLease{kId, platform::UUID::random()},
                                                 StoredSnapshotMutationLease::State::pending, clock->now()};
        writeTextFile(platform::fs::join(directory, "theirs.json"), JSONCoding::makeEncoder().encode(theirs));
        const auto directoryFd = platform::fs::openDirectory(directory);
        // Renaming puts a different file under the lease's name, where rewriting the old one in
        // place might not. The call under test has to notice that the name no longer leads to the
        // file it created.
        platform::fs::renameAt(directoryFd.get(), "theirs.json", directoryFd.get(), "mutation-receipt.json",
                               platform::fs::RenameMode::replace);
    };
    EXPECT_EQ(beginFailing(), kStale);
    EXPECT_TRUE(platform::fs::itemExists(leasePath()));
}

TEST_F(SnapshotStorageActorTest, ABadRecordIsRemovedOnlyWhileItIsStillTheFileThatWasRead) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto good = readTextFile(recordPath);
    writeTextFile(temp.path("elsewhere.json"), good);
    // swapIn runs between the reading of the bad record and its removal; left is the type of entry
    // that must still be at the name afterwards.
    struct Swap {
        const char* label;
        std::function<void()> swapIn;
        platform::fs::FileType left;
    };
    const std::vector<Swap> swaps{
        // Another process saves a good record (atomically) while this one reads the bad one.
        {"a newer record", [&] { writeTextFile(recordPath, good); }, platform::fs::FileType::regular},
        {"a symbolic link",
         [&] {
             // A failed ASSERT returns from this lambda only, not from the test, so the checks
             // after the load still run.
             ASSERT_EQ(::unlink(recordPath.c_str()), 0);
             ASSERT_EQ(::symlink(temp.path("elsewhere.json").c_str(), recordPath.c_str()), 0);
         },
         platform::fs::FileType::symbolicLink},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.label);
        writeTextFile(recordPath, good.substr(0, good.size() / 2));
        SnapshotStorageActor::FileSeams swappingSeams;
        swappingSeams.afterRecordRead = swap.swapIn;
        SnapshotStorageActor swapping{clock, swappingSeams};
        EXPECT_FALSE(swapping.loadSnapshot(kId, directory)) << "what was read was cut off";
        // Fatal on purpose, since the status and content checks that follow need an entry at this
        // name.
        ASSERT_TRUE(platform::fs::itemExists(recordPath));
        EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, recordPath).type, swap.left);
        // In the link case the target is compared, which shows that the removal did not reach
        // through the link.
        EXPECT_EQ(readTextFile(swap.left == platform::fs::FileType::regular ? recordPath
                                                                            : temp.path("elsewhere.json")),
                  good);
        ::unlink(recordPath.c_str());
    }
    writeTextFile(recordPath, good);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record()) << "the record another process saved is whole";
}

// The names in a snapshot directory other than the record and its marker: what a removal set
// aside and never put back would show up as.
std::vector<std::string> strayRecordEntries(const std::string& directory) {
    // Any other name counts, so a lease file would be reported as a stray too. Callers must have
    // none in place.
    std::vector<std::string> stray;
    for (const auto& name :
         platform::fs::listDirectory(platform::fs::openDirectory(directory).get(), directory))
        if (name != "snapshot.json" && name != ".producer-bound-reference")
            stray.push_back(name);
    return stray;
}

TEST_F(SnapshotStorageActorTest, ARecordThisProcessHasNoDescriptorToOpenStaysAndTheNextLoadReadsIt) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto saved = readTextFile(recordPath);
    // The limit binds a whole process, so it is lowered in a child only. Finding the owned
    // directory and loading each hold two descriptors at a time (the directory and one file in
    // it); the child leaves exactly two free, and the step before the open takes one of them.
    // The next load runs under the limit the child started with: decoding has the sanitizers
    // look at memory through a pipe of their own.
    platform::testing::proveErrorTypesBeforeDescriptorsRunOut();
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        // Lets the hook starve the first load and do nothing during the second, which uses the
        // same actor.
        bool fill = true;
        int filler = -1;
        bool noneLeftAtOpen = false;
        SnapshotStorageActor::FileSeams starvedSeams;
        starvedSeams.beforeRecordOpen = [&] {
            if (!fill)
                return;
            // The load already holds the directory, so this takes the last free descriptor and
            // stays open until the load has returned. The second dup only proves that none is
            // left; errno is read before another call can change it.
            filler = ::dup(0);
            const int probe = ::dup(0);
            noneLeftAtOpen = filler >= 0 && probe < 0 && errno == EMFILE;
            if (probe >= 0)
                ::close(probe);
        };
        SnapshotStorageActor starved{clock, starvedSeams};
        // dup returns the lowest free number, so these two are the numbers the load will get once
        // they are closed again.
        const int first = ::dup(0);
        const int second = ::dup(0);
        if (first < 0 || second < 0)
            throw std::runtime_error("no descriptors to start with");
        ::close(first);
        ::close(second);
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("getrlimit");
        const rlimit startingLimit = limit;
        // The limit is one more than the highest number allowed. If the free numbers are 5 and 6,
        // it becomes 7; if they are 5 and 9 because 6 to 8 are taken, it becomes 10. Either way
        // exactly two are free.
        limit.rlim_cur = static_cast<rlim_t>(std::max(first, second) + 1);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("setrlimit");

        const bool loadedWithoutDescriptor = starved.loadSnapshot(kId, directory).has_value();
        const bool keptAfterIt = platform::fs::itemExists(recordPath);
        fill = false;
        if (filler >= 0)
            ::close(filler);
        // Only the soft limit was lowered, so an ordinary process may raise it again to where it
        // was.
        if (::setrlimit(RLIMIT_NOFILE, &startingLimit) != 0)
            throw std::runtime_error("setrlimit");
        const bool nextLoadReadIt = starved.loadSnapshot(kId, directory) == record();
        // The parent receives these by position, so the order here must match the order of its
        // receive calls. The answers are sent because an expectation that failed in the child
        // would not be counted in the parent.
        for (const bool answer : {noneLeftAtOpen, loadedWithoutDescriptor, keptAfterIt, nextLoadReadIt})
            channel.send(answer ? 'y' : 'n');
    });
    EXPECT_EQ(child.receive(), 'y') << "the open of the record met no descriptor to spare (EMFILE)";
    EXPECT_EQ(child.receive(), 'n') << "a record that could not be opened is not read";
    EXPECT_EQ(child.receive(), 'y') << "the reader's fault is not the record's: it stays";
    EXPECT_EQ(child.receive(), 'y') << "with descriptors free again, the next load reads it";
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readTextFile(recordPath), saved);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record());
}

TEST_F(SnapshotStorageActorTest, ARecordWhoseDecodingRanOutOfMemoryStaysAndTheNextLoadReadsIt) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto saved = readTextFile(recordPath);
    SnapshotStorageActor::FileSeams outOfMemorySeams;
    // Thrown where decoding starts, so the file has been opened and read but nothing has been
    // learned about its content.
    outOfMemorySeams.decodingRecord = [] { throw std::bad_alloc(); };
    SnapshotStorageActor outOfMemory{clock, outOfMemorySeams};
    std::optional<UIAutomationSnapshot> loaded;
    EXPECT_NO_THROW(loaded = outOfMemory.loadSnapshot(kId, directory)) << "a load never raises";
    EXPECT_FALSE(loaded);
    EXPECT_EQ(readTextFile(recordPath), saved) << "running out of memory says nothing of the record";
    EXPECT_EQ(storage.loadSnapshot(kId, directory), record());
}

TEST_F(SnapshotStorageActorTest, TheRemovalOfABadRecordNeverTakesARecordSavedBetweenItsSteps) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto good = readTextFile(recordPath);
    // Another process saves a good record (atomically: a new file renamed over the name) while
    // this one removes the bad record it read.
    const auto saveGood = [&] { writeTextFile(recordPath, good); };
    // Each row fixes the moment at which the good record arrives and, through the hooks, whether
    // the file system allows the gentler ways of moving a file. Two moments with and without
    // refusal make the four rows.
    struct Step {
        const char* label;
        platform::fs::SameFileRemovalHooks hooks;
    };
    // Some FUSE and shared-folder mounts refuse both the rename that replaces nothing and links.
    const auto refusedRename = [](std::int32_t, const std::string&, const std::string&) { return EINVAL; };
    const auto refusedLink = [](std::int32_t, const std::string&, const std::string&) { return EPERM; };
    const std::vector<Step> steps{
        {"after the name was seen to hold the bad record", {.afterIdentityCheck = saveGood}},
        {"after the bad record was set aside", {.afterSetAside = saveGood}},
        {"after the name was seen to hold the bad record, where renames that replace nothing and links "
         "are refused",
         {.afterIdentityCheck = saveGood, .renameWithoutReplacing = refusedRename, .hardLink = refusedLink}},
        {"after the bad record was set aside, where renames that replace nothing and links are refused",
         {.afterSetAside = saveGood, .renameWithoutReplacing = refusedRename, .hardLink = refusedLink}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        // The previous round ended with the good record in place, so each round has to put a
        // damaged one back first.
        writeTextFile(recordPath, good.substr(0, good.size() / 2));
        SnapshotStorageActor::FileSeams removingSeams;
        removingSeams.recordRemoval = step.hooks;
        SnapshotStorageActor removing{clock, removingSeams};
        EXPECT_FALSE(removing.loadSnapshot(kId, directory)) << "what was read was cut off";
        EXPECT_EQ(readTextFile(recordPath), good) << "the record saved meanwhile survives";
        EXPECT_EQ(strayRecordEntries(directory), std::vector<std::string>{}) << "nothing is left aside";
        EXPECT_EQ(storage.loadSnapshot(kId, directory), record());
    }
}

// A record of `count` elements in which every text field holds `textLength` characters: ids,
// roles and children as a traversal names them, the rest filled to the length given.
UIAutomationSnapshot recordOfElements(const platform::Date& at, std::int64_t count, std::size_t textLength) {
    // The elements form a tree ten wide: element i has children 10i+1 to 10i+10, cut off at count,
    // and its parent is (i-1)/10. With a count of 25, element 2 has children 21 to 24, and element
    // 23 finds its parent at 22/10 = 2. Element 0 has no parent.
    std::map<std::string, UIElement> elements;
    const std::string text(textLength, 't');
    for (std::int64_t index = 0; index < count; ++index) {
        UIElement element;
        element.id = "elem_" + std::to_string(index);
        element.elementId = "element_" + std::to_string(index);
        element.role = "AXStaticText";
        element.title = element.label = element.value = element.description = element.help =
            element.roleDescription = element.identifier = element.keyboardShortcut = text;
        element.confidence = 0.95;
        element.frame = platform::Rect(1234.5, 678.25, 320.75, 24.5);
        element.isActionable = true;
        element.isEnabled = element.isSelected = element.isValueSettable = true;
        if (index > 0)
            element.parentId = "elem_" + std::to_string((index - 1) / 10);
        for (std::int64_t child = index * 10 + 1; child <= index * 10 + 10 && child < count; ++child)
            element.children.push_back("elem_" + std::to_string(child));
        // The key is copied before the element is moved, because a pair constructs its first
        // member before its second.
        elements.emplace(element.id, std::move(element));
    }
    return UIAutomationSnapshot(1, 42, "/Users/someone/.tovik/snapshots/raw.png",
                                "/Users/someone/.tovik/snapshots/annotated.png", std::move(elements), at,
                                std::string(textLength, 'a'), std::string(textLength, 'b'), 4242,
                                std::string(textLength, 'w'), platform::Rect(0, 0, 2560, 1440));
}

TEST_F(SnapshotStorageActorTest, ARecordOfAFullDefaultTraversalIsSavedAndReadWellInsideTheBound) {
    // The default traversal budget collects at most 1000 elements; here every one of their eight
    // free texts holds 200 characters, far more than a title or label takes.
    const auto large = recordOfElements(clock->now(), 1000, 200);
    const auto encoded = JSONCoding::makeEncoder().encode(large);
    RecordProperty("recordBytes", std::to_string(encoded.size()));
    // The free texts alone come to 1000 x 8 x 200 = 1,600,000 characters, so with the factor of 4
    // this fails for any bound of 6,400,000 bytes or less.
    EXPECT_LT(static_cast<std::int64_t>(encoded.size()) * 4, SnapshotStorageActor::maximumRecordBytes)
        << encoded.size() << " bytes: the bound must leave room for a raised budget and long values";
    storage.saveSnapshot(kId, large, directory);
    EXPECT_EQ(storage.loadSnapshot(kId, directory), large);
}

TEST_F(SnapshotStorageActorTest, ARecordWhoseParseRanOutOfMemoryStaysAndTheNextLoadReadsIt) {
    // Its texts are long enough that reading one makes the parser grow its buffer past
    // `refusedSize`, while nothing between the start of the decoding and the parse allocates as
    // much: the allocation that fails is the parser's own.
    constexpr std::size_t textLength = 1 << 18;
    // 131072, half of the 262144 characters in each text. A buffer that ends up holding a whole
    // text must at some point ask for more than this.
    constexpr std::size_t refusedSize = textLength / 2;
    // One element with eight long texts, plus three on the snapshot itself, makes 11 x 262144,
    // about 2.9 million characters. That has to stay under maximumRecordBytes or the save below
    // would fail.
    const auto large = recordOfElements(clock->now(), 1, textLength);
    storage.saveSnapshot(kId, large, directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto saved = readTextFile(recordPath);
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel& channel) {
        SnapshotStorageActor::FileSeams parseOutOfMemorySeams;
        // Armed at the start of decoding and no earlier, so that the large buffer for the file's
        // bytes is not what gets refused.
        parseOutOfMemorySeams.decodingRecord = [] {
            platform::testing::AllocationRefusal::armForSize(refusedSize);
        };
        SnapshotStorageActor parseOutOfMemory{clock, parseOutOfMemorySeams};
        bool raised = false;
        bool loaded = false;
        try {
            loaded = parseOutOfMemory.loadSnapshot(kId, directory).has_value();
        } catch (...) {
            raised = true;
        }
        // Ends the refusal before the remaining answers are gathered, since the next load needs
        // its large allocations to succeed.
        platform::testing::AllocationRefusal::armForSize(0);
        // Exactly one: with none refused, the rest of the test would say nothing about running out
        // of memory.
        const bool refusedOnce = platform::testing::AllocationRefusal::refusedCount() == 1;
        const bool keptAfterIt = platform::fs::itemExists(recordPath);
        const bool nextLoadReadIt = storage.loadSnapshot(kId, directory) == large;
        for (const bool answer : {refusedOnce, raised, loaded, keptAfterIt, nextLoadReadIt})
            channel.send(answer ? 'y' : 'n');
    });
    EXPECT_EQ(child.receive(), 'y') << "one allocation of the decoding was refused";
    EXPECT_EQ(child.receive(), 'n') << "a load never raises";
    EXPECT_EQ(child.receive(), 'n') << "a record whose parse ran out of memory is not read";
    EXPECT_EQ(child.receive(), 'y') << "running out of memory says nothing of the record: it stays";
    EXPECT_EQ(child.receive(), 'y') << "with memory to spare, the next load reads it";
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readTextFile(recordPath), saved);
    // The child counts in its own copy of the process memory, so the parent's count must still be
    // 0.
    EXPECT_EQ(platform::testing::AllocationRefusal::refusedCount(), 0)
        << "nothing was refused outside the child";
}

TEST_F(SnapshotStorageActorTest, ARecordPastTheBoundIsNeitherWrittenNorReadAndOnDiskIsABadRecord) {
    storage.saveSnapshot(kId, record(), directory);
    const auto recordPath = platform::fs::join(directory, "snapshot.json");
    const auto good = readTextFile(recordPath);
    const auto bound = static_cast<std::size_t>(SnapshotStorageActor::maximumRecordBytes);

    // One element whose value alone is as large as the bound: saving it fails and the record on
    // disk stays as it was.
    auto oversized = record();
    UIElement document;
    document.id = "elem_0";
    document.elementId = "element_0";
    document.role = "AXTextArea";
    // The value fills the bound by itself, so its quotes and the rest of the record push the
    // encoded size past it.
    document.value = std::string(bound, 'v');
    oversized.uiMap.emplace(document.id, document);
    try {
        storage.saveSnapshot(kId, oversized, directory);
        ADD_FAILURE() << "a record past the bound was written";
    } catch (const SnapshotError& error) {
        EXPECT_TRUE(
            error.localizedDescription().starts_with("Storage error: Snapshot '" + kId + "' record of "))
            << error.localizedDescription();
    }
    EXPECT_EQ(readTextFile(recordPath), good);

    // A good record padded with white space (which JSON allows after a value) to a given size.
    const auto padded = [&](std::size_t size) { return good + std::string(size - good.size(), ' '); };
    struct OnDisk {
        const char* label;
        std::function<void()> place;
        bool read;
    };
    const std::vector<OnDisk> cases{
        {"exactly at the bound", [&] { writeTextFile(recordPath, padded(bound)); }, true},
        {"one byte past the bound", [&] { writeTextFile(recordPath, padded(bound + 1)); }, false},
        // Refused by its size, without a byte of it read.
        {"a terabyte (sparse)",
         [&] {
             // Extending the file leaves a hole that takes up no disk space. The shift gives
             // 1,099,511,627,776 bytes and needs the LL, as an int is too narrow for it.
             writeTextFile(recordPath, good);
             ASSERT_EQ(::truncate(recordPath.c_str(), 1LL << 40), 0);
         },
         false},
    };
    for (const auto& onDisk : cases) {
        SCOPED_TRACE(onDisk.label);
        // Writes the file anew for each case, because a refused record has been removed by the
        // time the next one starts.
        onDisk.place();
        if (onDisk.read) {
            EXPECT_EQ(storage.loadSnapshot(kId, directory), record());
            EXPECT_TRUE(platform::fs::itemExists(recordPath));
        } else {
            EXPECT_FALSE(storage.loadSnapshot(kId, directory));
            EXPECT_FALSE(platform::fs::itemExists(recordPath)) << "too large is a bad record: removed";
        }
    }
}

TEST_F(SnapshotStorageActorTest, ALeaseFilePastItsBoundIsUnreadableAndKeepsTheSnapshotBlocked) {
    storage.saveSnapshot(kId, record(), directory);
    const auto lease = storage.beginMutation(kId, directory);
    const auto stored = readTextFile(leasePath());
    const auto bound = static_cast<std::size_t>(SnapshotStorageActor::maximumLeaseBytes);
    // White space after the value is valid JSON, so the one byte too many is the sole reason this
    // lease cannot be read.
    writeTextFile(leasePath(), stored + std::string(bound + 1 - stored.size(), ' '));
    EXPECT_EQ(leaseFailure(lease, false), "Storage error: Mutation lease for snapshot '" + kId +
                                              "' is unreadable; the snapshot remains blocked");
    EXPECT_EQ(beginFailure(), kStale);
    // The same lease at exactly the bound. It can still be settled because the refused attempts
    // above left its token and state as they were.
    writeTextFile(leasePath(), stored + std::string(bound - stored.size(), ' '));
    storage.finishMutation(lease, false, directory);
    EXPECT_FALSE(platform::fs::itemExists(leasePath())) << "a lease at its bound is read and released";
}

} // namespace
} // namespace tovik::automation
