/*
 * Offers two waits for a busy lock, one retrying until a deadline and one blocking in the kernel,
 * both trying once without waiting first.
 */
#include "Platform/Core/Files/LockWait.hpp"

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"

namespace platform::fs {

bool lockBefore(std::int32_t fd, LockMode mode, const Deadline& deadline, std::chrono::nanoseconds interval,
                const std::string& path) {
    for (;;) {
        if (tryLock(fd, mode, path)) return true;
        checkCancellation();
        if (deadline.hasPassed()) return false;
        pauseForLockRelease(interval);
    }
}

void lockWaiting(std::int32_t fd, LockMode mode, const std::string& path) {
    if (tryLock(fd, mode, path)) return;
    // Must be in place before the blocking `lock`, or the caller's domain would be held
    // throughout.
    DomainSuspension suspension;
    lock(fd, mode, path);
}

} // namespace platform::fs
