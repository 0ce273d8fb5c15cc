#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeCoding.hpp"

namespace tovik::bridge::TovikBridgeEnvelopeCoding {

const std::string* singleMemberName(const platform::json::Decoder& decoder) {
    // Not an object: the plain decoding reports it at this place.
    const platform::json::Value::Object* members = decoder.value().asObject();
    if (members == nullptr || members->size() != 1)
        return nullptr;
    return &members->front().key;
}

} // namespace tovik::bridge::TovikBridgeEnvelopeCoding
