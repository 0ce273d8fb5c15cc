/*
 * Holds the registered connections by id and wakes whoever waits for the last one to go. The lock
 * covers only the map and the list of waiters; waking and disconnecting work on what was taken out
 * under it, so neither runs while it is held.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionTracker.hpp"

#include <chrono>
#include <new>
#include <utility>

namespace tovik::bridge {

namespace {

constexpr std::chrono::milliseconds kConnectionIdlePollWithoutMemory{10};

} // namespace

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
    // The copies share ownership, so a connection that ends meanwhile stays valid until it has
    // been shut down.
    std::vector<std::shared_ptr<TovikBridgeConnectionLiveness>> connections;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [id, connection] : activeConnections_) connections.push_back(connection);
    }
    for (const auto& connection : connections) connection->disconnectAndShutDown();
}

void TovikBridgeConnectionTracker::waitForIdle() {
    std::shared_ptr<platform::OneShot<bool>> waiter;
    try {
        const std::lock_guard guard(lock_);
        if (activeConnections_.empty()) return;
        waiter = platform::OneShot<bool>::make();
        // Queued under the same lock as the check for emptiness, or the last end() could slip in
        // between and wake nobody. If this throws, the lock is released before the catch block,
        // where count() takes it again.
        idleContinuations_.push_back(waiter);
    } catch (const std::bad_alloc&) {
        // No memory for a wake-up: the connections are counted again every poll interval instead,
        // so a stop's clean-up still releases the host's ownership once the last one has ended.
        platform::OneShot<bool> pause;
        while (count() > 0) (void)pause.wait(platform::Deadline::after(kConnectionIdlePollWithoutMemory));
        return;
    }
    waiter->wait();
}

std::int64_t TovikBridgeConnectionTracker::count() const {
    const std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(activeConnections_.size());
}

} // namespace tovik::bridge
