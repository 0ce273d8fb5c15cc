#include "Platform/Core/Files/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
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

} // namespace

bool tryLock(std::int32_t fd, LockMode mode, const std::string& path) {
    if (::flock(fd, flockOperation(mode) | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK || errno == EINTR) return false;
    throw PosixError::fromErrno("flock", path);
}

void lock(std::int32_t fd, LockMode mode, const std::string& path) {
    while (::flock(fd, flockOperation(mode)) != 0) {
        if (errno != EINTR) throw PosixError::fromErrno("flock", path);
    }
}

void unlock(std::int32_t fd) noexcept { ::flock(fd, LOCK_UN); }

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
