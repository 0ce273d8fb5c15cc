#include "Platform/Core/Files/PrivateLockDirectory.hpp"

#include <cerrno>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

namespace {

// Nobody but the user may add, remove or replace entries beside the lock files.
constexpr std::uint32_t kPrivateLockGroupOrOtherWrite = 022;

} // namespace

PrivateLockDirectory PrivateLockDirectory::prepare(std::string path, const PrivateLockWording& wording) {
    UniqueFd directory;
    try {
        directory = createDirectories(path, directoryMode);
    } catch (const PosixError& error) {
        if (error.operation() == "mkdir")
            throw PrivateLockError::fileSystem(wording, "prepare", path, error.localizedDescription(),
                                               error.errorNumber());
        // A link (ELOOP) or another kind of file (ENOTDIR) at the name.
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR)
            throw PrivateLockError::unsafeDirectory(wording, path);
        throw PrivateLockError::systemCall(wording, "inspect", path, error.errorNumber());
    }
    return secured(std::move(path), std::move(directory), wording);
}

std::optional<PrivateLockDirectory> PrivateLockDirectory::existing(std::string path, const PrivateLockWording& wording) {
    UniqueFd directory;
    try {
        directory = openDirectory(path);
    } catch (const PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR)
            throw PrivateLockError::unsafeDirectory(wording, path);
        throw PrivateLockError::systemCall(wording, "inspect", path, error.errorNumber());
    }
    return secured(std::move(path), std::move(directory), wording);
}

PrivateLockDirectory PrivateLockDirectory::secured(std::string path, UniqueFd directory,
                                                   const PrivateLockWording& wording) {
    FileStatus status;
    try {
        status = statusOf(directory.get(), path);
    } catch (const PosixError& error) {
        throw PrivateLockError::systemCall(wording, "inspect", path, error.errorNumber());
    }
    // Nothing is changed on a directory that is not the user's own private one.
    if (FileRequirements::userDirectory(kPrivateLockGroupOrOtherWrite).violation(status))
        throw PrivateLockError::unsafeDirectory(wording, path);
    // Others may not even list what lies beside the lock files: the names of a user's kept
    // clipboard and of the processes and windows being worked on are nobody else's business.
    try {
        setPermissions(directory.get(), directoryMode, path);
    } catch (const PosixError& error) {
        throw PrivateLockError::systemCall(wording, "secure", path, error.errorNumber());
    }
    return PrivateLockDirectory(std::move(path), std::move(directory), wording);
}

std::string PrivateLockDirectory::pathOf(const std::string& name) const { return join(path_, name); }

UniqueFd PrivateLockDirectory::openLockFile(const std::string& name) const {
    const std::string path = pathOf(name);
    for (;;) {
        UniqueFd descriptor;
        try {
            descriptor = fs::openLockFile(directory_.get(), name, lockFileMode);
        } catch (const PosixError& error) {
            throw PrivateLockError::systemCall(wording(), "open", path, error.errorNumber());
        }
        FileStatus status;
        try {
            status = statusOf(descriptor.get(), path);
        } catch (const PosixError& error) {
            throw PrivateLockError::systemCall(wording(), "inspect", path, error.errorNumber());
        }
        // Removed by its last user since the open: the name stands for another file now, or for
        // none, which the next open makes.
        if (status.linkCount == 0)
            continue;
        // A second link would take what is written into the lock to another name, possibly a file
        // elsewhere that the lock was never meant to be.
        if (FileRequirements::userFile().violation(status))
            throw PrivateLockError::unsafeLockFile(wording(), path);
        try {
            setPermissions(descriptor.get(), lockFileMode, path);
        } catch (const PosixError& error) {
            throw PrivateLockError::systemCall(wording(), "secure", path, error.errorNumber());
        }
        return descriptor;
    }
}

std::optional<UniqueFd> PrivateLockDirectory::openExistingLockFile(const std::string& name) const {
    try {
        (void)statusAt(directory_.get(), name);
    } catch (const PosixError& error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw PrivateLockError::systemCall(wording(), "inspect", pathOf(name), error.errorNumber());
    }
    return openLockFile(name);
}

bool PrivateLockDirectory::stillNames(const std::string& name, const UniqueFd& descriptor) const noexcept {
    return stillNamed(directory_.get(), name, descriptor.get());
}

bool PrivateLockDirectory::tryLock(const UniqueFd& descriptor, LockMode mode, const std::string& name) const {
    try {
        return fs::tryLock(descriptor.get(), mode, name);
    } catch (const PosixError& error) {
        throw PrivateLockError::systemCall(wording(), "flock", pathOf(name), error.errorNumber());
    }
}

UniqueFd PrivateLockDirectory::lockedFile(const std::string& name, const std::function<void(const UniqueFd&)>& lock,
                                          const std::function<void()>& again) const {
    for (;;) {
        UniqueFd descriptor = openLockFile(name);
        lock(descriptor);
        if (stillNames(name, descriptor))
            return descriptor;
        // Its last user removed it between the open and the lock: the lock now lives in the file
        // the name stands for.
        unlock(descriptor.get());
        again();
    }
}

} // namespace platform::fs
