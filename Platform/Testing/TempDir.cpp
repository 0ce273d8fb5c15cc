#include "Platform/Testing/TempDir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"

namespace platform::testing {

namespace {

// Removes `name` in `dirFd` and, for a directory, everything below it. Links are removed, never
// followed, so a test that plants a link to a real directory cannot make clean-up delete it.
// Directories a test made unreadable are opened up first. Best effort: a destructor cannot fail.
void removeTree(int dirFd, const std::string& name) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        ::fchmodat(dirFd, name.c_str(), 0700, 0);
        fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return;
    ::fchmod(fd, 0700);
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") entries.push_back(entryName);
    }
    for (const std::string& entry : entries) removeTree(::dirfd(directory), entry);
    ::closedir(directory);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

std::string baseDirectory() {
    if (auto tmpdir = env::get("TMPDIR"); tmpdir && !tmpdir->empty()) return *tmpdir;
    return fs::userTemporaryDirectory();
}

} // namespace

TempDir::TempDir() {
    std::string pattern = fs::join(baseDirectory(), "tovik-test-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw PosixError::fromErrno("mkdtemp", pattern);
    path_ = pattern;
}

TempDir::~TempDir() { removeTree(AT_FDCWD, path_); }

std::string TempDir::path(const std::string& name) const { return fs::join(path_, name); }

} // namespace platform::testing
