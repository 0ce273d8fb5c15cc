/*
 * Codes a session refusal to and from JSON as a payload with its signature, and judges whether a
 * payload's disposition and successor session fit together. Decoding checks the shape of the
 * values but not how they relate, so a refusal that decodes may still contradict itself.
 * hasValidSuccessorState settles that one relation against the session being replaced; signatures
 * are no part of its answer.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionRefusal.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/SignedRecordCoding.hpp"

namespace tovik::bridge {

void TovikBridgeOperationSessionRefusal::Payload::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("schemaVersion", schemaVersion);
    object.encode("listenerInstanceID", listenerInstanceID);
    object.encode("listenerPublicKeySHA256", listenerPublicKeySHA256);
    object.encode("sessionID", sessionID);
    object.encode("sessionSequence", sessionSequence);
    object.encode("requestID", requestID);
    object.encode("clientInstanceID", clientInstanceID);
    object.encode("client", client);
    object.encode("operation", operation);
    object.encode("requestSHA256", requestSHA256);
    object.encode("attestedRequestSHA256", attestedRequestSHA256);
    // The successor is nested with its own signature, so the refusal's signature covers both the
    // new session and the proof for it. Without a successor the key is left out.
    object.encodeIfPresent("successorSessionAttestation", successorSessionAttestation);
    object.encode("disposition", disposition);
    object.encode("mutationDispatched", mutationDispatched);
    object.encode("retrySafe", retrySafe);
    object.encode("refusedAtUnixMilliseconds", refusedAtUnixMilliseconds);
}

TovikBridgeOperationSessionRefusal::Payload
TovikBridgeOperationSessionRefusal::Payload::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    Payload result;
    result.schemaVersion = object.decode<std::int64_t>("schemaVersion");
    result.listenerInstanceID = object.decode<platform::UUID>("listenerInstanceID");
    result.listenerPublicKeySHA256 = object.decode<std::string>("listenerPublicKeySHA256");
    result.sessionID = object.decode<platform::UUID>("sessionID");
    result.sessionSequence = object.decode<TovikBridgeOperationSessionSequence>("sessionSequence");
    result.requestID = object.decode<platform::UUID>("requestID");
    result.clientInstanceID = object.decode<platform::UUID>("clientInstanceID");
    result.client = object.decode<TovikBridgeOperationProcessIdentity>("client");
    result.operation = object.decode<TovikBridgeOperation>("operation");
    result.requestSHA256 = object.decode<std::string>("requestSHA256");
    result.attestedRequestSHA256 = object.decode<std::string>("attestedRequestSHA256");
    // An absent key gives an empty optional whatever the disposition says; the two are compared in
    // hasValidSuccessorState.
    result.successorSessionAttestation =
        object.decodeIfPresent<TovikBridgeOperationSessionAttestation>("successorSessionAttestation");
    // Text that names neither disposition makes the decoding fail with a DecodingError.
    result.disposition = object.decode<Disposition>("disposition");
    result.mutationDispatched = object.decode<bool>("mutationDispatched");
    result.retrySafe = object.decode<bool>("retrySafe");
    result.refusedAtUnixMilliseconds = object.decode<std::int64_t>("refusedAtUnixMilliseconds");
    return result;
}

bool TovikBridgeOperationSessionRefusal::Payload::hasValidSuccessorState(
    const TovikBridgeOperationSessionAttestation& predecessorSession) const {
    switch (disposition) {
    case Disposition::sessionRolloverUnavailable:
        // A successor sent along with this disposition contradicts it, so its mere presence is
        // enough to fail.
        return !successorSessionAttestation;
    case Disposition::sessionRolloverRequired:
        // Presence is tested first because the later terms dereference the optional. If session A
        // is replaced by B, B must name A as predecessorSessionID and keep A's clientInstanceID
        // and client. A successor with no predecessor fails, since an empty optional never equals
        // an ID.
        return successorSessionAttestation &&
               successorSessionAttestation->predecessorSessionID == predecessorSession.sessionID &&
               successorSessionAttestation->clientInstanceID == predecessorSession.clientInstanceID &&
               successorSessionAttestation->client == predecessorSession.client;
    }
    // Reached only if disposition holds a value outside the two cases, which counts as invalid.
    return false;
}

void TovikBridgeOperationSessionRefusal::encode(platform::json::Encoder& encoder) const {
    detail::encodePayloadAndSignature(encoder, payload, signature);
}

TovikBridgeOperationSessionRefusal TovikBridgeOperationSessionRefusal::decode(const platform::json::Decoder& decoder) {
    return detail::decodePayloadAndSignature<TovikBridgeOperationSessionRefusal, Payload>(decoder);
}

} // namespace tovik::bridge
