#include <algorithm>
#include <cmath>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"

namespace tovik::automation {

std::optional<SnapshotManager::SnapshotLatestReadState>
SnapshotManager::latestSnapshotReadState(std::optional<platform::Date> createdAtOrBefore) {
    // Nothing is read through a refused root, with the lock or without.
    try {
        (void)openRoot();
    } catch (const platform::Error& error) {
        logger_.error("Snapshot root refused; no latest snapshot: {}", error.localizedDescription());
        return std::nullopt;
    }
    // Read before the snapshot-state lock: the two locks are never held together.
    const auto shared =
        desktopMutationWatermarkStore_ ? desktopMutationWatermarkStore_->effectiveWatermark() : std::nullopt;
    std::optional<SnapshotLatestReadState> state;
    try {
        withImplicitLatestInvalidationLock(SnapshotStateLockMode::shared, [&] {
            state = latestSnapshotReadStateUnlocked(createdAtOrBefore, shared);
        });
        return state;
    } catch (const platform::Error& error) {
        logger_.error(
            "Failed to lock snapshot state for latest-snapshot read; falling back to unlocked read: {}",
            error.localizedDescription());
    }
    try {
        return latestSnapshotReadStateUnlocked(createdAtOrBefore, shared);
    } catch (const platform::Error&) {
        // The root was refused meanwhile.
        return std::nullopt;
    }
}

std::optional<SnapshotManager::SnapshotLatestReadState>
SnapshotManager::latestSnapshotReadStateUnlocked(std::optional<platform::Date> createdAtOrBefore,
                                                 std::optional<platform::Date> sharedWatermark) const {
    const auto root = getSnapshotStorageURL();
    std::vector<std::string> names;
    try {
        names = platform::fs::listDirectory(openRoot().get(), root);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    const auto base = platform::fs::resolvingSymlinksInPath(root);
    SnapshotLatestReadState state{now().addingTimeInterval(-snapshotValidityWindow), {}, std::nullopt};
    const auto watermark =
        latestWatermark(readImplicitLatestInvalidationWatermarkUnlocked(), sharedWatermark);
    for (const auto& name : names) {
        if (name.starts_with('.'))
            continue;
        const auto url = platform::fs::join(base, name);
        const auto createdAt = snapshotCreationDate(url, std::nullopt);
        if (!createdAt || !(*createdAt > state.cutoff))
            continue;
        if (watermark && !(*createdAt > *watermark))
            continue;
        if (createdAtOrBefore && *createdAt > *createdAtOrBefore)
            continue;
        try {
            if (platform::fs::statusAt(platform::fs::atCurrentDirectory, url).type !=
                platform::fs::FileType::directory)
                continue;
        } catch (const platform::Error&) {
            continue;
        }
        if (!isOwnedSnapshot(url, name) ||
            platform::fs::itemExists(platform::fs::join(url, pendingMarkerName)) ||
            platform::fs::itemExists(platform::fs::join(url, explicitOnlyMarkerName)))
            continue;
        const auto owned = SnapshotPathValidator::producerOwnedDirectChildURL(name, root);
        if (!owned || !SnapshotPathValidator::isRegularFile(*owned, SnapshotPathValidator::recordFileName))
            continue;
        state.candidates.push_back(SnapshotLatestCandidate{url, *createdAt});
    }
    std::stable_sort(state.candidates.begin(), state.candidates.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    state.preservation = validImplicitLatestPreservationUnlocked(watermark);
    return state;
}

std::optional<std::string>
SnapshotManager::findLatestValidSnapshot(std::optional<platform::Date> createdAtOrBefore) {
    const auto state = latestSnapshotReadState(createdAtOrBefore);
    if (!state)
        return std::nullopt;
    const auto* newest = state->candidates.empty() ? nullptr : &state->candidates.front();
    if (const auto& preservation = state->preservation) {
        // A snapshot created after the preservation moment beats the preserved one; one created
        // at that same moment does not.
        if (preservation->preservedAt > state->cutoff &&
            (!createdAtOrBefore || preservation->preservedAt <= *createdAtOrBefore) &&
            (!newest || newest->createdAt <= preservation->preservedAt))
            return preservation->snapshotId;
    }
    if (!newest) {
        logger_.debug("No valid snapshots found within {} second window",
                      static_cast<std::int64_t>(snapshotValidityWindow));
        return std::nullopt;
    }
    const auto id = platform::fs::lastPathComponent(newest->url);
    logger_.debug("Found valid snapshot: {} created {} seconds ago", id,
                  static_cast<std::int64_t>(std::trunc(now().timeIntervalSince(newest->createdAt))));
    return id;
}

std::optional<std::string> SnapshotManager::findLatestValidSnapshot(const std::string& applicationBundleId) {
    const auto state = latestSnapshotReadState(std::nullopt);
    if (!state)
        return std::nullopt;
    const auto namesApplication = [&](const std::string& snapshotId, const std::string& directoryURL) {
        const auto record = snapshotActor_->loadSnapshot(snapshotId, directoryURL);
        return record && record->applicationBundleId == applicationBundleId;
    };
    const SnapshotLatestCandidate* match = nullptr;
    for (const auto& candidate : state->candidates) {
        if (namesApplication(platform::fs::lastPathComponent(candidate.url), candidate.url)) {
            match = &candidate;
            break;
        }
    }
    if (const auto& preservation = state->preservation) {
        if (preservation->preservedAt > state->cutoff &&
            (!match || match->createdAt <= preservation->preservedAt) &&
            namesApplication(preservation->snapshotId,
                             platform::fs::join(rootPath(), preservation->snapshotId)))
            return preservation->snapshotId;
    }
    if (!match)
        return std::nullopt;
    return platform::fs::lastPathComponent(match->url);
}

} // namespace tovik::automation
