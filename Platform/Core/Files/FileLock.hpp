#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Enum.hpp"

// Advisory whole-file locks. Two families that do not see each other on Linux:
//  - `flock` locks, the ones every process of the system takes on its lock files;
//  - open-file-description record locks (F_OFD_*), which can be queried (F_OFD_GETLK) without
//    taking them.
// Both belong to the open file description: another open of the same file conflicts even in
// the same process, and a lock lives as long as the description (inherited descriptors
// included), so a process that exits leaves none behind.

namespace platform::fs {

#define PLATFORM_LOCK_MODE_CASES(X) X(shared, "shared") X(exclusive, "exclusive")
PLATFORM_ENUM(LockMode, PLATFORM_LOCK_MODE_CASES)
#undef PLATFORM_LOCK_MODE_CASES

// `flock(fd, mode | LOCK_NB)`: true when taken; false when another description holds a
// conflicting lock (EWOULDBLOCK) or the call was interrupted (EINTR), both meaning "try again".
// Any other failure throws PosixError("flock", path).
bool tryLock(std::int32_t fd, LockMode mode, const std::string& path = {});

// Blocking `flock`, retried on EINTR. For Platform's own use only: everything else polls with
// `tryLock` under a deadline.
void lock(std::int32_t fd, LockMode mode, const std::string& path = {});

// `flock(fd, LOCK_UN)`; failures are ignored (closing the descriptor releases the lock anyway).
// Ends the pauses of this process's waiters for a lock (`pauseForLockRelease`, LockWait.hpp).
void unlock(std::int32_t fd) noexcept;

// Whether some other open file description holds a `flock` lock on `name` in `dirFd` that
// conflicts with `mode`: probes by trying the lock on a description of its own (released at
// once). The file is opened without following a link and is not created: a missing file is
// not locked. `exclusive` asks "is any lock held", `shared` asks "is an exclusive lock held".
bool flockHeldByOther(std::int32_t dirFd, const std::string& name, LockMode mode);

// Open-file-description record lock over the whole file, without blocking; same result
// convention as `tryLock`. Throws PosixError("fcntl", path) otherwise.
bool tryRecordLock(std::int32_t fd, LockMode mode, const std::string& path = {});

// Blocking variant, retried on EINTR. Platform only.
void recordLock(std::int32_t fd, LockMode mode, const std::string& path = {});

// Releases the record lock of this description; failures are ignored.
void recordUnlock(std::int32_t fd) noexcept;

// F_OFD_GETLK: whether another open file description holds a record lock on the file that
// would conflict with taking `mode` through `fd`. Takes nothing, so `fd` may be open in any
// mode: a read-only descriptor asks about `exclusive` too (only taking a lock needs the
// matching access: a write lock a writable descriptor, a read lock a readable one).
bool recordLockHeldByOther(std::int32_t fd, LockMode mode, const std::string& path = {});

} // namespace platform::fs
