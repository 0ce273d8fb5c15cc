#pragma once

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"

namespace tovik::automation {

// Capture plans kept for a short time, keyed by window number and scale preference, so that the
// next capture of the same window skips the shareable-content query. An entry is served while it
// is younger than `timeToLive` (a lookup time before its insertion counts as young), and at most
// `capacity` entries are kept; the oldest insertion goes first. Each insertion starts a task that
// removes that very entry once `timeToLive` has passed on the clock; a later entry of the same
// key outlives the timer of an earlier one.
//
// Main-domain object without locks of its own; its expiry tasks enter the main domain to remove
// an entry and hold the cache weakly, so a released cache is never kept alive. Releasing the cache
// cancels the expiry tasks still asleep.
template <typename Value>
class ScreenCaptureKitWindowPlanCache
    : public std::enable_shared_from_this<ScreenCaptureKitWindowPlanCache<Value>> {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using Instant = ElementDetectionClock::Instant;

    struct Key {
        std::uint32_t windowID = 0;
        bool usesNativeScale = false;
        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    struct Entry {
        Value value;
        Instant insertedAt;
        std::uint64_t sequence = 0;
    };

    static std::shared_ptr<ScreenCaptureKitWindowPlanCache>
    make(std::chrono::nanoseconds timeToLive, std::int64_t capacity,
         Clock clock = ElementDetectionClock::continuous()) {
        return std::shared_ptr<ScreenCaptureKitWindowPlanCache>(
            new ScreenCaptureKitWindowPlanCache(timeToLive, capacity, std::move(clock)));
    }

    ScreenCaptureKitWindowPlanCache(const ScreenCaptureKitWindowPlanCache&) = delete;
    ScreenCaptureKitWindowPlanCache& operator=(const ScreenCaptureKitWindowPlanCache&) = delete;

    ~ScreenCaptureKitWindowPlanCache() {
        for (const platform::Task<void>& task : expiryTasks_)
            task.cancel();
    }

    std::chrono::nanoseconds timeToLive() const { return timeToLive_; }
    std::int64_t capacity() const { return capacity_; }
    std::uint64_t nextSequence() const { return nextSequence_; }
    const Clock& clock() const { return clock_; }
    // The stored entries; the owner removes an entry it found unusable.
    std::map<Key, Entry>& entries() { return entries_; }
    const std::map<Key, Entry>& entries() const { return entries_; }
    // The expiry tasks not yet seen finished, for a caller that waits for them.
    const std::vector<platform::Task<void>>& expiryTasks() const { return expiryTasks_; }

    // The stored value while it is young at `now`; an old entry is removed. A lookup does not
    // refresh the entry.
    std::optional<Value> value(const Key& for_, Instant now) {
        const auto it = entries_.find(for_);
        if (it == entries_.end())
            return std::nullopt;
        if (isYoung(it->second, now))
            return it->second.value;
        entries_.erase(it);
        return std::nullopt;
    }

    void insert(Value value, const Key& for_, Instant now) {
        removeExpired(now);
        if (!entries_.contains(for_) && static_cast<std::int64_t>(entries_.size()) >= capacity_) {
            const auto oldest =
                std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                    return a.second.sequence < b.second.sequence;
                });
            if (oldest != entries_.end())
                entries_.erase(oldest);
        }
        const std::uint64_t sequence = nextSequence_++;
        entries_.insert_or_assign(for_, Entry{std::move(value), now, sequence});
        scheduleExpiration(for_, sequence);
    }

private:
    ScreenCaptureKitWindowPlanCache(std::chrono::nanoseconds timeToLive, std::int64_t capacity, Clock clock)
        : timeToLive_(timeToLive), capacity_(capacity), clock_(std::move(clock)) {}

    bool isYoung(const Entry& entry, Instant now) const {
        const auto age = now - entry.insertedAt;
        return age < decltype(age)::zero() || age < timeToLive_;
    }

    void removeExpired(Instant now) {
        std::erase_if(entries_, [&](const auto& item) { return !isYoung(item.second, now); });
    }

    void scheduleExpiration(const Key& for_, std::uint64_t sequence) {
        std::erase_if(expiryTasks_, [](const platform::Task<void>& task) { return task.isFinished(); });
        const Instant wake = clock_->now() + timeToLive_;
        std::weak_ptr<ScreenCaptureKitWindowPlanCache> weak = this->weak_from_this();
        expiryTasks_.push_back(platform::Task<void>::detached([weak, for_, sequence, wake, clock = clock_] {
            try {
                clock->sleepUntil(wake);
            } catch (const platform::CancellationError&) {
                // A cancelled sleep ends the wait just as well; the entry check below decides.
            }
            platform::MainActor::run([&] {
                const auto cache = weak.lock();
                if (!cache)
                    return;
                const auto it = cache->entries_.find(for_);
                if (it != cache->entries_.end() && it->second.sequence == sequence)
                    cache->entries_.erase(it);
            });
        }));
    }

    std::chrono::nanoseconds timeToLive_;
    std::int64_t capacity_;
    Clock clock_;
    std::map<Key, Entry> entries_;
    std::uint64_t nextSequence_ = 0;
    std::vector<platform::Task<void>> expiryTasks_;
};

} // namespace tovik::automation
