#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Core/Concurrency/TaskContext.hpp"

namespace platform::detail {

// The threads that run bodies started with `startThread`. A body never waits for another: it
// goes to a parked thread, one that has run its last body to the end and waits for the next,
// or to a new thread when none is parked. A thread whose body has ended parks while fewer than
// `maximumParked` are parked, and ends otherwise. So a process that starts a task per step
// starts threads only as the number of bodies at once grows past what it has seen, and keeps no
// more idle threads than the bound.
//
// Each body runs under its own context, installed before it starts and dropped after it ends;
// what the body captures is released on its thread as soon as it returns, before it parks.
class ParkedThreads {
public:
    // The bound of the process's threads: a host serving its largest crowd of connections has
    // about this many bodies at once.
    static constexpr std::int64_t standardMaximumParked = 96;

    explicit ParkedThreads(std::int64_t maximumParked);
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;
    // Parked threads end at once, busy ones once their body has returned.
    ~ParkedThreads();

    // The threads of `startThread`, bounded by `standardMaximumParked`; never destroyed, since
    // detached threads reach it until the process ends.
    static ParkedThreads& shared();

    // Runs `body` under `context` on a parked thread or a new one, and returns at once. The
    // body must not throw. Throws PosixError when no thread is parked and none can be started,
    // std::bad_alloc when there is no memory for one, and what the thread-start failure seam
    // makes it throw: each before any thread is handed the body, leaving the counts as they were.
    void start(TaskContext context, std::function<void()> body);

    // Threads waiting for a body, threads started so far, and those of them that have ended
    // (their last body returned, with no room to park). The others run a body or are on their
    // way to park or end.
    std::int64_t parkedCount() const;
    std::int64_t startedCount() const;
    std::int64_t endedCount() const;

private:
    struct Parked;
    struct State;
    static void serve(const std::shared_ptr<State>& state, TaskContext context, std::function<void()> body);

    const std::shared_ptr<State> state_;
};

} // namespace platform::detail
