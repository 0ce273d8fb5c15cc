#include "Platform/Core/Files/FileStatus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/Error.hpp"

namespace platform::fs {

namespace {

FileStatus fromStat(const struct stat& st) {
    FileStatus status;
    if (S_ISREG(st.st_mode)) {
        status.type = FileType::regular;
    } else if (S_ISDIR(st.st_mode)) {
        status.type = FileType::directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.type = FileType::symbolicLink;
    } else {
        status.type = FileType::other;
    }
    status.owner = st.st_uid;
    status.permissions = st.st_mode & 07777U;
    status.linkCount = st.st_nlink;
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.size = st.st_size;
    status.modificationDate = Date::fromSecondsSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                         static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
    status.mode = st.st_mode;
    status.modificationTime = FileTimestamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    status.statusChangeTime = FileTimestamp{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return status;
}

} // namespace

FileStatus statusOf(std::int32_t fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw PosixError::fromErrno("fstat", path);
    return fromStat(st);
}

FileStatus statusAt(std::int32_t dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw PosixError::fromErrno("lstat", name);
    return fromStat(st);
}

FileStatus statusFollowingLinks(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw PosixError::fromErrno("stat", path);
    return fromStat(st);
}

bool isReadableFile(const std::string& path) noexcept {
    return ::access(path.c_str(), R_OK) == 0;
}

} // namespace platform::fs
