#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeTrackedRequest.hpp"

namespace tovik::bridge {

// The host's admitted requests: at most a fixed number at a time, closed by a stop (which
// cancels them all), reopened by the next start once empty. A request stays until its task
// finishes it, so a stopping host sees it as pending until its handler has returned.
class TovikBridgeRequestTracker {
public:
    struct DrainSnapshot {
        std::int64_t pendingRequestCount = 0;
        // The oldest request's age on the continuous clock; 0 without requests.
        double oldestRequestAgeSeconds = 0;
        friend bool operator==(const DrainSnapshot&, const DrainSnapshot&) = default;
    };
    using Clock = std::function<platform::ContinuousClock::time_point()>;

    // `maximumActiveRequestCount` must be at least 1. Tests pass their own `clock`.
    explicit TovikBridgeRequestTracker(std::int64_t maximumActiveRequestCount, Clock clock = {});
    TovikBridgeRequestTracker(const TovikBridgeRequestTracker&) = delete;
    TovikBridgeRequestTracker& operator=(const TovikBridgeRequestTracker&) = delete;

    // A newly admitted request, or none when closed or full.
    std::shared_ptr<TovikBridgeTrackedRequest> begin();
    // Marks the request finished and removes it (only this very object) from the table.
    void finish(const std::shared_ptr<TovikBridgeTrackedRequest>& request);
    void stopAcceptingAndCancelAll();
    // Suspends until no request is left (at once when none is).
    void waitForIdle();
    DrainSnapshot drainSnapshot() const;

    std::int64_t pendingRequestCount() const;
    // A new start: accept requests again, but only when none is left of the last stop. True
    // when the tracker is accepting afterwards.
    bool resumeAcceptingIfIdle();

private:
    // Test support sees who is suspended in `waitForIdle`.
    friend struct TovikBridgeRequestTrackerTesting;

    mutable std::mutex lock_;
    const std::int64_t maximumActiveRequestCount_;
    const Clock clock_;
    bool acceptingRequests_ = true;
    std::map<platform::UUID, std::shared_ptr<TovikBridgeTrackedRequest>> requests_;
    std::vector<std::shared_ptr<platform::OneShot<bool>>> idleContinuations_;
};

} // namespace tovik::bridge
