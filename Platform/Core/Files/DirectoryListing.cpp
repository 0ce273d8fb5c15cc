/*
 * Lists a directory through a descriptor of its own, which is handed to a directory stream and
 * read until no entry is left.
 */
#include "Platform/Core/Files/DirectoryListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

std::vector<std::string> listDirectory(std::int32_t dirFd, const std::string& path) {
    // A fresh description of the same directory, so the caller's position and flags are untouched.
    UniqueFd own = openAt(dirFd, ".", O_RDONLY | O_DIRECTORY);
    DIR* directory = ::fdopendir(own.get());
    // On failure the UniqueFd still owns the descriptor and closes it; on success closedir will,
    // hence the release.
    if (directory == nullptr) throw PosixError::fromErrno("readdir", path);
    (void)own.release();
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error; only errno, cleared beforehand, tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            // Saved because closedir may change errno.
            const int failure = errno;
            ::closedir(directory);
            if (failure != 0) throw PosixError(failure, "readdir", path);
            return names;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
}

} // namespace platform::fs
