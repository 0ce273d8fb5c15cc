#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/FileLock.hpp"

// Waiting for a `flock` lock without holding anything else up: the calling task's domain is
// released while it waits.

namespace platform::fs {

// Tries the lock at once and then every `interval` (a task sleep on the continuous clock) until
// it is taken (true) or `deadline` has passed after a failed attempt (false). Throws
// CancellationError when the task is cancelled while the lock is busy, and PosixError("flock")
// for a failure other than a busy lock.
bool lockBefore(std::int32_t fd, LockMode mode, const Deadline& deadline,
                std::chrono::nanoseconds interval = std::chrono::milliseconds(10), const std::string& path = {});

// Waits as long as it takes, blocking in the kernel, with the caller's domain released
// meanwhile. Not cancellable: for callers that must finish what they began.
void lockWaiting(std::int32_t fd, LockMode mode, const std::string& path = {});

} // namespace platform::fs
