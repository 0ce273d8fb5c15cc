#include "TovikBridge/AttestedOperationReceipts/TovikBridgeDirectoryFlushGroup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace tovik::bridge {
namespace {

// Flushes that only log which directory (inode) they flushed, each held until the test lets it
// end, with the result the test scripted for it.
struct ScriptedDirectoryFlushes {
    std::mutex mutex;
    std::vector<std::uint64_t> started;
    std::vector<int> results; // by call, 0 once they run out
    std::vector<std::shared_ptr<platform::Event>> entered;
    std::vector<std::shared_ptr<platform::Event>> released;

    explicit ScriptedDirectoryFlushes(std::size_t calls, std::vector<int> scripted = {})
        : results(std::move(scripted)) {
        for (std::size_t index = 0; index < calls; ++index) {
            entered.push_back(std::make_shared<platform::Event>());
            released.push_back(std::make_shared<platform::Event>());
        }
    }
    int flush(std::int32_t fd) {
        struct stat status {};
        ::fstat(fd, &status);
        std::size_t call = 0;
        {
            std::lock_guard lock(mutex);
            call = started.size();
            started.push_back(static_cast<std::uint64_t>(status.st_ino));
        }
        if (call >= entered.size())
            return call < results.size() ? results[call] : 0;
        entered[call]->set();
        (void)released[call]->wait();
        return call < results.size() ? results[call] : 0;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return started.size();
    }
};

std::uint64_t inodeOf(const platform::fs::UniqueFd& fd) {
    struct stat status {};
    ::fstat(fd.get(), &status);
    return static_cast<std::uint64_t>(status.st_ino);
}

platform::fs::UniqueFd openDirectoryForFlush(const std::string& path) {
    return platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDONLY | O_DIRECTORY);
}

TEST(TovikBridgeDirectoryFlushGroup, WritersArrivingDuringAFlushShareTheOneAfterItAndGetItsResult) {
    platform::testing::TempDir dir;
    // The second descriptor of the same directory is still the same directory.
    const auto first = openDirectoryForFlush(dir.path());
    const auto second = openDirectoryForFlush(dir.path());
    ScriptedDirectoryFlushes flushes(2, {0, EIO});
    platform::Latch joined(2);
    TovikBridgeDirectoryFlushGroup group([&](std::int32_t fd) { return flushes.flush(fd); },
                                         [&] { joined.countDown(); });

    int leading = -1;
    std::thread leader([&] { leading = group.flush(first.get()); });
    ASSERT_TRUE(flushes.entered[0]->wait());
    std::vector<int> results(2, -1);
    std::thread late1([&] { results[0] = group.flush(first.get()); });
    std::thread late2([&] { results[1] = group.flush(second.get()); });
    ASSERT_TRUE(joined.wait());
    // Neither late writer is covered by the flush that was running when it asked.
    EXPECT_EQ(flushes.count(), 1U);
    flushes.released[0]->set();
    leader.join();
    EXPECT_EQ(leading, 0);
    ASSERT_TRUE(flushes.entered[1]->wait());
    flushes.released[1]->set();
    late1.join();
    late2.join();
    // One flush covered both, and both report its failure.
    EXPECT_EQ(flushes.count(), 2U);
    EXPECT_EQ(results, (std::vector<int>{EIO, EIO}));

    // With nothing running, a writer flushes at once, afresh.
    EXPECT_EQ(group.flush(second.get()), 0);
    EXPECT_EQ(flushes.count(), 3U);
}

TEST(TovikBridgeDirectoryFlushGroup, FlushesOfOtherDirectoriesNeverWaitForEachOther) {
    platform::testing::TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("other").c_str(), 0700), 0);
    const auto held = openDirectoryForFlush(dir.path());
    const auto other = openDirectoryForFlush(dir.path("other"));
    ScriptedDirectoryFlushes flushes(1);
    TovikBridgeDirectoryFlushGroup group([&](std::int32_t fd) { return flushes.flush(fd); });

    std::thread holder([&] { (void)group.flush(held.get()); });
    ASSERT_TRUE(flushes.entered[0]->wait());
    EXPECT_EQ(group.flush(other.get()), 0);
    flushes.released[0]->set();
    holder.join();
    EXPECT_EQ(flushes.started, (std::vector<std::uint64_t>{inodeOf(held), inodeOf(other)}));
}

// Flushes that count themselves and answer the scripted results in turn, then 0.
struct CountedDirectoryFlushes {
    std::vector<int> results;
    std::size_t calls = 0;

    int flush(std::int32_t) {
        const std::size_t call = calls++;
        return call < results.size() ? results[call] : 0;
    }
};

TEST(TovikBridgeDirectoryFlushGroup, AnEntryIsFlushedUntilAFlushOfItsParentSucceededWhileTheSameDirectoryStoodThere) {
    platform::testing::TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("session").c_str(), 0700), 0);
    const auto parent = openDirectoryForFlush(dir.path());
    const auto session = platform::fs::statusOf(openDirectoryForFlush(dir.path("session")).get());
    ASSERT_TRUE(session.birthTime) << "the file system of the temporary directory keeps no birth time";
    CountedDirectoryFlushes flushes{{EIO}};
    TovikBridgeDirectoryFlushGroup group([&](std::int32_t fd) { return flushes.flush(fd); });

    // A failed flush is no proof: the next writer flushes again, and only a success is remembered.
    EXPECT_EQ(group.flushEntry(parent.get(), "session", session), EIO);
    EXPECT_EQ(group.flushEntry(parent.get(), "session", session), 0);
    EXPECT_EQ(flushes.calls, 2U);
    EXPECT_EQ(group.flushEntry(parent.get(), "session", session), 0);
    EXPECT_EQ(flushes.calls, 2U);

    // Whatever differs from the remembered entry is flushed: another name of the same directory
    // (it was moved), another directory that got the same inode (the old one removed, a new one
    // made), and a directory whose birth time the file system does not keep.
    auto reborn = session;
    reborn.birthTime->nanoseconds = (reborn.birthTime->nanoseconds + 1) % 1'000'000'000;
    auto unborn = session;
    unborn.birthTime.reset();
    const struct {
        const char* name;
        platform::fs::FileStatus child;
    } unknown[] = {{"moved", session}, {"session", reborn}, {"session", unborn}};
    for (const auto& entry : unknown) {
        const std::size_t before = flushes.calls;
        EXPECT_EQ(group.flushEntry(parent.get(), entry.name, entry.child), 0) << entry.name;
        EXPECT_EQ(flushes.calls, before + 1) << entry.name;
    }
    // Without a birth time nothing was remembered.
    EXPECT_EQ(group.flushEntry(parent.get(), "session", unborn), 0);
    EXPECT_EQ(flushes.calls, 6U);
    // A descriptor whose identity cannot be read is flushed (and fails) as plain `flush` does.
    EXPECT_EQ(TovikBridgeDirectoryFlushGroup().flushEntry(-1, "session", session), EBADF);
}

TEST(TovikBridgeDirectoryFlushGroup, OnlyTheMostRecentEntriesAreRemembered) {
    platform::testing::TempDir dir;
    const auto parent = openDirectoryForFlush(dir.path());
    const auto child = platform::fs::statusOf(parent.get());
    ASSERT_TRUE(child.birthTime);
    CountedDirectoryFlushes flushes;
    TovikBridgeDirectoryFlushGroup group([&](std::int32_t fd) { return flushes.flush(fd); });
    const std::size_t limit = TovikBridgeDirectoryFlushGroup::rememberedEntryLimit;
    for (std::size_t index = 0; index <= limit; ++index)
        ASSERT_EQ(group.flushEntry(parent.get(), "entry" + std::to_string(index), child), 0);
    ASSERT_EQ(flushes.calls, limit + 1);
    // The newest are still known; the oldest was forgotten and costs a flush again.
    EXPECT_EQ(group.flushEntry(parent.get(), "entry" + std::to_string(limit), child), 0);
    EXPECT_EQ(group.flushEntry(parent.get(), "entry1", child), 0);
    EXPECT_EQ(flushes.calls, limit + 1);
    EXPECT_EQ(group.flushEntry(parent.get(), "entry0", child), 0);
    EXPECT_EQ(flushes.calls, limit + 2);
}

TEST(TovikBridgeDirectoryFlushGroup, TheDefaultFlushIsFsyncAndReportsItsErrno) {
    platform::testing::TempDir dir;
    const auto directory = openDirectoryForFlush(dir.path());
    TovikBridgeDirectoryFlushGroup group;
    EXPECT_EQ(group.flush(directory.get()), 0);
    EXPECT_EQ(group.flush(-1), EBADF);
}

} // namespace
} // namespace tovik::bridge
