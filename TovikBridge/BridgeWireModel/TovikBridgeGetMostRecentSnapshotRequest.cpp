/*
 * Codes an optional bundle identifier as a JSON object. With no identifier set the object has no
 * keys, and decoding that object gives an empty optional again, which keeps the wider search.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeGetMostRecentSnapshotRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeGetMostRecentSnapshotRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("applicationBundleId", applicationBundleId);
}

TovikBridgeGetMostRecentSnapshotRequest
TovikBridgeGetMostRecentSnapshotRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeGetMostRecentSnapshotRequest{
        object.decodeIfPresent<std::string>("applicationBundleId")};
}

} // namespace tovik::bridge
