#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionTracker.hpp"

#include <utility>

namespace tovik::bridge {

void TovikBridgeConnectionTracker::registerConnection(std::shared_ptr<TovikBridgeConnectionLiveness> connection) {
    const std::lock_guard guard(lock_);
    const auto id = connection->id();
    activeConnections_[id] = std::move(connection);
}

void TovikBridgeConnectionTracker::end(const TovikBridgeConnectionLiveness& connection) {
    std::vector<std::shared_ptr<platform::OneShot<bool>>> waiters;
    {
        const std::lock_guard guard(lock_);
        activeConnections_.erase(connection.id());
        if (activeConnections_.empty()) waiters = std::exchange(idleContinuations_, {});
    }
    for (const auto& waiter : waiters) waiter->deliverIfFirst(true);
}

void TovikBridgeConnectionTracker::disconnectAll() {
    std::vector<std::shared_ptr<TovikBridgeConnectionLiveness>> connections;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [id, connection] : activeConnections_) connections.push_back(connection);
    }
    for (const auto& connection : connections) connection->disconnectAndShutDown();
}

void TovikBridgeConnectionTracker::waitForIdle() {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    {
        const std::lock_guard guard(lock_);
        if (activeConnections_.empty()) return;
        waiter = platform::OneShot<bool>::make();
        idleContinuations_.push_back(waiter);
    }
    waiter->wait();
}

std::int64_t TovikBridgeConnectionTracker::count() const {
    const std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(activeConnections_.size());
}

} // namespace tovik::bridge
