#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/FileLock.hpp"

// Waiting for a `flock` lock without holding anything else up: the calling task's domain is
// released while it waits.

namespace platform::fs {

// The pause between two attempts on a busy lock: a task sleep of `interval` (the domain released
// meanwhile; CancellationError when the task is or gets cancelled) that ends early once a lock of
// this process has been given back through `unlock` since this thread's latest `tryLock` began.
// A lock another process gives back is noticed by the next attempt, after the interval.
void pauseForLockRelease(std::chrono::nanoseconds interval);

// Tries the lock at once and then after each `pauseForLockRelease(interval)` until it is taken
// (true) or `deadline` has passed after a failed attempt (false). Throws
// CancellationError when the task is cancelled while the lock is busy, and PosixError("flock")
// for a failure other than a busy lock.
bool lockBefore(std::int32_t fd, LockMode mode, const Deadline& deadline,
                std::chrono::nanoseconds interval = std::chrono::milliseconds(10), const std::string& path = {});

// Waits as long as it takes, blocking in the kernel, with the caller's domain released
// meanwhile. Not cancellable: for callers that must finish what they began.
void lockWaiting(std::int32_t fd, LockMode mode, const std::string& path = {});

} // namespace platform::fs
