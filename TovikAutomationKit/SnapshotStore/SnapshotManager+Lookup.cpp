/*
 * Answers read-only queries on one snapshot by turning its id into an owned directory, loading the
 * record and searching its element map. The two element lookups throw when the snapshot is not
 * found, whereas the whole-snapshot getter returns an empty optional. A malformed id throws in all
 * three.
 */
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotElementLookup.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"

namespace tovik::automation {

// Lookups load the record afresh every time (another process may have saved it meanwhile) and
// change nothing: no time-stamp, no post-load barrier.

std::optional<UIElement> SnapshotManager::getElement(const std::string& snapshotId,
                                                     const std::string& elementId) {
    return platform::MainActor::run([&]() -> std::optional<UIElement> {
        const auto record = requireLoadedSnapshot(snapshotId, requireOwnedSnapshotURL(snapshotId));
        // An unknown element in a known snapshot is an empty result and not an error.
        const auto found = record.uiMap.find(elementId);
        if (found == record.uiMap.end())
            return std::nullopt;
        return found->second;
    });
}

std::vector<UIElement> SnapshotManager::findElements(const std::string& snapshotId,
                                                     const std::string& matching) {
    return platform::MainActor::run([&] {
        const auto record = requireLoadedSnapshot(snapshotId, requireOwnedSnapshotURL(snapshotId));
        return SnapshotElementLookup::findElements(record.uiMap, matching);
    });
}

std::optional<UIAutomationSnapshot> SnapshotManager::getUIAutomationSnapshot(const std::string& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<UIAutomationSnapshot> {
        // Passing true demands a regular record file, so a directory reserved but not yet saved
        // counts as absent.
        const auto directory = ownedSnapshotURL(snapshotId, true);
        if (!directory)
            return std::nullopt;
        return snapshotActor_->loadSnapshot(snapshotId, *directory);
    });
}

} // namespace tovik::automation
