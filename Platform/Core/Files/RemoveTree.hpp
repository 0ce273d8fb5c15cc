#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Core/Files/FileStatus.hpp"

namespace platform::fs {

// Removes `name` in `dirFd`: a directory with everything in it, anything else (a symbolic link
// included) by unlinking the entry itself. The walk opens every directory relative to its
// parent's descriptor without following links, so a link planted anywhere in the tree, or a
// directory swapped for one meanwhile, is removed as a link and what it points to is never
// touched. Throws PosixError naming the call and the path (`path` names `name` in errors).
void removeTreeAt(std::int32_t dirFd, const std::string& name, const std::string& path = {});

// Where tests step into `removeIfSameFile`; left empty, nothing happens there.
struct SameFileRemovalHooks {
    // The name was seen to hold the expected file; it is not yet set aside.
    std::function<void()> afterIdentityCheck{};
    // The entry stands under its aside name; the name itself is free.
    std::function<void()> afterSetAside{};
    // Stand-ins for the two calls some file systems refuse (NFS, many FUSE and shared-folder
    // mounts): the rename that replaces nothing (`renameat2` with RENAME_NOREPLACE) and the hard
    // link (`linkat`), each from the first name to the second in the directory given. They answer
    // 0 or the errno value the call failed with; left empty, the real calls run.
    std::function<int(std::int32_t dirFd, const std::string& from, const std::string& to)> renameWithoutReplacing{};
    std::function<int(std::int32_t dirFd, const std::string& from, const std::string& to)> hardLink{};
};

// Removes the entry `name` in `dirFd` only when it is the file `expected` describes (same device
// and inode, looked at without following a link): what somebody else put at that name since, a
// symbolic link included, stays. The entry is first renamed aside, without replacing anything, to
// a fresh hidden name in the same directory, and only what was renamed is judged and unlinked,
// so another process's save landing at the name meanwhile is never the one removed. An entry
// that proves to be another file is put back, again without replacing anything; when the name
// was taken once more in between, the newer entry keeps it and the one aside is left there (no
// file but the expected one is ever deleted). Where the file system refuses the rename that
// replaces nothing, a plain rename takes a name seen free just before, and an entry that goes
// back is linked back; where links are refused too, it is renamed back while its name is free.
// An empty directory is removed as one. Answers whether it removed anything; never throws.
bool removeIfSameFile(std::int32_t dirFd, const std::string& name, const FileStatus& expected,
                      const SameFileRemovalHooks& hooks = {}) noexcept;

// `removeTreeAt` for a whole path; its parent is opened as given (links above it are followed).
void removeTree(const std::string& path);

} // namespace platform::fs
