#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

namespace tovik::automation {

// The elements of recent detections, so a repeated detection of the same window is answered
// from memory for a short time, and forgotten as soon as anything may have changed the desktop.
// Only element lists are kept, with their truncation facts and dialog flag. Held by
// `std::shared_ptr` and shared by the detection service and the facade's operation finalizer;
// main domain only, so it has no lock.
class ElementDetectionCache {
public:
    // One window of one process generation, read with the given options.
    struct Key {
        std::int64_t windowID = 0;
        std::int32_t processID = 0;
        std::uint64_t processStartIdentity = 0;
        bool allowWebFocus = false;
        bool includeMenuBarElements = false;

        friend auto operator<=>(const Key&, const Key&) = default;
    };

    struct CachedElements {
        std::vector<DetectedElement> elements;
        std::optional<DetectionTruncationInfo> truncationInfo;
        std::optional<bool> isDialog;

        friend bool operator==(const CachedElements&, const CachedElements&) = default;
    };

    using Now = std::function<platform::Date()>;

    // `ttl` seconds; `now` reads the wall clock (the system's by default).
    explicit ElementDetectionCache(double ttl, Now now = systemNow());

    double ttl() const { return ttl_; }

    // None without a window number: such a detection is never cached.
    static std::optional<Key> key(std::optional<std::int64_t> windowID, std::int32_t processID,
                                  std::uint64_t processStartIdentity, bool allowWebFocus,
                                  bool includeMenuBarElements);

    // The entry while it is at most `ttl` old (an entry from the future counts as fresh) and was
    // stored after `invalidatedThrough`; an entry that is neither is removed.
    std::optional<CachedElements> result(const Key& for_, std::optional<platform::Date> invalidatedThrough);
    std::optional<std::vector<DetectedElement>> elements(const Key& for_,
                                                         std::optional<platform::Date> invalidatedThrough);

    // Keeps a walk, truncated by its budgets or not; a walk cut by its deadline or by incomplete
    // reads is not kept and removes the key's entry.
    void store(std::vector<DetectedElement> elements, std::optional<DetectionTruncationInfo> truncationInfo,
               std::optional<bool> isDialog, const Key& for_);

    void removeAll();

    static Now systemNow();

private:
    struct Entry {
        platform::Date cachedAt;
        CachedElements result;
    };

    double ttl_;
    Now now_;
    std::map<Key, Entry> entries_;
};

} // namespace tovik::automation
