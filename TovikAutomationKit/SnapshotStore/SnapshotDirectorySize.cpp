#include "TovikAutomationKit/SnapshotStore/SnapshotDirectorySize.hpp"

#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"

namespace tovik::automation {

namespace {

std::int64_t visibleSnapshotBytesBelow(std::int32_t directoryFd, const std::string& path, std::int32_t depth,
                                       bool unreadableSizeFails) {
    std::vector<std::string> names;
    try {
        names = platform::fs::listDirectory(directoryFd, path);
    } catch (const platform::Error&) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& name : names) {
        if (name.starts_with('.'))
            continue;
        platform::fs::FileStatus status;
        try {
            status = platform::fs::statusAt(directoryFd, name);
        } catch (const platform::Error&) {
            if (unreadableSizeFails)
                throw;
            continue;
        }
        if (status.type == platform::fs::FileType::regular) {
            total += status.size;
        } else if (status.type == platform::fs::FileType::directory &&
                   depth < SnapshotDirectorySize::maximumDepth) {
            platform::fs::UniqueFd child;
            try {
                child = platform::fs::openDirectoryAt(directoryFd, name);
            } catch (const platform::Error&) {
                continue;
            }
            total += visibleSnapshotBytesBelow(child.get(), platform::fs::join(path, name), depth + 1,
                                               unreadableSizeFails);
        }
    }
    return total;
}

} // namespace

std::int64_t SnapshotDirectorySize::visibleBytes(std::int32_t directoryFd, const std::string& path,
                                                 bool unreadableSizeFails) {
    return visibleSnapshotBytesBelow(directoryFd, path, 0, unreadableSizeFails);
}

} // namespace tovik::automation
