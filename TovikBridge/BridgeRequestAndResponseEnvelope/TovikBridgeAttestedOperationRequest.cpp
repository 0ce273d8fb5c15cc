/*
 * Converts an attested request to and from its JSON object under the same seven keys, so a key
 * renamed in one function has to be renamed in the other. Neither function calls validateEnvelope,
 * so a decoded value may still carry a request ID that does not fit its session.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestCodingBox.hpp"

namespace tovik::bridge {

namespace json = platform::json;

void TovikBridgeAttestedOperationRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("requestID", requestID);
    object.encode("sessionID", sessionID);
    object.encode("sessionSequence", sessionSequence);
    object.encode("expectedListenerInstanceID", expectedListenerInstanceID);
    object.encode("clientInstanceID", clientInstanceID);
    object.encode("client", client);
    // A box writes the request it holds as it is, so the request is written directly.
    object.encode("request", request);
}

TovikBridgeAttestedOperationRequest
TovikBridgeAttestedOperationRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    auto requestID = object.decode<platform::UUID>("requestID");
    auto sessionID = object.decode<platform::UUID>("sessionID");
    auto sessionSequence = object.decode<TovikBridgeOperationSessionSequence>("sessionSequence");
    auto expectedListenerInstanceID = object.decode<platform::UUID>("expectedListenerInstanceID");
    auto clientInstanceID = object.decode<platform::UUID>("clientInstanceID");
    auto client = object.decode<TovikBridgeOperationProcessIdentity>("client");
    // The braces fill the members by position, and four of them are plain UUIDs, so two swapped
    // arguments would still compile. The carried request is decoded last, after the six other
    // members have been read, and the box is unwrapped at once through its value.
    return TovikBridgeAttestedOperationRequest{requestID,
                                               sessionID,
                                               sessionSequence,
                                               expectedListenerInstanceID,
                                               clientInstanceID,
                                               std::move(client),
                                               object.decode<TovikBridgeRequestCodingBox>("request").value};
}

} // namespace tovik::bridge
