#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationObservationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeProcessGenerationObservationRequest::validate() const {
    if (schemaVersion != 1) {
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                       "Unsupported process-generation observation schema");
    }
    expected.validate();
}

void TovikBridgeProcessGenerationObservationRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("expected", expected);
}

TovikBridgeProcessGenerationObservationRequest
TovikBridgeProcessGenerationObservationRequest::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CodingKeys>(decoder, "Bridge payload");
    const auto object = decoder.object();
    const auto schemaVersion = object.decode<std::int64_t>("schemaVersion");
    return {schemaVersion, object.decode<TovikBridgeProcessGenerationIdentity>("expected")};
}

} // namespace tovik::bridge
