#pragma once

#include <cstdint>
#include <mutex>

namespace tovik::bridge {

// A counting pool of permits (body reads, capacity refusals, accepted connections). Taking a
// permit never waits: whoever must wait for one polls under its own deadline.
class TovikBridgeCapacityLimiter {
public:
    explicit TovikBridgeCapacityLimiter(std::int64_t maximumCount) : maximumCount_(maximumCount) {}
    TovikBridgeCapacityLimiter(const TovikBridgeCapacityLimiter&) = delete;
    TovikBridgeCapacityLimiter& operator=(const TovikBridgeCapacityLimiter&) = delete;

    // Takes a permit when one is free.
    [[nodiscard]] bool tryAcquire();
    // Gives a held permit back; giving back one that is not held is a broken invariant.
    void release();

    std::int64_t maximumCount() const;
    // Changes how many permits may be held; those held already stay held.
    void setMaximumCount(std::int64_t maximumCount);
    std::int64_t active() const;
    // The most permits ever held at once.
    std::int64_t peak() const;

private:
    mutable std::mutex lock_;
    std::int64_t maximumCount_;
    std::int64_t active_ = 0;
    std::int64_t peak_ = 0;
};

} // namespace tovik::bridge
