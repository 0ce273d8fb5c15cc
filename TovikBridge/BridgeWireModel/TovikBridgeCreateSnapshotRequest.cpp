#include "TovikBridge/BridgeWireModel/TovikBridgeCreateSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeCreateSnapshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    if (pendingAt) {
        object.encode("pendingAtReferenceDateSeconds", pendingAt->timeIntervalSinceReferenceDate());
    }
    object.encodeIfPresent("explicitOnly", explicitOnly);
}

TovikBridgeCreateSnapshotRequest
TovikBridgeCreateSnapshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    std::optional<platform::Date> pendingAt;
    if (const auto seconds = object.decodeIfPresent<double>("pendingAtReferenceDateSeconds")) {
        pendingAt = platform::Date::fromReferenceDateSeconds(*seconds);
    }
    return TovikBridgeCreateSnapshotRequest{pendingAt, object.decodeIfPresent<bool>("explicitOnly")};
}

} // namespace tovik::bridge
