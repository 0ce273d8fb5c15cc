#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Core/Files/FileStatus.hpp"

namespace tovik::automation {

// The bytes a snapshot directory's visible files take, as the store's listing and the file
// service report them: regular files only, names starting with "." neither counted nor
// entered, links never followed, and at most `maximumDepth` directories down (deeper ones are
// not entered, so no tree planted in a snapshot exhausts the stack or the descriptors).
class SnapshotDirectorySize {
public:
    SnapshotDirectorySize() = delete;

    static constexpr std::int32_t maximumDepth = 32;

    // How an entry of an open directory is looked at, without following a link (tests report
    // sizes no test file system holds).
    using EntryStatusReader =
        std::function<platform::fs::FileStatus(std::int32_t directoryFd, const std::string& name)>;

    // Below the open directory `directoryFd` (`path` names it in errors). A directory that cannot
    // be opened or listed counts 0. An entry whose size cannot be read counts 0, or throws its
    // error when `unreadableSizeFails`. A total past the largest 64-bit count stays at that count.
    static std::int64_t visibleBytes(std::int32_t directoryFd, const std::string& path,
                                     bool unreadableSizeFails, const EntryStatusReader& statusOfEntry = {});

    // `total` plus `bytes` (both at least 0), held at the largest 64-bit count.
    static std::int64_t addingBytes(std::int64_t total, std::int64_t bytes);
};

} // namespace tovik::automation
