#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Time.hpp"

namespace platform::fs {

#define PLATFORM_FILE_TYPE_CASES(X)                                                                          \
    X(regular, "regular") X(directory, "directory") X(symbolicLink, "symbolicLink") X(other, "other")
PLATFORM_ENUM(FileType, PLATFORM_FILE_TYPE_CASES)
#undef PLATFORM_FILE_TYPE_CASES

// An instant as the file system keeps it, exact to the nanosecond (a `Date` would round it).
struct FileTimestamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTimestamp&) const = default;
};

// What the checks need to know of a file, taken from an open descriptor or, without following
// a link, from a name.
struct FileStatus {
    FileType type = FileType::other;
    std::uint32_t owner = 0;
    std::uint32_t permissions = 0; // the permission bits (mode & 07777)
    std::uint64_t linkCount = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    Date modificationDate;
    std::uint32_t mode = 0; // the whole mode: file type and permission bits
    FileTimestamp modificationTime;
    FileTimestamp statusChangeTime;
    // When the file was created (`statx` STATX_BTIME); absent where the file system keeps no
    // birth time.
    std::optional<FileTimestamp> birthTime;

    // Both name the same file (device and inode), whatever became of its names.
    bool sameFile(const FileStatus& other) const { return device == other.device && inode == other.inode; }

    // Both show the same file with the same stamps: its size and its modification and change
    // times to the nanosecond. Any change of its bytes moves one of them, but only a settled file
    // (below) is sure to show a later change.
    bool hasSameStamps(const FileStatus& other) const {
        return sameFile(other) && size == other.size && modificationTime == other.modificationTime &&
               statusChangeTime == other.statusChangeTime;
    }

    // Whether the file's last change lies at least `kSettledChangeSeconds` before `lookedAt`
    // (seconds since 1970, read before the file was looked at). File system timestamps are as
    // coarse as a second on some file systems: a change more recent than that may be followed by
    // another that leaves every stamp as it is.
    bool isSettledBy(double lookedAt) const;
    static constexpr double kSettledChangeSeconds = 1.0;
};

// `fstat` of an open descriptor; `path` only names the file in the error.
FileStatus statusOf(std::int32_t fd, const std::string& path = {});

// `fstatat` of `name` relative to `dirFd` without following a final symbolic link.
FileStatus statusAt(std::int32_t dirFd, const std::string& name);

// `stat` of `path`, following symbolic links.
FileStatus statusFollowingLinks(const std::string& path);

// Whether the calling process may read `path` now (`access` with `R_OK`, following links).
// Never fails: a missing file is simply not readable.
bool isReadableFile(const std::string& path) noexcept;

} // namespace platform::fs
