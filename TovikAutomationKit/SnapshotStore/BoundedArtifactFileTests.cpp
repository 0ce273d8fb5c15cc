/*
 * Exercises the bounded file on real files in temporary directories, separating failures on
 * opening from failures on reading. The helpers turn a thrown error into its kind, or nothing on
 * success, so tables of cases can state the expected outcome directly. The change table alters the
 * file between opening and reading and runs both readings on it, which shows where they differ:
 * only `read()` cares what the path names now.
 */
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFile.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::automation {
namespace {

using Kind = BoundedArtifactFileError::Kind;
using platform::testing::TempDir;

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

void appendFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << contents;
}

// Catches only the bounded file's own error; any other exception passes through and fails the
// test.
template <typename F> std::optional<Kind> failureOf(F&& work) {
    try {
        work();
    } catch (const BoundedArtifactFileError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Constructs the file and drops it unread, so a kind returned here comes from opening.
std::optional<Kind> openFailure(const std::string& path, std::int64_t maximumBytes) {
    return failureOf([&] { BoundedArtifactFile file(path, maximumBytes); });
}

TEST(BoundedArtifactFile, OpeningRefusesBadLimitsKindsAndSizes) {
    TempDir dir;
    writeFile(dir.path("empty"), "");
    writeFile(dir.path("one"), "x");
    writeFile(dir.path("ten"), "0123456789");
    // Nobody writes to this FIFO, so an open that waited for a writer would hang the test instead
    // of giving `unreadable`.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::int64_t maximumBytes;
        std::optional<Kind> failure;
    };
    // The bound is inclusive: ten bytes pass with 10 and are too large with 9. Zero is a valid
    // bound that admits just an empty file, while -1 is refused as a limit. The empty name stands
    // for the directory itself.
    const Case cases[] = {
        {"ten", -1, Kind::invalidLimit},      {"missing", 10, Kind::unreadable},
        {"", 10, Kind::unreadable},           {"fifo", 10, Kind::unreadable},
        {"one", 0, Kind::tooLarge},           {"ten", 9, Kind::tooLarge},
        {"ten", 10, std::nullopt},            {"empty", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string path = c.name.empty() ? dir.path() : dir.path(c.name);
        EXPECT_EQ(openFailure(path, c.maximumBytes), c.failure) << c.name << " " << c.maximumBytes;
    }
}

TEST(BoundedArtifactFile, BothReadingsReturnTheBytesOfAnUnchangedFile) {
    TempDir dir;
    // 131079 bytes, so the size is no multiple of 65536. The pattern repeats every 251 bytes and
    // does not line up with such blocks: the byte at offset 65536 is 25, not 0, so swapped or
    // repeated blocks would show.
    std::string big(65536 * 2 + 7, 'a');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    writeFile(dir.path("big"), big);
    writeFile(dir.path("empty"), "");
    // A link at the path is followed on opening, and it must also satisfy the path check that
    // `read()` makes.
    ASSERT_EQ(::symlink(dir.path("big").c_str(), dir.path("link").c_str()), 0);
    for (const std::string name : {"big", "link"}) {
        BoundedArtifactFile stable(dir.path(name), static_cast<std::int64_t>(big.size()));
        EXPECT_EQ(stable.byteCount(), static_cast<std::int64_t>(big.size()));
        EXPECT_EQ(platform::stringOf(stable.read()), big) << name;
        BoundedArtifactFile frame(dir.path(name), 1 << 20);
        EXPECT_EQ(platform::stringOf(frame.readImmutableFrame()), big) << name;
    }
    BoundedArtifactFile empty(dir.path("empty"), 0);
    EXPECT_EQ(empty.byteCount(), 0);
    EXPECT_TRUE(empty.read().empty());
    BoundedArtifactFile emptyFrame(dir.path("empty"), 0);
    EXPECT_TRUE(emptyFrame.readImmutableFrame().empty());
}

// Each change happens after opening and before reading; the expectations are for read() and
// readImmutableFrame() in turn (nothing: the bytes are returned).
TEST(BoundedArtifactFile, ChangesAfterOpeningAreCaughtAtTheEnd) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        std::optional<Kind> stable;
        std::optional<Kind> frame;
    };
    // The file starts with 10 bytes under a bound of 20. Adding 4 gives 14, still allowed but
    // changed; adding 20 gives 30, which is reported as too large rather than as changed.
    const Case cases[] = {
        {"grows within the bound", [](const TempDir& d) { appendFile(d.path("f"), "more"); },
         Kind::changedDuringRead, Kind::changedDuringRead},
        {"grows past the bound", [](const TempDir& d) { appendFile(d.path("f"), std::string(20, 'z')); },
         Kind::tooLarge, Kind::tooLarge},
        {"shrinks", [](const TempDir& d) { ASSERT_EQ(::truncate(d.path("f").c_str(), 3), 0); },
         Kind::changedDuringRead, Kind::changedDuringRead},
        {"only its modification time",
         [](const TempDir& d) {
             // Leaves the access time alone and sets the modification time; size and bytes stay
             // the same, so comparing those would miss this change.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
             ASSERT_EQ(::utimensat(AT_FDCWD, d.path("f").c_str(), times, 0), 0);
         },
         Kind::changedDuringRead, Kind::changedDuringRead},
        {"deleted", [](const TempDir& d) { ASSERT_EQ(::unlink(d.path("f").c_str()), 0); },
         Kind::changedDuringRead, std::nullopt},
        {"replaced",
         [](const TempDir& d) {
             // The replacement holds the same ten bytes, so only the file's identity tells it from
             // the one opened.
             writeFile(d.path("g"), "0123456789");
             ASSERT_EQ(::rename(d.path("g").c_str(), d.path("f").c_str()), 0);
         },
         Kind::changedDuringRead, std::nullopt},
        {"hard link added", [](const TempDir& d) { ASSERT_EQ(::link(d.path("f").c_str(), d.path("h").c_str()), 0); },
         Kind::changedDuringRead, Kind::changedDuringRead},
    };
    for (const auto& c : cases) {
        for (const bool stable : {true, false}) {
            // Each reading gets its own directory and file, because the change and the moved
            // descriptor position would spoil a second one.
            TempDir dir;
            writeFile(dir.path("f"), "0123456789");
            BoundedArtifactFile file(dir.path("f"), 20);
            c.change(dir);
            std::string bytes;
            const auto failure = failureOf([&] { bytes = platform::stringOf(stable ? file.read() : file.readImmutableFrame()); });
            EXPECT_EQ(failure, stable ? c.stable : c.frame) << c.what << (stable ? " read" : " frame");
            if (!failure) {
                EXPECT_EQ(bytes, "0123456789") << c.what;
            }
        }
    }
}

TEST(BoundedArtifactFile, ASecondReadingFindsNothingLeftAndFails) {
    TempDir dir;
    writeFile(dir.path("f"), "abc");
    BoundedArtifactFile file(dir.path("f"), 3);
    EXPECT_EQ(platform::stringOf(file.read()), "abc");
    // The first reading left the position at the end, so this one finds 0 bytes where 3 were
    // recorded.
    EXPECT_EQ(failureOf([&] { file.readImmutableFrame(); }), Kind::changedDuringRead);
}

TEST(BoundedArtifactFile, ACancelledTaskGetsTheCancellationError) {
    TempDir dir;
    writeFile(dir.path("f"), "abc");
    platform::Latch cancelled(1);
    // The latch holds the task back until `cancel()` has been called, so `read()` always starts in
    // a cancelled task. Without it the reading could finish first and the test would pass or fail
    // by timing.
    auto task = platform::Task<void>::detached([&] {
        BoundedArtifactFile file(dir.path("f"), 3);
        cancelled.wait();
        file.read();
    });
    task.cancel();
    cancelled.countDown();
    EXPECT_THROW(task.value(), platform::CancellationError);
}

} // namespace
} // namespace tovik::automation
