#pragma once

#include <sys/wait.h>

#include <csignal>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/ForkedChild.hpp"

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

} // namespace tovik::automation
