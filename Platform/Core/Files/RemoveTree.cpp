#include "Platform/Core/Files/RemoveTree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::fs {

namespace {

void unlinkEntry(std::int32_t dirFd, const std::string& name, const std::string& path, int flags) {
    if (::unlinkat(dirFd, name.c_str(), flags) != 0) throw PosixError::fromErrno("unlinkat", path);
}

} // namespace

void removeTreeAt(std::int32_t dirFd, const std::string& name, const std::string& path) {
    const std::string shown = path.empty() ? name : path;
    struct stat status {};
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) throw PosixError::fromErrno("fstatat", shown);
    if (!S_ISDIR(status.st_mode)) {
        unlinkEntry(dirFd, name, shown, 0);
        return;
    }
    const int raw = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) {
        // Swapped for a link or a file since it was looked at: remove that entry itself.
        if (errno == ELOOP || errno == ENOTDIR) {
            unlinkEntry(dirFd, name, shown, 0);
            return;
        }
        throw PosixError::fromErrno("openat", shown);
    }
    const UniqueFd directory(raw);
    for (const std::string& child : listDirectory(directory.get(), shown)) {
        removeTreeAt(directory.get(), child, join(shown, child));
    }
    unlinkEntry(dirFd, name, shown, AT_REMOVEDIR);
}

bool removeIfSameFile(std::int32_t dirFd, const std::string& name, const FileStatus& expected) noexcept {
    try {
        const FileStatus current = statusAt(dirFd, name);
        if (!current.sameFile(expected))
            return false;
        return ::unlinkat(dirFd, name.c_str(), current.type == FileType::directory ? AT_REMOVEDIR : 0) == 0;
    } catch (...) {
        return false;
    }
}

void removeTree(const std::string& path) {
    const std::string name = lastPathComponent(path);
    if (name.empty() || name == "/" || name == "." || name == "..") throw PosixError(EINVAL, "unlinkat", path);
    const std::string enclosing = deletingLastPathComponent(path);
    const std::string parentPath = enclosing.empty() ? std::string(".") : enclosing;
    const UniqueFd parent = openAt(atCurrentDirectory, parentPath, O_RDONLY | O_DIRECTORY);
    removeTreeAt(parent.get(), name, path);
}

} // namespace platform::fs
