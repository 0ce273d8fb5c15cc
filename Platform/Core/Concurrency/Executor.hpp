#pragma once

#include <functional>

namespace platform {

// Somewhere jobs can be sent to run later, one at a time, in the order sent (a serial queue, the
// main queue). Jobs run outside any task: no task-local values, never cancelled.
class Executor {
public:
    virtual ~Executor() = default;

    // Queues `job`; never runs it on the calling thread before returning. A job's exception is
    // caught and dropped. When it throws, it keeps nothing of the job, so a sender may send it
    // again: `std::bad_alloc` or `PosixError` for a passing want of memory or of a thread, any
    // other error for a refusal it will go on making.
    virtual void async(std::function<void()> job) = 0;
};

} // namespace platform
