#include "Platform/Core/Files/StagingFolder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace platform::fs {

namespace {

// Removes the staging folder `name` in `dirFd` when it is a private folder of `owner` whose lock
// nobody holds. Its entries go through the locked descriptor, so only the folder judged is
// emptied, and the folder itself only while its name still names it.
void removeAbandonedStagingFolder(std::int32_t dirFd, const std::string& name, std::uint32_t owner) {
    // Judged by its name first: a link, a file or a FIFO is never opened.
    if (statusAt(dirFd, name).type != FileType::directory)
        return;
    const UniqueFd staging = openDirectoryAt(dirFd, name);
    const FileStatus status = statusOf(staging.get(), name);
    if (status.type != FileType::directory || status.owner != owner || (status.permissions & 077) != 0)
        return;
    if (!tryLock(staging.get(), LockMode::exclusive, name))
        return;
    if (!statusAt(dirFd, name).sameFile(status))
        return;
    for (const std::string& entry : listDirectory(staging.get(), name))
        removeTreeAt(staging.get(), entry, join(name, entry));
    (void)removeIfSameFile(dirFd, name, status);
}

} // namespace

std::optional<UniqueFd> createLockedStagingFolderAt(std::int32_t dirFd, const std::string& name) {
    UniqueFd folder;
    try {
        folder = createDirectoryExclusiveAt(dirFd, name, 0700);
    } catch (const PosixError& error) {
        if (error.errorNumber() == EEXIST)
            return std::nullopt;
        throw;
    }
    // Until the lock is taken, another maker's removal may find the new folder free and remove
    // it: a folder locked by someone else is theirs to remove, and one gone, or another by now,
    // is given up for a new name.
    bool taken = true;
    try {
        taken = tryLock(folder.get(), LockMode::exclusive, name);
    } catch (const PosixError&) {
        // No locks on this file system: nobody takes or removes any.
    }
    if (!taken)
        return std::nullopt;
    FileStatus named;
    try {
        named = statusAt(dirFd, name);
    } catch (const PosixError&) {
        return std::nullopt;
    }
    if (!named.sameFile(statusOf(folder.get(), name)))
        return std::nullopt;
    return folder;
}

void removeAbandonedStagingFolders(std::int32_t dirFd, const std::function<bool(const std::string&)>& isStagingName,
                                   std::uint32_t owner) noexcept {
    try {
        for (const std::string& name : listDirectory(dirFd)) {
            if (!isStagingName(name))
                continue;
            try {
                removeAbandonedStagingFolder(dirFd, name, owner);
            } catch (...) {
                // Left for a later maker.
            }
        }
    } catch (...) {
        // A folder that cannot be listed keeps whatever it holds.
    }
}

} // namespace platform::fs
