#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"

namespace tovik::automation {

// Where a capture attempt's three tasks meet: the first report decides the race and is kept;
// later ones are dropped. Safe from any thread; one waiter at most, resumed outside the lock.
class WatchCaptureAttemptContinuation {
public:
    using RaceResult = WatchCaptureSession::CaptureAttemptRaceResult;

    void resume(const RaceResult& race) {
        std::shared_ptr<platform::OneShot<bool>> waiter;
        {
            std::lock_guard guard(lock_);
            if (result_)
                return;
            result_ = race;
            waiter = std::move(continuation_);
        }
        if (waiter)
            waiter->deliverIfFirst(true);
    }

    // Suspends until a report is recorded; CancellationError when the waiting task is cancelled.
    RaceResult wait() {
        std::shared_ptr<platform::OneShot<bool>> waiter;
        {
            std::lock_guard guard(lock_);
            if (result_)
                return *result_;
            PLATFORM_PRECONDITION(!waited_, "a capture attempt is awaited only once");
            waited_ = true;
            waiter = platform::OneShot<bool>::make();
            continuation_ = waiter;
        }
        waiter->waitForDelivery(platform::Deadline::never());
        std::lock_guard guard(lock_);
        return *result_;
    }

private:
    std::mutex lock_;
    std::shared_ptr<platform::OneShot<bool>> continuation_;
    std::optional<RaceResult> result_;
    bool waited_ = false;
};

} // namespace tovik::automation
