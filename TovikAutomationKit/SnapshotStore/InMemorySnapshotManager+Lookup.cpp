#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"

namespace tovik::automation {

namespace {

// Reading order: a row (origins less than 10 points apart in y) by x, otherwise by y. Not a
// strict weak ordering, so only a sort that needs none may use it.
bool readsBefore(const UIElement& a, const UIElement& b) {
    const auto dy = a.frame.origin.y - b.frame.origin.y;
    if (dy < 10 && dy > -10)
        return a.frame.origin.x < b.frame.origin.x;
    return a.frame.origin.y < b.frame.origin.y;
}

// Stable insertion sort: terminates and stays in bounds for any comparison.
void sortIntoReadingOrder(std::vector<UIElement>& elements) {
    for (std::size_t i = 1; i < elements.size(); ++i) {
        std::size_t j = i;
        while (j > 0 && readsBefore(elements[i], elements[j - 1]))
            --j;
        if (j != i) {
            UIElement moving = std::move(elements[i]);
            for (std::size_t k = i; k > j; --k)
                elements[k] = std::move(elements[k - 1]);
            elements[j] = std::move(moving);
        }
    }
}

std::string searchableText(const UIElement& element) {
    std::string text;
    for (const auto* part : {&element.title, &element.label, &element.value}) {
        if (!*part)
            continue;
        if (!text.empty())
            text += ' ';
        text += **part;
    }
    if (!text.empty())
        text += ' ';
    text += element.role;
    return platform::text::lowercased(text);
}

} // namespace

std::optional<UIElement> InMemorySnapshotManager::getElement(const std::string& snapshotId,
                                                             const std::string& elementId) {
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
        const auto& entry = touchedEntry(snapshotId);
        const auto query = platform::text::lowercased(matching);
        std::vector<UIElement> matches;
        for (const auto& [id, element] : entry.snapshotData.uiMap)
            if (platform::text::canonicallyContains(searchableText(element), query))
                matches.push_back(element);
        sortIntoReadingOrder(matches);
        return matches;
    });
}

std::optional<UIAutomationSnapshot> InMemorySnapshotManager::getUIAutomationSnapshot(const std::string& snapshotId) {
    return platform::MainActor::run([&]() -> std::optional<UIAutomationSnapshot> {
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
