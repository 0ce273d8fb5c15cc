#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The one-shot stop request of a watch capture; safe from any thread. Waiters are resumed only
// after the lock is left, each exactly once.
class WatchCaptureStopSignal {
public:
    // Marks the stop requested (for good) and wakes every waiter.
    void request();
    // Returns once a stop is requested or the waiting task is cancelled (it does not throw).
    void wait();
    // Wakes and forgets one waiter; one that `request` already took is not found.
    void cancelWait(const platform::UUID& id);

    bool isRequested() const;

private:
    mutable std::mutex lock_;
    bool requested_ = false;
    std::map<platform::UUID, std::shared_ptr<platform::OneShot<bool>>> continuations_;
};

} // namespace tovik::automation
