/*
 * Exercises the capped reader on real files: the exact size limit, links and other kinds of entry,
 * contents that span several reads, and ownership, mode and link requirements. Failed system calls
 * and oversize files are compared by error number through `errnoOf`, while unsuitable files are
 * caught as UnsafeFileError and compared by their failure value.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

template <typename F>
int errnoOf(F&& call) {
    try {
        call();
    } catch (const PosixError& error) {
        return error.errorNumber();
    }
    return 0;
}

class SafeReadTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    UniqueFd dir = openDirectory(temp.path());
};

TEST_F(SafeReadTest, RefusesOversizeLinksAndOtherKinds) {
    writeText(temp.path("small"), "12345");
    EXPECT_EQ(stringOf(readFileCapped(dir.get(), "small", 5)), "12345");
    EXPECT_EQ(stringOf(readFileCapped(temp.path("small"), 100)), "12345");
    // The cap is inclusive: five bytes pass with a cap of 5 and fail with 4.
    EXPECT_EQ(errnoOf([&] { readFileCapped(dir.get(), "small", 4); }), EFBIG);
    EXPECT_EQ(errnoOf([&] { readFileCapped(dir.get(), "missing", 4); }), ENOENT);

    // With 65536 bytes a read, three reads give 196608 and the fourth brings the last 3392, so a
    // cap of 199999 is exceeded only on that fourth read.
    const std::string big(200000, 'b');  // larger than one read
    writeText(temp.path("big"), big);
    EXPECT_EQ(stringOf(readFileCapped(dir.get(), "big", 200000)), big);
    EXPECT_EQ(errnoOf([&] { readFileCapped(dir.get(), "big", 199999); }), EFBIG);

    // The target is a file that reads well by its own name, so ELOOP can come only from the link.
    ASSERT_EQ(::symlink(temp.path("small").c_str(), temp.path("link").c_str()), 0);
    EXPECT_EQ(errnoOf([&] { readFileCapped(dir.get(), "link", 100); }), ELOOP);

    ASSERT_EQ(::mkfifo(temp.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(temp.path("folder").c_str(), 0700), 0);
    // Both kinds can be opened read-only without blocking, so it is the type check on the open
    // descriptor that must refuse them.
    for (const char* name : {"fifo", "folder"}) {
        SCOPED_TRACE(name);
        try {
            readFileCapped(dir.get(), name, 100);  // must return at once, not wait for a writer
            ADD_FAILURE() << "not a regular file";
        } catch (const UnsafeFileError& error) {
            EXPECT_EQ(error.failure(), FileCheckFailure::wrongType);
        }
    }
}

// Sizes around the 64 KiB a read asks for at a time, each byte told apart from its neighbours,
// so that a byte dropped, repeated or left over from an earlier read shows.
TEST_F(SafeReadTest, ReadsEveryByteOfFilesAroundTheReadSize) {
    for (const std::size_t size : {0UL, 1UL, 65535UL, 65536UL, 65537UL, 131073UL}) {
        SCOPED_TRACE(size);
        std::string text(size, '\0');
        // Neighbours differ by 7 or 8. Without `index / 251` the pattern would repeat every 256
        // bytes and all full chunks would look alike; with it, byte 0 is 0 and byte 65536 is 5.
        for (std::size_t index = 0; index < size; ++index)
            text[index] = static_cast<char>((index * 7 + index / 251) % 256);
        writeText(temp.path("pattern"), text);
        EXPECT_EQ(stringOf(readFileCapped(dir.get(), "pattern", static_cast<std::int64_t>(size))), text);
    }
}

TEST_F(SafeReadTest, RequirementsAreCheckedBeforeAnythingIsRead) {
    writeText(temp.path("record"), "kept");
    // Set explicitly because the mode of a newly written file depends on the umask.
    ASSERT_EQ(::chmod(temp.path("record").c_str(), 0640), 0);
    FileRequirements exact = FileRequirements::userFile();
    exact.exactPermissions = 0640;
    EXPECT_EQ(stringOf(readFileCapped(dir.get(), "record", 4, exact)), "kept");

    struct SafeReadRequirementRow {
        const char* name;
        FileRequirements requirements;
        FileCheckFailure failure;
    };
    FileRequirements otherMode = exact;
    otherMode.exactPermissions = 0600;
    FileRequirements otherOwner = exact;
    otherOwner.owner = effectiveUserID() + 1;
    FileRequirements noGroupRead;
    noGroupRead.forbiddenPermissions = 040;
    // Made only after the successful read above, since `exact` comes from `userFile()`, which
    // refuses a second link.
    ASSERT_EQ(::link(temp.path("record").c_str(), temp.path("second").c_str()), 0);
    // The first two rows break the single-link rule as well, so they also pin the order of checks:
    // mode and owner are reported before the link count.
    const std::vector<SafeReadRequirementRow> rows = {
        {"another mode", otherMode, FileCheckFailure::unexpectedPermissions},
        {"another owner", otherOwner, FileCheckFailure::wrongOwner},
        {"forbidden bits", noGroupRead, FileCheckFailure::forbiddenPermissions},
        {"a second link", FileRequirements::userFile(), FileCheckFailure::multipleLinks},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            readFileCapped(dir.get(), "record", 100, row.requirements);
            ADD_FAILURE() << "read despite its requirements";
        } catch (const UnsafeFileError& error) {
            EXPECT_EQ(error.failure(), row.failure);
        }
    }
}

} // namespace
} // namespace platform::fs
