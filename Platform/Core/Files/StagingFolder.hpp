#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"

// Private folders that stage a file beside the place it goes (a video being encoded, a
// screenshot waiting for its request to end), told from the ones a killed process left behind by
// a `flock` on the folder itself: its maker holds the lock through the folder's own descriptor for
// as long as it keeps the folder, and a process that ends, however it ends, holds none. So a
// staging folder nobody holds is one whose maker is gone, and the next maker of a staging folder
// beside it removes it; a living maker's folder, in this process or another, stays.

namespace platform::fs {

// Makes the folder `name` in `dirFd` (mode 0700 whatever the umask, never through a link) and
// takes its lock, which the descriptor answered holds. Nothing, with nothing left made, when the
// name is taken or when another maker's removal found the new folder free before its lock was
// taken: the caller tries another name. Where the file system keeps no locks, the folder is made
// all the same, held by nothing, and no removal takes it (it cannot lock it either). Any other
// failure throws PosixError naming `name`, with nothing left made.
std::optional<UniqueFd> createLockedStagingFolderAt(std::int32_t dirFd, const std::string& name);

// Removes from the folder open as `dirFd`, with everything in them, the entries whose names
// `isStagingName` accepts that are folders of `owner` (never a link, whatever it points to),
// private to it (no group or other permission) and locked by nobody. Everything is done relative
// to `dirFd` and to each judged folder's own descriptor, without following a link, so nothing
// outside the folder given is touched, and a folder is removed only while its name still names
// the one judged. Never throws: what cannot be judged or removed stays for a later maker.
void removeAbandonedStagingFolders(std::int32_t dirFd, const std::function<bool(const std::string&)>& isStagingName,
                                   std::uint32_t owner) noexcept;

} // namespace platform::fs
