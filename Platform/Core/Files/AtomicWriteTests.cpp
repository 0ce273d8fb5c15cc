/*
 * Runs the atomic write, create, in-place create and copy functions against a real temporary
 * directory. Tests act on names relative to an open directory descriptor or on full paths, then
 * check content, mode and inode with the helpers below. Comparing the complete set of names in the
 * directory is what exposes a leftover temporary. Failures come from the kernel itself, such as a
 * directory at the target or a file-size limit, or from an injected sync function, and are
 * compared by error number.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/DirectoryEvents.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hidden names are included, since the iterator skips only "." and "..", so a leftover temporary
// shows up. A set makes the comparison independent of listing order.
std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

// Uses lstat, so a link at the path is reported as a link and not as the file it points at. If the
// call fails, the test is marked failed and the zeroed struct is returned.
struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Answers 0 when the call throws nothing, so comparing with an expected error also fails when the
// call wrongly succeeds. Exceptions other than PosixError pass through.
template <typename F> int errnoOf(F&& call) {
    try {
        call();
    } catch (const PosixError& error) {
        return error.errorNumber();
    }
    return 0;
}

class AtomicWriteTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    // Declared after `temp` because it is initialised from it; members are destroyed in reverse,
    // so the descriptor closes before `temp` goes.
    UniqueFd dir = openDirectory(temp.path());
};

TEST_F(AtomicWriteTest, WritesAndReplacesWithExactModeLeavingNothingElse) {
    // With this mask a mode given only at creation would come out as 0644 & ~077 = 0600, so
    // finding 0644 below shows that the mask did not apply. The mask belongs to the whole process
    // and is put back at once.
    const mode_t previous = ::umask(077);
    writeFileAtomically(temp.path("record.json"), bytesOf("{\"version\":1}"), 0644);
    ::umask(previous);
    EXPECT_EQ(readText(temp.path("record.json")), "{\"version\":1}");
    EXPECT_EQ(lstatOf(temp.path("record.json")).st_mode & 07777U, 0644U);

    // No mode is passed here. The file had 0644 and must end with 0600, so a replacement does not
    // inherit the mode of what it replaces.
    writeFileAtomicallyAt(dir.get(), "record.json", bytesOf("{}"));
    EXPECT_EQ(readText(temp.path("record.json")), "{}");
    EXPECT_EQ(lstatOf(temp.path("record.json")).st_mode & 07777U, 0600U);
    EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{"record.json"});

    // Empty content is a valid write: the name stays and its size becomes 0.
    writeFileAtomicallyAt(dir.get(), "record.json", Bytes{});
    EXPECT_EQ(lstatOf(temp.path("record.json")).st_size, 0);
}

TEST_F(AtomicWriteTest, ReplacementIsANewFileNotAnInPlaceRewrite) {
    writeText(temp.path("data"), "old content");
    // Opened before the replacement, so this descriptor stays on the old file. It also keeps the
    // old inode number from being reused, which makes the inode comparison below reliable.
    UniqueFd reader = openAt(dir.get(), "data", O_RDONLY);
    const ino_t oldInode = lstatOf(temp.path("data")).st_ino;

    writeFileAtomicallyAt(dir.get(), "data", bytesOf("new"));

    EXPECT_NE(lstatOf(temp.path("data")).st_ino, oldInode);
    char buffer[32] = {};
    const ssize_t count = ::pread(reader.get(), buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "old content")
        << "a reader of the old file must never see it truncated or mixed";
    EXPECT_EQ(readText(temp.path("data")), "new");
}

TEST_F(AtomicWriteTest, LinkAtTargetIsReplacedNotFollowed) {
    writeText(temp.path("outside"), "untouched");
    ASSERT_EQ(::symlink(temp.path("outside").c_str(), temp.path("target").c_str()), 0);
    writeFileAtomicallyAt(dir.get(), "target", bytesOf("fresh"));
    // lstat would still report a link here if the write had gone through it; the name itself must
    // now be a regular file.
    EXPECT_TRUE(S_ISREG(lstatOf(temp.path("target")).st_mode));
    EXPECT_EQ(readText(temp.path("target")), "fresh");
    EXPECT_EQ(readText(temp.path("outside")), "untouched");
}

// Every name the folder holds can be written, replaced and created, however little room its
// length leaves the hidden temporary beside it.
TEST_F(AtomicWriteTest, ANameOfEveryLegalLengthIsWrittenLeavingNothingElse) {
    // 255 bytes is the longest name that common Linux file systems accept, so a temporary made by
    // adding to such a name would be refused with ENAMETOOLONG.
    for (const std::size_t length : {std::size_t{1}, std::size_t{237}, std::size_t{238}, std::size_t{255}}) {
        const std::string name(length, 'n');
        writeFileAtomicallyAt(dir.get(), name, bytesOf("first"));
        writeFileAtomically(temp.path(name), bytesOf("second"));
        EXPECT_EQ(readText(temp.path(name)), "second") << length;
        EXPECT_FALSE(createFileAtomicallyAt(dir.get(), name, bytesOf("third"))) << length;
        EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{name}) << length;
        // The name must be free again before the next creation can answer true.
        ASSERT_EQ(::unlink(temp.path(name).c_str()), 0);
        EXPECT_TRUE(createFileAtomicallyAt(dir.get(), name, bytesOf("fourth"))) << length;
        EXPECT_EQ(readText(temp.path(name)), "fourth") << length;
        ASSERT_EQ(::unlink(temp.path(name).c_str()), 0);
    }
}

TEST_F(AtomicWriteTest, CreationKeepsWhateverIsThereAlready) {
    EXPECT_TRUE(createFileAtomicallyAt(dir.get(), "first", bytesOf("one"), 0640));
    EXPECT_EQ(readText(temp.path("first")), "one");
    EXPECT_EQ(lstatOf(temp.path("first")).st_mode & 07777U, 0640U);
    const ino_t created = lstatOf(temp.path("first")).st_ino;

    EXPECT_FALSE(createFileAtomicallyAt(dir.get(), "first", bytesOf("two")));
    EXPECT_EQ(readText(temp.path("first")), "one");
    // An unchanged inode shows that the existing file stayed, which equal content alone would not
    // prove.
    EXPECT_EQ(lstatOf(temp.path("first")).st_ino, created);

    // A link in the way is kept too, and what it points at is not touched.
    ASSERT_EQ(::symlink(temp.path("first").c_str(), temp.path("link").c_str()), 0);
    EXPECT_FALSE(createFileAtomicallyAt(dir.get(), "link", bytesOf("three")));
    EXPECT_TRUE(S_ISLNK(lstatOf(temp.path("link")).st_mode));
    EXPECT_EQ(readText(temp.path("first")), "one");
    EXPECT_EQ(entriesOf(temp.path()), (std::set<std::string>{"first", "link"}));
}

TEST_F(AtomicWriteTest, InPlaceCreationMakesTheOneNameWithoutAnyRename) {
    // Starts watching before the creation, so a temporary or a rename would appear as an extra
    // event beside the single expected one.
    platform::testing::DirectoryEvents events(temp.path());
    const mode_t previous = ::umask(077);
    EXPECT_TRUE(createFileInPlaceAt(dir.get(), "lease", bytesOf("held"), 0640));
    ::umask(previous);
    EXPECT_EQ(events.drain(), std::vector<std::string>{"create lease"})
        << "no temporary and no rename, which file systems without RENAME_NOREPLACE refuse";
    EXPECT_EQ(readText(temp.path("lease")), "held");
    EXPECT_EQ(lstatOf(temp.path("lease")).st_mode & 07777U, 0640U) << "exactly the mode, whatever the umask";
    const ino_t created = lstatOf(temp.path("lease")).st_ino;

    ASSERT_EQ(::symlink(temp.path("lease").c_str(), temp.path("link").c_str()), 0);
    // Making the link is itself an event in the directory. Discarding it here lets the later
    // emptiness check speak only for the two refused creations.
    events.drain();
    for (const auto* name : {"lease", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(createFileInPlaceAt(dir.get(), name, bytesOf("other")));
    }
    EXPECT_TRUE(events.drain().empty());
    EXPECT_EQ(readText(temp.path("lease")), "held");
    EXPECT_EQ(lstatOf(temp.path("lease")).st_ino, created);
    EXPECT_TRUE(S_ISLNK(lstatOf(temp.path("link")).st_mode));
    EXPECT_EQ(entriesOf(temp.path()), (std::set<std::string>{"lease", "link"}));
}

TEST_F(AtomicWriteTest, AFailedDirectorySyncRemovesOnlyTheFileThisCallMade) {
    struct Case {
        const char* label;
        // What happens to the name between the creation and the failing sync.
        std::function<void()> meanwhile;
        // The names expected in the directory after the failed call.
        std::set<std::string> left;
    };
    writeText(temp.path("theirs"), "theirs");
    // The order matters: the first case must leave "theirs" in place, because the second renames
    // it over "lease".
    const std::vector<Case> cases{
        {"nothing", [] {}, {"theirs"}},
        {"replaced by another file",
         [&] { renameAt(dir.get(), "theirs", dir.get(), "lease", RenameMode::replace); },
         {"lease"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string syncedWith;
        // Takes the place of the directory sync. It records what the file holds at that moment,
        // lets the case interfere with the name, then fails with EIO.
        const auto failingSync = [&](std::int32_t, const std::string&) {
            syncedWith = readText(temp.path("lease"));
            c.meanwhile();
            throw PosixError(EIO, "fsync", ".");
        };
        EXPECT_EQ(errnoOf([&] { createFileInPlaceAt(dir.get(), "lease", bytesOf("mine"), 0600, failingSync); }),
                  EIO);
        EXPECT_EQ(syncedWith, "mine") << "the directory is synced once the bytes are in";
        // In the first case "lease" is still this call's file and is removed, leaving "theirs". In
        // the second the name belongs to another file by then and must survive.
        EXPECT_EQ(entriesOf(temp.path()), c.left);
    }
    EXPECT_EQ(readText(temp.path("lease")), "theirs") << "somebody else's file at the name stays";
}

TEST_F(AtomicWriteTest, FailedRenameLeavesTargetAndNoTemporary) {
    // A file cannot be renamed over a directory, so the failure comes at the last step, when the
    // temporary already exists and has to be cleaned up.
    ASSERT_EQ(::mkdir(temp.path("occupied").c_str(), 0700), 0);
    writeText(temp.path("occupied/inside"), "kept");
    EXPECT_EQ(errnoOf([&] { writeFileAtomicallyAt(dir.get(), "occupied", bytesOf("x")); }), EISDIR);
    EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{"occupied"});
    EXPECT_EQ(readText(temp.path("occupied/inside")), "kept");

    // The parent directory does not exist, so there is nowhere to put even a temporary.
    EXPECT_EQ(errnoOf([&] { writeFileAtomically(temp.path("missing/file"), bytesOf("x")); }), ENOENT);
}

TEST_F(AtomicWriteTest, FailedWriteLeavesTargetAndNoTemporary) {
    writeText(temp.path("target"), "previous");
    // The file-size limit makes the write itself fail (EFBIG) in a child process, so the limit
    // does not leak into the rest of the tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child ignores SIGXFSZ, whose default action would kill it before the write could return
    // EFBIG. It leaves through _exit, so the fixture's destructors do not run there and the parent
    // keeps its directory.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With a limit of 4 bytes, a 64-byte write can place at most the first 4 before an attempt
        // fails, so the temporary may already hold part of the content.
        const struct rlimit limit { 4, 4 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int error = errnoOf([&] { writeFileAtomicallyAt(dir.get(), "target", Bytes(64, 'x')); });
        ::_exit(error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a normal exit from death by a signal; the exit status means something only in the
    // first case.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed with EFBIG";
    EXPECT_EQ(entriesOf(temp.path()), std::set<std::string>{"target"});
    EXPECT_EQ(readText(temp.path("target")), "previous");
}

TEST_F(AtomicWriteTest, ACopyReadsOneOpenedRegularSourceAndPlacesItAtomically) {
    writeText(temp.path("source"), "copied");
    ASSERT_EQ(::mkfifo(temp.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(temp.path("source").c_str(), temp.path("link").c_str()), 0);
    ASSERT_EQ(::mkdir(temp.path("directory").c_str(), 0700), 0);
    // Each of these exists but is not a plain file at the path itself, and is refused as unsafe. A
    // missing file is reported differently, as ENOENT.
    for (const auto* name : {"fifo", "link", "directory"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(openRegularSourceFile(temp.path(name)), UnsafeFileError);
    }
    EXPECT_EQ(errnoOf([&] { openRegularSourceFile(temp.path("missing")); }), ENOENT);

    writeText(temp.path("target"), "previous");
    const auto source = openRegularSourceFile(temp.path("source"));
    EXPECT_FALSE(copyFileAtomicallyAt(source.get(), "source", dir.get(), "target", RenameMode::noReplace));
    EXPECT_EQ(readText(temp.path("target")), "previous");
    // The refused copy may have read this descriptor to its end. Rewinding makes the next copy
    // start from the first byte.
    ASSERT_EQ(::lseek(source.get(), 0, SEEK_SET), 0);
    EXPECT_TRUE(copyFileAtomicallyAt(source.get(), "source", dir.get(), "target", RenameMode::replace, 0640));
    EXPECT_EQ(readText(temp.path("target")), "copied");
    EXPECT_EQ(lstatOf(temp.path("target")).st_mode & 07777, 0640u);

    // A source that fails on its first read leaves the target and no temporary.
    const auto unreadable = openRegularSourceFile("/proc/self/mem");
    // This file opens as a regular one, but reading at offset 0 means reading address 0 of the
    // process, which is not mapped, so the read fails with EIO.
    EXPECT_EQ(errnoOf([&] {
                  copyFileAtomicallyAt(unreadable.get(), "mem", dir.get(), "target", RenameMode::replace);
              }),
              EIO);
    EXPECT_EQ(readText(temp.path("target")), "copied");
    EXPECT_EQ(entriesOf(temp.path()),
              (std::set<std::string>{"directory", "fifo", "link", "source", "target"}));
}

} // namespace
} // namespace platform::fs
