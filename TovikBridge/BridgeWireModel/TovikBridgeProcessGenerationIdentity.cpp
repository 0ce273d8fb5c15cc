#include "TovikBridge/BridgeWireModel/TovikBridgeProcessGenerationIdentity.hpp"

#include <string>

#include "Platform/Core/Json/CanonicalDecimal.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeProcessGenerationIdentity::validate() const {
    if (isValid())
        return;
    throw TovikBridgeErrorEnvelope(
        TovikBridgeErrorCode::invalidRequest,
        "Process-generation observation requires a positive PID and start identity");
}

void TovikBridgeProcessGenerationIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("processStartIdentity", std::to_string(processStartIdentity));
}

TovikBridgeProcessGenerationIdentity
TovikBridgeProcessGenerationIdentity::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CodingKeys>(decoder, "Bridge payload");
    const auto object = decoder.object();
    const auto processIdentifier = object.decode<std::int32_t>("processIdentifier");
    const auto text = object.decode<std::string>("processStartIdentity");
    // The shared reader accepts "0"; a generation needs a positive start identity.
    const auto startIdentity = json::parseCanonicalUInt64(text);
    if (!startIdentity || *startIdentity == 0) {
        object.corrupted("processStartIdentity",
                         "Process start identity must be a canonical positive decimal string");
    }
    return TovikBridgeProcessGenerationIdentity{processIdentifier, *startIdentity};
}

} // namespace tovik::bridge
