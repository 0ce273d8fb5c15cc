#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeConnectionLiveness.hpp"

namespace tovik::bridge {

// Every live connection of a host, so a stop can disconnect them all at once and wait until the
// last connection task has ended.
class TovikBridgeConnectionTracker {
public:
    TovikBridgeConnectionTracker() = default;
    TovikBridgeConnectionTracker(const TovikBridgeConnectionTracker&) = delete;
    TovikBridgeConnectionTracker& operator=(const TovikBridgeConnectionTracker&) = delete;

    void registerConnection(std::shared_ptr<TovikBridgeConnectionLiveness> connection);
    // Removes the connection; the removal that empties the tracker resumes every idle waiter.
    void end(const TovikBridgeConnectionLiveness& connection);
    // Marks every connection disconnected and shuts its transport down; each connection task
    // then ends, closes and unregisters on its own.
    void disconnectAll();
    // Suspends until no connection is registered; with no memory for a wake-up, by counting them
    // again every poll interval.
    void waitForIdle();
    std::int64_t count() const;

private:
    // Test support sees who is suspended in `waitForIdle`.
    friend struct TovikBridgeConnectionTrackerTesting;

    mutable std::mutex lock_;
    std::map<platform::UUID, std::shared_ptr<TovikBridgeConnectionLiveness>> activeConnections_;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> idleContinuations_;
};

} // namespace tovik::bridge
