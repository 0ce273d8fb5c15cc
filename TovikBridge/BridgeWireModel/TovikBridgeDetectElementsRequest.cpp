#include "TovikBridge/BridgeWireModel/TovikBridgeDetectElementsRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeDetectElementsRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("imageData", imageData);
    object.encodeIfPresent("snapshotId", snapshotId);
    object.encodeIfPresent("windowContext", windowContext);
}

TovikBridgeDetectElementsRequest TovikBridgeDetectElementsRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDetectElementsRequest{
        object.decode<platform::Bytes>("imageData"), object.decodeIfPresent<std::string>("snapshotId"),
        object.decodeIfPresent<automation::WindowContext>("windowContext")};
}

} // namespace tovik::bridge
