// The screenshot copies of a host's snapshot store, and what ends each of them:
//  - "<temporary directory>/tovik-see/host-snapshot-<UUID>/raw.<ext>" (and "annotated.<ext>" in
//    a directory of its own), made when a screenshot is published into a snapshot, removed with
//    its directory when the snapshot drops it: a later publication that replaces it, the
//    snapshot's eviction by count or age, its cleaning, and the cleaning of all (the host's
//    stop);
//  - every copy the store still keeps when the store itself goes;
//  - ".owner" in each such directory: the token of the store that made it;
//  - "<temporary directory>/tovik-see/.owner-<token>.lock": locked by that store for as long as
//    it keeps a copy directory, removed by it when it keeps none;
//  - the copies of a store that ended without removing them (its process killed), which a later
//    store removes when it takes a token of its own and when it cleans all: a copy directory
//    whose marker names a token whose lock is gone or free (a living store holds its lock from
//    before it marks its first directory until after its last is gone, so the directories of a
//    store running beside it are never taken), and then the free lock files themselves;
//  - ".host-snapshot-<UUID>.<token>": a copy directory on its way in or out, named after the
//    store that moves it. It is made under this name with its marker and its copy and only then
//    renamed to its own name, and a directory that goes is first renamed back to it, so a kill at
//    any step leaves either a marked copy directory or one of these, whose name says whose it is;
//    a later store removes it once that token's lock is gone or free, as a marked one.
// A directory without a marker, or with another kind of file at its name, is no store's
// provably and stays; so does anything that is not directly in the managed root or not named
// as the store names its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kCopyDirectoryPrefix = "host-snapshot-";
constexpr std::string_view kOwnerLockPrefix = ".owner-";
constexpr std::string_view kOwnerLockSuffix = ".lock";
// The canonical text of a UUID, which is all a marker holds.
constexpr std::int64_t kOwnerTokenBytes = 36;
constexpr int kOwnerTokenAttempts = 8;

bool isCanonicalUUIDText(std::string_view text) {
    const auto uuid = platform::UUID::make(text);
    return uuid && uuid->uuidString() == text;
}

std::string extensionOf(const std::string& path) {
    const auto name = platform::fs::lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "png";
    return name.substr(dot + 1);
}

// A directory the store made for one copy: "host-snapshot-" and a canonical upper-case UUID.
bool isCopyDirectoryName(const std::string& name) {
    return name.starts_with(kCopyDirectoryPrefix) && isCanonicalUUIDText(name.substr(kCopyDirectoryPrefix.size()));
}

// The name the copy directory `name` stands under while the store of `token` makes or removes it.
std::string movingCopyDirectoryName(const std::string& name, const std::string& token) {
    return "." + name + "." + token;
}

// The token of a copy directory on its way in or out; nothing for any other name.
std::optional<std::string> movingOwnerToken(const std::string& name) {
    const std::size_t copyLength = kCopyDirectoryPrefix.size() + static_cast<std::size_t>(kOwnerTokenBytes);
    if (name.size() != 1 + copyLength + 1 + static_cast<std::size_t>(kOwnerTokenBytes) || name.front() != '.' ||
        name[1 + copyLength] != '.' || !isCopyDirectoryName(name.substr(1, copyLength)))
        return std::nullopt;
    std::string token = name.substr(2 + copyLength);
    if (!isCanonicalUUIDText(token))
        return std::nullopt;
    return token;
}

// Whether `name` in the root is a directory of the user, not a link to one.
bool isUserDirectoryAt(const platform::fs::UniqueFd& root, const std::string& name) {
    try {
        const auto directory = platform::fs::openDirectoryAt(root.get(), name);
        return !platform::fs::FileRequirements::userDirectory(0).violation(platform::fs::statusOf(directory.get(), name));
    } catch (...) {
        return false;
    }
}

// The token of an owner lock file's name; nothing for any other name.
std::optional<std::string> ownerTokenOfLockName(const std::string& name) {
    if (!name.starts_with(kOwnerLockPrefix) || !name.ends_with(kOwnerLockSuffix))
        return std::nullopt;
    const std::string token =
        name.substr(kOwnerLockPrefix.size(), name.size() - kOwnerLockPrefix.size() - kOwnerLockSuffix.size());
    if (!isCanonicalUUIDText(token))
        return std::nullopt;
    return token;
}

// The token in the marker of the copy directory `name`, when it is a directory of the user
// holding a marker of the user that holds nothing but a token.
std::optional<std::string> markedOwnerToken(const platform::fs::UniqueFd& root, const std::string& name) {
    try {
        const auto directory = platform::fs::openDirectoryAt(root.get(), name);
        if (platform::fs::FileRequirements::userDirectory(0).violation(platform::fs::statusOf(directory.get(), name)))
            return std::nullopt;
        const auto marker =
            platform::fs::readFileCapped(directory.get(), std::string(InMemorySnapshotManager::ownerMarkerFileName),
                                         kOwnerTokenBytes, platform::fs::FileRequirements::userFile());
        std::string token = platform::stringOf(marker);
        if (!isCanonicalUUIDText(token))
            return std::nullopt;
        return token;
    } catch (...) {
        return std::nullopt;
    }
}

// Removes `name` in the root with everything in it: whether it is gone.
bool removeTreeIn(const platform::fs::UniqueFd& root, const std::string& name) {
    try {
        platform::fs::removeTreeAt(root.get(), name);
        return true;
    } catch (const platform::PosixError& error) {
        return error.errorNumber() == ENOENT;
    } catch (...) {
        return false;
    }
}

// Removes the copy directory `name` of the store of `token` with everything in it: whether it is
// gone. It first leaves its name for the one that says whose it is, so that its marker never goes
// while the directory still stands under its own name.
bool removeCopyDirectory(const platform::fs::UniqueFd& root, const std::string& name, const std::string& token) {
    std::string moving;
    try {
        moving = movingCopyDirectoryName(name, token);
    } catch (...) {
        return false;
    }
    if (::renameat2(root.get(), name.c_str(), root.get(), moving.c_str(), RENAME_NOREPLACE) == 0)
        return removeTreeIn(root, moving);
    if (errno == ENOENT)
        return true;
    // A file system that renames nothing this way (or a name taken): removed where it stands.
    return removeTreeIn(root, name);
}

} // namespace

std::string InMemorySnapshotManager::managedRootPath() const {
    const auto base = temporaryDirectory_ ? *temporaryDirectory_ : platform::fs::userTemporaryDirectory();
    return platform::fs::standardizedPath(platform::fs::join(base, "tovik-see"));
}

std::string InMemorySnapshotManager::ownerLockFileName(const std::string& ownerToken) {
    return std::string(kOwnerLockPrefix) + ownerToken + std::string(kOwnerLockSuffix);
}

bool InMemorySnapshotManager::isManagedTemporaryArtifact(const std::string& path) const {
    std::string root;
    try {
        root = managedRootPath();
    } catch (...) {
        return false;
    }
    return platform::fs::absoluteStandardizedPath(path).starts_with(root + "/");
}

void InMemorySnapshotManager::removeCopiesOfEndedStores(const platform::fs::UniqueFd& root) noexcept {
    try {
        const std::vector<std::string> names = platform::fs::listDirectory(root.get());
        std::map<std::string, bool> ended;
        const auto hasEnded = [&](const std::string& token) {
            const auto known = ended.find(token);
            if (known != ended.end())
                return known->second;
            // Gone, or free: its store no longer runs (a living one holds it throughout).
            const auto state = platform::fs::takeIdleLockFile(root.get(), ownerLockFileName(token)).state;
            const bool over = state != platform::fs::IdleLockFile::State::inUse;
            ended.emplace(token, over);
            return over;
        };
        for (const std::string& name : names) {
            if (isCopyDirectoryName(name)) {
                const auto token = markedOwnerToken(root, name);
                if (token && hasEnded(*token))
                    (void)removeCopyDirectory(root, name, *token);
            } else if (const auto token = movingOwnerToken(name)) {
                if (hasEnded(*token) && isUserDirectoryAt(root, name))
                    (void)removeTreeIn(root, name);
            }
        }
        for (const std::string& name : names)
            if (ownerTokenOfLockName(name))
                (void)platform::fs::removeIdleLockFiles(root.get(), {name});
    } catch (...) {
        // What stays is removed by a later sweep.
    }
}

std::string InMemorySnapshotManager::artifactOwnerToken(const platform::fs::UniqueFd& root,
                                                        const std::string& rootPath) {
    if (artifactOwnerLock_)
        return artifactOwnerToken_;
    removeCopiesOfEndedStores(root);
    for (int attempt = 0;; ++attempt) {
        std::string token = platform::UUID::random().uuidString();
        const std::string name = ownerLockFileName(token);
        platform::fs::UniqueFd lock;
        try {
            lock = platform::fs::createFileExclusive(root.get(), name, 0600);
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() != EEXIST || attempt + 1 >= kOwnerTokenAttempts)
                throw;
            continue;
        }
        // A sweep of another store may have taken it for an ended store's between the creation
        // and the lock, and removed it: a token whose lock nobody can see would mark copies that
        // the next sweep removes under the store's feet.
        if (platform::fs::tryLock(lock.get(), platform::fs::LockMode::exclusive, name) &&
            platform::fs::stillNamed(root.get(), name, lock.get())) {
            artifactRoot_ = rootPath;
            artifactOwnerToken_ = std::move(token);
            artifactOwnerLock_ = std::move(lock);
            return artifactOwnerToken_;
        }
        if (attempt + 1 >= kOwnerTokenAttempts)
            throw platform::PosixError(EAGAIN, "flock", platform::fs::join(rootPath, name));
    }
}

void InMemorySnapshotManager::forgetCopyDirectory(const std::string& name) {
    copyDirectories_.erase(name);
    if (copyDirectories_.empty())
        giveUpArtifactOwner();
}

void InMemorySnapshotManager::giveUpArtifactOwner() noexcept {
    if (!artifactOwnerLock_)
        return;
    // Nothing left to mark: the lock goes while it is still held, so nobody sees it free first.
    try {
        const auto root = platform::fs::openDirectory(artifactRoot_);
        const std::string lock = ownerLockFileName(artifactOwnerToken_);
        if (platform::fs::stillNamed(root.get(), lock, artifactOwnerLock_.get()))
            ::unlinkat(root.get(), lock.c_str(), 0);
    } catch (...) {
        // A lock file left behind is free once the store lets go: the next sweep removes it.
    }
    artifactOwnerLock_.reset();
    artifactOwnerToken_.clear();
    artifactRoot_.clear();
}

void InMemorySnapshotManager::removeOwnCopyDirectories() noexcept {
    if (artifactOwnerLock_) {
        try {
            const auto root = platform::fs::openDirectory(artifactRoot_);
            for (const std::string& name : copyDirectories_)
                (void)removeCopyDirectory(root, name, artifactOwnerToken_);
        } catch (...) {
            // Left for the sweep of a later store, once this one's lock is gone.
        }
    }
    copyDirectories_.clear();
    giveUpArtifactOwner();
}

InMemorySnapshotManager::~InMemorySnapshotManager() { removeOwnCopyDirectories(); }

std::string InMemorySnapshotManager::storedArtifactPath(const std::string& sourcePath,
                                                        const std::string& preferredName) {
    const auto source = platform::fs::absoluteStandardizedPath(sourcePath);
    if (!options_.copyArtifactsOnStore)
        return source;
    platform::fs::UniqueFd sourceFd;
    try {
        sourceFd = platform::fs::openRegularSourceFile(source);
    } catch (const platform::fs::UnsafeFileError&) {
        throw CaptureError::fileIOError("Snapshot artifact is not a regular file: " + source);
    }
    const auto root = managedRootPath();
    auto rootFd = platform::fs::openCheckedDirectory(root, 0700, 077, false);
    const std::string token = artifactOwnerToken(rootFd, root);
    const auto directoryName = std::string(kCopyDirectoryPrefix) + platform::UUID::random().uuidString();
    // Every name is made before the directory is: from its creation on, only what the clean-up
    // below covers can fail.
    const auto directory = platform::fs::join(root, directoryName);
    const auto fileName = preferredName + "." + extensionOf(source);
    // Not const, so that it is moved out, not copied once the copy it names is made.
    auto target = platform::fs::join(directory, fileName);
    const auto moving = movingCopyDirectoryName(directoryName, token);
    copyDirectories_.insert(directoryName);
    if (::mkdirat(rootFd.get(), moving.c_str(), 0700) != 0) {
        const int error = errno;
        forgetCopyDirectory(directoryName);
        throw platform::PosixError(error, "mkdirat", directory);
    }
    try {
        // Marked and filled under the name that says whose it is, then shown whole under its own.
        auto directoryFd = platform::fs::openDirectoryAt(rootFd.get(), moving);
        platform::fs::createFileAtomicallyAt(directoryFd.get(), std::string(ownerMarkerFileName),
                                             platform::bytesOf(token), 0600);
        platform::fs::copyFileAtomicallyAt(sourceFd.get(), source, directoryFd.get(), fileName,
                                           platform::fs::RenameMode::noReplace);
        platform::fs::renameAt(rootFd.get(), moving, rootFd.get(), directoryName, platform::fs::RenameMode::noReplace);
    } catch (...) {
        if (removeTreeIn(rootFd, moving))
            forgetCopyDirectory(directoryName);
        try {
            throw;
        } catch (const platform::Error& error) {
            throw CaptureError::fileIOError("Failed to copy snapshot artifact: " + error.localizedDescription());
        }
    }
    return target;
}

void InMemorySnapshotManager::deleteArtifacts(const UIAutomationSnapshot& snapshot) const {
    if (snapshot.screenshotPath)
        ::unlink(snapshot.screenshotPath->c_str());
    if (snapshot.annotatedPath && snapshot.annotatedPath != snapshot.screenshotPath)
        ::unlink(snapshot.annotatedPath->c_str());
}

void InMemorySnapshotManager::deleteManagedTemporaryArtifacts(const UIAutomationSnapshot& snapshot) {
    std::vector<std::string> kept;
    for (const auto* path : {&snapshot.screenshotPath, &snapshot.annotatedPath})
        if (*path && isManagedTemporaryArtifact(**path))
            kept.push_back(platform::fs::absoluteStandardizedPath(**path));
    std::set<std::string> parents;
    for (const auto& path : kept) {
        ::unlink(path.c_str());
        parents.insert(platform::fs::deletingLastPathComponent(path));
    }
    // Only a copy directory the store made directly in its root goes with its contents; a
    // caller's directory under the root, and the root itself, stay.
    std::string root;
    try {
        root = managedRootPath();
    } catch (...) {
        return;
    }
    for (const auto& parent : parents) {
        if (platform::fs::deletingLastPathComponent(parent) != root)
            continue;
        const auto name = platform::fs::lastPathComponent(parent);
        if (!isCopyDirectoryName(name))
            continue;
        try {
            auto rootFd = platform::fs::openDirectory(root);
            if (copyDirectories_.contains(name)) {
                if (removeCopyDirectory(rootFd, name, artifactOwnerToken_))
                    forgetCopyDirectory(name);
                continue;
            }
            auto directoryFd = platform::fs::openDirectoryAt(rootFd.get(), name);
            for (const auto& child : platform::fs::listDirectory(directoryFd.get(), parent))
                ::unlinkat(directoryFd.get(), child.c_str(), 0);
            if (::unlinkat(rootFd.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
                forgetCopyDirectory(name);
        } catch (const platform::PosixError& error) {
            if (error.errorNumber() == ENOENT)
                forgetCopyDirectory(name);
        } catch (const platform::Error&) {
            // Removal is best effort; what stays goes with the store.
        }
    }
}

void InMemorySnapshotManager::deleteManagedTemporaryArtifact(const std::string& path) {
    if (!isManagedTemporaryArtifact(path))
        return;
    const auto standardized = platform::fs::absoluteStandardizedPath(path);
    ::unlink(standardized.c_str());
    const auto parent = platform::fs::deletingLastPathComponent(standardized);
    try {
        const auto name = platform::fs::lastPathComponent(parent);
        const bool ownCopy =
            copyDirectories_.contains(name) && platform::fs::deletingLastPathComponent(parent) == managedRootPath();
        auto directoryFd = platform::fs::openDirectory(parent);
        const auto left = platform::fs::listDirectory(directoryFd.get(), parent);
        // The store's own marker does not keep its copy directory, and goes only with it.
        if (ownCopy && (left.empty() || left == std::vector<std::string>{std::string(ownerMarkerFileName)})) {
            if (removeCopyDirectory(platform::fs::openDirectory(managedRootPath()), name, artifactOwnerToken_))
                forgetCopyDirectory(name);
            return;
        }
        if (left.empty() && parent != managedRootPath())
            ::rmdir(parent.c_str());
    } catch (const platform::Error&) {
        // Removal is best effort.
    }
}

void InMemorySnapshotManager::pruneIfNeeded() {
    const auto cutoff = now().addingTimeInterval(-options_.snapshotValidityWindow);
    std::vector<std::string> expired;
    for (const auto& [id, entry] : entries_)
        if (entry.lastAccessedAt < cutoff)
            expired.push_back(id);
    for (const auto& id : expired)
        removeEntry(id);
    const auto count = static_cast<std::int64_t>(entries_.size());
    if (count <= options_.maxSnapshots)
        return;
    std::vector<std::pair<std::string, platform::Date>> byAccess;
    for (const auto& [id, entry] : entries_)
        byAccess.emplace_back(id, entry.lastAccessedAt);
    std::stable_sort(byAccess.begin(), byAccess.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (std::int64_t i = 0; i < count - options_.maxSnapshots; ++i)
        removeEntry(byAccess[static_cast<std::size_t>(i)].first);
}

void InMemorySnapshotManager::removeEntry(const std::string& snapshotId) {
    const auto found = entries_.find(snapshotId);
    if (found == entries_.end())
        return;
    const auto snapshot = std::move(found->second.snapshotData);
    entries_.erase(found);
    mutationLeases_.erase(snapshotId);
    if (implicitLatestPreservation_ && implicitLatestPreservation_->snapshotId == snapshotId)
        implicitLatestPreservation_.reset();
    removeArtifacts(snapshot);
}

void InMemorySnapshotManager::removeArtifacts(const UIAutomationSnapshot& snapshot) {
    // Deleting the files wherever they are leaves a copy's directory: it goes as a copy's does.
    if (options_.deleteArtifactsOnCleanup)
        deleteArtifacts(snapshot);
    deleteManagedTemporaryArtifacts(snapshot);
}

// A copy made for a snapshot that is then not stored (no memory to record it) belongs to no
// snapshot: it goes at once rather than with the store.
void InMemorySnapshotManager::takeBackUnstoredCopies(const std::string& raw,
                                                     const std::optional<std::string>& annotated) noexcept {
    if (!options_.copyArtifactsOnStore)
        return;
    try {
        deleteManagedTemporaryArtifact(raw);
        if (annotated)
            deleteManagedTemporaryArtifact(*annotated);
    } catch (...) {
        // Best effort, as every removal here: what stays goes with the store.
    }
}

void InMemorySnapshotManager::applyScreenshotRequest(const SnapshotScreenshotRequest& request,
                                                     const std::string& storedPath,
                                                     const std::optional<std::string>& annotatedPath,
                                                     Entry& entry) const {
    const auto at = now();
    entry.lastAccessedAt = at;
    request.applyTo(entry.snapshotData, storedPath, at);
    entry.snapshotData.annotatedPath = annotatedPath;
}

void InMemorySnapshotManager::storeScreenshot(const SnapshotScreenshotRequest& request) {
    platform::MainActor::run([&] {
        pruneIfNeeded();
        auto entry = requireEntry(request.snapshotId);
        SnapshotPublicationBinding::validate(request.snapshotId, std::nullopt,
                                             request.captureCoordinateContext);
        const auto storedPath = storedArtifactPath(request.screenshotPath, "raw");
        platform::ScopeExit unstored([&]() noexcept { takeBackUnstoredCopies(storedPath, std::nullopt); });
        if (options_.copyArtifactsOnStore)
            deleteManagedTemporaryArtifacts(entry.snapshotData);
        entry.detectionResult.reset();
        applyScreenshotRequest(request, storedPath, std::nullopt, entry);
        entries_.insert_or_assign(request.snapshotId, std::move(entry));
        unstored.release();
        pruneIfNeeded();
    });
}

void InMemorySnapshotManager::storeObservationSnapshot(const SnapshotObservationPublicationRequest& request) {
    platform::MainActor::run([&] {
        const auto& snapshotId = request.screenshot.snapshotId;
        auto entry = requireEntry(snapshotId);
        SnapshotPublicationBinding::validate(snapshotId, request.detectionResult,
                                             request.screenshot.captureCoordinateContext);
        const auto rawPath = storedArtifactPath(request.screenshot.screenshotPath, "raw");
        std::optional<std::string> annotatedPath;
        platform::ScopeExit unstored([&]() noexcept { takeBackUnstoredCopies(rawPath, annotatedPath); });
        if (request.annotatedScreenshotPath)
            annotatedPath = storedArtifactPath(*request.annotatedScreenshotPath, "annotated");
        const auto previous = entry.snapshotData;
        applyScreenshotRequest(request.screenshot, rawPath, annotatedPath, entry);
        if (request.detectionResult) {
            SnapshotDetectionMapping::applyDetectionResult(*request.detectionResult, entry.snapshotData,
                                                           now());
            ElementDetectionResult stored = *request.detectionResult;
            stored.screenshotPath = rawPath;
            stored.metadata.captureCoordinateContext = entry.snapshotData.captureCoordinateContext;
            stored.metadata.applicationScopedAccessibilityFallbackOrigin = std::nullopt;
            entry.detectionResult = std::move(stored);
        } else {
            entry.detectionResult.reset();
        }
        entries_.insert_or_assign(snapshotId, std::move(entry));
        unstored.release();
        if (options_.copyArtifactsOnStore)
            deleteManagedTemporaryArtifacts(previous);
        pruneIfNeeded();
    });
}

void InMemorySnapshotManager::storeAnnotatedScreenshot(const std::string& snapshotId,
                                                       const std::string& annotatedScreenshotPath) {
    platform::MainActor::run([&] {
        pruneIfNeeded();
        auto entry = requireEntry(snapshotId);
        const auto storedPath = storedArtifactPath(annotatedScreenshotPath, "annotated");
        platform::ScopeExit unstored([&]() noexcept { takeBackUnstoredCopies(storedPath, std::nullopt); });
        const auto at = now();
        entry.lastAccessedAt = at;
        auto& data = entry.snapshotData;
        if (options_.copyArtifactsOnStore && data.annotatedPath && data.annotatedPath != data.screenshotPath)
            deleteManagedTemporaryArtifact(*data.annotatedPath);
        data.annotatedPath = storedPath;
        data.lastUpdateTime = at;
        entries_.insert_or_assign(snapshotId, std::move(entry));
        unstored.release();
        pruneIfNeeded();
    });
}

} // namespace tovik::automation
