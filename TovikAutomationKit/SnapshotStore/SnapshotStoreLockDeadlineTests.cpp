#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

const platform::Deadline kSnapshotLockDeadlinePassed =
    platform::Deadline::at(platform::ContinuousClock::time_point{});
const platform::Date kSnapshotLockThrough = platform::Date::fromReferenceDateSeconds(700'000'000);

struct SnapshotLockCase {
    const char* name;
    // The lock a stopped process holds.
    std::function<std::string(const SnapshotManager*, const DesktopMutationWatermarkStore&)> lockPath;
    bool onDisk;
    std::string timeout;
    // The effective invalidation watermark once the holder is gone: the desktop watermark is
    // advanced (and released) before the on-disk store's own lock is waited for.
    std::optional<platform::Date> effectiveAfterwards;
};

// Another process of the user holds one of the locks an implicit-latest invalidation waits for,
// and stopped. An invalidation for a request whose deadline has passed stops waiting and fails
// with the lock's time-out, leaving the store's own state as it was; a read of the latest
// snapshot answers without the lock.
TEST(SnapshotStoreLockDeadline,
     AnInvalidationForARequestWhoseDeadlinePassedStopsWaitingForAStoppedHoldersLock) {
    const std::string watermarkTimeout =
        "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock";
    const SnapshotLockCase cases[] = {
        {"in memory, the desktop watermark lock",
         [](const SnapshotManager*, const DesktopMutationWatermarkStore& watermarks) {
             return watermarks.lockURL();
         },
         false, watermarkTimeout, std::nullopt},
        {"on disk, the desktop watermark lock",
         [](const SnapshotManager*, const DesktopMutationWatermarkStore& watermarks) {
             return watermarks.lockURL();
         },
         true, watermarkTimeout, std::nullopt},
        {"on disk, the snapshot state lock",
         [](const SnapshotManager* store, const DesktopMutationWatermarkStore&) {
             return platform::fs::join(store->getSnapshotStoragePath(),
                                       std::string(SnapshotManager::stateLockName));
         },
         true, "", kSnapshotLockThrough},
    };
    for (const SnapshotLockCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TempDir temp;
        const auto watermarks = std::make_shared<DesktopMutationWatermarkStore>(temp.path(".tovik"));
        std::shared_ptr<SnapshotManager> onDisk;
        std::shared_ptr<SnapshotManagerProtocol> store;
        if (c.onDisk) {
            onDisk = std::make_shared<SnapshotManager>(watermarks, &SnapshotReference::generate,
                                                       temp.path("snapshots"));
            store = onDisk;
        } else {
            store = std::make_shared<InMemorySnapshotManager>(
                InMemorySnapshotManager::Options(600, 25, false, false), watermarks,
                &SnapshotReference::generate, platform::WallClock::system(), temp.path("artifacts"));
        }
        // The store's directories and the watermark's exist, untouched otherwise.
        (void)store->createSnapshot();
        (void)platform::fs::createDirectories(watermarks->directoryURL(), 0700);
        const std::string lockPath = c.lockPath(onDisk.get(), *watermarks);
        const std::string timeout =
            c.timeout.empty()
                ? "Operation timed out: Timed out waiting for the snapshot state lock at " + lockPath
                : c.timeout;

        auto holder = std::make_unique<StoppedLockHoldingChild>(lockPath);
        ASSERT_TRUE(holder->holds());
        const auto withinPassedDeadline = [&](const std::function<void()>& call) {
            return holder->failureOf(
                [&] { desktopOperationDeadline().withValue(kSnapshotLockDeadlinePassed, call); });
        };
        const std::exception_ptr failure = withinPassedDeadline(
            [&] { (void)store->invalidateImplicitLatestSnapshot(kSnapshotLockThrough); });
        const auto* timedOut = platform::errorAs<TovikError>(failure);
        ASSERT_NE(timedOut, nullptr) << platform::localizedDescriptionOf(failure);
        EXPECT_TRUE(timedOut->is<TovikError::Timeout>());
        EXPECT_EQ(timedOut->localizedDescription(), timeout);
        EXPECT_EQ(withinPassedDeadline([&] { (void)store->getMostRecentSnapshot(); }), nullptr);
        holder.reset();
        if (onDisk) {
            EXPECT_FALSE(platform::fs::itemExists(platform::fs::join(
                onDisk->getSnapshotStoragePath(), std::string(SnapshotManager::watermarkFileName))));
        }
        EXPECT_EQ(store->effectiveImplicitLatestInvalidationWatermark(), c.effectiveAfterwards);
    }
}

// A request whose deadline is far off stops waiting for the on-disk store's state lock when its
// task is cancelled (a stopping host cancels the handlers it still runs).
TEST(SnapshotStoreLockDeadline, ACancelledTaskStopsWaitingForTheSnapshotStateLock) {
    platform::testing::TempDir temp;
    const auto store =
        std::make_shared<SnapshotManager>(nullptr, &SnapshotReference::generate, temp.path("snapshots"));
    const std::string snapshot = store->createSnapshot();
    StoppedLockHoldingChild holder(
        platform::fs::join(store->getSnapshotStoragePath(), std::string(SnapshotManager::stateLockName)));
    ASSERT_TRUE(holder.holds());
    const std::exception_ptr failure = holder.failureOf([&] {
        desktopOperationDeadline().withValue(platform::Deadline::afterSeconds(3600), [&] {
            auto cleaning = platform::Task<void>::start([&] { store->cleanSnapshot(snapshot); });
            cleaning.cancel();
            cleaning.value();
        });
    });
    EXPECT_NE(platform::errorAs<platform::CancellationError>(failure), nullptr)
        << platform::localizedDescriptionOf(failure);
    holder.kill();
    EXPECT_TRUE(store->ownsSnapshot(snapshot)) << "nothing was removed";
}

} // namespace
} // namespace tovik::automation
