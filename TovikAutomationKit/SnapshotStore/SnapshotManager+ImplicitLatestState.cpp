#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t kMaximumStateFileBytes = 64 * 1024;

platform::Bytes encodedPlain(const auto& value) {
    return platform::bytesOf(platform::json::encode(value, platform::json::CoderOptions::plain()));
}

// Removes `path` when it exists; another failure throws.
void removeStateFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw platform::PosixError::fromErrno("unlink", path);
}

} // namespace

std::optional<platform::Date> SnapshotManager::latestWatermark(std::optional<platform::Date> a,
                                                               std::optional<platform::Date> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

void SnapshotManager::withImplicitLatestInvalidationLock(SnapshotStateLockMode mode,
                                                         const std::function<void()>& body) const {
    const auto rootFd = openRoot();
    const auto lockPath = platform::fs::join(getSnapshotStorageURL(), stateLockName);
    platform::fs::UniqueFd lockFd;
    try {
        lockFd = platform::fs::openCheckedLockFile(rootFd.get(), std::string(stateLockName), 0600);
    } catch (const platform::fs::UnsafeFileError& error) {
        throw platform::fs::UnsafeFileError(error.failure(), lockPath);
    } catch (const platform::PosixError& error) {
        throw platform::PosixError(error.errorNumber(), "open", lockPath);
    }
    // Whoever holds it finishes a few file operations, unless it is another process of the user
    // that stopped: the wait ends with the task (its cancellation) and by the deadline of the
    // request it runs for, as the desktop watermark's does. The domain is released while waiting,
    // and the lock is not re-entrant.
    if (!platform::fs::lockBefore(lockFd.get(),
                                  mode == SnapshotStateLockMode::shared ? platform::fs::LockMode::shared
                                                                        : platform::fs::LockMode::exclusive,
                                  DesktopMutationWatermarkStore::lockWaitDeadline(),
                                  std::chrono::milliseconds(10), lockPath))
        throw TovikError::timeout("Timed out waiting for the snapshot state lock at " + lockPath);
    platform::ScopeExit release([&]() noexcept { platform::fs::unlock(lockFd.get()); });
    body();
}

std::optional<platform::Date> SnapshotManager::readImplicitLatestInvalidationWatermarkUnlocked() const {
    const auto path = platform::fs::join(getSnapshotStorageURL(), watermarkFileName);
    if (!platform::fs::itemExists(path))
        return std::nullopt;
    try {
        return platform::json::decode<platform::Date>(
            platform::fs::readFileCapped(path, kMaximumStateFileBytes),
            platform::json::CoderOptions::plain());
    } catch (const platform::Error&) {
        logger_.error(
            "Implicit-latest invalidation watermark is unreadable; using its file timestamp instead");
    }
    // A damaged watermark still invalidates everything up to its last write.
    try {
        return platform::fs::statusAt(platform::fs::atCurrentDirectory, path).modificationDate;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::optional<platform::Date> SnapshotManager::implicitLatestInvalidationWatermark() const {
    // A refused root holds no watermark of this store, and is not read without the lock either.
    try {
        (void)openRoot();
    } catch (const platform::Error& error) {
        logger_.error("Snapshot root refused; no implicit-latest watermark: {}", error.localizedDescription());
        return std::nullopt;
    }
    std::optional<platform::Date> watermark;
    try {
        withImplicitLatestInvalidationLock(SnapshotStateLockMode::shared, [&] {
            watermark = readImplicitLatestInvalidationWatermarkUnlocked();
        });
        return watermark;
    } catch (const platform::Error& error) {
        logger_.error(
            "Failed to lock implicit-latest watermark for reading; falling back to unlocked read: {}",
            error.localizedDescription());
    }
    try {
        return readImplicitLatestInvalidationWatermarkUnlocked();
    } catch (const platform::Error&) {
        // The root was refused meanwhile.
        return std::nullopt;
    }
}

std::optional<SnapshotImplicitLatestPreservation> SnapshotManager::readPreservationUnlocked() const {
    try {
        return platform::json::decode<SnapshotImplicitLatestPreservation>(
            platform::fs::readFileCapped(platform::fs::join(getSnapshotStorageURL(), preservationFileName),
                                         kMaximumStateFileBytes),
            platform::json::CoderOptions::plain());
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::optional<std::string>
SnapshotManager::validPreservationSnapshotURL(const std::string& snapshotId) const {
    std::optional<std::string> directory;
    try {
        directory = ownedSnapshotURL(snapshotId, true);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    if (!directory || platform::fs::itemExists(platform::fs::join(*directory, explicitOnlyMarkerName)))
        return std::nullopt;
    const auto owned =
        SnapshotPathValidator::producerOwnedDirectChildURL(snapshotId, getSnapshotStorageURL());
    if (!owned || !SnapshotPathValidator::isRegularFile(*owned, SnapshotPathValidator::recordFileName))
        return std::nullopt;
    return directory;
}

std::optional<SnapshotImplicitLatestPreservation>
SnapshotManager::validImplicitLatestPreservationUnlocked(std::optional<platform::Date> watermark) const {
    auto preservation = readPreservationUnlocked();
    if (!preservation || !validPreservationSnapshotURL(preservation->snapshotId))
        return std::nullopt;
    if (watermark && *watermark > preservation->invalidatedThrough)
        return std::nullopt;
    return preservation;
}

void SnapshotManager::writeImplicitLatestInvalidationState(platform::Date through,
                                                           const std::optional<std::string>& preserving,
                                                           std::optional<platform::Date> preservedAt) {
    // The desktop watermark's lock is taken and released first; the two are never nested.
    std::optional<platform::Date> shared;
    if (desktopMutationWatermarkStore_)
        shared = desktopMutationWatermarkStore_->advance(through, DesktopOperationScope::global());
    withImplicitLatestInvalidationLock(SnapshotStateLockMode::exclusive, [&] {
        const auto root = getSnapshotStorageURL();
        const auto existing = readImplicitLatestInvalidationWatermarkUnlocked();
        const auto previous = readPreservationUnlocked();
        const auto combined = latestWatermark(existing, shared);
        const auto watermark = !combined || through >= *combined ? through : *combined;
        const auto rootFd = openRoot();
        platform::fs::writeFileAtomicallyAt(rootFd.get(), std::string(watermarkFileName),
                                            encodedPlain(watermark));
        if (preserving) {
            std::optional<std::string> directory;
            try {
                directory = ownedSnapshotURL(*preserving, false);
            } catch (const platform::Error&) {
                // Not a reference: nothing to publish or preserve.
            }
            if (directory) {
                removeStateFile(platform::fs::join(*directory, pendingMarkerName));
                if (preservedAt && watermark <= through && validPreservationSnapshotURL(*preserving)) {
                    const SnapshotImplicitLatestPreservation preservation{*preserving, through, *preservedAt};
                    platform::fs::writeFileAtomicallyAt(rootFd.get(), std::string(preservationFileName),
                                                        encodedPlain(preservation));
                    return;
                }
            }
        }
        if (previous && watermark > previous->invalidatedThrough)
            ::unlink(platform::fs::join(root, preservationFileName).c_str());
    });
}

void SnapshotManager::clearImplicitLatestInvalidationWatermark() {
    withImplicitLatestInvalidationLock(SnapshotStateLockMode::exclusive, [&] {
        const auto root = getSnapshotStorageURL();
        removeStateFile(platform::fs::join(root, watermarkFileName));
        removeStateFile(platform::fs::join(root, preservationFileName));
    });
}

} // namespace tovik::automation
