/*
 * Converts a literal typing request to and from a JSON object.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTypeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeTypeRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("text", text);
    // Absence has a meaning of its own here, so the key is dropped and not replaced by an empty
    // string.
    object.encodeIfPresent("target", target);
    object.encode("clearExisting", clearExisting);
    object.encode("typingDelay", typingDelay);
    object.encodeIfPresent("snapshotId", snapshotId);
}

TovikBridgeTypeRequest TovikBridgeTypeRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // The text, target and snapshot id are all strings, so initializers in the wrong order could
    // compile and put text in the wrong member.
    return TovikBridgeTypeRequest{
        object.decode<std::string>("text"), object.decodeIfPresent<std::string>("target"),
        object.decode<bool>("clearExisting"), object.decode<std::int64_t>("typingDelay"),
        object.decodeIfPresent<std::string>("snapshotId")};
}

} // namespace tovik::bridge
