#pragma once

#include <cstdint>
#include <string>

namespace tovik::automation {

// The bytes a snapshot directory's visible files take, as the store's listing and the file
// service report them: regular files only, names starting with "." neither counted nor
// entered, links never followed, and at most `maximumDepth` directories down (deeper ones are
// not entered, so no tree planted in a snapshot exhausts the stack or the descriptors).
class SnapshotDirectorySize {
public:
    SnapshotDirectorySize() = delete;

    static constexpr std::int32_t maximumDepth = 32;

    // Below the open directory `directoryFd` (`path` names it in errors). A directory that cannot
    // be opened or listed counts 0. An entry whose size cannot be read counts 0, or throws its
    // error when `unreadableSizeFails`.
    static std::int64_t visibleBytes(std::int32_t directoryFd, const std::string& path, bool unreadableSizeFails);
};

} // namespace tovik::automation
