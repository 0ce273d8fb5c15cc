#include "TovikAutomationKit/SnapshotStore/SnapshotCleanResult.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SnapshotCleanResult::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotsRemoved", snapshotsRemoved_);
    object.encode("bytesFreed", bytesFreed_);
    object.encode("snapshotDetails", snapshotDetails_);
    object.encode("dryRun", dryRun_);
    object.encodeIfPresent("executionTime", executionTime_);
}

SnapshotCleanResult SnapshotCleanResult::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return SnapshotCleanResult(
        object.decode<std::int64_t>("snapshotsRemoved"), object.decode<std::int64_t>("bytesFreed"),
        object.decode<std::vector<SnapshotDetail>>("snapshotDetails"), object.decode<bool>("dryRun"),
        object.decodeIfPresent<double>("executionTime"));
}

} // namespace tovik::automation
