#pragma once

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

namespace tovik::automation {

// The watermark store's lock file held exclusively by another process, from construction until
// `release` (or the holder's end): a user's other process that took the lock and stopped.
class WatermarkLockHoldingChild {
public:
    explicit WatermarkLockHoldingChild(const std::string& lockPath)
        : child_([lockPath](platform::testing::ChildChannel& channel) {
              const platform::fs::UniqueFd fd =
                  platform::fs::openLockFile(platform::fs::atCurrentDirectory, lockPath);
              channel.send(platform::fs::tryLock(fd.get(), platform::fs::LockMode::exclusive) ? 'H' : 'F');
              channel.receive();
          }) {
        held_ = child_.receive() == 'H';
    }

    bool held() const { return held_; }
    // Lets the child go and waits for its end, which gives the lock back.
    void release() { child_.wait(); }

private:
    platform::testing::ForkedChild child_;
    bool held_ = false;
};

// A lock file held by another process of the user that took the lock and then stopped (Ctrl-Z,
// a debugger): it gives nothing back until it is killed, which its destruction does. The child
// takes the lock at construction, or with `hold` when `holdsAtOnce` is false.
class StoppedLockHoldingChild {
public:
    explicit StoppedLockHoldingChild(const std::string& lockPath,
                                     platform::fs::LockMode mode = platform::fs::LockMode::exclusive,
                                     bool holdsAtOnce = true)
        : child_([lockPath, mode](platform::testing::ChildChannel& channel) {
              if (channel.receive() != 'G')
                  return;
              const platform::fs::UniqueFd fd =
                  platform::fs::openLockFile(platform::fs::atCurrentDirectory, lockPath);
              const bool taken = platform::fs::tryLock(fd.get(), mode);
              channel.send(taken ? 'H' : 'F');
              if (taken)
                  ::raise(SIGSTOP);
          }) {
        if (holdsAtOnce)
            hold();
    }
    StoppedLockHoldingChild(const StoppedLockHoldingChild&) = delete;
    StoppedLockHoldingChild& operator=(const StoppedLockHoldingChild&) = delete;
    ~StoppedLockHoldingChild() { kill(); }

    // Lets the child take the lock and waits until it has stopped holding it; once only.
    void hold() {
        child_.send('G');
        if (child_.receive() != 'H')
            return;
        int status = 0;
        stopped_ = ::waitpid(child_.pid(), &status, WUNTRACED) == child_.pid() && WIFSTOPPED(status);
    }
    // The child holds the lock and is stopped.
    bool holds() const { return stopped_; }
    // Ends the child, which gives the lock back (the channel's end reaps it).
    void kill() {
        if (!killed_)
            ::kill(child_.pid(), SIGKILL);
        killed_ = true;
    }

    // What `call` (run as a child task of the caller's, seeing its task-local values) threw,
    // nothing when it returned. It is meant to end by itself while the lock stays held; one still
    // waiting when the guard (which only keeps a broken build from hanging) passes fails the
    // test, and the child is killed so that the call can end.
    template <typename F> std::exception_ptr failureOf(F call) {
        const auto ended = platform::OneShot<std::exception_ptr>::make();
        const auto task = platform::Task<void>::start([&call, ended] {
            try {
                call();
                ended->deliver(nullptr);
            } catch (...) {
                ended->deliver(std::current_exception());
            }
        });
        std::optional<std::exception_ptr> failure = ended->wait(platform::Deadline::afterSeconds(60));
        if (!failure) {
            ADD_FAILURE() << "still waiting for a lock that a stopped process holds";
            kill();
            failure = ended->wait();
        }
        task.value();
        return *failure;
    }

private:
    platform::testing::ForkedChild child_;
    bool stopped_ = false;
    bool killed_ = false;
};

// The clock a watermark store's lock waits read their deadlines on, for tests: it stands still
// until it is moved, a day ahead of the continuous clock (so a deadline counted on it lies ahead of
// that clock too), and tells when it has been looked at. A bounded wait looks at it once after each
// attempt on a busy lock, so two looks after a test started watching prove that a wait is still
// going on, and a move past its deadline then ends it without any real time passing.
class WatchedLockWaitClock final : public platform::DeadlineClock {
public:
    Instant now() const override {
        const Instant instant = clock_->now();
        std::vector<std::shared_ptr<platform::OneShot<bool>>> due;
        {
            std::lock_guard guard(lock_);
            ++looks_;
            std::erase_if(watchers_, [&](const Watcher& watcher) {
                if (watcher.at > looks_)
                    return false;
                due.push_back(watcher.looked);
                return true;
            });
        }
        for (const auto& looked : due)
            looked->deliver(true);
        return instant;
    }
    void sleepUntil(Instant instant) const override { clock_->sleepUntil(instant); }
    void pauseUntil(Instant instant, std::chrono::nanoseconds atMost) const override {
        clock_->pauseUntil(instant, atMost);
    }

    // A deadline `after` from the clock's present instant.
    platform::Deadline deadlineAfter(std::chrono::nanoseconds after) const {
        return platform::Deadline::at(clock_->now() + after);
    }
    void advance(std::chrono::nanoseconds by) { clock_->advance(by); }

    // Whether the clock was looked at `count` more times from now, waiting as long as the guard
    // that only keeps a broken build from hanging allows.
    bool waitForLooks(std::int64_t count) const {
        const auto looked = platform::OneShot<bool>::make();
        {
            std::lock_guard guard(lock_);
            watchers_.push_back({looks_ + count, looked});
        }
        return looked->wait(platform::Deadline::afterSeconds(60)).has_value();
    }

private:
    struct Watcher {
        std::int64_t at;
        std::shared_ptr<platform::OneShot<bool>> looked;
    };

    const std::shared_ptr<platform::ManualDeadlineClock> clock_ =
        platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    mutable std::mutex lock_;
    mutable std::int64_t looks_ = 0;
    mutable std::vector<Watcher> watchers_;
};

// The end of the one resolution a test expects the store's resolver to make.
class DeferredResolutionWatch {
public:
    // Lets `environment`'s resolver report its end here.
    void watch(DesktopMutationWatermarkStore::Environment& environment) const {
        environment.afterDeferredResolution = [ended = ended_] { ended->deliverIfFirst(true); };
    }
    bool hasEnded() const { return ended_->isDelivered(); }
    // Whether the resolver ended, waiting as long as the guard that only keeps a broken build from
    // hanging allows.
    bool waitForEnd() const { return ended_->wait(platform::Deadline::afterSeconds(60)).has_value(); }

private:
    std::shared_ptr<platform::OneShot<bool>> ended_ = platform::OneShot<bool>::make();
};

} // namespace tovik::automation
