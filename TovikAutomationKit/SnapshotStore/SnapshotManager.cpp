/*
 * Opens and checks the storage root, decides which directories belong to a snapshot id, creates
 * snapshots and invalidates the implicit latest one. Creation follows a fixed order: an
 * exclusively created directory, its ownership marker, the caller's configuration, the first
 * record, and only then the returned id. Lookups by id pass through ownedSnapshotURL, which checks
 * the reference, the root and the ownership anew on each call. If a creation step fails, the
 * directory made for it is removed as far as possible and the first error goes on to the caller.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"

#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"

namespace tovik::automation {

namespace {

constexpr std::uint32_t kSnapshotDirectoryMode = 0700;
// The write bits of group and others. A root of mode 0755 leaves 0 under this mask, whereas 0775
// leaves 020 and is refused.
constexpr std::uint32_t kSnapshotRootForbiddenBits = 022;
constexpr std::int32_t kReservationAttempts = 8;

// Joins seconds and nanoseconds into one number: 10 s and 500000000 ns give 10.5. A file system
// that reports no birth time and a failed status call both give an empty result.
std::optional<platform::Date> fileSystemCreationDate(const std::string& directoryURL) {
    try {
        const auto birth = platform::fs::statusAt(platform::fs::atCurrentDirectory, directoryURL).birthTime;
        if (!birth)
            return std::nullopt;
        return platform::Date::fromSecondsSince1970(static_cast<double>(birth->seconds) +
                                                    static_cast<double>(birth->nanoseconds) / 1e9);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

// Swallows platform errors so that a caller in the middle of handling a failure can still rethrow
// the original one.
void removeDirectoryBestEffort(const std::string& directoryURL) {
    try {
        platform::fs::removeTree(directoryURL);
    } catch (const platform::Error&) {
        // What the failed operation made stays behind only when removal fails too.
    }
}

} // namespace

// The storage actor is built from the member wallClock_ and not from the parameter, which has been
// moved from by then. Members are initialized in the order of their declaration, so wallClock_ has
// to stand before snapshotActor_ in the class.
SnapshotManager::SnapshotManager(std::shared_ptr<DesktopMutationWatermarkStore> desktopMutationWatermarkStore,
                                 SnapshotReferenceGenerator snapshotReferenceGenerator,
                                 std::optional<std::string> snapshotStorageURLOverride,
                                 std::shared_ptr<const platform::WallClock> wallClock,
                                 PostLoadBarrier postLoadBarrier,
                                 DirectoryCreationDateReader directoryCreationDateReader,
                                 ScreenshotStepSeam screenshotStepSeam)
    : wallClock_(std::move(wallClock)), snapshotActor_(std::make_unique<SnapshotStorageActor>(wallClock_)),
      snapshotStorageURLOverride_(std::move(snapshotStorageURLOverride)),
      desktopMutationWatermarkStore_(std::move(desktopMutationWatermarkStore)),
      snapshotReferenceGenerator_(std::move(snapshotReferenceGenerator)),
      postLoadBarrier_(std::move(postLoadBarrier)),
      directoryCreationDateReader_(std::move(directoryCreationDateReader)),
      screenshotStepSeam_(std::move(screenshotStepSeam)) {
    // This callback and the date reader are called without a test for emptiness, so both get a
    // default here. The screenshot seam is tested where it is called and may stay empty.
    if (!postLoadBarrier_)
        postLoadBarrier_ = [] { platform::MainActor::run([] {}); };
    if (!directoryCreationDateReader_)
        directoryCreationDateReader_ = &fileSystemCreationDate;
}

// Root and layout.

std::string SnapshotManager::rootPath() const {
    // Has to give the same path that openCheckedRoot opens, override and default alike; otherwise
    // the directory checked would not be the one used.
    return snapshotStorageURLOverride_
               ? platform::fs::standardizedPath(*snapshotStorageURLOverride_)
               : platform::fs::join(DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL(), "snapshots");
}

std::string SnapshotManager::getSnapshotStorageURL() const {
    // A root that is a link, another user's or writable by others is never read or written
    // through: its failure is the failure of whatever needed the root.
    (void)openRoot();
    return rootPath();
}

platform::fs::UniqueFd SnapshotManager::openRoot() const {
    // The dereference relies on the second argument: with true, openCheckedRoot returns a
    // descriptor or throws, and it is empty only when missing directories are not to be created.
    return std::move(*openCheckedRoot(snapshotStorageURLOverride_, true));
}

std::optional<platform::fs::UniqueFd>
SnapshotManager::openCheckedRoot(const std::optional<std::string>& rootOverride, bool creatingMissing) {
    // Screenshots and element values live here: private to the user, like the coordination root.
    const auto open = [creatingMissing](const std::string& path) -> std::optional<platform::fs::UniqueFd> {
        if (creatingMissing)
            return platform::fs::openCheckedDirectory(path, kSnapshotDirectoryMode,
                                                      kSnapshotRootForbiddenBits, true);
        // For a caller that must not create the root, a missing one is an ordinary empty answer.
        // Other errors still count as failures.
        try {
            return platform::fs::openCheckedExistingDirectory(path, kSnapshotDirectoryMode,
                                                              kSnapshotRootForbiddenBits, true);
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() == ENOENT)
                return std::nullopt;
            throw;
        }
    };
    if (rootOverride)
        return open(platform::fs::standardizedPath(*rootOverride));
    const auto coordinationRoot = DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL();
    // The parent is checked, and created if asked for, before the directory below it. Its
    // descriptor is closed at once, because only the check matters.
    if (!open(coordinationRoot))
        return std::nullopt;
    return open(platform::fs::join(coordinationRoot, "snapshots"));
}

std::string SnapshotManager::resolvedRootURL() const {
    // The root is opened and checked on the way, so a refused one throws before links in its path
    // are resolved.
    return platform::fs::resolvingSymlinksInPath(getSnapshotStorageURL());
}

std::optional<platform::Date> SnapshotManager::directoryCreationDate(const std::string& directoryURL) const {
    return directoryCreationDateReader_(directoryURL);
}

// Ownership.

bool SnapshotManager::isOwnedSnapshot(const std::string& directoryURL, const std::string& snapshotId) const {
    // Takes the directory's parent as the root and asks which child of it the id owns; only the
    // identical path counts. For the id "a" and the directory /r/b the parent is /r, and a child
    // named "a" there is not /r/b, so the answer is no.
    const auto standardized = platform::fs::standardizedPath(directoryURL);
    const auto owned = SnapshotPathValidator::producerOwnedDirectChildURL(
        snapshotId, platform::fs::deletingLastPathComponent(standardized));
    return owned && *owned == standardized;
}

std::optional<std::string> SnapshotManager::ownedSnapshotURL(const std::string& snapshotId,
                                                             bool requiringSnapshotData) const {
    // A malformed id is a caller's error and throws, whereas a well-formed id without an owned
    // directory gives an empty result.
    if (!SnapshotReference::make(snapshotId))
        throw SnapshotError::invalidSnapshotReference(snapshotId);
    const auto directory = SnapshotPathValidator::directChildURL(snapshotId, getSnapshotStorageURL());
    if (!directory || !platform::fs::itemExists(*directory) || !isOwnedSnapshot(*directory, snapshotId))
        return std::nullopt;
    // Optional, because ownsSnapshot asks about the directory alone: one that is reserved but has
    // no record yet is already owned.
    if (requiringSnapshotData &&
        !SnapshotPathValidator::isRegularFile(*directory, SnapshotPathValidator::recordFileName))
        return std::nullopt;
    return directory;
}

std::string SnapshotManager::requireOwnedSnapshotURL(const std::string& snapshotId) const {
    // Absent, not owned and without a record all become snapshotNotFound; a malformed id keeps its
    // own error.
    auto directory = ownedSnapshotURL(snapshotId, true);
    if (!directory)
        throw SnapshotError::snapshotNotFound();
    return *directory;
}

UIAutomationSnapshot SnapshotManager::requireLoadedSnapshot(const std::string& snapshotId,
                                                            const std::string& directoryURL) {
    auto record = snapshotActor_->loadSnapshot(snapshotId, directoryURL);
    // Needed although the record file was checked before: loading can still come back empty, for
    // instance when the snapshot is removed in between.
    if (!record)
        throw SnapshotError::snapshotNotFound();
    return std::move(*record);
}

bool SnapshotManager::ownsSnapshot(const std::string& snapshotId) {
    return platform::MainActor::run([&] { return ownedSnapshotURL(snapshotId, false).has_value(); });
}

std::optional<platform::Date>
SnapshotManager::snapshotCreationDate(const std::string& directoryURL,
                                      std::optional<platform::Date> fallback) const {
    // The file holds the one encoded date that markSnapshotPending writes, so 256 bytes are ample,
    // and a larger file is not read whole.
    try {
        return platform::json::decode<platform::Date>(
            platform::fs::readFileCapped(platform::fs::join(directoryURL, observationStartName), 256),
            platform::json::CoderOptions::plain());
    } catch (const platform::Error&) {
        // Missing or not one number: the next source dates it.
    }
    // A given fallback wins over the directory's own date, which is read only when the caller
    // passes none.
    if (fallback)
        return fallback;
    return directoryCreationDate(directoryURL);
}

// Reservation and creation.

SnapshotManager::Reservation SnapshotManager::reserveOwnedSnapshotDirectory() {
    // A name collision on attempts 1 to 7 draws a new id and tries again; on attempt 8 it ends in
    // a storage error.
    for (std::int32_t attempt = 1;; ++attempt) {
        const auto snapshotId = snapshotReferenceGenerator_().rawValue();
        const auto rootFd = openRoot();
        platform::fs::UniqueFd directoryFd;
        try {
            directoryFd =
                platform::fs::createDirectoryExclusiveAt(rootFd.get(), snapshotId, kSnapshotDirectoryMode);
        } catch (const platform::PosixError& error) {
            // Tells a collision from other failures. If mkdir fails and nothing stands under the
            // name, a retry would not help. If a later operation fails, the name stands because
            // this call made it. In both cases the rethrow passes on the outer error, since the
            // inner handler has already ended.
            bool taken = true;
            try {
                (void)platform::fs::statusAt(rootFd.get(), snapshotId);
            } catch (const platform::PosixError&) {
                taken = false;
            }
            if (!taken || error.operation() != "mkdir")
                throw;
            if (attempt >= kReservationAttempts)
                throw SnapshotError::storageError(
                    "Could not reserve a unique producer-bound snapshot reference");
            continue;
        }
        // The marker is written before the reservation is returned, so the later steps work in a
        // directory that already carries its id.
        try {
            platform::fs::writeFileAtomicallyAt(directoryFd.get(),
                                                std::string(SnapshotPathValidator::markerFileName),
                                                platform::bytesOf(snapshotId));
        } catch (...) {
            // Without this removal a directory lacking its marker would stay behind and occupy the
            // id.
            try {
                platform::fs::removeTreeAt(rootFd.get(), snapshotId);
            } catch (const platform::Error&) {
                // The marker's error is the one reported.
            }
            throw;
        }
        return Reservation{snapshotId, platform::fs::join(resolvedRootURL(), snapshotId)};
    }
}

std::string SnapshotManager::initializeReservedSnapshot(const Reservation& reservation,
                                                        const Configuration& configure) {
    // The configuration runs before the first save, so pending or explicit-only markers are in
    // place before a lookup that requires a record can find the snapshot.
    try {
        if (configure)
            configure(reservation.directoryURL);
        const UIAutomationSnapshot initial(UIAutomationSnapshot::currentVersion,
                                           static_cast<std::int32_t>(::getpid()), std::nullopt, std::nullopt,
                                           {}, now());
        snapshotActor_->saveSnapshot(reservation.snapshotId, initial, reservation.directoryURL);
    } catch (...) {
        // Covers a failing configuration as well as a failing save: the whole directory goes,
        // markers included, and the id is not handed out.
        removeDirectoryBestEffort(reservation.directoryURL);
        throw;
    }
    return reservation.snapshotId;
}

std::string SnapshotManager::createWith(std::string_view logLine, const Configuration& configure) {
    return platform::MainActor::run([&] {
        const auto reservation = reserveOwnedSnapshotDirectory();
        // Logged before the initialization, so the id can be traced even when the snapshot is then
        // discarded.
        logger_.debug("{}{}", logLine, reservation.snapshotId);
        return initializeReservedSnapshot(reservation, configure);
    });
}

void SnapshotManager::markSnapshotPending(const std::string& directoryURL,
                                          platform::Date observationStartedAt) const {
    const auto directoryFd = platform::fs::openDirectory(directoryURL);
    // The date goes first, so a directory with the pending marker already has its observation
    // start. It uses the same plain coding with which snapshotCreationDate reads it back. If
    // either write fails, initializeReservedSnapshot removes the directory.
    platform::fs::writeFileAtomicallyAt(directoryFd.get(), std::string(observationStartName),
                                        platform::bytesOf(platform::json::encode(
                                            observationStartedAt, platform::json::CoderOptions::plain())));
    platform::fs::writeFileAtomicallyAt(directoryFd.get(), std::string(pendingMarkerName), {});
}

std::string SnapshotManager::createSnapshot() {
    return createWith("Creating new snapshot: ", {});
}

std::string SnapshotManager::createSnapshot(platform::Date pendingAt) {
    // Capturing pendingAt by reference is sound because the configuration is called before
    // createWith returns its id.
    return createWith("Reserving pending snapshot: ",
                      [&](const std::string& directoryURL) { markSnapshotPending(directoryURL, pendingAt); });
}

std::string SnapshotManager::createExplicitSnapshot() {
    // An empty file is enough, as its presence is the mark; it is there before the first record is
    // saved.
    return createWith("Creating explicit-only snapshot: ", [](const std::string& directoryURL) {
        const auto directoryFd = platform::fs::openDirectory(directoryURL);
        platform::fs::writeFileAtomicallyAt(directoryFd.get(), std::string(explicitOnlyMarkerName), {});
    });
}

// Latest snapshot and invalidation.

std::optional<std::string> SnapshotManager::getMostRecentSnapshot() {
    // The typed empty optional selects the overload that takes a date, the one that invalidateImpl
    // calls with its cutoff.
    return platform::MainActor::run([&] { return findLatestValidSnapshot(std::optional<platform::Date>()); });
}

std::optional<std::string> SnapshotManager::getMostRecentSnapshot(const std::string& applicationBundleId) {
    return platform::MainActor::run([&] { return findLatestValidSnapshot(applicationBundleId); });
}

std::optional<std::string> SnapshotManager::invalidateImpl(platform::Date through,
                                                           const std::optional<std::string>& preserving,
                                                           std::optional<platform::Date> preservedAt) {
    return platform::MainActor::run([&] {
        // A refused root fails the invalidation before anything, the shared watermark included,
        // is written.
        (void)getSnapshotStorageURL();
        // Looked up before the state is written, so the returned id is the one that was latest up
        // to then and not one chosen under the new state.
        auto found = findLatestValidSnapshot(std::optional(through));
        writeImplicitLatestInvalidationState(through, preserving, preservedAt);
        return found;
    });
}

std::optional<std::string> SnapshotManager::invalidateImplicitLatestSnapshot(platform::Date through) {
    return invalidateImpl(through, std::nullopt, std::nullopt);
}

std::optional<std::string>
SnapshotManager::invalidateImplicitLatestSnapshot(platform::Date through,
                                                  const std::optional<std::string>& preserving) {
    // A preservation time is set only when there is a snapshot to preserve; otherwise both values
    // stay empty.
    return invalidateImpl(through, preserving, preserving ? std::optional(now()) : std::nullopt);
}

std::optional<std::string>
SnapshotManager::invalidateImplicitLatestSnapshot(platform::Date through,
                                                  const std::optional<std::string>& preserving,
                                                  std::optional<platform::Date> preservedAt) {
    return invalidateImpl(through, preserving, preservedAt);
}

std::optional<platform::Date> SnapshotManager::effectiveImplicitLatestInvalidationWatermark() const {
    return platform::MainActor::run([&] {
        // Joins this store's own watermark with the one shared across the desktop. Without a
        // shared store the second value is empty and only the local one counts.
        return latestWatermark(implicitLatestInvalidationWatermark(),
                               desktopMutationWatermarkStore_
                                   ? desktopMutationWatermarkStore_->effectiveWatermark()
                                   : std::nullopt);
    });
}

} // namespace tovik::automation
