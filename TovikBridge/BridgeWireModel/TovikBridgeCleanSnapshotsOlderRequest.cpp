/*
 * Writes and reads the request as a JSON object with one integer key, days. The key is required,
 * so the struct's default of 0 never stands in for a missing count.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCleanSnapshotsOlderRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

void TovikBridgeCleanSnapshotsOlderRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("days", days);
}

TovikBridgeCleanSnapshotsOlderRequest
TovikBridgeCleanSnapshotsOlderRequest::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeCleanSnapshotsOlderRequest{object.decode<std::int64_t>("days")};
}

} // namespace tovik::bridge
