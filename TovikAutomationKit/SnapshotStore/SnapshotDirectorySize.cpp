/*
 * Adds up the sizes of regular files below an open directory by walking it recursively, depth
 * first. Entries are looked up by name relative to their parent's descriptor, and `path` is handed
 * only to the listing. The walk and its callers share one saturating addition, so a total never
 * wraps.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotDirectorySize.hpp"

#include <limits>
#include <vector>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace tovik::automation {

namespace {

std::int64_t visibleSnapshotBytesBelow(std::int32_t directoryFd, const std::string& path, std::int32_t depth,
                                       bool unreadableSizeFails,
                                       const SnapshotDirectorySize::EntryStatusReader& statusOfEntry) {
    std::vector<std::string> names;
    try {
        names = platform::fs::listDirectory(directoryFd, path);
    } catch (const platform::Error&) {
        // Returns 0 even when `unreadableSizeFails` is set: that flag covers only reading an
        // entry's status.
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& name : names) {
        if (name.starts_with('.'))
            continue;
        platform::fs::FileStatus status;
        try {
            status = statusOfEntry(directoryFd, name);
        } catch (const platform::Error&) {
            // Rethrown from a nested call this ends the whole walk, since the recursive call below
            // stands outside any try block.
            if (unreadableSizeFails)
                throw;
            continue;
        }
        // Entries that are neither regular files nor directories, such as links, match neither
        // branch and add nothing.
        if (status.type == platform::fs::FileType::regular) {
            total = SnapshotDirectorySize::addingBytes(total, status.size);
        } else if (status.type == platform::fs::FileType::directory &&
                   depth < SnapshotDirectorySize::maximumDepth) {
            // Stays open while its subtree is walked, so a walk holds one descriptor per level.
            // The top is depth 0, so directories at depth 32 are still read but their
            // subdirectories are not entered.
            platform::fs::UniqueFd child;
            try {
                child = platform::fs::openDirectoryAt(directoryFd, name);
            } catch (const platform::Error&) {
                continue;
            }
            total = SnapshotDirectorySize::addingBytes(
                total, visibleSnapshotBytesBelow(child.get(), platform::fs::join(path, name), depth + 1,
                                                 unreadableSizeFails, statusOfEntry));
        }
    }
    return total;
}

} // namespace

std::int64_t SnapshotDirectorySize::visibleBytes(std::int32_t directoryFd, const std::string& path,
                                                 bool unreadableSizeFails,
                                                 const EntryStatusReader& statusOfEntry) {
    // An empty `std::function` tests false and is replaced here, because calling it would throw.
    return visibleSnapshotBytesBelow(directoryFd, path, 0, unreadableSizeFails,
                                     statusOfEntry ? statusOfEntry
                                                   : EntryStatusReader(&platform::fs::statusAt));
}

std::int64_t SnapshotDirectorySize::addingBytes(std::int64_t total, std::int64_t bytes) {
    // An empty result means overflow, which for amounts of at least 0 can only be upward.
    return platform::checkedAdd(total, bytes).value_or(std::numeric_limits<std::int64_t>::max());
}

} // namespace tovik::automation
