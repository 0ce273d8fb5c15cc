/*
 * Runs the stable file read against real files in a temporary directory and checks either the
 * returned bytes or the exact error. Refusals that a file earns by its nature are set up before
 * the read. Changes during a read are made inside the `afterRead` callback, which puts them
 * between the last byte read and the final check, so no second thread or timing is involved.
 */
#include "TovikAutomationKit/InputDrivers/StableRegularFileReader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Testing/TempDir.hpp"

namespace tovik::automation {
namespace {

using Error = StableRegularFileReadError;

class StableRegularFileReaderTest : public ::testing::Test {
protected:
    // The mode is set by `chmod` once the file exists, because a mode given at creation would be
    // cut down by the umask: 0620 under a umask of 022 would become 0600.
    std::string write(const std::string& name, const std::string& content, ::mode_t mode = 0600) {
        const std::string path = dir.path(name);
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    static platform::Bytes read(const std::string& path, std::int64_t limit,
                                const std::function<void()>& afterRead = {}) {
        return StableRegularFileReader::readStableRegularFile(platform::Url::fileURL(path), limit, owner,
                                                              afterRead);
    }
    // An unexpected success is recorded here as a test failure; the value returned after it only
    // satisfies the signature.
    static Error failure(const std::string& path, std::int64_t limit, std::uint32_t expectedOwner = owner,
                         const std::function<void()>& afterRead = {}) {
        try {
            StableRegularFileReader::readStableRegularFile(platform::Url::fileURL(path), limit, expectedOwner,
                                                           afterRead);
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "read of " << path << " succeeded";
        return Error::invalidLimit();
    }

    static inline const std::uint32_t owner = static_cast<std::uint32_t>(::geteuid());
    platform::testing::TempDir dir;
};

TEST_F(StableRegularFileReaderTest, ReadsTheWholeFileUpToAndIncludingTheLimit) {
    const std::string path = write("ten", "0123456789");
    const std::string ten = "0123456789";
    EXPECT_EQ(read(path, 10), platform::Bytes(ten.begin(), ten.end()));
    // Ten bytes against a limit of 9: the error carries the limit, not the file's size.
    EXPECT_EQ(failure(path, 9), Error::oversized(path, 9));
    EXPECT_EQ(failure(path, 9).localizedDescription(),
              "The file exceeds the 9-byte stable-read limit: " + path);
    EXPECT_TRUE(read(write("empty", ""), 1).empty());

    // Larger than one buffer: the content arrives in several reads.
    const std::string large(10000, 'x');
    EXPECT_EQ(read(write("large", large), 10000).size(), large.size());
}

TEST_F(StableRegularFileReaderTest, RefusesWhatIsNotOneOwnerControlledRegularFile) {
    const std::string target = write("target", "safe");
    const std::string link = dir.path("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string linked = write("linked", "two names");
    // Both names now share one file with a link count of 2; its mode and owner are still
    // acceptable, so the count alone must cause the refusal.
    ASSERT_EQ(::link(linked.c_str(), dir.path("second-name").c_str()), 0);
    const std::string groupWritable = write("group", "shared", 0620);
    const std::string otherWritable = write("other", "shared", 0602);
    const std::string fifo = dir.path("fifo");
    // Nothing opens the fifo for writing, so a plain blocking open for reading would hang the test
    // rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& path : {link, linked, groupWritable, otherWritable, fifo, dir.path()})
        EXPECT_EQ(failure(path, 100), Error::unsafeFile(path)) << path;
    // Asking for another owner stands in for a foreign file, since a real `chown` usually needs
    // privileges.
    EXPECT_EQ(failure(target, 100, owner + 1), Error::unsafeFile(target));
    EXPECT_EQ(failure(link, 100).localizedDescription(),
              "The file is not a safe owner-controlled regular file: " + link);
}

TEST_F(StableRegularFileReaderTest, ReportsMissingFilesAndBadArguments) {
    const std::string missing = dir.path("missing");
    EXPECT_EQ(failure(missing, 10), Error::unavailable(missing));
    EXPECT_EQ(failure(missing, 10).localizedDescription(), "The file is unavailable: " + missing);

    // The limit is judged before the file is looked at.
    EXPECT_EQ(failure(missing, 0), Error::invalidLimit());
    EXPECT_EQ(failure(missing, -1).localizedDescription(), "The stable-file read limit must be positive.");

    // The NUL is appended as a counted string because a literal containing it would end there; the
    // error must keep the path past the NUL.
    const std::string withNul = dir.path("a") + std::string(1, '\0') + "b";
    EXPECT_EQ(failure(withNul, 10), Error::unavailable(withNul));
    const auto web = platform::Url::make("https://example.com/file");
    ASSERT_TRUE(web);
    try {
        StableRegularFileReader::readStableRegularFile(*web, 10, owner);
        ADD_FAILURE() << "a web URL was read";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::unavailable(""));
    }
}

TEST_F(StableRegularFileReaderTest, AFileThatChangesWhileItIsReadIsRefused) {
    const std::string path = write("growing", "0123456789");
    // The temporary stream closes at the end of the statement, so the file has grown from 10 to 14
    // bytes before the last check.
    EXPECT_EQ(failure(path, 100, owner, [&] { std::ofstream(path, std::ios::app) << "more"; }),
              Error::changedDuringRead(path));

    const std::string replaced = write("replaced", "0123456789");
    const std::string other = write("replacement", "9876543210");
    // The replacement also has 10 bytes, so comparing sizes would not reveal the swap. `ASSERT_EQ`
    // works inside the callback because the lambda returns void.
    EXPECT_EQ(failure(replaced, 100, owner, [&] { ASSERT_EQ(::rename(other.c_str(), replaced.c_str()), 0); }),
              Error::changedDuringRead(replaced));

    const std::string relinked = write("relinked", "0123456789");
    // Content and size stay the same here; the link count goes from 1 to 2.
    EXPECT_EQ(failure(relinked, 100, owner,
                      [&] { ASSERT_EQ(::link(relinked.c_str(), dir.path("late-name").c_str()), 0); }),
              Error::changedDuringRead(relinked));
    // `path` now holds 14 bytes from the first step, still below the limit of 100, so the read
    // gets as far as the callback that removes the name.
    EXPECT_EQ(failure(path, 100, owner, [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }).localizedDescription(),
              "The file changed while it was being read: " + path);
}

TEST_F(StableRegularFileReaderTest, TheLiveReaderExpectsTheEffectiveUser) {
    const std::string path = write("live", "abc");
    EXPECT_EQ(StableRegularFileReader::live().read(platform::Url::fileURL(path), 3),
              (platform::Bytes{'a', 'b', 'c'}));
    // The error is built by hand, which checks its wording without provoking a real read failure.
    EXPECT_EQ(Error::readFailed(path, 5).localizedDescription(),
              "The file could not be read (errno 5): " + path);
}

} // namespace
} // namespace tovik::automation
