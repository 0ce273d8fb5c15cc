#include "TovikAutomationKit/SnapshotStore/SnapshotInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SnapshotInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("id", id);
    object.encode("processId", processId);
    object.encode("createdAt", createdAt);
    object.encode("lastAccessedAt", lastAccessedAt);
    object.encode("sizeInBytes", sizeInBytes);
    object.encode("screenshotCount", screenshotCount);
    object.encode("isActive", isActive);
}

SnapshotInfo SnapshotInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    SnapshotInfo info;
    info.id = object.decode<std::string>("id");
    info.processId = object.decode<std::int32_t>("processId");
    info.createdAt = object.decode<platform::Date>("createdAt");
    info.lastAccessedAt = object.decode<platform::Date>("lastAccessedAt");
    info.sizeInBytes = object.decode<std::int64_t>("sizeInBytes");
    info.screenshotCount = object.decode<std::int64_t>("screenshotCount");
    info.isActive = object.decode<bool>("isActive");
    return info;
}

} // namespace tovik::automation
