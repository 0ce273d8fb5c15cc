/*
 * Counts permits in and out under one mutex and hands each out as a move-only value. A successful
 * tryAcquirePermit raises the count; the permit's giveBack leads to release, which lowers it and
 * then runs the callback.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

TovikBridgeCapacityLimiter::Permit::Permit(Permit&& other) noexcept
    : limiter_(std::exchange(other.limiter_, nullptr)) {}

TovikBridgeCapacityLimiter::Permit& TovikBridgeCapacityLimiter::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        giveBack();
        limiter_ = std::exchange(other.limiter_, nullptr);
    }
    return *this;
}

void TovikBridgeCapacityLimiter::Permit::giveBack() noexcept {
    // The pointer is cleared before release runs, so a later call, the destructor's included,
    // finds null and does nothing.
    if (auto* const limiter = std::exchange(limiter_, nullptr)) limiter->release();
}

TovikBridgeCapacityLimiter::Permit TovikBridgeCapacityLimiter::tryAcquirePermit() {
    const std::lock_guard guard(lock_);
    // The count can exceed a lowered limit: with 5 held and a new limit of 3, requests are refused
    // until 2 remain.
    if (active_ >= maximumCount_) return Permit();
    ++active_;
    peak_ = std::max(peak_, active_);
    return Permit(*this);
}

void TovikBridgeCapacityLimiter::release() noexcept {
    {
        const std::lock_guard guard(lock_);
        PLATFORM_PRECONDITION(active_ > 0, "bridge capacity permit given back without being held");
        --active_;
    }
    // The lock's scope has closed, so the callback can take a permit here without deadlocking on
    // the mutex.
    if (afterRelease_) afterRelease_();
}

std::int64_t TovikBridgeCapacityLimiter::maximumCount() const {
    const std::lock_guard guard(lock_);
    return maximumCount_;
}

void TovikBridgeCapacityLimiter::setMaximumCount(std::int64_t maximumCount) {
    const std::lock_guard guard(lock_);
    maximumCount_ = maximumCount;
}

std::int64_t TovikBridgeCapacityLimiter::active() const {
    const std::lock_guard guard(lock_);
    return active_;
}

std::int64_t TovikBridgeCapacityLimiter::peak() const {
    const std::lock_guard guard(lock_);
    return peak_;
}

} // namespace tovik::bridge
