#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotDetectionMapping.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPublicationBinding.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kCopyDirectoryPrefix = "host-snapshot-";

std::string extensionOf(const std::string& path) {
    const auto name = platform::fs::lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return "png";
    return name.substr(dot + 1);
}

// A directory the store made for one copy: "host-snapshot-" and a canonical upper-case UUID.
bool isCopyDirectoryName(const std::string& name) {
    if (!name.starts_with(kCopyDirectoryPrefix))
        return false;
    const auto rest = name.substr(kCopyDirectoryPrefix.size());
    const auto uuid = platform::UUID::make(rest);
    return uuid && uuid->uuidString() == rest;
}

} // namespace

std::string InMemorySnapshotManager::managedRootPath() const {
    const auto base = temporaryDirectory_ ? *temporaryDirectory_ : platform::fs::userTemporaryDirectory();
    return platform::fs::standardizedPath(platform::fs::join(base, "tovik-see"));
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

std::string InMemorySnapshotManager::storedArtifactPath(const std::string& sourcePath,
                                                        const std::string& preferredName) const {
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
    const auto directoryName = std::string(kCopyDirectoryPrefix) + platform::UUID::random().uuidString();
    if (::mkdirat(rootFd.get(), directoryName.c_str(), 0700) != 0)
        throw platform::PosixError(errno, "mkdirat", platform::fs::join(root, directoryName));
    const auto directory = platform::fs::join(root, directoryName);
    const auto fileName = preferredName + "." + extensionOf(source);
    const auto target = platform::fs::join(directory, fileName);
    try {
        auto directoryFd = platform::fs::openDirectoryAt(rootFd.get(), directoryName);
        platform::fs::copyFileAtomicallyAt(sourceFd.get(), source, directoryFd.get(), fileName,
                                           platform::fs::RenameMode::noReplace);
    } catch (const platform::Error& error) {
        ::unlinkat(rootFd.get(), directoryName.c_str(), AT_REMOVEDIR);
        throw CaptureError::fileIOError("Failed to copy snapshot artifact: " + error.localizedDescription());
    }
    return target;
}

void InMemorySnapshotManager::deleteArtifacts(const UIAutomationSnapshot& snapshot) const {
    if (snapshot.screenshotPath)
        ::unlink(snapshot.screenshotPath->c_str());
    if (snapshot.annotatedPath && snapshot.annotatedPath != snapshot.screenshotPath)
        ::unlink(snapshot.annotatedPath->c_str());
}

void InMemorySnapshotManager::deleteManagedTemporaryArtifacts(const UIAutomationSnapshot& snapshot) const {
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
            auto directoryFd = platform::fs::openDirectoryAt(rootFd.get(), name);
            for (const auto& child : platform::fs::listDirectory(directoryFd.get(), parent))
                ::unlinkat(directoryFd.get(), child.c_str(), 0);
            ::unlinkat(rootFd.get(), name.c_str(), AT_REMOVEDIR);
        } catch (const platform::Error&) {
            // Removal is best effort.
        }
    }
}

void InMemorySnapshotManager::deleteManagedTemporaryArtifact(const std::string& path) const {
    if (!isManagedTemporaryArtifact(path))
        return;
    const auto standardized = platform::fs::absoluteStandardizedPath(path);
    ::unlink(standardized.c_str());
    const auto parent = platform::fs::deletingLastPathComponent(standardized);
    try {
        auto directoryFd = platform::fs::openDirectory(parent);
        if (platform::fs::listDirectory(directoryFd.get(), parent).empty() && parent != managedRootPath())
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
    if (options_.deleteArtifactsOnCleanup)
        deleteArtifacts(snapshot);
    else
        deleteManagedTemporaryArtifacts(snapshot);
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
        if (options_.copyArtifactsOnStore)
            deleteManagedTemporaryArtifacts(entry.snapshotData);
        entry.detectionResult.reset();
        applyScreenshotRequest(request, storedPath, std::nullopt, entry);
        entries_.insert_or_assign(request.snapshotId, std::move(entry));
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
        if (request.annotatedScreenshotPath) {
            try {
                annotatedPath = storedArtifactPath(*request.annotatedScreenshotPath, "annotated");
            } catch (...) {
                deleteManagedTemporaryArtifact(rawPath);
                throw;
            }
        }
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
        const auto at = now();
        entry.lastAccessedAt = at;
        auto& data = entry.snapshotData;
        if (options_.copyArtifactsOnStore && data.annotatedPath && data.annotatedPath != data.screenshotPath)
            deleteManagedTemporaryArtifact(*data.annotatedPath);
        data.annotatedPath = storedPath;
        data.lastUpdateTime = at;
        entries_.insert_or_assign(snapshotId, std::move(entry));
        pruneIfNeeded();
    });
}

} // namespace tovik::automation
