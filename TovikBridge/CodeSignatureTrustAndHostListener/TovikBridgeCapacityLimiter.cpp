#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCapacityLimiter.hpp"

#include <algorithm>

#include "Platform/Core/Precondition.hpp"

namespace tovik::bridge {

bool TovikBridgeCapacityLimiter::tryAcquire() {
    const std::lock_guard guard(lock_);
    if (active_ >= maximumCount_) return false;
    ++active_;
    peak_ = std::max(peak_, active_);
    return true;
}

void TovikBridgeCapacityLimiter::release() {
    const std::lock_guard guard(lock_);
    PLATFORM_PRECONDITION(active_ > 0, "bridge capacity permit given back without being held");
    --active_;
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
