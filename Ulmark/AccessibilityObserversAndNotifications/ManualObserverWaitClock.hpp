#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/ObserverWaitClock.hpp"

namespace ulmark::testing {

// For tests: an observer wait clock that stands still until the test moves it. A bounded wait
// on it ends only by its alarm, which `advance` runs once the clock reaches the alarm's
// instant; `waitForAlarmAt` lets the test see that a wait towards an instant has begun.
class ManualObserverWaitClock final : public ObserverWaitClock {
public:
    Instant now() const override {
        std::lock_guard guard(state_->lock);
        return state_->now;
    }

    platform::Deadline waitDeadline(const platform::Deadline&) const override { return platform::Deadline::never(); }

    Alarm arm(const platform::Deadline& deadline, std::function<void()> onDue) const override {
        if (deadline.isNever()) return Alarm();
        auto entry = std::make_shared<Entry>(Entry{0, *deadline.instant(), std::move(onDue),
                                                   platform::OneShot<bool>::make(), false});
        std::vector<std::shared_ptr<platform::OneShot<bool>>> arrived;
        bool alreadyDue = false;
        {
            std::lock_guard guard(state_->lock);
            if (entry->instant <= state_->now) {
                alreadyDue = true;
            } else {
                entry->id = state_->nextId++;
                state_->alarms.push_back(entry);
                std::erase_if(state_->watchers, [&](const Watcher& watcher) {
                    if (state_->armedAt(watcher.instant) < watcher.count) return false;
                    arrived.push_back(watcher.arrived);
                    return true;
                });
            }
        }
        for (const auto& watcher : arrived) watcher->deliver(true);
        if (alreadyDue) {
            // The wait times out at once.
            entry->onDue();
            return Alarm();
        }
        return Alarm([state = state_, id = entry->id] { cancel(state, id); });
    }

    // Moves the clock on by `by` and runs every alarm it reaches, earliest first, on this thread.
    void advance(std::chrono::nanoseconds by) {
        std::vector<std::shared_ptr<Entry>> due;
        {
            std::lock_guard guard(state_->lock);
            state_->now += by;
            for (auto it = state_->alarms.begin(); it != state_->alarms.end();) {
                if ((*it)->instant <= state_->now) {
                    due.push_back(*it);
                    it = state_->alarms.erase(it);
                } else {
                    ++it;
                }
            }
            state_->firingThread = std::this_thread::get_id();
            state_->firing = due;
        }
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& b) { return a->instant < b->instant; });
        for (const auto& entry : due) {
            bool cancelled = false;
            {
                std::lock_guard guard(state_->lock);
                cancelled = entry->cancelled;
            }
            if (!cancelled) entry->onDue();
            entry->fired->deliver(true);
        }
        std::lock_guard guard(state_->lock);
        state_->firingThread = std::thread::id();
        state_->firing.clear();
    }

    // Waits until `count` alarms at `instant` are armed at once; false when they are not within
    // 10 s.
    bool waitForAlarmAt(Instant instant, std::int64_t count = 1) const {
        auto arrived = platform::OneShot<bool>::make();
        {
            std::lock_guard guard(state_->lock);
            if (state_->armedAt(instant) >= count) return true;
            state_->watchers.push_back({instant, count, arrived});
        }
        return arrived->wait(platform::Deadline::after(std::chrono::seconds(10))).has_value();
    }

    // Waits for an alarm `span` after now, then moves the clock to it.
    bool advanceToAlarmAfter(std::chrono::nanoseconds span) {
        if (!waitForAlarmAt(now() + span)) return false;
        advance(span);
        return true;
    }

private:
    struct Entry {
        std::uint64_t id;
        Instant instant;
        std::function<void()> onDue;
        std::shared_ptr<platform::OneShot<bool>> fired;
        // Dropped from the thread that runs the alarms before its turn came (under the lock).
        bool cancelled;
    };
    struct Watcher {
        Instant instant;
        std::int64_t count;
        std::shared_ptr<platform::OneShot<bool>> arrived;
    };
    struct State {
        std::mutex lock;
        Instant now{std::chrono::hours(1)};
        std::uint64_t nextId = 0;
        std::vector<std::shared_ptr<Entry>> alarms;
        std::vector<Watcher> watchers;
        std::thread::id firingThread;
        // Alarms taken out by `advance`, until they have run; a cancelled one waits for its run.
        std::vector<std::shared_ptr<Entry>> firing;

        // Under the lock.
        std::int64_t armedAt(Instant instant) const {
            return std::count_if(alarms.begin(), alarms.end(),
                                 [instant](const auto& entry) { return entry->instant == instant; });
        }
    };

    static void cancel(const std::shared_ptr<State>& state, std::uint64_t id) {
        std::shared_ptr<platform::OneShot<bool>> running;
        {
            std::lock_guard guard(state->lock);
            const auto listed = std::find_if(state->alarms.begin(), state->alarms.end(),
                                             [id](const auto& entry) { return entry->id == id; });
            if (listed != state->alarms.end()) {
                state->alarms.erase(listed);
                return;
            }
            for (const auto& entry : state->firing) {
                if (entry->id != id) continue;
                // Dropped from inside an alarm: a later one of the batch is skipped; the running
                // one cannot be waited for here.
                if (state->firingThread == std::this_thread::get_id()) {
                    entry->cancelled = true;
                    return;
                }
                running = entry->fired;
            }
        }
        if (running) running->wait();
    }

    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ulmark::testing
