#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionSequence.hpp"

namespace tovik::bridge {

struct TovikBridgeAttestedOperationRequest;
struct TovikBridgeListenerAttestation;

// The host's signed statement that one attested request was not dispatched because its session
// must roll over, with the successor session when one could be made. Not trusted before it is
// validated against the request it answers.
struct TovikBridgeOperationSessionRefusal {
#define TOVIK_SESSION_REFUSAL_DISPOSITION_CASES(X)                                                           \
    X(sessionRolloverRequired, "session_rollover_required")                                                  \
    X(sessionRolloverUnavailable, "session_rollover_unavailable")
    PLATFORM_NESTED_ENUM(Disposition, TOVIK_SESSION_REFUSAL_DISPOSITION_CASES)
#undef TOVIK_SESSION_REFUSAL_DISPOSITION_CASES

    // What the listener key signs.
    struct Payload {
        std::int64_t schemaVersion = 1;
        platform::UUID listenerInstanceID;
        std::string listenerPublicKeySHA256;
        platform::UUID sessionID;
        TovikBridgeOperationSessionSequence sessionSequence;
        platform::UUID requestID;
        platform::UUID clientInstanceID;
        TovikBridgeOperationProcessIdentity client;
        TovikBridgeOperation operation{};
        // Digest of the inner request alone.
        std::string requestSHA256;
        // Digest of the whole attested request.
        std::string attestedRequestSHA256;
        std::optional<TovikBridgeOperationSessionAttestation> successorSessionAttestation;
        Disposition disposition = Disposition::sessionRolloverUnavailable;
        bool mutationDispatched = false;
        bool retrySafe = true;
        std::int64_t refusedAtUnixMilliseconds = 0;

        friend bool operator==(const Payload&, const Payload&) = default;

        static constexpr std::string_view typeName = "Payload";
        void encode(platform::json::Encoder& encoder) const;
        static Payload decode(const platform::json::Decoder& decoder);

    private:
        friend struct TovikBridgeOperationSessionRefusal;
        // A required rollover names a successor chained to the predecessor for the same client
        // instance and process; an unavailable one names none.
        bool hasValidSuccessorState(const TovikBridgeOperationSessionAttestation& predecessorSession) const;
    };

    Payload payload;
    // 64-byte Ed25519 signature by the listener key over the canonical payload.
    platform::Bytes signature;

    friend bool operator==(const TovikBridgeOperationSessionRefusal&,
                           const TovikBridgeOperationSessionRefusal&) = default;

    // Whether this refusal was signed by `listenerAttestation`'s key for exactly `request` in
    // `predecessorSession`: the attestations and the request envelope first (their own errors),
    // then every payload field (the mismatch "the operation session rollover refusal"), then the
    // signature over canonical bytes rebuilt from the values (invalidOperationSessionSignature).
    // Canonical encoding errors pass through.
    void validate(const TovikBridgeListenerAttestation& listenerAttestation,
                  const TovikBridgeOperationSessionAttestation& predecessorSession,
                  const TovikBridgeAttestedOperationRequest& request) const;

    static constexpr std::string_view typeName = "TovikBridgeOperationSessionRefusal";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeOperationSessionRefusal decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
