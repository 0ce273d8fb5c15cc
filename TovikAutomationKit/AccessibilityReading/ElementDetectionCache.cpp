#include "TovikAutomationKit/AccessibilityReading/ElementDetectionCache.hpp"

#include <utility>

namespace tovik::automation {

ElementDetectionCache::ElementDetectionCache(double ttl, Now now) : ttl_(ttl), now_(std::move(now)) {}

ElementDetectionCache::Now ElementDetectionCache::systemNow() {
    return [] { return platform::WallClock::system()->now(); };
}

std::optional<ElementDetectionCache::Key> ElementDetectionCache::key(std::optional<std::int64_t> windowID,
                                                                     std::int32_t processID,
                                                                     std::uint64_t processStartIdentity,
                                                                     bool allowWebFocus,
                                                                     bool includeMenuBarElements) {
    if (!windowID)
        return std::nullopt;
    return Key{*windowID, processID, processStartIdentity, allowWebFocus, includeMenuBarElements};
}

std::optional<ElementDetectionCache::CachedElements>
ElementDetectionCache::result(const Key& for_, std::optional<platform::Date> invalidatedThrough) {
    const auto entry = entries_.find(for_);
    if (entry == entries_.end())
        return std::nullopt;
    if (invalidatedThrough && entry->second.cachedAt <= *invalidatedThrough) {
        entries_.erase(entry);
        return std::nullopt;
    }
    if (now_().timeIntervalSince(entry->second.cachedAt) <= ttl_)
        return entry->second.result;
    entries_.erase(entry);
    return std::nullopt;
}

std::optional<std::vector<DetectedElement>>
ElementDetectionCache::elements(const Key& for_, std::optional<platform::Date> invalidatedThrough) {
    std::optional<CachedElements> cached = result(for_, invalidatedThrough);
    if (!cached)
        return std::nullopt;
    return std::move(cached->elements);
}

void ElementDetectionCache::store(std::vector<DetectedElement> elements,
                                  std::optional<DetectionTruncationInfo> truncationInfo,
                                  std::optional<bool> isDialog, const Key& for_) {
    if (truncationInfo && (truncationInfo->deadlineReached || truncationInfo->incompleteAccessibilityRead)) {
        entries_.erase(for_);
        return;
    }
    entries_.insert_or_assign(for_,
                              Entry{now_(), CachedElements{std::move(elements), truncationInfo, isDialog}});
}

void ElementDetectionCache::removeAll() {
    entries_.clear();
}

} // namespace tovik::automation
