/*
 * Reads file metadata with `statx` and converts it to the fields the checks compare. The lookups
 * by descriptor, by name and by path differ only in the directory, name and flags they give one
 * shared helper, which throws the errno of a failed call under the operation name passed in.
 */
#include "Platform/Core/Files/FileStatus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Platform/Core/Error.hpp"

namespace platform::fs {

namespace {

FileTimestamp timestampOf(const struct statx_timestamp& time) {
    return FileTimestamp{time.tv_sec, time.tv_nsec};
}

FileStatus fromStatx(const struct statx& st) {
    FileStatus status;
    if (S_ISREG(st.stx_mode)) {
        status.type = FileType::regular;
    } else if (S_ISDIR(st.stx_mode)) {
        status.type = FileType::directory;
    } else if (S_ISLNK(st.stx_mode)) {
        status.type = FileType::symbolicLink;
    } else {
        // Sockets, pipes and devices all end up here.
        status.type = FileType::other;
    }
    status.owner = st.stx_uid;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits, so a file of mode 04600 does
    // not equal an exact requirement of 0600.
    status.permissions = st.stx_mode & 07777U;
    status.linkCount = st.stx_nlink;
    status.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    status.inode = st.stx_ino;
    status.size = static_cast<std::int64_t>(st.stx_size);
    status.modificationDate = Date::fromSecondsSince1970(static_cast<double>(st.stx_mtime.tv_sec) +
                                                         static_cast<double>(st.stx_mtime.tv_nsec) / 1e9);
    status.mode = st.stx_mode;
    status.modificationTime = timestampOf(st.stx_mtime);
    status.statusChangeTime = timestampOf(st.stx_ctime);
    // The kernel sets this bit only when it filled the field in; without the test, a missing birth
    // time would pass for a real one at second 0.
    if ((st.stx_mask & STATX_BTIME) != 0)
        status.birthTime = timestampOf(st.stx_btime);
    return status;
}

FileStatus statusWithFlags(std::int32_t dirFd, const char* name, int flags, const char* operation,
                           const std::string& path) {
    struct statx st {};
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        throw PosixError::fromErrno(operation, path);
    return fromStatx(st);
}

} // namespace

FileStatus statusOf(std::int32_t fd, const std::string& path) {
    // AT_EMPTY_PATH makes the empty name mean `fd` itself; without the flag an empty name fails
    // with ENOENT.
    return statusWithFlags(fd, "", AT_EMPTY_PATH, "fstat", path);
}

FileStatus statusAt(std::int32_t dirFd, const std::string& name) {
    return statusWithFlags(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, "lstat", name);
}

FileStatus statusFollowingLinks(const std::string& path) {
    return statusWithFlags(AT_FDCWD, path.c_str(), 0, "stat", path);
}

bool FileStatus::isSettledBy(double lookedAt) const {
    const double changed = static_cast<double>(statusChangeTime.seconds) +
                           static_cast<double>(statusChangeTime.nanoseconds) / 1e9;
    // A change at 100.5 is not settled for a look at 101.25, since 101.5 is later, but is for one
    // at 101.5, as equality counts.
    return changed + kSettledChangeSeconds <= lookedAt;
}

bool isReadableFile(const std::string& path) noexcept {
    return ::access(path.c_str(), R_OK) == 0;
}

} // namespace platform::fs
