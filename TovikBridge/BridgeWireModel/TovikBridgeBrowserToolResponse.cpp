#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeBrowserToolResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("content", content);
    object.encode("isError", isError);
    object.encodeIfPresent("meta", meta);
    object.encodeIfPresent("structuredContent", structuredContent);
    object.encodeIfPresent("connectionReceipt", connectionReceipt);
    object.encodeIfPresent("completedCallCount", completedCallCount);
    object.encodeIfPresent("dispatchedCallCount", dispatchedCallCount);
    object.encodeIfPresent("actionFailure", actionFailure);
    object.encodeIfPresent("providerSessionEpoch", providerSessionEpoch);
}

TovikBridgeBrowserToolResponse TovikBridgeBrowserToolResponse::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeBrowserToolResponse response;
    response.content = object.decode<std::vector<TovikBridgeJSONValue>>("content");
    response.isError = object.decode<bool>("isError");
    response.meta = object.decodeIfPresent<TovikBridgeJSONValue>("meta");
    response.structuredContent = object.decodeIfPresent<TovikBridgeJSONValue>("structuredContent");
    response.connectionReceipt =
        object.decodeIfPresent<TovikBridgeBrowserConnectionReceipt>("connectionReceipt");
    response.completedCallCount = object.decodeIfPresent<std::int64_t>("completedCallCount");
    response.dispatchedCallCount = object.decodeIfPresent<std::int64_t>("dispatchedCallCount");
    response.actionFailure = object.decodeIfPresent<DesktopActionFailure>("actionFailure");
    response.providerSessionEpoch = object.decodeIfPresent<platform::UUID>("providerSessionEpoch");
    return response;
}

} // namespace tovik::bridge
