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

// The calls of a removal that some file systems refuse, each the real one unless a test stands
// in for it.
class RemovalCalls {
public:
    explicit RemovalCalls(const SameFileRemovalHooks& hooks) : hooks_(hooks) {}

    // Throws PosixError("rename", from) as renameAt does.
    void renameWithoutReplacing(std::int32_t dirFd, const std::string& from, const std::string& to) const {
        if (!hooks_.renameWithoutReplacing) {
            renameAt(dirFd, from, dirFd, to, RenameMode::noReplace);
            return;
        }
        if (const int error = hooks_.renameWithoutReplacing(dirFd, from, to); error != 0)
            throw PosixError(error, "rename", from);
    }

    // 0, or the errno value the link failed with.
    int hardLink(std::int32_t dirFd, const std::string& from, const std::string& to) const {
        if (hooks_.hardLink)
            return hooks_.hardLink(dirFd, from, to);
        return ::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) == 0 ? 0 : errno;
    }

private:
    const SameFileRemovalHooks& hooks_;
};

// Whether `name` in `dirFd` names nothing at all, a dangling link counted as something.
bool nameIsFree(std::int32_t dirFd, const std::string& name) {
    struct stat existing {};
    return ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Renames `name` to a fresh hidden name beside it (in the same directory when `name` holds
// directories too) and answers that name; throws when it cannot (ENOENT when the name is gone).
// Where the file system cannot rename without replacing (EINVAL: NFS, many FUSE ones), a plain
// rename takes the fresh random name, seen free just before: nothing else makes names of that
// form.
std::string setAsideForRemoval(std::int32_t dirFd, const std::string& name, const RemovalCalls& calls) {
    const std::size_t slash = name.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    for (int attempt = 1;; ++attempt) {
        const std::string aside = directory + "." + leaf + ".removing-" + randomNameSuffix();
        try {
            calls.renameWithoutReplacing(dirFd, name, aside);
            return aside;
        } catch (const PosixError& error) {
            if (renameNoReplaceUnsupported(error)) {
                if (nameIsFree(dirFd, aside)) {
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
// either) and its aside name dropped. A directory, which cannot be linked, and a file where links
// are refused too (many FUSE and shared-folder mounts) are renamed back while the name is seen
// free: left aside, a record another process saved would be lost. The plain rename could replace
// only what lands at the name between that look and the rename (for a directory, at most an
// empty one).
void putBackAfterRemoval(std::int32_t dirFd, const std::string& aside, const std::string& name, FileType type,
                         const RemovalCalls& calls) {
    try {
        calls.renameWithoutReplacing(dirFd, aside, name);
        return;
    } catch (const PosixError& error) {
        if (!renameNoReplaceUnsupported(error))
            return;
    }
    if (type != FileType::directory) {
        const int linkError = calls.hardLink(dirFd, aside, name);
        if (linkError == 0) {
            (void)::unlinkat(dirFd, aside.c_str(), 0);
            return;
        }
        if (linkError == EEXIST)
            return;
    }
    if (nameIsFree(dirFd, name))
        (void)::renameat(dirFd, aside.c_str(), dirFd, name.c_str());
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
    const RemovalCalls calls(hooks);
    std::string aside;
    try {
        // Seen to be another file already: nothing is renamed, so readers never miss the name.
        if (!statusAt(dirFd, name).sameFile(expected))
            return false;
        if (hooks.afterIdentityCheck)
            hooks.afterIdentityCheck();
        aside = setAsideForRemoval(dirFd, name, calls);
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
        putBackAfterRemoval(dirFd, aside, name, type, calls);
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
