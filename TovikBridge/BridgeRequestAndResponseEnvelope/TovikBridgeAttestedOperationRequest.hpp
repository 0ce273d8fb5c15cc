#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge {

// One request sent inside an operation session (request case `attestedOperation`): the carried
// request with the session it belongs to, its place in that session, the request id derived from
// both, the listener the client verified and the client's own claim of who it is. Built and read
// without checks; the host judges the values when it claims the request.
struct TovikBridgeAttestedOperationRequest {
    platform::UUID requestID;
    platform::UUID sessionID;
    TovikBridgeOperationSessionSequence sessionSequence;
    platform::UUID expectedListenerInstanceID;
    platform::UUID clientInstanceID;
    TovikBridgeOperationProcessIdentity client;
    TovikBridgeRequest request;

    // Throws the invalid-request envelope error unless the request id is the one derived from the
    // session and the sequence.
    void validateEnvelope() const;

    static constexpr std::string_view typeName = "TovikBridgeAttestedOperationRequest";
    // All seven members both ways; "request" is a complete request document, read through the
    // request coding box.
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAttestedOperationRequest decode(const platform::json::Decoder& decoder);

    // The carried request once the envelope holds and the request may travel attested (judged
    // under the running task's vocabulary); throws the first refusal as an invalid-request
    // envelope error.
    const TovikBridgeRequest& validatedRequest() const;
};

} // namespace tovik::bridge
