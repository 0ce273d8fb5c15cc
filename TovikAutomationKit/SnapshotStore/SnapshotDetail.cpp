#include "TovikAutomationKit/SnapshotStore/SnapshotDetail.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SnapshotDetail::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId_);
    object.encode("path", path_);
    object.encode("size", size_);
    object.encodeIfPresent("creationDate", creationDate_);
    object.encodeIfPresent("modificationDate", modificationDate_);
}

SnapshotDetail SnapshotDetail::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return SnapshotDetail(object.decode<std::string>("snapshotId"), object.decode<std::string>("path"),
                          object.decode<std::int64_t>("size"),
                          object.decodeIfPresent<platform::Date>("creationDate"),
                          object.decodeIfPresent<platform::Date>("modificationDate"));
}

} // namespace tovik::automation
