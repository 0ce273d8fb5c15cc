#include "Platform/Core/Files/RemoveTree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::fs {

namespace {

void unlinkEntry(std::int32_t dirFd, const std::string& name, const std::string& path, int flags) {
    if (::unlinkat(dirFd, name.c_str(), flags) != 0) throw PosixError::fromErrno("unlinkat", path);
}

constexpr int kRemovalSetAsideAttempts = 8;

bool renameNoReplaceUnsupported(const PosixError& error) {
    return error.errorNumber() == EINVAL;
}

// Renames `name` to a fresh hidden name beside it (in the same directory when `name` holds
// directories too) and answers that name; throws when it cannot (ENOENT when the name is gone).
// Where the file system cannot rename without replacing (EINVAL: NFS, many FUSE ones), a plain
// rename takes the fresh random name, seen free just before: nothing else makes names of that
// form.
std::string setAsideForRemoval(std::int32_t dirFd, const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    for (int attempt = 1;; ++attempt) {
        const std::string aside = directory + "." + leaf + ".removing-" + randomNameSuffix();
        try {
            renameAt(dirFd, name, dirFd, aside, RenameMode::noReplace);
            return aside;
        } catch (const PosixError& error) {
            if (renameNoReplaceUnsupported(error)) {
                struct stat existing {};
                if (::fstatat(dirFd, aside.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                    renameAt(dirFd, name, dirFd, aside, RenameMode::replace);
                    return aside;
                }
            } else if (error.errorNumber() != EEXIST) {
                throw;
            }
            if (attempt >= kRemovalSetAsideAttempts)
                throw;
        }
    }
}

// Puts the entry set aside back at `name` unless something took the name meanwhile. Where the
// file system cannot rename without replacing, a file is linked back (a link never replaces
// either) and its aside name dropped; a directory, which cannot be linked, is renamed back, which
// could replace at most an empty directory made in between.
void putBackAfterRemoval(std::int32_t dirFd, const std::string& aside, const std::string& name,
                         FileType type) {
    try {
        renameAt(dirFd, aside, dirFd, name, RenameMode::noReplace);
        return;
    } catch (const PosixError& error) {
        if (!renameNoReplaceUnsupported(error))
            return;
    }
    if (type == FileType::directory) {
        (void)::renameat(dirFd, aside.c_str(), dirFd, name.c_str());
        return;
    }
    if (::linkat(dirFd, aside.c_str(), dirFd, name.c_str(), 0) == 0)
        (void)::unlinkat(dirFd, aside.c_str(), 0);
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

bool removeIfSameFile(std::int32_t dirFd, const std::string& name, const FileStatus& expected,
                      const SameFileRemovalHooks& hooks) noexcept {
    std::string aside;
    try {
        // Seen to be another file already: nothing is renamed, so readers never miss the name.
        if (!statusAt(dirFd, name).sameFile(expected))
            return false;
        if (hooks.afterIdentityCheck)
            hooks.afterIdentityCheck();
        aside = setAsideForRemoval(dirFd, name);
    } catch (...) {
        return false;
    }
    FileType type = FileType::other;
    try {
        if (hooks.afterSetAside)
            hooks.afterSetAside();
        const FileStatus current = statusAt(dirFd, aside);
        type = current.type;
        if (current.sameFile(expected) &&
            ::unlinkat(dirFd, aside.c_str(), current.type == FileType::directory ? AT_REMOVEDIR : 0) == 0)
            return true;
    } catch (...) {
        // Whatever it is, it goes back.
    }
    try {
        putBackAfterRemoval(dirFd, aside, name, type);
    } catch (...) {
        // Left aside: still whole, under the hidden name.
    }
    return false;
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
