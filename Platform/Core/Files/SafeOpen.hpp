#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

// Opening and creating files and directories without following symbolic links. Every
// descriptor is close-on-exec. Failed system calls throw platform::PosixError naming the call
// and the path; files that fail their requirements throw UnsafeFileError.

namespace platform::fs {

// Which components of a whole path may not be symbolic links.
enum class LinkPolicy {
    refuseFinal, // only the last component (links higher up, such as /var -> /private/var, are fine)
    refuseAny,   // no component; the path is walked one directory at a time
};

// `openat(dirFd, path, flags | O_CLOEXEC, mode)`. Does not add O_NOFOLLOW: callers say what
// they want in `flags`.
UniqueFd openAt(std::int32_t dirFd, const std::string& path, std::int32_t flags, std::uint32_t mode = 0);

// Opens the directory `name` in `dirFd` read-only, refusing a symbolic link (ENOTDIR).
UniqueFd openDirectoryAt(std::int32_t dirFd, const std::string& name);

// Opens the directory at `path` (absolute, or relative to the working directory).
UniqueFd openDirectory(const std::string& path, LinkPolicy policy = LinkPolicy::refuseFinal);

// `mkdirat` with `mode`; an existing entry is accepted and then opened without following a
// link, so the caller always gets the directory it will check, never a link's target.
UniqueFd createDirectoryAt(std::int32_t dirFd, const std::string& name, std::uint32_t mode);

// `mkdirat` with `mode` that fails on an existing name (PosixError EEXIST from "mkdir"), so of
// several creators of one name exactly one succeeds; then set to exactly `mode` whatever the
// umask and opened as `createDirectoryAt` does. When the open or the mode fails, the directory
// it made is removed again before the error is thrown.
UniqueFd createDirectoryExclusiveAt(std::int32_t dirFd, const std::string& name, std::uint32_t mode);

// Creates `path` and any missing parents with `mode` (existing ones are left as they are) and
// opens the last one as `createDirectoryAt` does.
UniqueFd createDirectories(const std::string& path, std::uint32_t mode);

// Creates `name` in `dirFd` exclusively (O_CREAT | O_EXCL | O_NOFOLLOW), read-write, and sets
// its permissions to exactly `mode` whatever the umask.
UniqueFd createFileExclusive(std::int32_t dirFd, const std::string& name, std::uint32_t mode = 0600);

// Opens (creating when missing, with `mode`) a lock file: read-write, non-blocking, without
// following a link. Never truncates.
UniqueFd openLockFile(std::int32_t dirFd, const std::string& name, std::uint32_t mode = 0600);

// Sets the permissions of an open file (`fchmod`); `path` names it in the error.
void setPermissions(std::int32_t fd, std::uint32_t mode, const std::string& path = {});

// Checks the open file against `requirements`, then sets its permissions to `mode` when one is
// given. On failure `fd` is left open: the caller owns it.
void secure(std::int32_t fd, const FileRequirements& requirements, std::optional<std::uint32_t> mode,
            const std::string& path);

// The checked lock file: `openLockFile`, then a single-link regular file of the effective user,
// set to `mode`.
UniqueFd openCheckedLockFile(std::int32_t dirFd, const std::string& name, std::uint32_t mode = 0600);

// The checked lock file of an exclusion that can be done without: nothing when no entry stands at
// `name` and none can be made there (a missing directory, a full or read-only file system), or
// when the single-link regular file of the effective user that stands there cannot be opened.
// Whatever else stands there (a link, a FIFO, a directory, another user's file, a file with a
// second link) throws UnsafeFileError naming `name`, opened or not, and is left as it was.
std::optional<UniqueFd> openOptionalCheckedLockFile(std::int32_t dirFd, const std::string& name,
                                                    std::uint32_t mode = 0600);

// Creates `path` with missing parents (new ones get `mode`), opens it without following a final
// link and requires a directory of the effective user without the `forbidden` bits; then sets
// it to `mode` when `setMode`. A symbolic link in place of the directory is an UnsafeFileError
// (wrongType), like any other wrong kind of file.
UniqueFd openCheckedDirectory(const std::string& path, std::uint32_t mode, std::uint32_t forbidden,
                              bool setMode);

// The same without creating anything: a missing `path` throws PosixError(ENOENT, "open").
UniqueFd openCheckedExistingDirectory(const std::string& path, std::uint32_t mode, std::uint32_t forbidden,
                                      bool setMode);

} // namespace platform::fs
