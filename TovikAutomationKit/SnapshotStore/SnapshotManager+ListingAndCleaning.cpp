/*
 * Turns the snapshot directories on disk into sorted rows, deletes them singly, by age or all
 * together, and hands out paths into the store. The bulk methods gather their targets first and
 * then pass the last path component to cleanSnapshot, so one routine does the removal and the
 * logging. Listing and cleaning run through MainActor::run, and the bulk methods enter it again
 * when they call cleanSnapshot. The two path getters stay outside it and swallow platform errors.
 */
#include <algorithm>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"

namespace tovik::automation {

std::vector<SnapshotInfo> SnapshotManager::listSnapshots() {
    return platform::MainActor::run([&] {
        std::vector<SnapshotInfo> rows;
        for (const auto& url : snapshotDirectoryURLs(false, true)) {
            SnapshotInfo row;
            row.id = platform::fs::lastPathComponent(url);
            // Three sources in turn: the date recorded in the directory, the directory's own
            // creation date, and the current time. The row therefore has a date to sort by even
            // when nothing can be read.
            const auto createdAt = snapshotCreationDate(url, directoryCreationDate(url)).value_or(now());
            const auto record = snapshotActor_->loadSnapshot(row.id, url);
            row.screenshotCount = countScreenshots(url);
            row.sizeInBytes = calculateDirectorySize(url);
            // A directory whose record does not load still gets a row; its process number is then
            // taken from the id.
            row.processId =
                record && record->creatorProcessId ? *record->creatorProcessId : extractProcessId(row.id);
            // Only a process that takes the signal counts: one of another user that refuses it
            // is not this user's producer.
            row.isActive = row.processId >= 1 &&
                           platform::linux_::installedOrHostProcessBackend()->acceptsSignals(row.processId);
            row.lastAccessedAt = record ? record->lastUpdateTime : createdAt;
            row.createdAt = createdAt;
            rows.push_back(std::move(row));
        }
        // Newest first; rows with equal dates keep the order in which the directories were listed.
        std::stable_sort(rows.begin(), rows.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) {
            return a.createdAt > b.createdAt;
        });
        return rows;
    });
}

void SnapshotManager::cleanSnapshot(const std::string& snapshotId) {
    platform::MainActor::run([&] {
        if (removeSnapshotAndPreservation(snapshotId))
            logger_.info("Cleaned snapshot: {}", snapshotId);
        else
            logger_.debug("Snapshot {} does not exist, skipping cleanup", snapshotId);
    });
}

std::int64_t SnapshotManager::cleanSnapshotsOlderThan(std::int64_t days) {
    return platform::MainActor::run([&] {
        // With days = 2 the cutoff lies 172800 seconds back. Zero puts it at the present moment,
        // and a negative value puts it in the future.
        const auto cutoff = now().addingTimeInterval(-(static_cast<double>(days) * 24.0 * 3600.0));
        std::vector<std::string> selected;
        for (const auto& url : cleanupEligibleSnapshotDirectoryURLs()) {
            // No fallback is given, so a directory that cannot be dated stays out of the selection
            // and is kept.
            const auto createdAt = snapshotCreationDate(url, std::nullopt);
            if (createdAt && *createdAt < cutoff)
                selected.push_back(platform::fs::lastPathComponent(url));
        }
        for (const auto& name : selected)
            cleanSnapshot(name);
        return static_cast<std::int64_t>(selected.size());
    });
}

std::int64_t SnapshotManager::cleanAllSnapshots() {
    return platform::MainActor::run([&] {
        const auto eligible = cleanupEligibleSnapshotDirectoryURLs();
        for (const auto& url : eligible)
            cleanSnapshot(platform::fs::lastPathComponent(url));
        // Reached even when nothing was eligible, but not when a cleanup above throws.
        clearImplicitLatestInvalidationWatermark();
        return static_cast<std::int64_t>(eligible.size());
    });
}

// Opening the root creates it when missing, so asking for the path can touch the disk.
std::string SnapshotManager::getSnapshotStoragePath() const {
    try {
        (void)openRoot();
    } catch (const platform::Error&) {
        // Only the path is asked for; every operation through it refuses such a root.
    }
    return rootPath();
}

std::optional<std::string> SnapshotManager::getPersistedSnapshotMapPath(const std::string& snapshotId) const {
    try {
        const auto directory =
            SnapshotPathValidator::producerOwnedDirectChildURL(snapshotId, getSnapshotStorageURL());
        // A directory that is not owned, a record that is no regular file and a refused root all
        // give the same empty answer.
        if (!directory ||
            !SnapshotPathValidator::isRegularFile(*directory, SnapshotPathValidator::recordFileName))
            return std::nullopt;
        return platform::fs::join(*directory, SnapshotPathValidator::recordFileName);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

} // namespace tovik::automation
