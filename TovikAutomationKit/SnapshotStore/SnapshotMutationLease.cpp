/*
 * Writes a lease as a JSON object with the keys snapshotId and token and reads it back from the
 * same two keys, so encode and decode have to change together.
 */
#include "TovikAutomationKit/SnapshotStore/SnapshotMutationLease.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void SnapshotMutationLease::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("snapshotId", snapshotId);
    object.encode("token", token);
}

SnapshotMutationLease SnapshotMutationLease::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto snapshotId = object.decode<std::string>("snapshotId");
    return SnapshotMutationLease{std::move(snapshotId), object.decode<platform::UUID>("token")};
}

} // namespace tovik::automation
