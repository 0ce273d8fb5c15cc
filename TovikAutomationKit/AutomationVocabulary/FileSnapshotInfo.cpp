/*
 * Converts a snapshot listing entry to and from JSON, with the directory path travelling as a file
 * URL.
 */
#include "TovikAutomationKit/AutomationVocabulary/FileSnapshotInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Url.hpp"

namespace tovik::automation {

void FileSnapshotInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId_);
    object.encode("path", platform::Url::fileURL(path_, true).absoluteString());
    object.encode("size", size_);
    object.encode("creationDate", creationDate_);
    object.encode("modificationDate", modificationDate_);
    object.encode("files", files_);
}

FileSnapshotInfo FileSnapshotInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto snapshotId = object.decode<std::string>("snapshotId");
    // A text that does not parse gives no URL, and a URL of another scheme, such as https, is
    // refused too, since its path would not name a local directory.
    const auto url = platform::Url::make(object.decode<std::string>("path"));
    if (!url || !url->isFileURL())
        object.corrupted("path", "Expected a file URL");
    // The id and path are read before this call, while the order in which these remaining fields
    // are read is unspecified.
    return FileSnapshotInfo(std::move(snapshotId), url->path(), object.decode<std::int64_t>("size"),
                            object.decode<platform::Date>("creationDate"),
                            object.decode<platform::Date>("modificationDate"),
                            object.decode<std::vector<std::string>>("files"));
}

} // namespace tovik::automation
