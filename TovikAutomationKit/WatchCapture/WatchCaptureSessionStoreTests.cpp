/*
 * Checks the output directory rules against a real temporary directory. A fixture builds each
 * store with a fixed clock, and a helper sets entry times relative to the same instant, so the age
 * limits can be tested to the second. One test prepares a directory and turns the refusal into
 * text that can be compared. The other two lay out sibling sessions, age them and look at what
 * cleaning leaves on disk. Entries have to be created before they are aged, because writing into a
 * directory renews its modification time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSessionStore.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// The one instant shared by the store's clock and ageEntry. Both must use it, or the computed ages
// would drift with the real time of the run.
constexpr std::int64_t kStoreNow = 1'800'000'000;

void touchEntry(const std::string& path) {
    platform::fs::writeFileAtomically(path, platform::bytesOf("x"));
}

// Sets the entry's own modification time (a link's, not its target's) to `ageSeconds` ago.
void ageEntry(const std::string& path, std::int64_t ageSeconds) {
    // The pair is access time, then modification time. The zero nanoseconds let an entry aged 600
    // lie exactly on a ten-minute limit.
    const struct timespec times[2] = {{static_cast<std::time_t>(kStoreNow - ageSeconds), 0},
                                      {static_cast<std::time_t>(kStoreNow - ageSeconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class WatchCaptureSessionStoreTest : public ::testing::Test {
protected:
    WatchCaptureSessionStore store(const std::string& outputRoot, std::int64_t minutes = 10,
                                   bool managed = true) {
        // Aggregate initialisation follows the member order of the store, so reordering its fields
        // changes what these values mean.
        return WatchCaptureSessionStore{
            outputRoot, minutes, managed, "session-7",
            std::make_shared<platform::FixedWallClock>(
                platform::Date::fromSecondsSince1970(static_cast<double>(kStoreNow)))};
    }

    // Turns the outcome into one comparable string. Exceptions of other types pass through, so the
    // case of a file in the directory's place calls prepareOutputRoot directly.
    std::string refusal(const WatchCaptureSessionStore& store) {
        try {
            store.prepareOutputRoot();
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
        return "accepted";
    }

    platform::testing::TempDir dir_;
};

TEST_F(WatchCaptureSessionStoreTest, PreparesADirectoryFreeOfCaptureArtifacts) {
    const std::string root = dir_.path("a/b/session");
    EXPECT_EQ(refusal(store(root)), "accepted");
    EXPECT_TRUE(platform::fs::itemExists(root));
    EXPECT_EQ(refusal(store(root)), "accepted");

    // Near misses that must stay acceptable: a wrong ending, a leading dot, and a name that merely
    // begins like a kept frame.
    touchEntry(root + "/notes.txt");
    platform::fs::createDirectories(root + "/keep-0001.png.d", 0700);
    touchEntry(root + "/.metadata.json");
    touchEntry(root + "/keep-0001.pngx");
    EXPECT_EQ(refusal(store(root)), "accepted");

    touchEntry(root + "/keep-0001.PNG");
    EXPECT_EQ(refusal(store(root)),
              "File I/O error: Capture output directory already contains capture artifacts "
              "(keep-0001.PNG); choose an empty directory");
    // Together with keep-0001.PNG the directory now holds seven artifacts. In text order '.' sorts
    // before '0', so keep-.png leads the kept frames, and keep-0003.png and metadata.json fall
    // beyond the five that are named.
    for (const char* name :
         {"metadata.json", "contact.png", "action.json", "keep-0003.png", "keep-0002.Png", "keep-.png"}) {
        touchEntry(root + "/" + name);
    }
    EXPECT_EQ(refusal(store(root)),
              "File I/O error: Capture output directory already contains capture artifacts "
              "(action.json, contact.png, keep-.png, keep-0001.PNG, keep-0002.Png); choose an "
              "empty directory");
    EXPECT_TRUE(platform::fs::itemExists(root + "/keep-0003.png"));

    // A plain file where the directory should be gives a system error, not the artifact refusal.
    touchEntry(dir_.path("occupied"));
    EXPECT_THROW(store(dir_.path("occupied")).prepareOutputRoot(), platform::PosixError);
}

TEST_F(WatchCaptureSessionStoreTest, AutocleanRemovesOldSiblingsOnlyInManagedFolders) {
    const std::string sessions = dir_.path("watch-sessions");
    const std::string current = sessions + "/current";
    platform::fs::createDirectories(current, 0700);
    platform::fs::createDirectories(sessions + "/old-one/frames", 0700);
    touchEntry(sessions + "/old-one/frames/keep-0000.png");
    platform::fs::createDirectories(sessions + "/old-two", 0700);
    platform::fs::createDirectories(sessions + "/at-cutoff", 0700);
    platform::fs::createDirectories(sessions + "/fresh", 0700);
    platform::fs::createDirectories(sessions + "/.hidden-old", 0700);
    const std::string outside = dir_.path("outside");
    platform::fs::createDirectories(outside, 0700);
    touchEntry(outside + "/kept.txt");
    ASSERT_EQ(::symlink(outside.c_str(), (sessions + "/old-link").c_str()), 0);
    // With ten minutes configured the limit is 600 seconds: 601 is removed and 600 itself stays.
    ageEntry(sessions + "/old-one", 601);
    ageEntry(sessions + "/old-two", 7200);
    ageEntry(sessions + "/at-cutoff", 600);
    ageEntry(sessions + "/fresh", 30);
    ageEntry(sessions + "/.hidden-old", 7200);
    ageEntry(sessions + "/old-link", 9000);
    ageEntry(current, 9000);

    EXPECT_FALSE(store(current, 10, false).performAutoclean());
    EXPECT_FALSE(store(current, 0).performAutoclean());
    // This many minutes cannot be expressed in seconds in 64 bits; the answer must be that nothing
    // is old enough, not a wrapped limit that removes siblings.
    EXPECT_FALSE(store(current, std::numeric_limits<std::int64_t>::max()).performAutoclean());
    EXPECT_TRUE(platform::fs::itemExists(sessions + "/old-two"));

    // The trailing slash must not hide which entry is the current session or which folder is its
    // parent.
    const auto warning = store(current + "/").performAutoclean();
    ASSERT_TRUE(warning);
    // The three are old-one, old-two and the link. The current session is 9000 seconds old and is
    // still spared.
    EXPECT_EQ(*warning,
              (CaptureWarning{CaptureWarning::Code::autoclean, "Autoclean removed 3 old capture sessions",
                              std::map<std::string, std::string>{{"session", "session-7"}}}));
    EXPECT_FALSE(platform::fs::itemExists(sessions + "/old-one"));
    EXPECT_FALSE(platform::fs::itemExists(sessions + "/old-two"));
    EXPECT_FALSE(platform::fs::itemExists(sessions + "/old-link"));
    EXPECT_TRUE(platform::fs::itemExists(outside + "/kept.txt"));
    EXPECT_TRUE(platform::fs::itemExists(sessions + "/at-cutoff"));
    EXPECT_TRUE(platform::fs::itemExists(sessions + "/fresh"));
    EXPECT_TRUE(platform::fs::itemExists(sessions + "/.hidden-old"));
    EXPECT_TRUE(platform::fs::itemExists(current));
    EXPECT_FALSE(store(current).performAutoclean());
}

TEST_F(WatchCaptureSessionStoreTest, AutocleanLeavesUnmanagedParentsAlone) {
    const std::string other = dir_.path("sessions-of-mine");
    platform::fs::createDirectories(other + "/current", 0700);
    platform::fs::createDirectories(other + "/old", 0700);
    // Far beyond the limit, so the parent's unmanaged name is the one thing that protects this
    // entry.
    ageEntry(other + "/old", 100000);
    EXPECT_FALSE(store(other + "/current").performAutoclean());
    EXPECT_TRUE(platform::fs::itemExists(other + "/old"));
    // The parent has a managed name but does not exist, which must give no warning and no failure.
    EXPECT_FALSE(store(dir_.path("capture-sessions/missing")).performAutoclean());
    EXPECT_TRUE(WatchCaptureSessionStore::autocleanRootNames().contains("capture-sessions"));
}

} // namespace
} // namespace tovik::automation
