/*
 * Answers reads of one stored snapshot: an element by id, the elements matching a text, or the
 * whole record. Each read runs as one block on the main actor, renews the entry's last access time
 * when it finds the entry, and returns values rather than references into the store. The element
 * reads go through touchedEntry and throw for an unknown snapshot, while the whole-record read
 * answers nothing.
 */
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotElementLookup.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"

namespace tovik::automation {

std::optional<UIElement> InMemorySnapshotManager::getElement(const std::string& snapshotId,
                                                             const std::string& elementId) {
    // The return type is spelled out because one path returns nullopt and the other an element,
    // which a lambda cannot deduce.
    return platform::MainActor::run([&]() -> std::optional<UIElement> {
        const auto& entry = touchedEntry(snapshotId);
        const auto found = entry.snapshotData.uiMap.find(elementId);
        if (found == entry.snapshotData.uiMap.end())
            return std::nullopt;
        return found->second;
    });
}

std::vector<UIElement> InMemorySnapshotManager::findElements(const std::string& snapshotId,
                                                             const std::string& matching) {
    return platform::MainActor::run([&] {
        return SnapshotElementLookup::findElements(touchedEntry(snapshotId).snapshotData.uiMap, matching);
    });
}

std::optional<UIAutomationSnapshot>
InMemorySnapshotManager::getUIAutomationSnapshot(const std::string& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<UIAutomationSnapshot> {
        // A malformed id throws; a well-formed id with no entry gives nullopt.
        if (!SnapshotReference::make(snapshotId))
            throw SnapshotError::invalidSnapshotReference(snapshotId);
        const auto found = entries_.find(snapshotId);
        if (found == entries_.end())
            return std::nullopt;
        found->second.lastAccessedAt = now();
        return found->second.snapshotData;
    });
}

} // namespace tovik::automation
