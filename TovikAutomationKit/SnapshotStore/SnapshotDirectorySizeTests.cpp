/*
 * Checks the saturating addition by itself and then inside a directory walk. The walk runs on a
 * real temporary tree, first with true sizes and then with a status reader that reports huge ones,
 * so overflow is reached without huge files.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotDirectorySize.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>
#include <vector>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"

namespace tovik::automation {
namespace {

constexpr std::int64_t kLargestByteCount = std::numeric_limits<std::int64_t>::max();

TEST(SnapshotDirectorySize, AddingBytesHoldsAtTheLargestCount) {
    struct Case {
        std::int64_t total;
        std::int64_t bytes;
        std::int64_t sum;
    };
    // The third row reaches the limit exactly and the fourth would pass it by one; both must give
    // the same sum. In the fifth, each half is 2^62 and together they make 2^63, one more than the
    // type holds.
    const std::vector<Case> cases{
        {0, 0, 0},
        {17, 25, 42},
        {kLargestByteCount - 1, 1, kLargestByteCount},
        {kLargestByteCount - 1, 2, kLargestByteCount},
        {kLargestByteCount / 2 + 1, kLargestByteCount / 2 + 1, kLargestByteCount},
        {kLargestByteCount, kLargestByteCount, kLargestByteCount},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotDirectorySize::addingBytes(c.total, c.bytes), c.sum) << c.total << " + " << c.bytes;
}

TEST(SnapshotDirectorySize, AWalkWhoseFilesAddUpPastTheLargestCountStaysAtIt) {
    // Two files at the top and one two directories down, each reported as large as the sizes
    // a file system may show (sparse files, a lying FUSE server): every way the walk adds, file
    // to file and a directory's total to its parent's, passes the largest count.
    const platform::testing::TempDir temp;
    testing::writeTextFile(temp.path("a"), "a");
    testing::writeTextFile(temp.path("b"), "bb");
    ASSERT_EQ(::mkdir(temp.path("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temp.path("sub/deeper").c_str(), 0700), 0);
    testing::writeTextFile(temp.path("sub/deeper/c"), "ccc");
    const auto directory = platform::fs::openDirectory(temp.path());
    // 1 + 2 + 3 bytes: the file two levels down is included.
    EXPECT_EQ(SnapshotDirectorySize::visibleBytes(directory.get(), temp.path(), true), 6)
        << "real sizes add up";

    struct Reported {
        const char* label;
        std::int64_t fileSize;
    };
    const std::vector<Reported> reports{
        {"half the largest count and one more, each", kLargestByteCount / 2 + 1},
        {"the largest count, each", kLargestByteCount},
    };
    for (const auto& reported : reports) {
        SCOPED_TRACE(reported.label);
        // Only regular files get the false size. Directories keep their true status, so the walk
        // still enters them.
        const auto huge = [&](std::int32_t directoryFd, const std::string& name) {
            auto status = platform::fs::statusAt(directoryFd, name);
            if (status.type == platform::fs::FileType::regular)
                status.size = reported.fileSize;
            return status;
        };
        EXPECT_EQ(SnapshotDirectorySize::visibleBytes(directory.get(), temp.path(), true, huge),
                  kLargestByteCount);
        // Below "sub" there is one file only, so nothing overflows and the reported size must come
        // back unchanged. This rules out a walk that simply answers with the limit for large
        // sizes.
        const auto sub = platform::fs::openDirectory(temp.path("sub"));
        EXPECT_EQ(SnapshotDirectorySize::visibleBytes(sub.get(), temp.path("sub"), true, huge),
                  reported.fileSize)
            << "one file alone is its own size";
    }
}

} // namespace
} // namespace tovik::automation
