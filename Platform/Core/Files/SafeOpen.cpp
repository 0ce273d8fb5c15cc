/*
 * Opens and creates files and directories relative to a directory descriptor and reports failures
 * as exceptions. Directory creation makes the name first and then opens it without following a
 * final link, so checks and permission changes act on the descriptor, not on a name that may
 * change meanwhile. The checked variants pass that descriptor to `secure`, which judges the file
 * before it touches its mode.
 */
#include "Platform/Core/Files/SafeOpen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DescriptorShortage.hpp"

namespace platform::fs {

namespace {

// A trailing slash makes the kernel resolve a final symbolic link even under O_NOFOLLOW, so
// it is dropped before any no-follow open ("/" itself stays).
std::string withoutTrailingSlashes(const std::string& path) {
    std::string result = path;
    // The size test keeps "/" whole and also stops an empty string before `back()` is reached;
    // "a/b//" becomes "a/b".
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    // `<=` allows a last pass at `start == size()`, where `substr` gives an empty part that is
    // dropped: "/a//./b/" yields "a" and "b", and "/" yields nothing.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

// O_CLOEXEC is not part of this set: `openAt` adds it, and a direct `openat` has to add it itself.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

// mkdir of every prefix of `path`, an existing entry accepted (what it is gets checked by
// whoever opens it).
void makeDirectoryChain(const std::string& path, std::uint32_t mode) {
    const std::string trimmed = withoutTrailingSlashes(path);
    // `front()` needs a non-empty path, which both callers ensure by throwing ENOENT first.
    // Starting at 1 skips the empty prefix before the root slash.
    std::size_t position = trimmed.front() == '/' ? 1 : 0;
    while (position <= trimmed.size()) {
        std::size_t end = trimmed.find('/', position);
        if (end == std::string::npos)
            end = trimmed.size();
        // An empty part between doubled slashes is skipped: "a//b" makes "a" and then "a//b".
        if (end > position) {
            const std::string prefix = trimmed.substr(0, end);
            if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
                throw PosixError::fromErrno("mkdir", prefix);
            }
        }
        position = end + 1;
    }
}

} // namespace

// `mode` matters only when `flags` hold O_CREAT, and the umask still cuts it down; callers that
// need exact bits follow up with `setPermissions`.
UniqueFd openAt(std::int32_t dirFd, const std::string& path, std::int32_t flags, std::uint32_t mode) {
    int fd = -1;
    do {
        fd = ::openat(dirFd, path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw PosixError(noteDescriptorShortage(errno), "open", path);
    return UniqueFd(fd);
}

UniqueFd openDirectoryAt(std::int32_t dirFd, const std::string& name) {
    return openAt(dirFd, withoutTrailingSlashes(name), kDirectoryFlags);
}

UniqueFd openDirectory(const std::string& path, LinkPolicy policy) {
    if (path.empty())
        throw PosixError(ENOENT, "open", path);
    switch (policy) {
    case LinkPolicy::refuseFinal:
        return openDirectoryAt(atCurrentDirectory, path);
    case LinkPolicy::refuseAny: {
        const bool absolute = path.front() == '/';
        // The starting point is opened without O_NOFOLLOW; the refusal of links applies to the
        // components walked from here.
        UniqueFd current = openAt(atCurrentDirectory, absolute ? "/" : ".", O_RDONLY | O_DIRECTORY);
        // Serves error messages only: "/a/b" reports "/a" or "/a/b", and "a/b" reports "./a" or
        // "./a/b".
        std::string walked = absolute ? "" : ".";
        for (const std::string& component : componentsOf(path)) {
            walked += "/" + component;
            // A single name is looked up in the directory already held, so O_NOFOLLOW covers every
            // level, and renaming a parent meanwhile cannot redirect the walk.
            int fd = ::openat(current.get(), component.c_str(), kDirectoryFlags | O_CLOEXEC);
            if (fd < 0)
                throw PosixError(noteDescriptorShortage(errno), "open", walked);
            current.reset(fd);
        }
        return current;
    }
    }
    // Reached only with a value that is none of the enumerators.
    throw PosixError(EINVAL, "open", path);
}

UniqueFd createDirectoryAt(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    const std::string trimmed = withoutTrailingSlashes(name);
    // EEXIST says nothing about the kind of entry; the open below fails on a link or a plain file.
    // An existing directory keeps its own mode.
    if (::mkdirat(dirFd, trimmed.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        throw PosixError::fromErrno("mkdir", trimmed);
    }
    return openDirectoryAt(dirFd, trimmed);
}

UniqueFd createDirectoryExclusiveAt(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    const std::string trimmed = withoutTrailingSlashes(name);
    // EEXIST throws here, ahead of the try block, so the cleanup below never runs for a directory
    // that stood there before.
    if (::mkdirat(dirFd, trimmed.c_str(), static_cast<mode_t>(mode)) != 0)
        throw PosixError::fromErrno("mkdir", trimmed);
    UniqueFd directory;
    try {
        directory = openDirectoryAt(dirFd, trimmed);
        // `mkdirat` applies the umask: 0770 under umask 022 would leave 0750.
        setPermissions(directory.get(), mode, trimmed);
    } catch (...) {
        // Left behind, the directory would hold the name for nobody, with whatever mode the
        // umask gave it. It is still empty, and only an empty directory can go this way.
        ::unlinkat(dirFd, trimmed.c_str(), AT_REMOVEDIR);
        throw;
    }
    return directory;
}

UniqueFd createDirectories(const std::string& path, std::uint32_t mode) {
    if (path.empty())
        throw PosixError(ENOENT, "mkdir", path);
    makeDirectoryChain(path, mode);
    return openDirectoryAt(atCurrentDirectory, path);
}

UniqueFd createFileExclusive(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    UniqueFd fd = openAt(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    // O_EXCL has already refused an existing name, so the unlink on failure is reached only after
    // this call created a file.
    try {
        setPermissions(fd.get(), mode, name);
    } catch (...) {
        ::unlinkat(dirFd, name.c_str(), 0);
        throw;
    }
    return fd;
}

UniqueFd openLockFile(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    // Without O_EXCL or O_TRUNC, later openers get the same file with its contents kept, as a lock
    // shared between them requires.
    return openAt(dirFd, name, O_RDWR | O_NONBLOCK | O_CREAT | O_NOFOLLOW, mode);
}

void setPermissions(std::int32_t fd, std::uint32_t mode, const std::string& path) {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        throw PosixError::fromErrno("fchmod", path);
}

void secure(std::int32_t fd, const FileRequirements& requirements, std::optional<std::uint32_t> mode,
            const std::string& path) {
    // Must come before the mode change, so a file that fails its requirements keeps its
    // permissions.
    require(statusOf(fd, path), requirements, path);
    if (mode)
        setPermissions(fd, *mode, path);
}

UniqueFd openCheckedLockFile(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    UniqueFd fd = openLockFile(dirFd, name, mode);
    secure(fd.get(), FileRequirements::userFile(), mode, name);
    return fd;
}

std::optional<UniqueFd> openOptionalCheckedLockFile(std::int32_t dirFd, const std::string& name, std::uint32_t mode) {
    UniqueFd fd;
    try {
        fd = openLockFile(dirFd, name, mode);
    } catch (const PosixError&) {
        // A link, a directory or a file the user may not open fails the open itself: what stands
        // at the name, not followed, is judged by the rule the opened file would have been.
        FileStatus entry;
        try {
            entry = statusAt(dirFd, name);
        } catch (const PosixError&) {
            return std::nullopt;
        }
        // Throws for an entry of the wrong sort. The user's own 0400 file, which refuses a
        // read-write open with EACCES, passes and gives nothing.
        require(entry, FileRequirements::userFile(), name);
        return std::nullopt;
    }
    // Outside the try block, so once the file is open a failed check or `fchmod` reaches the
    // caller instead of becoming an empty result.
    secure(fd.get(), FileRequirements::userFile(), mode, name);
    return fd;
}

UniqueFd openCheckedDirectory(const std::string& path, std::uint32_t mode, std::uint32_t forbidden,
                              bool setMode) {
    if (path.empty())
        throw PosixError(ENOENT, "mkdir", path);
    makeDirectoryChain(path, mode);
    return openCheckedExistingDirectory(path, mode, forbidden, setMode);
}

UniqueFd openCheckedExistingDirectory(const std::string& path, std::uint32_t mode, std::uint32_t forbidden,
                                      bool setMode) {
    if (path.empty())
        throw PosixError(ENOENT, "open", path);
    UniqueFd fd;
    try {
        fd = openDirectoryAt(atCurrentDirectory, path);
    } catch (const PosixError& error) {
        // ELOOP: a symbolic link; ENOTDIR: some other kind of file. Both are the wrong type of
        // entry rather than a failing system.
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw UnsafeFileError(FileCheckFailure::wrongType, path);
        }
        throw;
    }
    // Forbidden bits are judged on the directory as found: with `forbidden` 022, an existing 0770
    // directory throws even if `setMode` would have made it 0700.
    secure(fd.get(), FileRequirements::userDirectory(forbidden),
           setMode ? std::optional<std::uint32_t>(mode) : std::nullopt, path);
    return fd;
}

} // namespace platform::fs
