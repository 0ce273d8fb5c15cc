#include "Platform/Core/Files/RemovableLockFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"

namespace platform::fs {

bool stillNamed(std::int32_t dirFd, const std::string& name, std::int32_t fd) noexcept {
    try {
        return statusAt(dirFd, name).sameFile(statusOf(fd));
    } catch (...) {
        return false;
    }
}

IdleLockFile takeIdleLockFile(std::int32_t dirFd, const std::string& name, LockMode mode) noexcept {
    IdleLockFile result;
    result.state = IdleLockFile::State::inUse;
    int raw = -1;
    do {
        // Read-only and non-blocking: a FIFO planted at the name neither blocks the open nor
        // passes the check below.
        raw = ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ENOENT) result.state = IdleLockFile::State::absent;
        return result;
    }
    UniqueFd descriptor(raw);
    try {
        if (FileRequirements::userFile().violation(statusOf(descriptor.get(), name))) return result;
        if (!tryLock(descriptor.get(), mode, name)) return result;
    } catch (...) {
        return result;
    }
    if (!stillNamed(dirFd, name, descriptor.get())) {
        // Removed (and perhaps made anew) by somebody else since it was opened: that one's
        // business, not ours.
        return result;
    }
    result.state = IdleLockFile::State::taken;
    result.descriptor = std::move(descriptor);
    return result;
}

bool removeIdleLockFiles(std::int32_t dirFd, const std::vector<IdleLockFileName>& files) noexcept {
    try {
        std::vector<std::pair<const std::string*, IdleLockFile>> taken;
        taken.reserve(files.size());
        for (const IdleLockFileName& file : files) {
            IdleLockFile idle = takeIdleLockFile(dirFd, file.name, file.mode);
            if (idle.state == IdleLockFile::State::inUse) return false;
            if (idle.state == IdleLockFile::State::taken) taken.emplace_back(&file.name, std::move(idle));
        }
        bool removed = false;
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            removed = ::unlinkat(dirFd, it->first->c_str(), 0) == 0 || removed;
        // The locks go with the descriptors, after the names.
        return removed;
    } catch (...) {
        return false;
    }
}

} // namespace platform::fs
