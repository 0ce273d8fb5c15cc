#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/PrivateLockError.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::fs {

// A directory of the effective user that neither its group nor anybody else may write (0700),
// and the lock files in it, each a single-link regular file of the user (0600). Everything is
// opened without following a link and checked through the descriptor it is then used by, so a
// link or another file swapped in after a check redirects nothing; every lock file is opened
// relative to the directory's descriptor. Faults are PrivateLockError in the owner's wording:
// "prepare" (the directory cannot be made), "inspect", "secure" (its mode cannot be set),
// "open" and "flock" system calls, an unsafe directory or lock file.
class PrivateLockDirectory {
public:
    static constexpr std::uint32_t directoryMode = 0700;
    static constexpr std::uint32_t lockFileMode = 0600;

    // The directory at `path` (standardised by the caller), made with its missing parents (0700
    // for each one made), required to be a directory of the user that group and others may not
    // write, and set to 0700.
    static PrivateLockDirectory prepare(std::string path, const PrivateLockWording& wording);
    // The same for a directory that must already be there: nothing when there is none.
    static std::optional<PrivateLockDirectory> existing(std::string path, const PrivateLockWording& wording);

    PrivateLockDirectory(PrivateLockDirectory&&) noexcept = default;
    PrivateLockDirectory& operator=(PrivateLockDirectory&&) noexcept = default;

    const std::string& path() const { return path_; }
    std::int32_t descriptor() const { return directory_.get(); }
    const PrivateLockWording& wording() const { return *wording_; }
    // The path of `name` in the directory.
    std::string pathOf(const std::string& name) const;
    // The directory's descriptor, for a holder that keeps it alone.
    UniqueFd takeDescriptor() && { return std::move(directory_); }

    // The lock file `name`, opened (made 0600 when missing) without following a link, required
    // to be a single-link regular file of the user, and set to 0600. A file its last user removed
    // between the open and the check (no link left) is let go and the name opened again.
    UniqueFd openLockFile(const std::string& name) const;
    // The same for a lock file that must already be there: nothing when there is none.
    std::optional<UniqueFd> openExistingLockFile(const std::string& name) const;
    // Whether `name` still stands for the file open as `descriptor`. Never throws.
    bool stillNames(const std::string& name, const UniqueFd& descriptor) const noexcept;

    // `flock(mode)` on `descriptor` without waiting, as FileLock's `tryLock`: true when taken,
    // false when busy or interrupted; any other failure is the "flock" fault of `name`.
    bool tryLock(const UniqueFd& descriptor, LockMode mode, const std::string& name) const;

    // The lock file `name`, locked by `lock` (which waits as its caller wants and throws when it
    // gives up), on the file the name stands for once the lock is held: a file its last user
    // removed between the open and the lock serialises nobody, so it is let go and the name opened
    // again, after `again` (which throws when the caller will wait no longer).
    UniqueFd lockedFile(const std::string& name, const std::function<void(const UniqueFd&)>& lock,
                        const std::function<void()>& again) const;

private:
    PrivateLockDirectory(std::string path, UniqueFd directory, const PrivateLockWording& wording)
        : path_(std::move(path)), directory_(std::move(directory)), wording_(&wording) {}
    static PrivateLockDirectory secured(std::string path, UniqueFd directory, const PrivateLockWording& wording);

    std::string path_;
    UniqueFd directory_;
    const PrivateLockWording* wording_;
};

} // namespace platform::fs
