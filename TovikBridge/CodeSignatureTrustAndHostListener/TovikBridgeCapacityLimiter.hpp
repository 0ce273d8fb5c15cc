#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace tovik::bridge {

// A counting pool of permits (body reads, capacity refusals, accepted connections, the accept
// loop's vettings). Taking a permit never waits: whoever must wait for one polls under its own
// deadline, or is woken by `afterRelease`. A permit is only ever held as a `Permit`, so it is
// given back exactly once, whichever way its holder lets go of it.
class TovikBridgeCapacityLimiter {
public:
    // A permit taken of a limiter, held by whoever holds this value: given back when the value
    // is destroyed (an exception unwinding its scope included), or earlier by `giveBack`, and
    // never twice. A move hands it on, the value moved from holding nothing; so does an empty
    // permit (default made, or one that was refused), which gives nothing back.
    class [[nodiscard]] Permit {
    public:
        Permit() noexcept = default;
        Permit(Permit&& other) noexcept;
        // Gives back the permit held here, if any, and takes over `other`'s.
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { giveBack(); }

        // Whether a permit is held.
        explicit operator bool() const noexcept { return limiter_ != nullptr; }
        void giveBack() noexcept;

    private:
        friend class TovikBridgeCapacityLimiter;
        explicit Permit(TovikBridgeCapacityLimiter& limiter) noexcept : limiter_(&limiter) {}

        TovikBridgeCapacityLimiter* limiter_ = nullptr;
    };

    // `afterRelease`, when given, runs after each permit given back, outside the limiter's lock,
    // on the thread that gave it back; it must not throw.
    explicit TovikBridgeCapacityLimiter(std::int64_t maximumCount, std::function<void()> afterRelease = {})
        : maximumCount_(maximumCount), afterRelease_(std::move(afterRelease)) {}
    TovikBridgeCapacityLimiter(const TovikBridgeCapacityLimiter&) = delete;
    TovikBridgeCapacityLimiter& operator=(const TovikBridgeCapacityLimiter&) = delete;

    // A permit when one is free; an empty one otherwise. The limiter outlives every permit it
    // hands out.
    Permit tryAcquirePermit();

    std::int64_t maximumCount() const;
    // Changes how many permits may be held; those held already stay held.
    void setMaximumCount(std::int64_t maximumCount);
    std::int64_t active() const;
    // The most permits ever held at once.
    std::int64_t peak() const;

private:
    // Gives a held permit back; giving back one that is not held is a broken invariant.
    void release() noexcept;

    mutable std::mutex lock_;
    std::int64_t maximumCount_;
    std::int64_t active_ = 0;
    std::int64_t peak_ = 0;
    const std::function<void()> afterRelease_;
};

} // namespace tovik::bridge
