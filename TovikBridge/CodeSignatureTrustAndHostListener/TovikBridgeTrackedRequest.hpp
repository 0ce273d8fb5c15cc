#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// One admitted request: holds the task that runs its handler so the host can cancel it.
// Registered → installed (its task may run) → finished. A cancel at any point wins: before
// installation the task is cancelled as soon as it is installed and never activated.
class TovikBridgeTrackedRequest {
public:
    explicit TovikBridgeTrackedRequest(platform::ContinuousClock::time_point startedAt);
    TovikBridgeTrackedRequest(const TovikBridgeTrackedRequest&) = delete;
    TovikBridgeTrackedRequest& operator=(const TovikBridgeTrackedRequest&) = delete;

    const platform::UUID& id() const { return id_; }
    // When it was admitted, on the continuous clock (a wall-clock step cannot age it).
    platform::ContinuousClock::time_point startedAt() const { return startedAt_; }

    // Records the task that runs the request; a task that comes after a cancel or the finish is
    // cancelled at once.
    void install(platform::Task<void> task);
    // Waits until the request is installed (true) or cancelled or finished first (false).
    bool awaitActivation();
    // Cancels the request's task, now or as soon as it is installed.
    void cancel();
    void markFinished();

private:
    const platform::UUID id_;
    const platform::ContinuousClock::time_point startedAt_;
    std::mutex lock_;
    std::optional<platform::Task<void>> task_;
    // Delivered once: true by an installation that kept its task, false otherwise.
    const std::shared_ptr<platform::OneShot<bool>> activation_ = platform::OneShot<bool>::make();
    bool cancellationRequested_ = false;
    bool finished_ = false;
    bool installed_ = false;
};

} // namespace tovik::bridge
