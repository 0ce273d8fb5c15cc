#include "TovikBridge/BridgeWireModel/TovikBridgeInvalidateImplicitLatestSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

using platform::Date;

void TovikBridgeInvalidateImplicitLatestSnapshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("cutoffReferenceDateSeconds", cutoff.timeIntervalSinceReferenceDate());
    object.encodeIfPresent("preservingSnapshotId", preservingSnapshotId);
    if (preservedAt) {
        object.encode("preservedAtReferenceDateSeconds", preservedAt->timeIntervalSinceReferenceDate());
    }
}

TovikBridgeInvalidateImplicitLatestSnapshotRequest
TovikBridgeInvalidateImplicitLatestSnapshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    const Date cutoff = Date::fromReferenceDateSeconds(object.decode<double>("cutoffReferenceDateSeconds"));
    auto preservingSnapshotId = object.decodeIfPresent<std::string>("preservingSnapshotId");
    std::optional<Date> preservedAt;
    if (const auto seconds = object.decodeIfPresent<double>("preservedAtReferenceDateSeconds")) {
        preservedAt = Date::fromReferenceDateSeconds(*seconds);
    }
    return TovikBridgeInvalidateImplicitLatestSnapshotRequest{cutoff, std::move(preservingSnapshotId),
                                                              preservedAt};
}

} // namespace tovik::bridge
