#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// One producer-owned snapshot directory as the snapshot file service lists it (not the stores'
// `SnapshotInfo`). `path` is the directory's path; JSON carries it as its file URL.
class FileSnapshotInfo {
public:
    FileSnapshotInfo(std::string snapshotId, std::string path, std::int64_t size, platform::Date creationDate,
                     platform::Date modificationDate, std::vector<std::string> files)
        : snapshotId_(std::move(snapshotId)), path_(std::move(path)), size_(size),
          creationDate_(creationDate), modificationDate_(modificationDate), files_(std::move(files)) {}

    const std::string& snapshotId() const { return snapshotId_; }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }
    platform::Date creationDate() const { return creationDate_; }
    platform::Date modificationDate() const { return modificationDate_; }
    // The directory's visible entries, in the order the file system lists them.
    const std::vector<std::string>& files() const { return files_; }

    friend bool operator==(const FileSnapshotInfo&, const FileSnapshotInfo&) = default;

    static constexpr std::string_view typeName = "FileSnapshotInfo";
    void encode(platform::json::Encoder& encoder) const;
    static FileSnapshotInfo decode(const platform::json::Decoder& decoder);

private:
    std::string snapshotId_;
    std::string path_;
    std::int64_t size_;
    platform::Date creationDate_;
    platform::Date modificationDate_;
    std::vector<std::string> files_;
};

} // namespace tovik::automation
