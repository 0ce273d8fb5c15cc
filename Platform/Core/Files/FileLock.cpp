#include "Platform/Core/Files/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Suspension.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

namespace {

int flockOperation(LockMode mode) {
    switch (mode) {
    case LockMode::shared:
        return LOCK_SH;
    case LockMode::exclusive:
        return LOCK_EX;
    }
    return LOCK_EX;
}

short recordType(LockMode mode) {
    switch (mode) {
    case LockMode::shared:
        return F_RDLCK;
    case LockMode::exclusive:
        return F_WRLCK;
    }
    return F_WRLCK;
}

// The whole file, whatever its length now or later; l_pid must be 0 for the F_OFD_* commands.
struct flock wholeFile(short type) {
    struct flock description {};
    description.l_type = type;
    description.l_whence = SEEK_SET;
    description.l_start = 0;
    description.l_len = 0;
    description.l_pid = 0;
    return description;
}

// The `flock` locks this process has given back through `unlock`, for the waiters that pause
// between two attempts: a holder in this process that lets go wakes them at once, where they
// would otherwise sleep out their interval while the lock stood free.
struct ProcessLockReleases {
    std::mutex mutex;
    std::condition_variable released;
    std::atomic<std::uint64_t> count{0};
};

ProcessLockReleases& processLockReleases() noexcept {
    // Never destroyed: detached threads may give locks back while the process ends. Made in
    // storage of its own, never allocated: the first lock this process takes or gives back
    // (giving back cannot fail) must not depend on memory to be had.
    alignas(ProcessLockReleases) static unsigned char storage[sizeof(ProcessLockReleases)];
    static ProcessLockReleases* const releases = ::new (static_cast<void*>(storage)) ProcessLockReleases();
    return *releases;
}

// The release count as it stood when this thread's latest `tryLock` began.
thread_local std::uint64_t lastAttemptLockReleaseCount = 0;

} // namespace

bool tryLock(std::int32_t fd, LockMode mode, const std::string& path) {
    // Read before the attempt: a release after it is then seen by the pause that follows.
    lastAttemptLockReleaseCount = processLockReleases().count.load();
    if (::flock(fd, flockOperation(mode) | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK || errno == EINTR) return false;
    throw PosixError::fromErrno("flock", path);
}

void lock(std::int32_t fd, LockMode mode, const std::string& path) {
    while (::flock(fd, flockOperation(mode)) != 0) {
        if (errno != EINTR) throw PosixError::fromErrno("flock", path);
    }
}

void unlock(std::int32_t fd) noexcept {
    ::flock(fd, LOCK_UN);
    auto& releases = processLockReleases();
    {
        std::lock_guard guard(releases.mutex);
        releases.count.fetch_add(1);
    }
    releases.released.notify_all();
}

void pauseForLockRelease(std::chrono::nanoseconds interval) {
    checkCancellation();
    auto& releases = processLockReleases();
    const std::uint64_t seen = lastAttemptLockReleaseCount;
    const Deadline deadline = Deadline::after(interval);
    if (releases.count.load() != seen || deadline.hasPassed()) {
        // Still a suspension point, as a task sleep is: others waiting for the domain get their turn.
        DomainSuspension suspension;
        checkCancellation();
        return;
    }
    if (detail::suspendUntil(releases.mutex, releases.released, deadline, true,
                             [&] { return releases.count.load() != seen; }) == detail::WakeReason::cancelled)
        throw CancellationError();
}

bool flockHeldByOther(std::int32_t dirFd, const std::string& name, LockMode mode) {
    UniqueFd probe;
    try {
        probe = openAt(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const PosixError& error) {
        if (error.errorNumber() == ENOENT) return false;
        throw;
    }
    // An interrupted attempt says nothing; ask again.
    for (;;) {
        if (::flock(probe.get(), flockOperation(mode) | LOCK_NB) == 0) {
            ::flock(probe.get(), LOCK_UN);
            return false;
        }
        if (errno == EWOULDBLOCK) return true;
        if (errno != EINTR) throw PosixError::fromErrno("flock", name);
    }
}

bool tryRecordLock(std::int32_t fd, LockMode mode, const std::string& path) {
    struct flock description = wholeFile(recordType(mode));
    if (::fcntl(fd, F_OFD_SETLK, &description) == 0) return true;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
    throw PosixError::fromErrno("fcntl", path);
}

void recordLock(std::int32_t fd, LockMode mode, const std::string& path) {
    struct flock description = wholeFile(recordType(mode));
    while (::fcntl(fd, F_OFD_SETLKW, &description) != 0) {
        if (errno != EINTR) throw PosixError::fromErrno("fcntl", path);
    }
}

void recordUnlock(std::int32_t fd) noexcept {
    struct flock description = wholeFile(F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &description);
}

bool recordLockHeldByOther(std::int32_t fd, LockMode mode, const std::string& path) {
    struct flock description = wholeFile(recordType(mode));
    if (::fcntl(fd, F_OFD_GETLK, &description) != 0) throw PosixError::fromErrno("fcntl", path);
    return description.l_type != F_UNLCK;
}

} // namespace platform::fs
