#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"

namespace tovik::automation {

// A clock for tests that stands still until the test moves it; sleepers wake when it reaches
// their instant.
class ManualDetectionClock final : public ElementDetectionClock {
public:
    Instant now() const override {
        std::lock_guard guard(lock_);
        return now_;
    }

    void sleepUntil(Instant instant) const override {
        auto wake = platform::OneShot<bool>::make();
        std::vector<std::shared_ptr<platform::OneShot<bool>>> arrived;
        {
            std::lock_guard guard(lock_);
            if (now_ >= instant)
                return;
            sleepers_.push_back({instant, wake});
            std::erase_if(watchers_, [&](const Sleeper& watcher) {
                if (watcher.instant != instant)
                    return false;
                arrived.push_back(watcher.wake);
                return true;
            });
        }
        for (const auto& watcher : arrived)
            watcher->deliver(true);
        wake->waitForDelivery(platform::Deadline::never()); // throws when cancelled
    }

    // Waits until a timer sleeps towards `instant`.
    void waitForSleeperAt(Instant instant) const {
        auto arrived = platform::OneShot<bool>::make();
        {
            std::lock_guard guard(lock_);
            for (const Sleeper& sleeper : sleepers_) {
                if (sleeper.instant == instant)
                    return;
            }
            watchers_.push_back({instant, arrived});
        }
        arrived->wait();
    }

    void advance(std::chrono::nanoseconds by) {
        std::vector<std::shared_ptr<platform::OneShot<bool>>> due;
        {
            std::lock_guard guard(lock_);
            now_ += by;
            std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
                if (sleeper.instant > now_)
                    return false;
                due.push_back(sleeper.wake);
                return true;
            });
        }
        for (const auto& wake : due)
            wake->deliver(true);
    }

private:
    struct Sleeper {
        Instant instant;
        std::shared_ptr<platform::OneShot<bool>> wake;
    };
    mutable std::mutex lock_;
    Instant now_{std::chrono::hours(1)};
    mutable std::vector<Sleeper> sleepers_;
    mutable std::vector<Sleeper> watchers_;
};

} // namespace tovik::automation
