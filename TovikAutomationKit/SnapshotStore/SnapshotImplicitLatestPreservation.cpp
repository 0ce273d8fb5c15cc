#include "TovikAutomationKit/SnapshotStore/SnapshotImplicitLatestPreservation.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SnapshotImplicitLatestPreservation::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("invalidatedThrough", invalidatedThrough);
    object.encode("preservedAt", preservedAt);
}

SnapshotImplicitLatestPreservation
SnapshotImplicitLatestPreservation::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    SnapshotImplicitLatestPreservation preservation;
    preservation.snapshotId = object.decode<std::string>("snapshotId");
    preservation.invalidatedThrough = object.decode<platform::Date>("invalidatedThrough");
    preservation.preservedAt = object.decode<platform::Date>("preservedAt");
    return preservation;
}

} // namespace tovik::automation
